// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/clock.h"
#include "onewire/deviceentry.h"
#include "onewire/simbus.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace
{
struct CliCase
{
    const char *name;
    QStringList args;
    int exitCode;
    const char *stdoutHas; // "" for nothing to check
};

class Cli : public ::testing::TestWithParam<CliCase>
{
};

QString firstRomText()
{
    const auto b = SimBus::firstThermometerRom();
    return RomDisplayText(romCodeOf(b));
}

TEST_P(Cli, ExitCodeAndOutput)
{
    QProcess p;
    p.start(QStringLiteral(ALEMBIX_ONEWIRE_CLI), GetParam().args);
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), GetParam().exitCode)
        << out.toStdString() << p.readAllStandardError().toStdString();
    QString want = QString::fromUtf8(GetParam().stdoutHas);
    want.replace(QStringLiteral("ROM"), firstRomText());
    EXPECT_TRUE(out.contains(want)) << out.toStdString();
}

const auto sim = QStringLiteral("--adapter");

// A serial port that does not open: no device, and the adapter's reason.
TEST(CliSerial, TellsWhyThePortFailed)
{
    for (const QStringList &args : {QStringList{sim, "ds2480b:/nonexistent/tty", "scan"},
                                    QStringList{sim, "ds2480b:/nonexistent/tty", "level", "break"}}) {
        QProcess p;
        p.start(QStringLiteral(ALEMBIX_ONEWIRE_CLI), args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("Порт /nonexistent/tty не открывается")))
            << err.toStdString();
    }
}

// A refused adapter string gets the same reason from every command.
TEST(CliRefusals, EveryCommandGivesTheReason)
{
    for (const QString &connection : {QStringLiteral("sim:faults=melt"), QStringLiteral("usb0")}) {
        QStringList reasons;
        for (const QString &command :
             {QStringLiteral("scan"), QStringLiteral("read"), QStringLiteral("sim-state")}) {
            QProcess p;
            p.start(QStringLiteral(ALEMBIX_ONEWIRE_CLI), {sim, connection, command});
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), 2) << command.toStdString();
            reasons << QString::fromUtf8(p.readAllStandardError());
        }
        EXPECT_TRUE(reasons.first().contains(connection)) << reasons.first().toStdString();
        EXPECT_EQ(reasons.at(2), reasons.first()) << connection.toStdString();
        EXPECT_EQ(reasons.at(1), reasons.first()) << connection.toStdString();
    }
}

// A refusal says what is allowed; a value taken otherwise is said too.
struct SaidCase
{
    const char *name;
    QStringList args;
    int exitCode;
    const char *stderrHas;
};

class CliSays : public ::testing::TestWithParam<SaidCase>
{
};

