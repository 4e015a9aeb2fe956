// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/clock.h"
#include "core/cp1251.h"
#include "core/inifile.h"
#include "core/numbers.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "onewire/ds18b20codes.h"
#include "onewire/sensornet.h"
#include "onewire/servicepanel.h"
#include "onewire/simbus.h"
#include "tests/support/scriptedprompter.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

#include <functional>

namespace
{
using A = OneWireAdapter;

// Builds the settings-file key for a simulated device's code. As the RomTexts cases show, this key
// can be shorter than the 16-digit text the grid displays, so the two forms are not
// interchangeable.
QString romText(const SimBus::RomBytes &b)
{
    RomCode code = romCodeOf(b);
    return RomTextOf(code);
}

// Builds the 16-digit text the grid shows in column 1. Tests compare the grid against this, and
// compare settings lines against romText.
QString romShown(const SimBus::RomBytes &b)
{
    return RomDisplayText(romCodeOf(b));
}

// Fixture for a simulated bus driven by a manual clock, with a SensorNet whose settings file lives
// in a fresh temporary directory. Each test starts with no settings file and an empty run history.
class NetFixture : public ::testing::Test
{
protected:
    // The initializer list relies on the declaration order of the fields below. dir and clock are
    // built before bus, and bus is built before net; reordering those fields would hand
    // uninitialized objects to the constructors.
    explicit NetFixture(SimOptions o = {})
        : bus(clock, o)
        , net(bus, dir.filePath(QStringLiteral("alembix.ini")))
    {
        // Fixes the C locale so readings are formatted with a period.
        // RegionalCommaInCellAndIndicator switches to a comma locale on purpose.
        Regional::setLocale(QLocale::c());
        runHistory.clear();
    }

    QString ini() const { return net.iniPath(); }
    // Decodes the settings file as CP1251, which is how the Cyrillic names are stored. If the file
    // cannot be opened it returns an empty string, so a missing file and an empty file compare
    // equal.
    QString iniText() const
    {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? Cp1251::decode(f.readAll()) : QString();
    }
    // Writes a device's line in the Devices section before discovery. The value is the switch, a
    // comma, then the name; for example "1,куб" means switched on and named куб, which the next
    // scan applies to the row.
    void storeLine(int device, const QString &value)
    {
        ASSERT_TRUE(WriteIni(QStringLiteral("Devices"), romText(bus.romOf(device)), value, ini()));
    }
    // Row 0 is the header, so row 1 is the first device. Column 2 holds the last reading's text,
    // "-" after a failed read, or empty when nothing was measured.
    QString cell(int row = 1) const { return const_cast<SensorNet &>(net).grid().text(row, 2); }
    // One tick of the run: the counters advance, then the pass and the indicator.
    std::optional<QString> tick()
    {
        // The counters advance before the pass, so boilerText records under the new tick's number.
        // Tick n is therefore history(n).
        runHistory.advance();
        // A failed pass returns before anything is recorded. The history keeps whatever the
        // advance left at that index.
        if (!net.MeasureAll())
            return std::nullopt;
        return boilerText();
    }
    // The pass's boiler reading as the run cycle records it, and the
    // indicator's text; nullopt when the pass gave none.
    std::optional<QString> boilerText()
    {
        // No value means the pass gave no reading for row 1, for example because of power-up
        // bytes, a fault, a switched-off row or an empty cell. In that case nothing is recorded.
        const auto reading = net.shownReading(1);
        if (!reading)
            return std::nullopt;
        runHistory.recordBoiler(runHistory.tickCount(), *reading);
        // The indicator rounds half-to-even to one decimal and drops trailing zeros. For example
        // 25.0625 becomes 25.1, 25.25 becomes 25.2 rather than 25.3, and 85.0 becomes "85".
        return Numbers::formatShortest(Numbers::roundHalfEven(*reading, 1)) + QStringLiteral("°C");
    }
    // This is the graph's series entry for tick i. It can repeat the previous entry where data()
    // keeps the measured value.
    double history(std::int64_t i) const { return runHistory.value(RunHistory::Temp, i); }

    QTemporaryDir dir;
    ManualClock clock;
    SimBus bus;
    SensorNet net;
    RunHistory runHistory;
    ScriptedPrompter prompter;
};

class Discovery : public NetFixture
{
};

// Runs the same checks twice, once after the first scan and once after a rescan. This shows that
// the stored switch and name are applied on every discovery, not only the first.
TEST_F(Discovery, StoredSwitchAndNameAreRestoredOnEveryScan)
{
    storeLine(0, QStringLiteral("1,куб"));
    net.ScanDevices();
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(net.grid().rows(), 2);
        EXPECT_EQ(net.grid().text(0, 0), QStringLiteral("Объект"));
        EXPECT_EQ(net.grid().text(0, 3), QStringLiteral("Вкл/Выкл"));
        EXPECT_EQ(net.grid().text(1, 0), QStringLiteral("куб"));
        EXPECT_EQ(net.grid().text(1, 1), romShown(bus.romOf(0)));
        EXPECT_EQ(net.grid().text(1, 3), QStringLiteral("Вкл"));
        EXPECT_EQ(net.SysProfile(), QStringList{romText(bus.romOf(0))});
        ASSERT_TRUE(net.Devices());
        EXPECT_TRUE(net.Devices()->front().Enabled);
        // 0x28 is the family byte the table expects in byte 0. Byte 8 stays zero in the code
        // array.
        EXPECT_EQ(net.Devices()->front().RomCode[0], 0x28);
        EXPECT_EQ(net.Devices()->front().RomCode[8], 0);
        EXPECT_TRUE(net.snapshot().devicesReady);
        EXPECT_EQ(bus.level(), A::LevelBreak) << "discovery leaves the line at break";
        EXPECT_FALSE(bus.sessionOpen());
        // Puts a stale value in the reading column, so the next rescan can be seen to rebuild the
        // row rather than keep the old cells.
        net.grid().setText(1, 2, QStringLiteral("33"));
        net.ScanDevices();
        EXPECT_EQ(cell(), QString()) << "a rescan rebuilds the rows";
    }
}

