// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/commandline.h"
#include "core/cp1251.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The options as parsed, and the program's answers to them as a user sees
// them: exit codes and messages of the real executable.
class CommandLineTest final : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void program_data();
    void program();
    void writesDemoSettings();
    void refusalDialogHonoursQuitAfter_data();
    void refusalDialogHonoursQuitAfter();
    void valveKeyRefused_data();
    void valveKeyRefused();
    void watchingOptions_data();
    void watchingOptions();
};

void CommandLineTest::parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<double>("simSpeed"); // 0: not given
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QStringList>("qtOptions");
    QTest::addColumn<QString>("valve");

    QTest::newRow("none") << QStringList{} << QString() << QString() << 0.0 << QString() << QStringList{}
                          << QString();
    QTest::newRow("separate values") << QStringList{"--home",      "/h", "--adapter", "ds2480b:/dev/ttyUSB0",
                                                    "--sim-speed", "10"}
                                     << "/h"
                                     << "ds2480b:/dev/ttyUSB0" << 10.0 << QString() << QStringList{}
                                     << QString();
    QTest::newRow("joined values") << QStringList{"--home=/x", "--adapter=sim", "--sim-speed=0.5"} << "/x"
                                   << "sim" << 0.5 << QString() << QStringList{} << QString();
    QTest::newRow("comma locale") << QStringList{"--locale", "ru_RU"} << QString() << QString() << 0.0 << ","
                                  << QStringList{} << QString();
    QTest::newRow("period locale") << QStringList{"--locale=en_US"} << QString() << QString() << 0.0 << "."
                                   << QStringList{} << QString();
    QTest::newRow("qt options pass") << QStringList{"-platform", "offscreen", "--adapter", "sim"} << QString()
                                     << "sim" << 0.0 << QString() << QStringList{"-platform", "offscreen"}
                                     << QString();
    QTest::newRow("valve") << QStringList{"--adapter=owfs:localhost:4304", "--valve",
                                          "switch:3A.0123456789AB.A"}
                           << QString() << "owfs:localhost:4304" << 0.0 << QString() << QStringList{}
                           << "switch:3A.0123456789AB.A";
    QTest::newRow("valve joined") << QStringList{"--valve=line"} << QString() << QString() << 0.0 << QString()
                                  << QStringList{} << "line";
}

void CommandLineTest::parses()
{
    QFETCH(QStringList, args);
    const CommandLine cl = parseCommandLine(args);
    QVERIFY2(cl.error.isEmpty(), qPrintable(cl.error));
    QTEST(cl.home, "home");
    QTEST(cl.adapter, "adapter");
    QTEST(cl.simSpeed.value_or(0.0), "simSpeed");
    QFETCH(QString, decimalPoint);
    QCOMPARE(cl.locale ? cl.locale->decimalPoint() : QString(), decimalPoint);
    QTEST(cl.qtOptions, "qtOptions");
    QTEST(cl.valve, "valve");
}

