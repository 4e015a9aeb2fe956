// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Independent 1-Wire programs from Debian against the emulated DS2480B: they
// accept it only if it behaves like the chip, not like our own idea of it.

#include "toolrun.h"

#include "core/clock.h"
#include "onewire/ds2480badapter.h"
#include "onewire/simbus.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kPinned = 23.5625;

class Clients : public ::testing::Test
{
protected:
    explicit Clients(std::optional<double> pinned = kPinned)
        : emulator(options(dir))
    {
        rom = SimBus::firstThermometerRom(SimOptions{});
        if (pinned) {
            emulator.with([&](Ds2480bChip &, SimBus &bus) { bus.setFixedTemperature(0, pinned); });
        }
        const Result<void> up = emulator.start();
        EXPECT_TRUE(up) << up.error().toStdString();
    }
    ~Clients() override { emulator.stop(); }

    static Ds2480bEmulator::Options options(const QTemporaryDir &dir)
    {
        Ds2480bEmulator::Options o;
        o.linkPath = dir.filePath(QStringLiteral("ttyDS"));
        return o;
    }
    QString hex(std::size_t from, std::size_t to) const
    {
        QString s;
        for (std::size_t i = from; i < to; ++i)
            s += QStringLiteral("%1").arg(rom[i], 2, 16, QLatin1Char('0')).toUpper();
        return s;
    }

    QTemporaryDir dir;
    Ds2480bEmulator emulator;
    SimBus::RomBytes rom{};
};

double celsiusAfter(const QString &text, const QString &marker)
{
    const auto m = QRegularExpression(QRegularExpression::escape(marker) +
                                      QStringLiteral("\\s*(-?[0-9]+(?:\\.[0-9]+)?)"))
                       .match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : NAN;
}
} // namespace

TEST_F(Clients, DigitempFindsTheThermometerAndReadsIt)
{
    const QString digitemp = tool("digitemp_DS9097U");
    ASSERT_FALSE(digitemp.isEmpty());
    const QString conf = dir.filePath(QStringLiteral("digitemp.conf"));

    const ToolRun init = runTool(
        digitemp, {QStringLiteral("-s"), emulator.path(), QStringLiteral("-i"), QStringLiteral("-c"), conf});
    ASSERT_EQ(init.exitCode, 0) << init.out.toStdString() << init.err.toStdString();
    // digitemp prints the ROM family byte first.
    EXPECT_TRUE(init.out.contains(hex(0, 8))) << init.out.toStdString();
    EXPECT_TRUE(init.out.contains(QStringLiteral("DS18B20")));
    // alembix-onewire names it the same way, so the two can be matched.
    const ToolRun scan = runTool(
        QStringLiteral(ALEMBIX_ONEWIRE_CLI),
        {QStringLiteral("--adapter"), QStringLiteral("ds2480b:") + emulator.path(), QStringLiteral("scan")});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    const QString scanned = scan.out.section(u'\t', 0, 0);
    EXPECT_EQ(scanned, hex(0, 8));
    EXPECT_TRUE(init.out.contains(scanned)) << init.out.toStdString() << scan.out.toStdString();

    const ToolRun all = runTool(
        digitemp, {QStringLiteral("-s"), emulator.path(), QStringLiteral("-a"), QStringLiteral("-c"), conf});
    ASSERT_EQ(all.exitCode, 0) << all.out.toStdString() << all.err.toStdString();
    const double c = celsiusAfter(all.out, QStringLiteral("C:"));
    EXPECT_NEAR(c, kPinned, 0.1) << all.out.toStdString();
}

TEST_F(Clients, OwserverOverThePtyShowsTheSameDeviceAndTemperature)
{
    const QString owserver = tool("owserver");
    const QString owread = tool("owread");
    const QString owdir = tool("owdir");
    ASSERT_FALSE(owserver.isEmpty() || owread.isEmpty() || owdir.isEmpty());

    // A free loopback port of our own (Debian's owserver daemon is never started).
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString at = QStringLiteral("127.0.0.1:%1").arg(port);
    QProcess server;
    server.start(owserver, {QStringLiteral("--device=") + emulator.path(), QStringLiteral("-p"), at,
                            QStringLiteral("--foreground")});
    ASSERT_TRUE(server.waitForStarted(10'000));

    bool listening = false;
    for (int attempt = 0; attempt < 100 && !listening && server.state() == QProcess::Running; ++attempt) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        listening = s.waitForConnected(200);
        if (!listening)
            server.waitForFinished(100); // returns early only if the server died
    }
    ASSERT_TRUE(listening) << QString::fromLocal8Bit(server.readAllStandardError()).toStdString();

    const QString id = hex(0, 1) + QStringLiteral(".") + hex(1, 7);
    const ToolRun list = runTool(owdir, {QStringLiteral("-s"), at, QStringLiteral("/")});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("/") + id)) << list.out.toStdString();

    const ToolRun temp = runTool(
        owread, {QStringLiteral("-s"), at, QStringLiteral("/") + id + QStringLiteral("/temperature")});
    EXPECT_EQ(temp.exitCode, 0) << temp.err.toStdString();
    EXPECT_NEAR(temp.out.trimmed().toDouble(), kPinned, 0.1) << temp.out.toStdString();

    server.terminate();
    if (!server.waitForFinished(10'000)) {
        server.kill();
        server.waitForFinished();
    }
}