// Without a settings line the found thermometer is listed but off and unnamed.
TEST_F(Discovery, WithoutSettingsLineTheThermometerIsOffAndNotMeasured)
{
    net.ScanDevices();
    EXPECT_EQ(net.grid().text(1, 3), QStringLiteral("Выкл"));
    EXPECT_EQ(net.grid().text(1, 0), QString());
    // An off thermometer still costs the pass one session. The pass runs, but the reading cell
    // stays empty.
    const int before = bus.sessionsOpened();
    EXPECT_TRUE(net.MeasureAll());
    EXPECT_EQ(cell(), QString());
    EXPECT_EQ(bus.sessionsOpened(), before + 1);
    EXPECT_FALSE(tick()) << "an empty cell holds no number";
}

// One row of the key and display-text table. The code array's ninth byte is zero in every case.
struct RomTextCase
{
    RomCode code;
    const char *key;   // the settings file's key
    const char *shown; // as digitemp and owread print it
};

class RomTexts : public ::testing::TestWithParam<RomTextCase>
{
};

TEST_P(RomTexts, KeyKeepsItsShortFormAndTheShownTextHasEveryDigit)
{
    const RomTextCase &c = GetParam();
    EXPECT_EQ(RomTextOf(c.code), QLatin1String(c.key));
    EXPECT_EQ(RomDisplayText(c.code), QLatin1String(c.shown));
}

// Mixes family bytes and serials with leading zero bytes. Every shown text has all 16 digits,
// while keys such as "00000000" are shorter, which is why romText and romShown must not be
// swapped.
INSTANTIATE_TEST_SUITE_P(
    Roms, RomTexts,
    ::testing::Values(
        RomTextCase{
            {0x28, 0x24, 0x1D, 0xB2, 0x13, 0xB9, 0x52, 0x0B, 0}, "052B913B21D2428", "28241DB213B9520B"},
        RomTextCase{{0x28, 0x7F, 0x3C, 0xA2, 0x01, 0x00, 0x00, 0x5E, 0}, "5E000A23C7F28", "287F3CA20100005E"},
        RomTextCase{
            {0x28, 0x0F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0}, "605040302010028", "280F102030405060"},
        RomTextCase{
            {0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0}, "7766554433221128", "2811223344556677"},
        RomTextCase{{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0}, "00000000", "010000000000000A"},
        RomTextCase{
            {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, "FFFFFFFFFFFFFF10", "10FFFFFFFFFFFFFF"}));

// The grid is four columns wide, so a cell index is row * 4 + column. For example row 1, column 2
// gives 1 * 4 + 2 = 6.
TEST(CellIndex, RowTimesColumnCountPlusColumn)
{
    EXPECT_EQ(CellIndex(0, 3), 3);
    EXPECT_EQ(CellIndex(1, 2), 6);
}

// Unlike NetFixture, each test here builds its own bus and net. none() starts the bus with no
// thermometers, so every device comes from an explicit addDevice call.
class DiscoveryOnBus : public ::testing::Test
{
protected:
    DiscoveryOnBus() { Regional::setLocale(QLocale::c()); }
    SimOptions none()
    {
        SimOptions o;
        o.thermometers = 0;
        return o;
    }
    QTemporaryDir dir;
    ManualClock clock;
    RunHistory runHistory;
};

TEST_F(DiscoveryOnBus, SmallRomBytesKeyTheSettingsLineInShortFormAndShowInFull)
{
    SimBus bus(clock, none());
    bus.addDevice(0x28, 0x0000'01A2'3C7FULL); // bytes 7F 3C A2 01 00 00
    const QString text = romText(bus.romOf(0));
    // A code with leading zero bytes gives a key shorter than 16 digits. The stored line must
    // still match it when the scan looks it up.
    EXPECT_LT(text.size(), 16);
    EXPECT_TRUE(text.endsWith(QStringLiteral("000A23C7F28")));
    SensorNet net(bus, dir.filePath(QStringLiteral("a.ini")));
    ASSERT_TRUE(WriteIni(QStringLiteral("Devices"), text, QStringLiteral("1,колонна"), net.iniPath()));
    net.ScanDevices();
    const QString shown = net.grid().text(1, 1);
    EXPECT_EQ(shown, romShown(bus.romOf(0)));
    EXPECT_EQ(shown.size(), 16);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("287F3CA2010000"))) << shown.toStdString();
    EXPECT_EQ(net.grid().text(1, 0), QStringLiteral("колонна"));
}

// Both devices are thermometers, but discovery keeps a single entry: the one the search meets
// first, not the one added first.
TEST_F(DiscoveryOnBus, TwoThermometersOnlyTheFirstFoundBecomesTheEntry)
{
    SimBus bus(clock, none());
    bus.addDevice(0x28, 0x01); // serial bit 0 set: searched second
    const int first = bus.addDevice(0x28, 0x02);
    SensorNet net(bus, dir.filePath(QStringLiteral("a.ini")));
    net.ScanDevices();
    ASSERT_TRUE(net.Devices());
    // One device entry and two grid rows: the header plus that entry.
    EXPECT_EQ(net.Devices()->size(), 1u);
    EXPECT_EQ(net.grid().rows(), 2);
    EXPECT_EQ(net.grid().text(1, 1), romShown(bus.romOf(first)));
}

// otherFamily is only tested for non-zero, which turns on the OtherFirst fault. serialFails
// replaces the bus with an adapter that never opens a session.
struct EmptyCase
{
    const char *name;
    std::uint8_t otherFamily;
    bool noPresence;
    bool serialFails;
};

class EmptyBus : public DiscoveryOnBus, public ::testing::WithParamInterface<EmptyCase>
{
};

