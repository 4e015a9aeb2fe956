// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A real headless chromium watches a simulated run on the status page: the
// temperature and the stage change, and an open question appears while the
// run waits for its answer.
#include "core/regional.h"
#include "monitor/monitorserver.h"
#include "onewire/simbus.h"
#include "tests/monitor/monitorrig.h"

#include <QAbstractButton>
#include <QAction>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

class MonitorBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void chromiumSeesTheRunChangeAndTheQuestion()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        WatchOptions watching;
        watching.monitor = QStringLiteral("127.0.0.1:0");
        MonitorRig rig(home.path(), watching);
        Form1 *form = rig.form;
        ManualClock *clock = rig.clock;
        ScriptedPrompter *prompter = rig.prompter;
        SimBus *bus = rig.bus;
        MonitorWiring *monitor = rig.monitor;
        QVERIFY(bus);
        QVERIFY(monitor->server() && monitor->server()->isListening());

        // «start», the three boxes cancelled.
        rig.start();
        QVERIFY(rig.app->runCycle().running());

        // Time goes on while the browser looks: a tick about every 300 ms.
        QTimer time;
        connect(&time, &QTimer::timeout, this, [clock] { clock->advance(500); });
        time.start(100);

        auto *check1 = form->control<QAbstractButton>(QStringLiteral("Check1"));
        bool askNow = false;
        bool questionSeen = false;
        int questionsHeld = 0;
        prompter->whileOpen = [&](const ScriptedPrompter::Asked &asked) {
            if (!askNow || asked.text != QStringLiteral("Включил режим ректификация?"))
                return;
            // The run waits here, as it waits for the operator.
            ++questionsHeld;
            askNow = false;
            QEventLoop wait;
            QTimer::singleShot(90'000, &wait, &QEventLoop::quit);
            QTimer poll;
            connect(&poll, &QTimer::timeout, &wait, [&] {
                if (questionSeen)
                    wait.quit();
            });
            poll.start(50);
            wait.exec();
        };

        QProcess browser;
        browser.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList seen;
        connect(&browser, &QProcess::readyReadStandardOutput, this, [&] {
            while (browser.canReadLine()) {
                const QString line = QString::fromUtf8(browser.readLine()).trimmed();
                seen << line;
                if (line.startsWith(QStringLiteral("seen-temp"))) {
                    // The operator switches heater 1 on; the boiler warms.
                    bus->setFixedTemperature(0, 40.5);
                    check1->setChecked(true);
                } else if (line.startsWith(QStringLiteral("seen-change"))) {
                    // Heater 1 off above the boost cut-off (80): the run asks. Not 85,
                    // which a DS18B20 reads at power-on and the run ignores.
                    bus->setFixedTemperature(0, 86.5);
                    askNow = true;
                    check1->setChecked(false);
                } else if (line == QStringLiteral("seen-question")) {
                    questionSeen = true;
                }
            }
        });
        const QString script =
            qEnvironmentVariable("ALEMBIX_SOURCE_DIR") + QStringLiteral("/tests/monitor/browser_check.py");
        browser.start(QStringLiteral("/usr/bin/python3"), {script, monitor->server()->url().toString()});
        QVERIFY2(browser.waitForStarted(10'000), qPrintable(browser.errorString()));
        QSignalSpy finished(&browser, &QProcess::finished);
        QVERIFY(finished.wait(240'000));
        time.stop();
        QString errors;
        for (const auto &a : prompter->asked())
            errors += QStringLiteral("\nasked: ") + a.text;
        errors += u'\n' + QString::fromUtf8(browser.readAllStandardError()).right(2000);
        QVERIFY2(browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == 0,
                 qPrintable(seen.join(u'\n') + u'\n' + errors));
        QCOMPARE(seen.size(), 4);
        QCOMPARE(questionsHeld, 1);
    }
};

QTEST_MAIN(MonitorBrowserTest)
#include "monitorbrowser_test.moc"
