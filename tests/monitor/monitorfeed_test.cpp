// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the monitor reads from the running program: the owners' state as the
// window shows it (but never the window), the open question, the adapter's
// failure, the run log's tail, and the graphs, drawn off the window's thread.
#include "app/monitorfeed.h"
#include "app/runcycle.h"
#include "charts/graphexport.h"
#include "charts/graphmodel.h"
#include "charts/graphrenderer.h"
#include "control/processcontrol.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "monitor/listenaddress.h"
#include "monitor/monitorserver.h"
#include "onewire/deviceentry.h"
#include "tests/monitor/monitorrig.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPromise>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace
{
// A source whose pictures come when the test says.
class LateSource final : public MonitorSource
{
public:
    MonitorSnapshot snapshot() const override { return {}; }
    QByteArray graphPng(QSize, qreal) const override { return {}; }
    QFuture<QByteArray> graphPngLater(const GraphRequest &request) const override
    {
        asked = request;
        promise.start();
        return promise.future();
    }
    mutable QPromise<QByteArray> promise;
    mutable GraphRequest asked;
};

// One GET on loopback, answered while the event loop runs.
struct Exchange
{
    explicit Exchange(quint16 port, const QByteArray &target)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                     "\r\n\r\n");
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { reply += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
    }
    int status() const { return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0; }
    QByteArray body() const { return reply.mid(reply.indexOf("\r\n\r\n") + 4); }
    QTcpSocket socket;
    QByteArray reply;
    bool closed = false;
};
} // namespace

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

    // The page shows what the window shows, read from the parts that own
    // it: after a run in each take-off mode, every value equals its box.
    void snapshotShowsWhatTheWindowShows_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("off") << QStringLiteral("Option7");
        QTest::newRow("heads") << QStringLiteral("Option8");
        QTest::newRow("body") << QStringLiteral("Option11");
        QTest::newRow("body with its factor near boiling") << QStringLiteral("Option12");
    }
    void snapshotShowsWhatTheWindowShows()
    {
        QFETCH(QString, mode);
        QTemporaryDir dir;
        MonitorRig rig(dir.path(), {});
        rig.bus->setFixedTemperature(0, 96.25);
        rig.prompter->queueInput(QStringLiteral("25"));
        rig.prompter->queueInput(QStringLiteral("12,5"));
        rig.prompter->queueInput(QStringLiteral("98"));
        rig.start();
        rig.form->control<QAbstractButton>(mode)->click();
        rig.form->control<QAbstractButton>(QStringLiteral("Command21"))->click(); // a take-off step up
        rig.runTo(12);
        const auto box = [&rig](const char *name) {
            const QWidget *w = rig.form->control<QWidget>(QString::fromLatin1(name));
            return w ? w->property("text").toString().trimmed() : QStringLiteral("<no %1>").arg(name);
        };
        const MonitorSnapshot s = rig.monitor->feed().snapshot();
        QCOMPARE(s.boilerTemp, box("Text231"));
        QCOMPARE(s.stage, box("Label11"));
        QCOMPARE(s.heaterSteps, box("Text15"));
        QCOMPARE(s.heaterPower, box("Text222"));
        QCOMPARE(s.takeoffSteps, box("Text46"));
        QCOMPARE(s.takeoffWidth, box("Text47"));
        QCOMPARE(s.startTime, box("Label2"));
        QCOMPARE(s.elapsed, box("Label4"));
        // Each estimate with its box; the tolerance's span has none.
        const QMap<QString, const char *> boxes{
            {"percentMeasured", "Text33"}, {"percentByTemp", "Text32"}, {"spiritByTemp", "Text16"},
            {"regime", "Label10"},         {"processMode", "Label22"},  {"charge", "Text11"},
            {"water", "Text34"},           {"spirit", "Text23"},        {"spiritLeft", "Text35"},
            {"spiritTaken", "Text36"},     {"product", "Text22"}};
        int compared = 0;
        for (const MonitorSnapshot::Field &f : s.estimates) {
            if (const char *name = boxes.value(f.key)) {
                QVERIFY2(f.value == box(name), qPrintable(f.key + u'=' + f.value + u'/' + box(name)));
                ++compared;
            }
        }
        QCOMPARE(compared, boxes.size());
        const auto *grid = rig.form->control<QTableWidget>(QStringLiteral("MSFlexGrid1"));
        QCOMPARE(s.devices.size(), grid->rowCount());
        QCOMPARE(s.devices[0].temperature, grid->item(0, 2)->text().trimmed());

        // «stop» with the product volume: the end time and the volume too.
        rig.prompter->queueInput(QStringLiteral("3,5"));
        rig.form->control<QAction>(QStringLiteral("stop"))->trigger();
        const MonitorSnapshot after = rig.monitor->feed().snapshot();
        QVERIFY(!after.running);
        QCOMPARE(after.endTime, box("Label3"));
        QVERIFY(after.endAt.isValid());
        QCOMPARE(after.estimates.last().key, QStringLiteral("product"));
        QCOMPARE(after.estimates.last().value, QStringLiteral("3,5"));

        // Whatever the window's boxes are made to say, the page says what
        // the owners hold: it never reads a widget.
        for (const char *name : {"Text231", "Label11", "Text15", "Text222", "Text46", "Text47", "Label2",
                                 "Label3", "Label4", "Text16", "Text23", "Text22"})
            rig.form->control<QWidget>(QString::fromLatin1(name))
                ->setProperty("text", QStringLiteral("сбой"));
        QCOMPARE(rig.monitor->feed().snapshot().toJson(), after.toJson());
    }

    // The run log's tail is kept in memory: it holds the newest lines even
    // when the file cannot be read, and a log made anew starts with the
    // file's own last lines.
    void theLogTailIsKeptInMemory()
    {
        QTemporaryDir dir;
        MonitorRig rig(dir.path(), {});
        rig.start();
        rig.runTo(25);
        const QString path = rig.app->runLog().path();
        QCOMPARE(rig.monitor->feed().snapshot().log, RunLog::readTail(path, MonitorFeed::LogLines));
        QVERIFY(QFile::remove(path));
        QVERIFY(rig.app->runLog().Save2Log(QStringLiteral("после")));
        const QStringList tail = rig.monitor->feed().snapshot().log;
        QCOMPARE(tail.size(), MonitorFeed::LogLines);
        QVERIFY(tail.last().endsWith(QStringLiteral(" после")));
        QVERIFY(tail[tail.size() - 2].endsWith(QStringLiteral("0 25 0 ")));

        const RunLog again(QFileInfo(path).absolutePath(), rig.app->clock(), Regional::locale());
        QCOMPARE(again.tail(), QStringList{tail.last()});
    }

    // The whole run in one frame: every position while the run is short,
    // pairs of lowest and highest values once it is long, so a peak stays.
    void theWholeRunKeepsItsPeaks_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("maxPositions");
        QTest::addColumn<int>("positions");
        QTest::newRow("nothing yet") << 0 << 256 << 0;
        QTest::newRow("short run, every position") << 200 << 256 << 201;
        QTest::newRow("long run, reduced") << 5000 << 256 << 256;
        QTest::newRow("past the histories' capacity") << int(RunHistory::Capacity) + 3000 << 512 << 512;
    }
    void theWholeRunKeepsItsPeaks()
    {
        QFETCH(int, ticks);
        QFETCH(int, maxPositions);
        QFETCH(int, positions);
        RunHistory h;
        const std::int64_t spikeAt = ticks / 3 + 1;
        for (std::int64_t t = 1; t <= ticks; ++t) {
            h.advance();
            h.setValue(RunHistory::Temp, t, t == spikeAt ? 99.0 : 60.0 + double(t % 7));
        }
        const GraphModel model(h);
        const GraphFrame f =
            GraphExport::wholeRunFrame(h, model.frame(QLocale::c()), QLocale::c(), maxPositions);
        QCOMPARE(int(f.values[2].size()), positions);
        QCOMPARE(f.drawnPositions(), std::max(positions - 1, 0));
        QCOMPARE(f.timeLeft, h.timeAxis(std::max<std::int64_t>(0, h.firstIndex())));
        QVERIFY(f.times.size() >= 1 && f.times.size() <= 9);
        QCOMPARE(f.top, model.top());
        if (ticks == 0)
            return;
        QCOMPARE(f.timeRight, h.timeAxis(ticks));
        double high = -1, low = 1000;
        for (double v : f.values[2]) { // the boiler, in drawing order
            if (!std::isnan(v)) {
                high = std::max(high, v);
                low = std::min(low, v);
            }
        }
        QCOMPARE(high, spikeAt >= h.firstIndex() ? 99.0 : 66.0);
        QCOMPARE(low, 60.0);
    }

    // The page's two pictures, and the server's answers while one is drawn.
    void theGraphsAreDrawnAwayFromTheWindow()
    {
        QTemporaryDir dir;
        MonitorRig rig(dir.path(), {});
        rig.start();
        rig.runTo(40);
        MonitorFeed &feed = rig.monitor->feed();
        const QImage window =
            QImage::fromData(feed.graphPngLater({QSize(400, 240), 1, false}).result(), "PNG");
        QFuture<QByteArray> later = feed.graphPngLater({QSize(400, 240), 1, true});
        // Asked again in the same tick: the same drawing.
        QCOMPARE(feed.graphPngLater({QSize(400, 240), 1, true}).result(), later.result());
        const QImage whole = QImage::fromData(later.result(), "PNG");
        QCOMPARE(whole.size(), QSize(400, 240));
        QCOMPARE(window.size(), QSize(400, 240));
        QVERIFY(whole != window); // 40 ticks against the window's 16

        LateSource late;
        MonitorServer server(late);
        QVERIFY(server.listen(*ListenAddress::parse(QStringLiteral("127.0.0.1:0"))));
        Exchange graph(server.port(), "/graph.png?w=400&h=240&whole=1");
        QTRY_VERIFY(late.asked.wholeRun);
        QCOMPARE(late.asked.size, QSize(400, 240));
        // The state is answered while the picture is still being drawn.
        Exchange state(server.port(), "/api/state");
        QTRY_VERIFY(state.closed);
        QCOMPARE(state.status(), 200);
        QVERIFY(graph.reply.isEmpty());
        late.promise.addResult(QByteArrayLiteral("\x89PNG late"));
        late.promise.finish();
        QTRY_VERIFY(graph.closed);
        QCOMPARE(graph.status(), 200);
        QCOMPARE(graph.body(), QByteArrayLiteral("\x89PNG late"));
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
        QCOMPARE(failure, rig.app->bus().adapterStatus());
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