// Three ways to end up with no thermometer. In each case the table keeps one cleared entry and the
// grid keeps only its header.
TEST_P(EmptyBus, TableKeepsOneClearedEntry)
{
    // Default options, so the bus has a thermometer. The faults decide whether discovery can see
    // it.
    SimBus bus(clock);
    if (GetParam().otherFamily)
        bus.setFault(SimFault::OtherFirst, true);
    if (GetParam().noPresence)
        bus.setFault(SimFault::NoPresence, true);
    SensorNet net(bus, dir.filePath(QStringLiteral("a.ini")));
    if (!GetParam().serialFails)
        net.ScanDevices();
    else {
        // No adapter at all: sessions never open.
        class Dead final : public OneWireAdapter
        {
        public:
            QString kind() const override { return QStringLiteral("dead"); }
            int startSession() override { return 0; }
            int setup(int) override { return InvalidSession; }
            int validSession(int) override { return 0; }
            int endSession(int) override { return 0; }
            int close(int) override { return 1; }
            int first(int) override { return InvalidSession; }
            int next(int) override { return InvalidSession; }
            int rom(int, RomCode &) override { return InvalidSession; }
            int access(int) override { return InvalidSession; }
            int touchReset(int) override { return InvalidSession; }
            int touchByte(int, int) override { return InvalidSession; }
            int oneWireLevel(int, int, int, int) override { return InvalidSession; }
        } dead;
        // Uses the same settings path as net, which has not scanned in this branch.
        SensorNet deadNet(dead, net.iniPath());
        deadNet.ScanDevices();
        EXPECT_EQ(deadNet.grid().rows(), 1);
        EXPECT_EQ(deadNet.SysProfile(), QStringList{QString()});
        // MeasureAll still reports success with no device. It yields no reading for row 1, and no
        // exception or failure result.
        EXPECT_TRUE(deadNet.MeasureAll());
        EXPECT_FALSE(deadNet.reading(1));
        return;
    }
    ASSERT_TRUE(net.Devices());
    EXPECT_EQ(net.Devices()->size(), 1u);
    EXPECT_TRUE(net.Devices()->front().Rom.isEmpty());
    EXPECT_EQ(net.grid().rows(), 1) << "header only";
    EXPECT_EQ(net.grid().cols(), 4);
    // SysProfile holds one empty entry rather than being empty, matching the single cleared
    // device.
    EXPECT_EQ(net.SysProfile(), QStringList{QString()});
    EXPECT_FALSE(net.reading(1));
    ScriptedPrompter prompter;
    // Double-clicks on the switch and name columns of a row that is not shown must neither prompt
    // nor create the settings file.
    net.gridDoubleClick(1, 3, prompter);
    net.gridDoubleClick(1, 0, prompter);
    EXPECT_TRUE(prompter.asked().isEmpty());
    EXPECT_FALSE(QFile::exists(net.iniPath()));
}

