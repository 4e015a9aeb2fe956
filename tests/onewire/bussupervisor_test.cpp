// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The bus supervisor without a window: a run's ticks on the manual clock over
// the simulated bus, and the events it gives for them.
#include "core/clock.h"
#include "core/inifile.h"
#include "core/runhistory.h"
#include "onewire/busexecutor.h"
#include "onewire/bussupervisor.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "onewire/valveoutput.h"
#include "tests/support/scriptedprompter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
constexpr qint64 TickMs = 1500;

QString switchValve()
{
    ValveOutput valve;
    valve.kind = ValveOutput::Kind::Switch;
    valve.rom = SimBus::firstSwitchRom();
    valve.channel = 0;
    return valve.toString();
}

struct Row
{
    const char *name;
    const char *connection;
    bool valveOnSwitch;
    bool thermometerOn;  // its Devices line switched on beforehand
    const char *answers; // to the question about a found thermometer: "", "y" or "n"
    int ticks;
    // One token a tick: "r" a reading, "-" none; then the tick's events:
    // L lost, B back, V valve failed, W valve back, N the tick's pulse not
    // given, ! the alarm tone.
    const char *expected;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class Supervised : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        const Row &row = GetParam();
        ini = dir.filePath(QStringLiteral("alembix.ini"));
        const RomCode rom = romCodeOf(SimBus::firstThermometerRom());
        ASSERT_TRUE(SaveDeviceLine(RomTextOf(rom), row.thermometerOn, QString(), ini));
        BusSupervisor::Options options;
        options.connection = QString::fromLatin1(row.connection);
        options.iniPath = ini;
        options.valveOption = row.valveOnSwitch ? switchValve() : QString();
        bus = std::make_unique<BusSupervisor>(clock, executor, history, options);
        bus->running = [] { return true; };
        for (const char *a = row.answers; *a; ++a)
            prompter.queueYesNo(*a == 'y');
        bus->prompter = &prompter;

        QObject::connect(bus.get(), &BusSupervisor::thermometerLostChanged,
                         [this](bool lost) { events += lost ? u'L' : u'B'; });
        QObject::connect(bus.get(), &BusSupervisor::valveFailedChanged,
                         [this](bool failed) { events += failed ? u'V' : u'W'; });
        QObject::connect(bus.get(), &BusSupervisor::pulseNotGiven, [this](std::int64_t) { events += u'N'; });
        QObject::connect(bus.get(), &BusSupervisor::alarmTick, [this] { events += u'!'; });
    }

    // The run cycle's order: the tick advances, the pulse of the previous
    // tick ends, the pass reads, and a pulse opens for this tick.
    QString run(int ticks)
    {
        QStringList tokens;
        for (int i = 0; i < ticks; ++i) {
            clock.advance(TickMs);
            history.advance();
            events.clear();
            bus->setPulse(false);
            const bool read = bus->measure().has_value();
            bus->setPulse(true);
            tokens << (read ? QStringLiteral("r") : QStringLiteral("-")) + events;
        }
        bus->setPulse(false);
        return tokens.join(u' ');
    }

    QTemporaryDir dir;
    QString ini;
    ManualClock clock;
    SyncBusExecutor executor;
    RunHistory history;
    ScriptedPrompter prompter;
    std::unique_ptr<BusSupervisor> bus;
    QString events;
};

TEST_P(Supervised, EventsOfARun)
{
    const Row &row = GetParam();
    bus->scan();
    EXPECT_EQ(run(row.ticks).toStdString(), row.expected);
}

// The simulated thermometer powers up reading 85 °C until its first
// conversion: the first tick has no reading. vanish@5-12 takes it away from
// 5 s to 12 s after start-up; switchvanish the valve's switch.
INSTANTIATE_TEST_SUITE_P(
    Rows, Supervised,
    ::testing::Values(Row{"quiet", "sim", false, true, "", 5, "- r r r r"},
                      Row{"thermometerLostAndBack", "sim:faults=vanish@5-12", false, true, "", 10,
                          "- r r - - -L! -! -! rB r"},
                      // A failed turn of the switch costs its pulse: the close
                      // of the previous tick's, the open of this tick's.
                      Row{"valveSwitchFailsAndAnswersAgain", "sim:switches=1,faults=switchvanish@5-9", true,
                          true, "", 8, "- r r rNV!N rN!N rW r r"},
                      // Found but nobody switched it on: no alarm, and one question.
                      Row{"unusedThermometerAskedOnceNo", "sim", false, false, "n", 5, "- - - - -"},
                      Row{"unusedThermometerAskedOnceYes", "sim", false, false, "y", 4, "- r r r"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SupervisedUnused, YesWritesTheDevicesLineAndClearsTheHint)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("alembix.ini"));
    const QString rom = RomTextOf(romCodeOf(SimBus::firstThermometerRom()));
    ManualClock clock;
    SyncBusExecutor executor;
    RunHistory history;
    ScriptedPrompter prompter;
    BusSupervisor bus(clock, executor, history, {QStringLiteral("sim"), 1, QString(), ini});
    bus.scan();
    ASSERT_TRUE(bus.unusedThermometer().contains(QStringLiteral("«Вкл/Выкл»")))
        << bus.unusedThermometer().toStdString();
    EXPECT_EQ(ReadIni(QStringLiteral("Devices"), rom, ini), QString()) << "nothing written unasked";

    bus.prompter = &prompter;
    prompter.queueYesNo(true);
    bus.scan();
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_TRUE(
        prompter.asked().front().text.contains(QStringLiteral("Использовать его как термометр куба?")));
    EXPECT_TRUE(ReadIni(QStringLiteral("Devices"), rom, ini).startsWith(u'1'));
    EXPECT_TRUE(bus.unusedThermometer().isEmpty());
    // Asked once a program run, even after a rescan.
    bus.scan();
    EXPECT_EQ(prompter.asked().size(), 1);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
