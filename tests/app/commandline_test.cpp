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

    QTest::newRow("none") << QStringList{} << QString() << QString() << 0.0 << QString() << QStringList{};
    QTest::newRow("separate values") << QStringList{"--home",      "/h", "--adapter", "ds2480b:/dev/ttyUSB0",
                                                    "--sim-speed", "10"}
                                     << "/h"
                                     << "ds2480b:/dev/ttyUSB0" << 10.0 << QString() << QStringList{};
    QTest::newRow("joined values") << QStringList{"--home=/x", "--adapter=sim", "--sim-speed=0.5"} << "/x"
                                   << "sim" << 0.5 << QString() << QStringList{};
    QTest::newRow("comma locale") << QStringList{"--locale", "ru_RU"} << QString() << QString() << 0.0 << ","
                                  << QStringList{};
    QTest::newRow("period locale") << QStringList{"--locale=en_US"} << QString() << QString() << 0.0 << "."
                                   << QStringList{};
    QTest::newRow("qt options pass") << QStringList{"-platform", "offscreen", "--adapter", "sim"} << QString()
                                     << "sim" << 0.0 << QString() << QStringList{"-platform", "offscreen"};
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
}

void CommandLineTest::program_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("mustSay"); // in stdout + stderr

    const QStringList everyOption{
        "--home DIR", "--locale NAME", "--adapter STRING", "--sim-speed N", "--write-demo-settings FILE",
        "--help"};
    QTest::newRow("help lists every option") << QStringList{"--help"} << 0 << everyOption;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2
                                    << (QStringList{"--frobnicate"} + everyOption);
    QTest::newRow("stray argument") << QStringList{"extra"} << 2 << (QStringList{"extra"} + everyOption);
    QTest::newRow("missing value") << QStringList{"--home"} << 2 << (QStringList{"--home"} + everyOption);
    QTest::newRow("unknown locale") << QStringList{"--locale", "xx_QQ"} << 2 << QStringList{"xx_QQ"};
    QTest::newRow("speed not a number") << QStringList{"--sim-speed", "fast"} << 2 << QStringList{"fast"};
    QTest::newRow("speed zero") << QStringList{"--sim-speed", "0"} << 2 << QStringList{"--sim-speed"};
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