// The third argument names each instantiated case after its name field, so failures read as
// Rows/EmptyBus.NoAdapter and so on.
INSTANTIATE_TEST_SUITE_P(Rows, EmptyBus,
                         ::testing::Values(EmptyCase{"OtherFamilyFirst", 0x10, false, false},
                                           EmptyCase{"NoPresence", 0, true, false},
                                           EmptyCase{"NoAdapter", 0, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Discovery again in the background while no thermometer is found: any
// backend, here the simulated bus with its thermometer off the line at first.
TEST_F(NetFixture, ThermometerConnectedLaterIsTakenUpByTheNextRetry)
{
    storeLine(0, QStringLiteral("1,куб"));
    // The temperature is fixed before the thermometer joins. The conversion started on discovery
    // then yields a known value.
    bus.setFixedTemperature(0, 25.0625);
    bus.setPresent(0, false);
    // Retries discovery every 4000 ms on the fixture's clock. The timer only starts once a scan
    // has found no thermometer.
    net.setRediscovery(&clock, 4000);
    EXPECT_FALSE(net.rediscoveryPending()) << "not before the first discovery";
    net.ScanDevices();
    EXPECT_FALSE(net.thermometerFound());
    EXPECT_TRUE(net.rediscoveryPending());
    int answers = 0;
    net.onRediscovered = [&] { ++answers; };

    // 3999 ms gives no retry and 1 ms more gives exactly one. The period is measured from the
    // scan, not rounded.
    clock.advance(3999);
    EXPECT_EQ(answers, 0);
    clock.advance(1);
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(net.rediscoveryPending()) << "still none: once more later";
    EXPECT_EQ(tick(), std::nullopt);

    // The thermometer joins before the second retry at 8000 ms. That retry finds it, applies the
    // stored name and stops rescheduling.
    bus.setPresent(0, true);
    clock.advance(4000);
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(net.thermometerFound());
    EXPECT_FALSE(net.rediscoveryPending());
    EXPECT_EQ(net.grid().text(1, 0), QStringLiteral("куб"));
    // 1500 ms after discovery, the conversion started by the discovery is read: 25.0625 is shown
    // as 25.1.
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("25.1°C")) << "the power-up value was read on discovery";

    // Known now: a thermometer lost later keeps its row, and the passes,
    // not discovery, find it again.
    bus.setPresent(0, false);
    // Once a thermometer was found, losing it schedules no retry. After 20 s the retry count is
    // still 2.
    clock.advance(20'000);
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(tick(), std::nullopt);

    // Released tables are not discovered again behind the operator's back.
    bus.setPresent(0, true);
    // After the tables are released, no retry runs and no timer is left pending, even though the
    // thermometer is back on the bus.
    net.releaseTables();
    clock.advance(20'000);
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Scratchpad conversions and the indicator, measured through the bus.
struct ReadingCase
{
    const char *name;
    double celsius;   // what the thermometer converts
    const char *cell; // with the period
    const char *indicator;
};

class Reading : public NetFixture, public ::testing::WithParamInterface<ReadingCase>
{
};

TEST_P(Reading, CellAndIndicator)
{
    storeLine(0, QStringLiteral("1,куб"));
    net.ScanDevices();
    bus.setFixedTemperature(0, GetParam().celsius);
    // The first pass after discovery reads power-up bytes. The cell shows "-" and the tick gives
    // no reading.
    ASSERT_EQ(tick(), std::nullopt) << "the power-up value of the first pass is no reading";
    ASSERT_EQ(cell(), QStringLiteral("-"));
    // Leaves time for the conversion started by the first pass, so the second tick reads the fixed
    // value.
    clock.advance(1500);
    const auto shown = tick();
    EXPECT_EQ(cell(), QString::fromUtf8(GetParam().cell));
    EXPECT_EQ(shown, QString::fromUtf8(GetParam().indicator));
}

// The cell keeps up to two decimals, 25.0625 as "25.06". The indicator rounds half-to-even to one,
// so 25.25 shows as "25.2°C". Negative, zero and 125 °C values keep their sign and drop trailing
// zeros.
INSTANTIATE_TEST_SUITE_P(Rows, Reading,
                         ::testing::Values(ReadingCase{"Raw0191", 25.0625, "25.06", "25.1°C"},
                                           ReadingCase{"Raw0208", 32.5, "32.5", "32.5°C"},
                                           ReadingCase{"Raw0194", 25.25, "25.25", "25.2°C"},
                                           ReadingCase{"RawFFF8", -0.5, "-0.5", "-0.5°C"},
                                           ReadingCase{"Raw0550", 85, "85", "85°C"},
                                           ReadingCase{"Raw0000", 0, "0", "0°C"},
                                           ReadingCase{"Raw07D0", 125, "125", "125°C"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every Measurement test starts with one enabled thermometer named куб, already discovered.
class Measurement : public NetFixture
{
protected:
    void SetUp() override
    {
        storeLine(0, QStringLiteral("1,куб"));
        net.ScanDevices();
    }
};

// With a Russian locale both the cell and the indicator use a decimal comma. The history holds the
// number itself, 25.1.
TEST_F(Measurement, RegionalCommaInCellAndIndicator)
{
    Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    bus.setFixedTemperature(0, 25.0625);
    tick();
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("25,1°C"));
    EXPECT_EQ(cell(), QStringLiteral("25,06"));
    // The history keeps the indicator's rounded value, not the raw 25.0625.
    EXPECT_DOUBLE_EQ(history(2), 25.1);
    Regional::setLocale(QLocale::c());
}

// Ticks are numbered from 1, so history(n) is the entry for the n-th tick() call in this test.
TEST_F(Measurement, EightyFiveAndZeroRepeatThePreviousHistoryEntry)
{
    // First tick: the power-up 85 is no reading; the history keeps its 0.
    EXPECT_EQ(tick(), std::nullopt);
    // The power-up tick records nothing, so entry 1 keeps the 0 left by the advance.
    EXPECT_DOUBLE_EQ(history(1), 0);

    bus.setFixedTemperature(0, 25.0625);
    clock.advance(1500);
    tick();
    EXPECT_DOUBLE_EQ(history(2), 25.1);

    // A real 85 is a reading once a following conversion confirms it: the
    // indicator shows it, the history repeats.
    bus.setFixedTemperature(0, 85);
    clock.advance(1500);
    // Tick 3 reads the power-up bytes, which look like 85 °C. Tick 4's conversion confirms the 85
    // and it is shown.
    EXPECT_EQ(tick(), std::nullopt) << "the power-up bytes, until confirmed";
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("85°C"));
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("85°C"));
    // The graph entry for a confirmed 85 repeats the entry before it rather than plotting 85.
    EXPECT_DOUBLE_EQ(history(5), history(4));
    // Tick 3 had no reading: the repeats take the last reading drawn, tick
    // 2's, neither a 0 nor a gap.
    EXPECT_TRUE(std::isnan(runHistory.drawn(RunHistory::Temp, 3)));
    EXPECT_DOUBLE_EQ(runHistory.drawn(RunHistory::Temp, 4), 25.1);
    EXPECT_DOUBLE_EQ(runHistory.drawn(RunHistory::Temp, 5), 25.1);

    // So is an exact 0 from a sound scratchpad, at once.
    bus.setFixedTemperature(0, 25.0625);
    // Tick 6 returns to 25.1. Tick 7 reads an exact 0, which is shown at once, while history(7)
    // repeats tick 6's 25.1.
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("25.1°C"));
    bus.setFixedTemperature(0, 0);
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("0°C"));
    EXPECT_EQ(cell(), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(history(7), 25.1);
}

// A boiler at 85 °C from the first tick has nothing drawn to repeat: once
// confirmed, its 85 is drawn rather than left a gap.
TEST_F(Measurement, AConfirmedEightyFiveWithNothingBeforeIsDrawn)
{
    // Ticks 1 and 2 both see 85. Only tick 2's is confirmed, and with no earlier drawn value the
    // 85 itself is drawn.
    bus.setFixedTemperature(0, 85);
    EXPECT_EQ(tick(), std::nullopt);
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("85°C"));
    EXPECT_DOUBLE_EQ(runHistory.drawn(RunHistory::Temp, 2), 85);
}

// The graph's series repeats the previous entry for an 85; the export's
// data keeps what was measured, and nothing for a tick whose pass failed.
TEST_F(Measurement, TheMeasuredReadingIsKeptBesideTheRepeatedEntry)
{
    // Ticks 1 and 2 read 25.1, tick 3 holds the power-up-like 85, and ticks 4 and 5 show the
    // confirmed 85.
    bus.setFixedTemperature(0, 25.0625);
    clock.advance(1500);
    tick();
    clock.advance(1500);
    tick();
    bus.setFixedTemperature(0, 85);
    clock.advance(1500);
    tick(); // the power-up bytes, held until a conversion confirms them
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("85°C"));
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("85°C"));
    EXPECT_DOUBLE_EQ(history(5), history(4));
    // data() keeps the measured 85 for tick 5 even though the drawn series repeats tick 4.
    EXPECT_DOUBLE_EQ(runHistory.data(RunHistory::Temp, 5), 85);

    // Tick 6's pass fails, so its data entry is NaN, not a repeat and not 0.
    bus.setFault(SimFault::Vanish, true);
    clock.advance(1500);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(std::isnan(runHistory.data(RunHistory::Temp, 6)));
}

// Contrast with the power-up case: a conversion started before the first tick makes its 0 a
// reading that enters history(1).
TEST_F(Measurement, ZeroOnTheFirstTickEntersTheHistory)
{
    // A conversion before the run (Command3), so the first tick reads 0.
    bus.setFixedTemperature(0, 0);
    ASSERT_TRUE(net.MeasureAll());
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("0°C"));
    EXPECT_DOUBLE_EQ(history(1), 0);
}