void CommandLineTest::program_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("mustSay"); // in stdout + stderr

    const QStringList everyOption{"--home DIR",   "--locale NAME", "--adapter STRING",
                                  "--valve TEXT", "--sim-speed N", "--write-demo-settings FILE",
                                  "--help"};
    QTest::newRow("help lists every option") << QStringList{"--help"} << 0 << everyOption;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2
                                    << (QStringList{"--frobnicate"} + everyOption);
    QTest::newRow("stray argument") << QStringList{"extra"} << 2 << (QStringList{"extra"} + everyOption);
    QTest::newRow("missing value") << QStringList{"--home"} << 2 << (QStringList{"--home"} + everyOption);
    QTest::newRow("unknown locale") << QStringList{"--locale", "xx_QQ"} << 2 << QStringList{"xx_QQ"};
    QTest::newRow("speed not a number") << QStringList{"--sim-speed", "fast"} << 2 << QStringList{"fast"};
    QTest::newRow("speed zero") << QStringList{"--sim-speed", "0"} << 2 << QStringList{"--sim-speed"};
    QTest::newRow("resume not understood")
        << QStringList{"--resume", "maybe"} << 2 << QStringList{"--resume", "«maybe»", "ask, auto или never"};
    QTest::newRow("help lists resume")
        << QStringList{"--help"} << 0 << QStringList{"--resume ask|auto|never"};
    QTest::newRow("help takes no value") << QStringList{"--help=yes"} << 2 << QStringList{"--help"};
    QTest::newRow("help lists the check options")
        << QStringList{"--help"} << 0 << QStringList{"--quit-after SECONDS", "--print-paths"};
    QTest::newRow("quit-after zero") << QStringList{"--quit-after", "0"} << 2 << QStringList{"--quit-after"};
    QTest::newRow("quit-after not a number") << QStringList{"--quit-after=soon"} << 2 << QStringList{"soon"};
    QTest::newRow("print-paths takes no value")
        << QStringList{"--print-paths=yes"} << 2 << QStringList{"--print-paths"};
    QTest::newRow("unknown adapter") << QStringList{"--adapter", "usb0"} << 2
                                     << QStringList{"usb0", "ds2480b:"};
    QTest::newRow("refused sim option")
        << QStringList{"--adapter", "sim:faults=melt"} << 2 << QStringList{"melt"};
    // A valve output not understood, or one the adapter cannot drive, ends
    // start-up as a refused adapter does.
    QTest::newRow("valve not understood")
        << QStringList{"--adapter", "sim", "--valve", "tap"} << 2 << QStringList{"«tap»", "switch:3A."};
    QTest::newRow("valve on a DS2413 channel C")
        << QStringList{"--adapter", "sim", "--valve=switch:3A.0123456789AB.C"} << 2
        << QStringList{"switch:3A.0123456789AB.C", "A и B"};
    QTest::newRow("valve on a DS2408 channel 8")
        << QStringList{"--adapter", "sim", "--valve", "switch:29.0123456789AB.8"} << 2
        << QStringList{"0 … 7"};
    QTest::newRow("valve on a thermometer")
        << QStringList{"--adapter", "sim", "--valve", "switch:28.0123456789AB.A"} << 2 << QStringList{"28"};
    QTest::newRow("valve switch over the serial adapter")
        << QStringList{"--adapter", "ds2480b:/dev/ttyUSB0", "--valve", "switch:3A.0123456789AB.A"} << 2
        << QStringList{"switch:3A.0123456789AB.A", "owfs:", "Valve=line"};
    QTest::newRow("print-paths of a given home")
        << QStringList{"--home", "/nonexistent/h", "--print-paths"} << 0
        << QStringList{"settings=/nonexistent/h/alembix.ini", "logs=/nonexistent/h/logs"};
}

void CommandLineTest::program()
{
    QFETCH(QStringList, args);
    QProcess p;
    p.start(QStringLiteral(ALEMBIX_EXE), args);
    QVERIFY(p.waitForStarted());
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QTEST(p.exitCode(), "exitCode");
    const QString said = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    QFETCH(QStringList, mustSay);
    for (const QString &s : mustSay)
        QVERIFY2(said.contains(s), qPrintable(QStringLiteral("missing «%1» in:\n%2").arg(s, said)));
}

void CommandLineTest::refusalDialogHonoursQuitAfter_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("adapter") << QStringList{"--adapter", "usb0"} << "usb0";
    QTest::newRow("valve") << QStringList{"--adapter", "sim", "--valve", "tap"} << "«tap»";
}

// On a screen a refusal shows a dialog as well; --quit-after closes it as it
// would the window, and the reason still goes to stderr.
void CommandLineTest::refusalDialogHonoursQuitAfter()
{
    QFETCH(QStringList, args);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ALEMBIX_EXE), args + QStringList{"--quit-after", "1"});
    QVERIFY(p.waitForStarted());
    const bool ended = p.waitForFinished(60000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    QVERIFY2(ended, "the dialog stayed open");
    QCOMPARE(p.exitCode(), 2);
    QFETCH(QString, says);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(says), qPrintable(err));
}

