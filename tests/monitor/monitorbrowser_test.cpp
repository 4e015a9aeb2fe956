// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A real headless chromium watches a simulated run on the status page: the
// temperature and the stage change, and an open question appears while the
// run waits for its answer. Then the same with the real program at
// --sim-speed on an X server of the test's own, its run started through its
// window, watched on a phone-sized screen.
#include "core/regional.h"
#include "monitor/monitorserver.h"
#include "onewire/simbus.h"
#include "tests/monitor/monitorrig.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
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

    void chromiumWatchesTheRealProgramOnAPhone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An X server of its own, on the first free display.
        QProcess xvfb;
        xvfb.start(QStringLiteral("/usr/bin/Xvfb"),
                   {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        QVERIFY2(xvfb.waitForStarted(10'000), qPrintable(xvfb.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() != QProcess::Running, 30'000);
        const QString display = u':' + QString::fromLatin1(xvfb.readLine()).trimmed();
        QVERIFY2(display.size() > 1, qPrintable(xvfb.readAllStandardError()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        auto xdotool = [&](const QStringList &args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral("/usr/bin/xdotool"), args);
            p.waitForFinished(30'000);
            return QString::fromLatin1(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        };

        const QString home = dir.path() + QStringLiteral("/home");
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(QProcess::execute(QStringLiteral(ALEMBIX_EXE),
                                   {"--write-demo-settings", home + QStringLiteral("/alembix.ini")}),
                 0);
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        // Dates in English on the desktop; the page still writes Russian.
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(ALEMBIX_EXE),
                      {"--home", home, "--adapter", "sim", "--sim-speed", "30", "--locale", "en_US",
                       "--monitor", QStringLiteral("127.0.0.1:%1").arg(port)});
        QVERIFY2(program.waitForStarted(10'000), qPrintable(program.errorString()));
        const QStringList windows = xdotool({"search", "--sync", "--onlyvisible", "--name", "симуляция"});
        QVERIFY(!windows.isEmpty());

        // Whether the program's run goes on, as its status page says.
        auto running = [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000))
                return false;
            socket.write("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\n\r\n");
            QByteArray answer;
            while (socket.waitForReadyRead(5000))
                answer += socket.readAll();
            return answer.contains("\"running\":true");
        };
        // «start» is the toolbar's first button, under the menu bar; it asks
        // three boxes, each left with Escape so the run takes its default.
        // A click that comes while the program still starts up is lost, and
        // one beside the button closes what it opened: click again.
        const QString box = QStringLiteral("Ввод параметров");
        const int rows[] = {30, 36, 42, 24, 48};
        int clicks = 0;
        QElapsedTimer trying;
        trying.start();
        while (!running() && trying.elapsed() < 90'000) {
            const QStringList open = xdotool({"search", "--name", box});
            if (!open.isEmpty()) {
                xdotool({"windowfocus", "--sync", open.first(), "key", "Escape"});
                // Gone, or still there: the loop looks again either way.
                (void)QTest::qWaitFor(
                    [&] {
                        return !xdotool({"search", "--name", box}).contains(open.first());
                    },
                    5000);
                continue;
            }
            if (clicks > 0 && QTest::qWaitFor(
                                  [&] {
                                      return !xdotool({"search", "--name", box}).isEmpty() || running();
                                  },
                                  2000))
                continue;
            xdotool({"mousemove", "--window", windows.first(), "20", QString::number(rows[clicks % 5]),
                     "click", "1"});
            ++clicks;
        }
        QVERIFY2(running(), "the run did not start");

        QProcess browser;
        browser.setProcessChannelMode(QProcess::SeparateChannels);
        const QString script =
            qEnvironmentVariable("ALEMBIX_SOURCE_DIR") + QStringLiteral("/tests/monitor/browser_check.py");
        browser.start(QStringLiteral("/usr/bin/python3"),
                      {script, QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("phone")});
        QVERIFY2(browser.waitForStarted(10'000), qPrintable(browser.errorString()));
        QVERIFY(browser.waitForFinished(240'000));
        const QStringList seen =
            QString::fromUtf8(browser.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == 0,
                 qPrintable(seen.join(u'\n') + u'\n' + QString::fromUtf8(browser.readAllStandardError())));
        QCOMPARE(seen.size(), 3);
        QVERIFY(program.state() == QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(30'000));
    }
};

QTEST_MAIN(MonitorBrowserTest)
#include "monitorbrowser_test.moc"