class CliClients : public Clients
{
protected:
    CliClients()
        : Clients(std::nullopt)
    {
    }
};

// The model holds its start temperature while no heater runs, so the serial
// path and the simulated bus read the same value.
TEST_F(CliClients, AlembixOnewireGivesTheSameAnswersAsTheSimulatedBus)
{
    const QString cli = QStringLiteral(ALEMBIX_ONEWIRE_CLI);
    const QString serial = QStringLiteral("ds2480b:") + emulator.path();
    for (const char *command : {"scan", "read"}) {
        const ToolRun direct =
            runTool(cli, {QStringLiteral("--adapter"), QStringLiteral("sim"), QString::fromLatin1(command)});
        const ToolRun viaSerial =
            runTool(cli, {QStringLiteral("--adapter"), serial, QString::fromLatin1(command)});
        ASSERT_EQ(direct.exitCode, 0) << direct.err.toStdString();
        EXPECT_EQ(viaSerial.exitCode, 0) << viaSerial.err.toStdString();
        EXPECT_EQ(viaSerial.out, direct.out) << command;
        EXPECT_FALSE(direct.out.isEmpty());
    }
}

// The thermometer's own sixteenths of a degree, below zero too, as digitemp
// reads them.
class NegativeClients : public Clients
{
protected:
    NegativeClients()
        : Clients(-10.125)
    {
    }
};

TEST_F(NegativeClients, AlembixOnewirePrintsTheFullResolution)
{
    const ToolRun read = runTool(
        QStringLiteral(ALEMBIX_ONEWIRE_CLI),
        {QStringLiteral("--adapter"), QStringLiteral("ds2480b:") + emulator.path(), QStringLiteral("read")});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.endsWith(QStringLiteral("\t-10.125\n"))) << read.out.toStdString();

    const QString digitemp = tool("digitemp_DS9097U");
    ASSERT_FALSE(digitemp.isEmpty());
    const QString conf = dir.filePath(QStringLiteral("digitemp.conf"));
    const ToolRun init = runTool(
        digitemp, {QStringLiteral("-s"), emulator.path(), QStringLiteral("-i"), QStringLiteral("-c"), conf});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    const ToolRun all =
        runTool(digitemp, {QStringLiteral("-s"), emulator.path(), QStringLiteral("-a"), QStringLiteral("-o"),
                           QStringLiteral("C: %.4C"), QStringLiteral("-c"), conf});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_DOUBLE_EQ(celsiusAfter(all.out, QStringLiteral("C:")), -10.125) << all.out.toStdString();
}

// A thermometer that loses its power between the conversion and the read
// (faults=powerup, as a timed fault in a rehearsal) holds the power-up value:
// the tool shows no reading and says why; once the power holds, it reads.
TEST_F(Clients, PowerLostBeforeTheReadShowsNoReading)
{
    const QStringList read{QStringLiteral("--adapter"), QStringLiteral("ds2480b:") + emulator.path(),
                           QStringLiteral("read")};
    const ToolRun before = runTool(QStringLiteral(ALEMBIX_ONEWIRE_CLI), read);
    EXPECT_EQ(before.exitCode, 0) << before.out.toStdString();
    EXPECT_TRUE(before.out.endsWith(QStringLiteral("\t23.5625\n"))) << before.out.toStdString();

    emulator.with([](Ds2480bChip &, SimBus &bus) { bus.setFault(SimFault::PowerUp, true); });
    const ToolRun lost = runTool(QStringLiteral(ALEMBIX_ONEWIRE_CLI), read);
    EXPECT_EQ(lost.exitCode, 1) << lost.out.toStdString();
    EXPECT_TRUE(lost.out.contains(QStringLiteral("\t-\tещё не закончил первое измерение")))
        << lost.out.toStdString();
    EXPECT_FALSE(lost.out.contains(QStringLiteral("\t85"))) << lost.out.toStdString();

    emulator.with([](Ds2480bChip &, SimBus &bus) { bus.setFault(SimFault::PowerUp, false); });
    const ToolRun back = runTool(QStringLiteral(ALEMBIX_ONEWIRE_CLI), read);
    EXPECT_EQ(back.exitCode, 0) << back.out.toStdString();
    EXPECT_TRUE(back.out.endsWith(QStringLiteral("\t23.5625\n"))) << back.out.toStdString();
}

// The port is single-user across programs too: while one holds it, the
// command-line tool finds no adapter; once released, it does.
TEST_F(CliClients, SecondProgramIsRefusedWhileThePortIsHeld)
{
    const QString cli = QStringLiteral(ALEMBIX_ONEWIRE_CLI);
    const QStringList scan{QStringLiteral("--adapter"), QStringLiteral("ds2480b:") + emulator.path(),
                           QStringLiteral("scan")};
    ManualClock clock;
    Ds2480bAdapter holder(Ds2480bAdapter::Settings{emulator.path(), 9600}, clock);
    const int h = holder.startSession();
    ASSERT_GT(h, 0) << holder.lastError().toStdString();

    const ToolRun refused = runTool(cli, scan);
    EXPECT_EQ(refused.exitCode, 1) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.isEmpty());

    holder.close(h);
    const ToolRun served = runTool(cli, scan);
    EXPECT_EQ(served.exitCode, 0) << served.err.toStdString();
}