TEST_P(CliSays, OnStderr)
{
    QProcess p;
    p.start(QStringLiteral(ALEMBIX_ONEWIRE_CLI), GetParam().args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), GetParam().exitCode);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QString::fromUtf8(GetParam().stderrHas))) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliSays,
    ::testing::Values(
        SaidCase{"StrengthAbove100", {sim, "sim:strength=101", "sim-state"}, 2, "нужно от 0 до 100"},
        SaidCase{"NegativeSeconds", {sim, "sim", "sim-state", "-5"}, 2, "«-5» (нужно от 0 до 10000000)"},
        SaidCase{"NanSeconds", {sim, "sim", "sim-state", "nan"}, 2, "«nan» (нужно от 0 до 10000000)"},
        SaidCase{"WordSeconds", {sim, "sim", "sim-state", "soon"}, 2, "«soon» (нужно от 0 до 10000000)"},
        SaidCase{"StartAboveTheBoil",
                 {sim, "sim:temp=125,strength=40", "sim-state"},
                 0,
                 "«temp» 125 °C выше точки кипения заряда 40 % (83.9 °C): куб начнёт с 83.9 °C"}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Rows, Cli,
    ::testing::Values(
        CliCase{"ScanListsRomAndFamily", {sim, "sim", "scan"}, 0, "ROM\t28\tDS18B20"},
        CliCase{"ScanListsOtherFamilies", {sim, "sim:other=01", "scan"}, 0, "\t01\tDS2401"},
        CliCase{"ScanNamesTheSwitch",
                {sim, "sim:switches=1", "scan"},
                0,
                "\t3A\tDS2413\tswitch:3A.E84F3FF6DAA8.A\n"},
        CliCase{"ReadWaitsForTheConversion", {sim, "sim:temp=25.0625", "read"}, 0, "ROM\t25.0625\n"},
        // The thermometer's own sixteenths, as digitemp and owread print them.
        CliCase{"ReadFullResolution", {sim, "sim:temp=10.125", "read"}, 0, "ROM\t10.125\n"},
        CliCase{"ReadBadCrc", {sim, "sim:faults=badcrc", "read"}, 1, "ROM\t-\t"},
        CliCase{"ReadNineZeros", {sim, "sim:faults=zero", "read"}, 1, "ROM\t-\tневерный байт"},
        CliCase{"ReadNoPresence", {sim, "sim:faults=nopresence", "read"}, 1, ""},
        CliCase{"ReadFailedByte", {sim, "sim:faults=readfail", "read"}, 1, "ROM\t-\t"},
        CliCase{"ReadWithoutThermometer", {sim, "sim:thermometers=0,other=01", "read"}, 1, ""},
        CliCase{"ScanNoPresence", {sim, "sim:faults=nopresence", "scan"}, 1, ""},
        CliCase{"SerialWithoutDevice", {sim, "ds2480b:/nonexistent/tty", "scan"}, 1, ""},
        CliCase{"LevelBreak", {sim, "sim", "level", "break"}, 0, "2"},
        CliCase{"LevelPullUp", {"level", "pullup", sim, "sim"}, 0, "1"},
        CliCase{"UnknownAdapter", {sim, "usb0", "scan"}, 2, ""},
        CliCase{"BadSimOption", {sim, "sim:faults=melt", "scan"}, 2, ""},
        CliCase{"UnknownCommand", {sim, "sim", "erase"}, 2, ""},
        CliCase{"UnknownLevel", {sim, "sim", "level", "up"}, 2, ""},
        CliCase{"NoCommand", {sim, "sim"}, 2, ""}, CliCase{"UnknownOption", {"--frobnicate", "scan"}, 2, ""},
        CliCase{"BadSimSpeed", {sim, "sim", "--sim-speed", "fast", "scan"}, 2, ""},
        CliCase{"SimStateDefaultCharge",
                {sim, "sim", "sim-state"},
                0,
                "charge_l=20\ncharge_percent=10\ncharge_ethanol_l=2\n"},
        CliCase{"SimStateAfterHoursWithTheValveOpen",
                {sim, "sim:volume=30,strength=40,power=4000", "sim-state", "14400", "open"},
                0,
                "boiling=1\n"},
        CliCase{"SimStateNotOnHardware", {sim, "ds2480b:/nonexistent/tty", "sim-state"}, 2, ""},
        CliCase{"SimStateBadSeconds", {sim, "sim", "sim-state", "soon"}, 2, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// sim-state says when the boiler is dry, and gives the column's head
// strength only while something boils.
struct SimStateCase
{
    const char *name;
    QStringList args;
    const char *has;
    const char *hasNot;
};

class SimState : public ::testing::TestWithParam<SimStateCase>
{
};

TEST_P(SimState, DryAndHead)
{
    QProcess p;
    p.start(QStringLiteral(ALEMBIX_ONEWIRE_CLI), GetParam().args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QString::fromUtf8(GetParam().has))) << out.toStdString();
    EXPECT_FALSE(out.contains(QString::fromUtf8(GetParam().hasNot))) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimState,
    ::testing::Values(
        SimStateCase{"ColdIsNotBoiling", {sim, "sim", "sim-state"}, "boiling=0\ndry=0\n", "head_percent"},
        SimStateCase{"EmptyBoilerIsDry",
                     {sim, "sim:volume=0,power=2000", "sim-state", "600"},
                     "boiling=0\ndry=1\n",
                     "head_percent"},
        SimStateCase{
            "BoilingGivesTheHead", {sim, "sim:power=3000", "sim-state", "7200"}, "head_percent=", "dry=1"},
        SimStateCase{"DrawnDry",
                     {sim, "sim:volume=1,power=3000,takeoff=20000", "sim-state", "7200", "open"},
                     "boiling=0\ndry=1\n",
                     "head_percent"},
        // Nothing liquid is left, and so no bubble point.
        SimStateCase{"DryHasNoBubblePoint",
                     {sim, "sim:volume=1,power=3000,takeoff=20000", "sim-state", "86400", "open"},
                     "left_l=0\n",
                     "bubble_point_c"}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