// Scratchpads that pass the CRC but hold no temperature: the cell shows "-",
// the tick ends, and the reason is kept for the operator.
struct MadeUpCase
{
    const char *name;
    std::function<void(SimBus &, SensorNet &, ManualClock &)> setup;
    const char *cell;
    const char *reason; // part of SensorNet::failure(1); empty for a reading
};

class MadeUp : public Measurement, public ::testing::WithParamInterface<MadeUpCase>
{
};

TEST_P(MadeUp, IsNoReading)
{
    GetParam().setup(bus, net, clock);
    const auto shown = tick();
    EXPECT_EQ(cell(), QString::fromUtf8(GetParam().cell));
    const QString reason = QString::fromUtf8(GetParam().reason);
    // The tick gives a value exactly when no reason is expected.
    EXPECT_EQ(shown.has_value(), reason.isEmpty());
    if (reason.isEmpty())
        EXPECT_TRUE(net.failure(1).isEmpty()) << net.failure(1).toStdString();
    else
        EXPECT_TRUE(net.failure(1).contains(reason)) << net.failure(1).toStdString();
}

namespace
{
// One pass starts a conversion, and 1500 ms later its result is ready. The tick that follows
// therefore reads a finished conversion.
void convertFirst(SimBus &, SensorNet &net, ManualClock &clock)
{
    net.MeasureAll();
    clock.advance(1500);
}

// A brown-out between two passes: the thermometer stays on the bus, unseen
// by any pass, and starts again from power-up.
void powerCycle(SimBus &bus)
{
    // Removing and restoring the device between passes returns it to power-up state while every
    // pass still finds it.
    bus.setPresent(0, false);
    bus.setPresent(0, true);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Rows, MadeUp,
                         ::testing::Values(MadeUpCase{"PowerUpOnFirstRead",
                                                      [](SimBus &, SensorNet &, ManualClock &) {}, "-",
                                                      "первое измерение"},
                                           MadeUpCase{"PowerUpAgainAfterVanishing",
                                                      [](SimBus &b, SensorNet &n, ManualClock &c) {
                                                          // A pass with the thermometer gone, then the fault
                                                          // cleared. The next tick meets the device afresh and
                                                          // its power-up bytes are held.
                                                          convertFirst(b, n, c);
                                                          b.setFault(SimFault::Vanish, true);
                                                          n.MeasureAll();
                                                          b.setFault(SimFault::Vanish, false);
                                                      },
                                                      "-", "первое измерение"},
                                           MadeUpCase{"PowerUpAfterAResetBetweenTicks",
                                                      [](SimBus &b, SensorNet &n, ManualClock &c) {
                                                          convertFirst(b, n, c);
                                                          // This pass reads normally. The power cycle after it
                                                          // makes the checked tick read power-up bytes again.
                                                          n.MeasureAll(); // a reading
                                                          c.advance(1500);
                                                          powerCycle(b);
                                                      },
                                                      "-", "первое измерение"},
                                           MadeUpCase{"Real85AfterAConversion",
                                                      [](SimBus &b, SensorNet &n, ManualClock &c) {
                                                          // With a conversion behind it, an 85 is a reading:
                                                          // the cell shows "85" and no reason is kept.
                                                          b.setFixedTemperature(0, 85);
                                                          convertFirst(b, n, c);
                                                      },
                                                      "85", ""},
                                           MadeUpCase{"NineZeros",
                                                      [](SimBus &b, SensorNet &n, ManualClock &c) {
                                                          // An all-zero scratchpad is refused with a reason
                                                          // about the configuration, whether or not a
                                                          // conversion came first.
                                                          convertFirst(b, n, c);
                                                          b.setFault(SimFault::ZeroScratchpad, true);
                                                      },
                                                      "-", "конфигурации"},
                                           MadeUpCase{"NineZerosOnTheFirstRead",
                                                      [](SimBus &b, SensorNet &, ManualClock &) {
                                                          b.setFault(SimFault::ZeroScratchpad, true);
                                                      },
                                                      "-", "конфигурации"},
                                           MadeUpCase{"NoPresence",
                                                      [](SimBus &b, SensorNet &n, ManualClock &c) {
                                                          // The thermometer stops answering the reset. The
                                                          // reason names the reset and the cell shows "-".
                                                          convertFirst(b, n, c);
                                                          b.setFault(SimFault::NoPresence, true);
                                                      },
                                                      "-", "сброс"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A thermometer that resets between two ticks of a run: the power-up bytes
// are no reading, whatever it measured before, and the conversion started in
// the same pass gives the next tick its reading.
struct ResetCase
{
    // A temperature read before the power cycle, and the indicator text expected on the tick after
    // the held one.
    const char *name;
    double celsius;
    const char *next; // the tick after the held one
};

class ResetBetweenTicks : public Measurement, public ::testing::WithParamInterface<ResetCase>
{
};

// Tick 2 reads normally, tick 3 meets power-up bytes after the power cycle, and tick 4 reads the
// conversion tick 3 started. JustBelow85 checks that this holds when the old value is near 85.
TEST_P(ResetBetweenTicks, PowerUpBytesWaitForTheNextConversion)
{
    bus.setFixedTemperature(0, GetParam().celsius);
    tick();
    clock.advance(1500);
    ASSERT_TRUE(tick()) << "a reading before the reset";
    clock.advance(1500);
    powerCycle(bus);
    EXPECT_EQ(tick(), std::nullopt);
    EXPECT_EQ(cell(), QStringLiteral("-"));
    EXPECT_TRUE(net.failure(1).contains(QStringLiteral("первое измерение"))) << net.failure(1).toStdString();
    clock.advance(1500);
    EXPECT_EQ(tick(), QString::fromUtf8(GetParam().next));
}

INSTANTIATE_TEST_SUITE_P(Rows, ResetBetweenTicks,
                         ::testing::Values(ResetCase{"Cold", 25.0625, "25.1°C"},
                                           ResetCase{"Boiling", 92.5, "92.5°C"},
                                           ResetCase{"JustBelow85", 84.9375, "84.9°C"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The pass leaves the line at break only when the heating callback returns false. Any heater on
// leaves it at normal.
TEST_F(Measurement, BreakLevelOnlyWhileBothHeatersAreOff)
{
    struct Row
    {
        int h1, h2;
        bool brk;
    };
    for (const Row r : {Row{0, 0, true}, Row{1, 0, false}, Row{0, 1, false}, Row{1, 1, false}}) {
        // Leave the line at normal, then measure.
        net.LevelNormal();
        net.heating = [r] { return r.h1 == 1 || r.h2 == 1; };
        ASSERT_TRUE(net.MeasureAll());
        EXPECT_EQ(bus.level() == A::LevelBreak, r.brk) << r.h1 << r.h2;
        EXPECT_EQ(net.lineLevel() == A::LevelBreak, r.brk);
        EXPECT_FALSE(bus.sessionOpen());
        EXPECT_FALSE(net.snapshot().measureBusy);
        // After every pass the panel snapshot shows the result as "-1" and not busy.
        EXPECT_EQ(net.snapshot().tmResult, QStringLiteral("-1"));
    }
}

TEST_F(Measurement, SwitchedOffThermometerKeepsItsLastText)
{
    bus.setFixedTemperature(0, 30);
    tick();
    clock.advance(1500);
    tick();
    ASSERT_EQ(cell(), QStringLiteral("30"));
    // The stored line had the switch on, so this double-click turns it off.
    net.gridDoubleClick(1, 3, prompter);
    bus.setFixedTemperature(0, 60);
    clock.advance(1500);
    // An off thermometer keeps its last text. The indicator stays at 30 °C and the history keeps
    // 30 although the bus now reads 60.
    EXPECT_EQ(tick(), QStringLiteral("30°C"));
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("30°C"));
    EXPECT_DOUBLE_EQ(history(4), 30);
}

// Each injected fault, set after discovery: the cell and the rest of the pass.
struct FaultCase
{
    const char *name;
    SimFault fault;
    const char *cell;
    bool levelStepRuns;
};

class Faults : public Measurement, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(Faults, CellAndRestOfPass)
{
    bus.setFixedTemperature(0, 30);
    tick();
    clock.advance(1500);
    tick();
    ASSERT_EQ(cell(), QStringLiteral("30"));
    const auto before = history(2);

    bus.setFault(GetParam().fault, true);
    // Starting at normal, so the check below shows whether the pass ended at break.
    net.LevelNormal();
    clock.advance(1500);
    // The counters are advanced by hand because this pass is driven through MeasureAll, not
    // tick().
    runHistory.advance();
    EXPECT_TRUE(net.MeasureAll());
    EXPECT_EQ(cell(), QString::fromUtf8(GetParam().cell));
    EXPECT_EQ(bus.level() == A::LevelBreak, GetParam().levelStepRuns);
    EXPECT_FALSE(bus.sessionOpen()) << "the session is ended on both ways out";
    EXPECT_FALSE(net.snapshot().measureBusy);
    EXPECT_EQ(net.snapshot().tmResult, QStringLiteral("-1"));
    // A reason is kept exactly when the cell is "-". OtherFirst after discovery still reads 30 and
    // keeps none.
    EXPECT_EQ(net.failure(1).isEmpty(), QString::fromUtf8(GetParam().cell) != u"-")
        << net.failure(1).toStdString();
    if (QString::fromUtf8(GetParam().cell) == u"-") {
        EXPECT_FALSE(boilerText()) << "the tick ends";
        EXPECT_DOUBLE_EQ(history(2), before);
    }

    // Cleared, the next passes read again.
    bus.setFault(GetParam().fault, false);
    clock.advance(1500);
    tick();
    clock.advance(1500);
    tick();
    EXPECT_EQ(cell(), QStringLiteral("30"));
}

INSTANTIATE_TEST_SUITE_P(Rows, Faults,
                         ::testing::Values(FaultCase{"NoPresence", SimFault::NoPresence, "-", true},
                                           FaultCase{"BadCrc", SimFault::BadCrc, "-", true},
                                           FaultCase{"ReadFail", SimFault::ReadFail, "-", false},
                                           FaultCase{"Vanish", SimFault::Vanish, "-", true},
                                           FaultCase{"ZeroScratchpad", SimFault::ZeroScratchpad, "-", true},
                                           FaultCase{"OtherFirstAfterDiscovery", SimFault::OtherFirst, "30",
                                                     true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Discovery runs with no stored line, so the thermometer starts switched off and unnamed.
class Grid : public NetFixture
{
protected:
    void SetUp() override { net.ScanDevices(); }
    QString line() const { return ReadIni(QStringLiteral("Devices"), romText(bus.romOf(0)), ini()); }
};

TEST_F(Grid, SwitchDoubleClickedTwiceIsWrittenTwice)
{
    net.gridDoubleClick(1, 3, prompter);
    EXPECT_EQ(net.grid().text(1, 3), QStringLiteral("Вкл"));
    EXPECT_TRUE(net.Devices()->front().Enabled);
    // The stored value is the switch, a comma and the name, which is empty here. Each double-click
    // rewrites it.
    EXPECT_EQ(line(), QStringLiteral("1,"));
    net.gridDoubleClick(1, 3, prompter);
    EXPECT_EQ(net.grid().text(1, 3), QStringLiteral("Выкл"));
    EXPECT_FALSE(net.Devices()->front().Enabled);
    EXPECT_EQ(line(), QStringLiteral("0,"));
    EXPECT_TRUE(prompter.asked().isEmpty());
}

TEST_F(Grid, RenameAndCancel)
{
    // A name with a comma is stored whole after the first comma. The stored switch stays 0 because
    // the thermometer is off.
    prompter.queueInput(QStringLiteral("куб, нижний"));
    net.gridDoubleClick(1, 0, prompter);
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_EQ(prompter.asked()[0].text, QStringLiteral("Введите название Объекта"));
    EXPECT_EQ(prompter.asked()[0].title, QStringLiteral("Alembix")) << "the window's caption";
    EXPECT_EQ(net.grid().text(1, 0), QStringLiteral("куб, нижний"));
    EXPECT_EQ(line(), QStringLiteral("0,куб, нижний"));
    const QString written = iniText();

    // Both a cancelled prompt (nullopt) and an empty answer keep the old name in grid, device and
    // file. The old name is offered as the default.
    for (const std::optional<QString> &answer :
         {std::optional<QString>(), std::optional<QString>(QString())}) {
        prompter.queueInput(answer);
        net.gridDoubleClick(1, 0, prompter);
        EXPECT_EQ(prompter.asked().back().defaultText, QStringLiteral("куб, нижний"));
        EXPECT_EQ(net.grid().text(1, 0), QStringLiteral("куб, нижний"));
        EXPECT_EQ(net.Devices()->front().ObjectName, QStringLiteral("куб, нижний"));
        EXPECT_EQ(iniText(), written) << "nothing written";
    }
}

TEST_F(Grid, RenameCancelledFirstWritesNoFile)
{
    prompter.queueInput(std::nullopt);
    net.gridDoubleClick(1, 0, prompter);
    EXPECT_FALSE(QFile::exists(ini()));
    // Other columns do nothing.
    net.gridDoubleClick(1, 1, prompter);
    net.gridDoubleClick(1, 2, prompter);
    // Row 0 is the header and row 7 lies beyond the grid. Neither is edited, and only the first
    // name prompt was ever shown.
    net.gridDoubleClick(0, 3, prompter);
    net.gridDoubleClick(7, 3, prompter);
    EXPECT_FALSE(QFile::exists(ini()));
    EXPECT_EQ(prompter.asked().size(), 1);
}

TEST_F(Grid, FailedWriteIsReported)
{
    QStringList failures;
    net.onFailure = [&](const QString &m) { failures << m; };
    // The directory does not exist, so the write fails. The failure is reported once through
    // onFailure.
    net.setIniPath(dir.filePath(QStringLiteral("missing/dir/alembix.ini")));
    net.gridDoubleClick(1, 3, prompter);
    EXPECT_EQ(net.grid().text(1, 3), QStringLiteral("Вкл")) << "the change stays in memory";
    EXPECT_TRUE(net.Devices()->front().Enabled);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_TRUE(prompter.asked().isEmpty());
}

// A service panel over the Measurement fixture's net. As a derived member it is built after net.
class Panel : public Measurement
{
protected:
    ServicePanel panel{net};
};

TEST_F(Panel, PullUpThenNormal)
{
    // The level buttons report the level as "1" for strong pull-up, "0" for normal and "2" for
    // break. Each press opens and ends its own session.
    const auto s16 = panel.press(ServicePanel::Button::StrongPullUp);
    ASSERT_TRUE(s16);
    EXPECT_EQ(s16->state, QStringLiteral("1"));
    EXPECT_FALSE(s16->busy) << "no MeasureProcess for the level buttons";
    EXPECT_EQ(s16->valid, QStringLiteral("1")) << "the session was still open";
    EXPECT_EQ(s16->ended, QStringLiteral("1")) << "and the display ended it";
    EXPECT_EQ(s16->setup, QString::number(A::InvalidSession));
    EXPECT_EQ(s16->closed, QStringLiteral("1"));
    EXPECT_EQ(bus.level(), A::LevelStrongPullUp);
    // The 200 ms spent between the two presses shows up as the gap between the last two recorded
    // level changes.
    clock.advance(200);
    const auto s14 = panel.press(ServicePanel::Button::LevelNormal);
    EXPECT_EQ(s14->state, QStringLiteral("0"));
    EXPECT_EQ(bus.level(), A::LevelNormal);
    EXPECT_FALSE(bus.sessionOpen());
    const auto &c = bus.levelChanges();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c.back().tickMs - c[c.size() - 2].tickMs, 200);

    EXPECT_EQ(panel.press(ServicePanel::Button::LevelBreak)->state, QStringLiteral("2"));
    EXPECT_EQ(bus.level(), A::LevelBreak);
}

TEST_F(Panel, SessionButtonsShowPortAndReadiness)
{
    const auto s11 = panel.press(ServicePanel::Button::OpenSession);
    EXPECT_GT(s11->session.toInt(), 0);
    EXPECT_EQ(s11->valid, QStringLiteral("1"));
    EXPECT_EQ(s11->ended, QStringLiteral("1"));
    // The state field shows the ComPort text, "1" until setComPort changes it to "3".
    EXPECT_EQ(s11->state, QStringLiteral("1")) << "the ComPort text";
    EXPECT_EQ(s11->busy, QStringLiteral("False"));
    EXPECT_FALSE(bus.sessionOpen());

    net.setComPort(QStringLiteral("3"));
    EXPECT_EQ(panel.press(ServicePanel::Button::CheckSession)->state, QStringLiteral("3"));
    const auto s13 = panel.press(ServicePanel::Button::EndSession);
    EXPECT_EQ(s13->valid, QStringLiteral("0"));
    EXPECT_EQ(s13->state, QStringLiteral("True"));
    EXPECT_FALSE(s13->result);

    // After a tick, the poll shows the pass's result "-1", as the snapshot does.
    tick();
    const auto s15 = panel.press(ServicePanel::Button::Poll);
    EXPECT_EQ(s15->result, QStringLiteral("-1"));
}

TEST_F(Panel, Command18ShowsZeroAndBlank)
{
    // Forgetting the session shows session "0", a single-space result and state "True".
    const auto s = panel.press(ServicePanel::Button::ForgetSession);
    EXPECT_EQ(s->session, QStringLiteral("0"));
    EXPECT_EQ(s->result, QStringLiteral(" "));
    EXPECT_EQ(s->state, QStringLiteral("True"));
}

TEST_F(Panel, Command3MeasuresThenShowsStatus)
{
    bus.setFixedTemperature(0, 30);
    // The first press starts a conversion. The press 1000 ms later reads 30 into the cell, and
    // that pass has ended its session by then.
    panel.press(ServicePanel::Button::MeasureOnce);
    clock.advance(1000);
    const auto s = panel.press(ServicePanel::Button::MeasureOnce);
    EXPECT_EQ(cell(), QStringLiteral("30"));
    EXPECT_EQ(s->state, QStringLiteral("True"));
    EXPECT_EQ(s->busy, QStringLiteral("False"));
    EXPECT_EQ(s->valid, QStringLiteral("0")) << "the pass ended its session";
}

TEST_F(Panel, Command19DuringARunUntilRescan)
{
    bus.setFixedTemperature(0, 30);
    tick();
    clock.advance(1500);
    ASSERT_EQ(tick(), QStringLiteral("30°C"));
    // Releasing the tables mid-run makes every later pass end at once without opening a session,
    // and makes double-clicks inert, until a rescan.
    panel.press(ServicePanel::Button::ReleaseTables);
    const int sessions = bus.sessionsOpened();
    for (int i = 0; i < 3; ++i) {
        clock.advance(1500);
        EXPECT_FALSE(tick()) << "the tick ends at the pass";
        EXPECT_FALSE(net.snapshot().measureBusy);
    }
    EXPECT_EQ(bus.sessionsOpened(), sessions) << "no session is opened without a table";
    net.gridDoubleClick(1, 3, prompter);
    net.gridDoubleClick(1, 0, prompter);
    EXPECT_TRUE(prompter.asked().isEmpty());
    EXPECT_EQ(net.grid().text(1, 3), QStringLiteral("Вкл")) << "a double-click does nothing";

    // The rescan rebuilds the tables. Its first tick meets power-up bytes and the next shows 30 °C
    // again.
    net.ScanDevices(); // Command1
    tick();
    clock.advance(1500);
    EXPECT_EQ(tick(), QStringLiteral("30°C"));
}

// Each level call is its own short session: three calls open three sessions, and none is left
// open.
TEST_F(Panel, LevelsAreShortSessions)
{
    const int before = bus.sessionsOpened();
    net.LevelPullUp();
    EXPECT_EQ(net.lineLevel(), A::LevelStrongPullUp);
    clock.advance(340);
    net.LevelNormal();
    EXPECT_EQ(net.lineLevel(), A::LevelNormal);
    net.LevelBreak();
    EXPECT_EQ(net.lineLevel(), A::LevelBreak);
    EXPECT_EQ(bus.sessionsOpened(), before + 3);
    EXPECT_FALSE(bus.sessionOpen());
    const auto &c = bus.levelChanges();
    ASSERT_GE(c.size(), 3u);
    // The 340 ms between pull-up and normal is the gap between those two recorded changes.
    EXPECT_EQ(c[c.size() - 2].tickMs - c[c.size() - 3].tickMs, 340);
}
// Whatever is wired, without a settings file: every thermometer found is
// read once the conversion its first pass started has ended, a
// parasite-powered one too, and no file is written.
class EveryThermometer : public DiscoveryOnBus
{
protected:
    // Two thermometers and one device of another family. Only the two thermometers are taken,
    // listed in search order. The third call's extra true argument makes the parasite-powered one.
    EveryThermometer()
        : bus(clock, none())
        , net(bus, dir.filePath(QStringLiteral("never.ini")))
    {
        bus.setFixedTemperature(bus.addDevice(0x28, 0x02), 21.5);
        bus.addDevice(0x01, 0x03);
        bus.setFixedTemperature(bus.addDevice(0x28, 0x01, true), -3.25);
    }
    // The passes' outcome, row by row: a temperature or "-" and the reason.
    QStringList measured()
    {
        bool done = false;
        // The callback is due exactly one conversion time later. The checks around the advances
        // prove it neither fires early nor late.
        net.measureConverted(clock, [&done] { done = true; });
        clock.advance(Ds18b20::ConversionMs - 1);
        EXPECT_FALSE(done) << "read before the conversion has ended";
        clock.advance(1);
        EXPECT_TRUE(done);
        QStringList rows;
        for (int row = 1; row < net.grid().rows(); ++row) {
            const auto c = net.reading(row);
            // Each row gives its value, or "- " followed by the reason it was not read.
            rows << (c ? QString::number(*c) : QStringLiteral("- ") + net.failure(row));
        }
        return rows;
    }
    SimBus bus;
    SensorNet net;
};

TEST_F(EveryThermometer, EachIsReadAfterItsConversion)
{
    const auto found = net.takeEveryThermometer();
    ASSERT_TRUE(found) << found.error().toStdString();
    // Two thermometers are found, the other-family device is skipped, and the grid has a header
    // plus two rows.
    EXPECT_EQ(*found, 2u);
    EXPECT_EQ(net.grid().rows(), 3);
    EXPECT_EQ(measured(), (QStringList{QStringLiteral("21.5"), QStringLiteral("-3.25")}));
    EXPECT_EQ(net.grid().text(2, 2), QStringLiteral("-3.25"));
    EXPECT_EQ(bus.level(), A::LevelBreak) << "the line is broken after the pass, as after a tick";
    EXPECT_FALSE(bus.sessionOpen());
    EXPECT_FALSE(QFile::exists(net.iniPath()));
}

// The first failed read stops the pass. The first row gets the read error and the second is marked
// as not polled.
TEST_F(EveryThermometer, AFailedReadEndsThePassWithAReasonForEach)
{
    ASSERT_TRUE(net.takeEveryThermometer());
    bus.setFault(SimFault::ReadFail, true);
    const QStringList rows = measured();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("- ошибка чтения"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("- не опрошен"))) << rows[1].toStdString();
    EXPECT_FALSE(bus.sessionOpen());
}

TEST_F(EveryThermometer, NoSessionIsAFailure)
{
    // Holding a session open makes the net's own session fail. takeEveryThermometer then returns
    // an error message and builds no device table.
    const int held = bus.startSession();
    const auto found = net.takeEveryThermometer();
    EXPECT_FALSE(found);
    EXPECT_FALSE(found.error().isEmpty());
    bus.endSession(held);
    EXPECT_FALSE(net.hasDeviceTable());
}
} // namespace
