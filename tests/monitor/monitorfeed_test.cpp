// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the monitor reads from the running program: the window's boxes, the
// open question, the adapter's failure, the run log's tail and the graph.
#include "app/monitorfeed.h"
#include "charts/graphrenderer.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "monitor/monitorserver.h"
#include "onewire/deviceentry.h"
#include "tests/monitor/monitorrig.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

class MonitorFeedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void snapshotFollowsTheRun()
    {
        QTemporaryDir dir;
        MonitorRig rig(dir.path(), {});
        MonitorFeed &feed = rig.monitor->feed();
        QVERIFY(!rig.monitor->server()); // off unless asked for
        QVERIFY(!rig.monitor->mqtt());
        MonitorSnapshot s = feed.snapshot();
        QVERIFY(!s.running);
        QVERIFY(s.failure.isEmpty());
        QCOMPARE(s.takeoffMode, QStringLiteral("выключено"));

        rig.bus->setFixedTemperature(0, 63.5);
        rig.start();
        rig.runTo(30);
        s = feed.snapshot();
        QVERIFY(s.running);
        QCOMPARE(s.tick, 30);
        QCOMPARE(s.boilerTemp, QStringLiteral("63,5°C"));
        QCOMPARE(s.stage, QStringLiteral("ПРОСТОЙ"));
        QVERIFY(!s.startTime.isEmpty());
        QCOMPARE(s.devices.size(), 1);
        QCOMPARE(s.devices[0].name, QStringLiteral("куб"));
        // The ROM as digitemp and owread print it, not the settings key.
        QCOMPARE(s.devices[0].rom, RomDisplayText(romCodeOf(rig.bus->romOf(0))));
        // The newest twenty lines, oldest first, decoded from windows-1251.
        QCOMPARE(s.log.size(), MonitorFeed::LogLines);
        QVERIFY(s.log.last().endsWith(QStringLiteral("0 63,5 0 ")));

        const QImage graph = QImage::fromData(feed.graphPng({}, 1), "PNG");
        QVERIFY(!graph.isNull());
        QVERIFY(graph.width() >= GraphRenderer::PlotSize.width());
        // At the page's size, in device pixels.
        QCOMPARE(QImage::fromData(feed.graphPng(QSize(412, 250), 2.5), "PNG").size(), QSize(1030, 625));
        QCOMPARE(QImage::fromData(feed.graphPng(QSize(160, 120), 1), "PNG").size(), QSize(160, 120));

        // The run's times for machines and for the page.
        QCOMPARE(s.startAt, rig.app->runCycle().runStartTime());
        QVERIFY(s.startAt.isValid());
        QVERIFY(!s.endAt.isValid()); // still running
        QCOMPARE(s.elapsedSeconds, MonitorFeed::durationSeconds(s.elapsed));
        QVERIFY(s.elapsedSeconds >= 0);
        QCOMPARE(s.nowAt, rig.clock->now());
        QVERIFY2(s.now.count(u':') == 2, qPrintable(s.now)); // with seconds
    }

    void theOpenQuestionShowsWhileItWaits()
    {
        QTemporaryDir dir;
        MonitorRig rig(dir.path(), {});
        QString during;
        rig.prompter->whileOpen = [&](const ScriptedPrompter::Asked &) {
            during = rig.monitor->feed().snapshot().question;
        };
        rig.start(); // the three input boxes of «start»
        QCOMPARE(during, QStringLiteral("Введите температуру отключения тена №2"));
        QVERIFY(rig.monitor->feed().snapshot().question.isEmpty());
    }

    void theAdaptersFailureIsTheAlarmText()
    {
        QTemporaryDir dir;
        MonitorRig rig(dir.path(), {}, {},
                       QStringLiteral("ds2480b:") + dir.path() + QStringLiteral("/no-such-port"));
        const QString failure = rig.monitor->feed().snapshot().failure;
        QVERIFY(!failure.isEmpty());
        QCOMPARE(failure, rig.app->oneWire().adapterStatus());
    }

    void theMenuItemShowsTheLinkWithItsQrCode()
    {
        QTemporaryDir dir;
        MonitorWiring::Options watching;
        watching.monitor = QStringLiteral("127.0.0.1:0");
        MonitorRig rig(dir.path(), watching);
        QVERIFY(rig.monitor->server());
        auto *item = rig.form->control<QAction>(QStringLiteral("mnuMonitor"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Наблюдение…"));
        item->trigger();
        auto *window = rig.form->findChild<QDialog *>(QStringLiteral("frmMonitor"));
        QVERIFY(window && window->isVisible());
        QVERIFY(!window->isModal()); // the run goes on while it is open
        auto *link = window->findChild<QLineEdit *>(QStringLiteral("MonitorLink"));
        QCOMPARE(link->text(), rig.monitor->server()->url().toString(QUrl::FullyEncoded));
        QVERIFY(!window->findChild<QLabel *>(QStringLiteral("MonitorQr"))->pixmap().isNull());
    }

    void theMonitorKeyIsReadAndNeverWritten()
    {
        QTemporaryDir dir;
        MonitorRig rig(dir.path(), {}, {{QStringLiteral("Monitor"), QStringLiteral("127.0.0.1:0")}});
        QFile ini(AppPaths::iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray before = ini.readAll();
        ini.close();
        QVERIFY(rig.monitor->server() && rig.monitor->server()->isListening());
        rig.form->control<QAction>(QStringLiteral("mnuMonitor"))->trigger();
        rig.start();
        rig.runTo(3);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), before);
        // The option wins over the key.
        MonitorWiring::Options watching;
        watching.monitor = QStringLiteral("127.0.0.2:0");
        MonitorWiring other(*rig.form, nullptr, watching, std::function<QString()>());
        QVERIFY(other.server());
        QCOMPARE(other.server()->address().address, QHostAddress(QStringLiteral("127.0.0.2")));
    }

    void aBusyPortIsReportedAndTheProgramGoesOn()
    {
        QTemporaryDir dir;
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        MonitorWiring::Options watching;
        watching.monitor = QStringLiteral("%1").arg(taken.serverPort());
        MonitorRig rig(dir.path(), watching);
        QVERIFY(!rig.monitor->server());
        QVERIFY(rig.form->statusBar()->currentMessage().contains(
            QStringLiteral("Страница наблюдения не открыта")));
        rig.form->control<QAction>(QStringLiteral("mnuMonitor"))->trigger();
        auto *window = rig.form->findChild<QDialog *>(QStringLiteral("frmMonitor"));
        QVERIFY(window->findChild<QLineEdit *>(QStringLiteral("MonitorLink"))->text().isEmpty());
    }

    void durationsAreReadAsTheWindowWritesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("start") << QStringLiteral("0:00:00") << qint64(0);
        QTest::newRow("hours") << QStringLiteral("12:34:56") << qint64(45296);
        QTest::newRow("past a day") << QStringLiteral("30:00:01") << qint64(108001);
        QTest::newRow("caption") << QStringLiteral("Текущее время") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("minutes out of range") << QStringLiteral("1:60:00") << qint64(-1);
    }

    void durationsAreReadAsTheWindowWritesThem()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QCOMPARE(MonitorFeed::durationSeconds(text), seconds);
    }

    void logTailKeepsWholeLines()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/log.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Longer than the window the tail reads, so its first line is cut.
        for (int i = 0; i < 3000; ++i)
            f.write(QByteArray("25.12.2008 14:03:27 \xcd\xc0\xc3\xd0\xc5\xc2 ") + QByteArray::number(i) +
                    "\r\n");
        f.close();
        const QStringList tail = MonitorFeed::logTail(path, 20);
        QCOMPARE(tail.size(), 20);
        QCOMPARE(tail.first(), QStringLiteral("25.12.2008 14:03:27 НАГРЕВ 2980"));
        QCOMPARE(tail.last(), QStringLiteral("25.12.2008 14:03:27 НАГРЕВ 2999"));
        QVERIFY(MonitorFeed::logTail(dir.path() + QStringLiteral("/missing"), 20).isEmpty());
    }
};

QTEST_MAIN(MonitorFeedTest)
#include "monitorfeed_test.moc"