void CommandLineTest::writesDemoSettings()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("alembix.ini"));
    QProcess p;
    p.start(QStringLiteral(ALEMBIX_EXE), {QStringLiteral("--write-demo-settings"), file});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY2(bytes.startsWith("[Main]\r\n"), bytes.constData());
    QVERIFY(bytes.contains("\r\nMeasuringTime=1\r\n"));
    QVERIFY(!bytes.contains("\n\n"));

    // A folder that cannot hold the file: a message and a failure code.
    p.start(QStringLiteral(ALEMBIX_EXE), {QStringLiteral("--write-demo-settings"), dir.path()});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(!p.readAllStandardError().isEmpty());
}

// The key Valve of section Main, read like the key Adapter: refused at
// start-up with the settings file to blame (1), or with --valve or
// --adapter on the command line (2); --valve wins over the key.
void CommandLineTest::valveKeyRefused_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("mustSay");
    const QString serialSwitch =
        QStringLiteral("[Main]\r\nAdapter=ds2480b:/dev/ttyUSB0\r\nValve=switch:3A.0123456789AB.B\r\n");
    QTest::newRow("key not understood") << QStringLiteral("[Main]\r\nAdapter=sim\r\nValve=relay\r\n")
                                        << QStringList{} << 1 << QStringLiteral("«relay»");
    QTest::newRow("key switch on the serial adapter")
        << serialSwitch << QStringList{} << 1 << QStringLiteral("switch:3A.0123456789AB.B");
    QTest::newRow("--adapter serial under a key switch")
        << QStringLiteral("[Main]\r\nValve=switch:3A.0123456789AB.B\r\n")
        << QStringList{"--adapter", "ds2480b:/dev/ttyUSB0"} << 2 << QStringLiteral("owfs:");
    QTest::newRow("--valve wins over the key")
        << serialSwitch << QStringList{"--valve", "pump"} << 2 << QStringLiteral("«pump»");
}

void CommandLineTest::valveKeyRefused()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, args);
    QTemporaryDir home;
    QFile ini(home.filePath(QStringLiteral("alembix.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(settings.toLatin1());
    ini.close();
    QProcess p;
    p.start(QStringLiteral(ALEMBIX_EXE), QStringList{QStringLiteral("--home"), home.path()} + args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QTEST(p.exitCode(), "exitCode");
    const QString said = QString::fromLocal8Bit(p.readAllStandardError());
    QFETCH(QString, mustSay);
    QVERIFY2(said.contains(mustSay), qPrintable(said));
}

QTEST_GUILESS_MAIN(CommandLineTest)

void CommandLineTest::watchingOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<QString>("mqtt");
    QTest::addColumn<bool>("tls");
    QTest::newRow("port only") << QStringList{"--monitor", "8080"} << true << "8080"
                               << "" << false;
    QTest::newRow("address and port")
        << QStringList{"--monitor=192.168.1.5:8080"} << true << "192.168.1.5:8080"
        << "" << false;
    QTest::newRow("monitor not an address") << QStringList{"--monitor", "kitchen"} << false << ""
                                            << "" << false;
    QTest::newRow("broker") << QStringList{"--mqtt", "broker.lan", "--mqtt-tls", "--mqtt-ca", "/ca.pem"}
                            << true << ""
                            << "broker.lan" << true;
    QTest::newRow("broker port zero") << QStringList{"--mqtt", "broker.lan:0"} << false << ""
                                      << "" << false;
    QTest::newRow("tls takes no value") << QStringList{"--mqtt-tls=no"} << false << ""
                                        << "" << false;
}

void CommandLineTest::watchingOptions()
{
    QFETCH(QStringList, args);
    QFETCH(bool, accepted);
    const CommandLine cl = parseCommandLine(args);
    QCOMPARE(cl.error.isEmpty(), accepted);
    if (!accepted)
        return;
    QTEST(cl.monitor, "monitor");
    QTEST(cl.mqtt, "mqtt");
    QTEST(cl.mqttTls, "tls");
    QVERIFY(!cl.help);
}

#include "commandline_test.moc"
