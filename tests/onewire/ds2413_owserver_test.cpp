// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Debian's owserver, with its own DS2480B and DS2413 drivers, on the
// emulated adapter: the simulated switch must behave so that owserver finds
// it, reads it and drives it, and the model must see every change it makes.

#include "owserverpeer.h"
#include "toolrun.h"

#include "core/clock.h"
#include "onewire/simbus.h"
#include "onewire/valveoutput.h"
#include "tools/ds2480b-emulator/ds2480bchip.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace
{
class SwitchThroughOwserver : public ::testing::Test
{
protected:
    SwitchThroughOwserver()
        : emulator(options(dir))
    {
        const Result<void> up = emulator.start();
        started = up.ok();
        EXPECT_TRUE(started) << up.error().toStdString();
        ValveOutput valve;
        valve.kind = ValveOutput::Kind::Switch;
        valve.rom = SimBus::firstSwitchRom(sim());
        name = QStringLiteral("/") + valve.deviceName();
        if (started)
            started = peer.start({QStringLiteral("-d"), emulator.path()});
        // owserver writes only to devices its search has found.
        if (started) {
            listing = runTool(tool("owdir"), {QStringLiteral("-s"), peer.address(), QStringLiteral("/")});
            EXPECT_EQ(listing.exitCode, 0) << listing.err.toStdString();
        }
    }
    ~SwitchThroughOwserver() override
    {
        peer.stop();
        emulator.stop();
    }

    // A thermometer and the switch: owserver's search has a branch to take.
    static SimOptions sim()
    {
        SimOptions o;
        o.switches = 1;
        o.timedFaults.push_back({SimFault::SwitchVanish, 60'000, 90'000});
        return o;
    }
    static Ds2480bEmulator::Options options(const QTemporaryDir &dir)
    {
        Ds2480bEmulator::Options o;
        o.sim = sim();
        o.linkPath = dir.filePath(QStringLiteral("ttyDS"));
        o.manualClock = true;
        return o;
    }

    ToolRun read(const QString &property)
    {
        return runTool(tool("owread"), {QStringLiteral("-s"), peer.address(),
                                        QStringLiteral("/uncached") + name + u'/' + property});
    }
    ToolRun write(const QString &property, const QString &value)
    {
        return runTool(tool("owwrite"),
                       {QStringLiteral("-s"), peer.address(), name + u'/' + property, value});
    }
    bool on(int channel)
    {
        bool result = false;
        emulator.with(
            [&](Ds2480bChip &, SimBus &bus) { result = bus.switchOn(*bus.firstSwitch(), channel); });
        return result;
    }
    std::vector<SimBus::SwitchChange> changes()
    {
        std::vector<SimBus::SwitchChange> result;
        emulator.with([&](Ds2480bChip &, SimBus &bus) { result = bus.switchChanges(); });
        return result;
    }

    QTemporaryDir dir;
    Ds2480bEmulator emulator;
    OwserverPeer peer;
    bool started = false;
    ToolRun listing;
    QString name; // "/3A.XXXXXXXXXXXX"
};

struct Step
{
    const char *channel;
    const char *value;
    bool aOn, bOn; // the model afterwards
};

// owwrite PIO.X turns the output on (1) or off (0); owread gives back what
// the switch reports: PIO.X the output, sensed.X the pin, low while on.
TEST_F(SwitchThroughOwserver, OwwriteDrivesTheModelAndOwreadSeesIt)
{
    ASSERT_TRUE(started);
    EXPECT_TRUE(listing.out.contains(name)) << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains(QStringLiteral("/28."))) << listing.out.toStdString();
    EXPECT_EQ(read(QStringLiteral("sensed.A")).out.trimmed(), QStringLiteral("1")) << "off at power-up";
    EXPECT_EQ(read(QStringLiteral("PIO.B")).out.trimmed(), QStringLiteral("0"));

    const Step steps[] = {{"A", "1", true, false}, {"B", "1", true, true},   {"A", "0", false, true},
                          {"A", "0", false, true}, {"B", "0", false, false}, {"B", "1", false, true},
                          {"A", "1", true, true},  {"B", "0", true, false},  {"A", "0", false, false}};
    std::size_t expectedChanges = 0;
    bool wasA = false, wasB = false;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string("PIO.") + s.channel + "=" + s.value);
        const ToolRun w = write(QStringLiteral("PIO.") + QLatin1String(s.channel), QLatin1String(s.value));
        ASSERT_EQ(w.exitCode, 0) << w.err.toStdString();
        // owwrite returns once owserver had the switch's confirmation.
        EXPECT_EQ(on(0), s.aOn);
        EXPECT_EQ(on(1), s.bOn);
        const bool changed = s.aOn != wasA || s.bOn != wasB;
        expectedChanges += changed ? 1 : 0;
        wasA = s.aOn;
        wasB = s.bOn;
        const auto c = changes();
        ASSERT_EQ(c.size(), expectedChanges) << "only the channel written changes, and only when it does";
        if (changed) {
            EXPECT_EQ(c.back().channel, QLatin1String(s.channel) == u"A" ? 0 : 1);
            EXPECT_EQ(c.back().on, QLatin1String(s.value) == u"1");
        }
        EXPECT_EQ(read(QStringLiteral("PIO.A")).out.trimmed(), s.aOn ? u"1" : u"0");
        EXPECT_EQ(read(QStringLiteral("PIO.B")).out.trimmed(), s.bOn ? u"1" : u"0");
        EXPECT_EQ(read(QStringLiteral("sensed.A")).out.trimmed(), s.aOn ? u"0" : u"1");
        EXPECT_EQ(read(QStringLiteral("sensed.B")).out.trimmed(), s.bOn ? u"0" : u"1");
    }
}

// The timed fault of the --sim string takes the switch off the bus while it
// is on: it drops its output, owserver gets no answer, and it comes back off.
TEST_F(SwitchThroughOwserver, SwitchThatVanishesDropsItsOutputAndComesBackOff)
{
    ASSERT_TRUE(started);
    const ToolRun first = write(QStringLiteral("PIO.A"), QStringLiteral("1"));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString() << first.out.toStdString();
    ASSERT_TRUE(on(0));
    emulator.advanceClock(70'000);
    const ToolRun gone = write(QStringLiteral("PIO.A"), QStringLiteral("0"));
    EXPECT_NE(gone.exitCode, 0) << "no confirmation from a switch off the bus";
    EXPECT_NE(read(QStringLiteral("PIO.A")).exitCode, 0);
    EXPECT_FALSE(on(0));
    auto c = changes();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FALSE(c[1].on);
    EXPECT_EQ(c[1].tickMs - c[0].tickMs, 70'000) << "dropped when the bus next saw the fault";

    emulator.advanceClock(30'000);
    const ToolRun back = read(QStringLiteral("PIO.A"));
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_EQ(back.out.trimmed(), QStringLiteral("0"));
    ASSERT_EQ(write(QStringLiteral("PIO.A"), QStringLiteral("1")).exitCode, 0);
    EXPECT_TRUE(on(0));
    EXPECT_EQ(changes().size(), 3u);
}
// A host without the search accelerator searches with single bits on the
// chip: two read slots and a write slot for every ROM bit. The reads of each
// slot depend on the master's choices before it, within a byte too, and the
// switch followed to the end answers its PIO read.
TEST(Ds2480bChipSlots, SingleBitSearchFindsTheSwitch)
{
    ManualClock clock;
    SimOptions o;
    o.switches = 2;
    SimBus bus(clock, o);
    Ds2480bChip chip(bus);
    const auto feed = [&](std::initializer_list<int> bytes) {
        std::vector<std::uint8_t> out;
        for (int b : bytes) {
            const auto r = chip.feed(static_cast<std::uint8_t>(b));
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    };
    const auto bit = [&](bool one) {
        const auto r = feed({one ? 0x91 : 0x81});
        EXPECT_EQ(r.size(), 1u);
        return !r.empty() && (r[0] & 3) == 3;
    };
    feed({0xC1});       // calibration
    feed({0xC5});       // reset
    feed({0xE1, 0xF0}); // Search ROM in data mode
    feed({0xE3});

    const auto rom = bus.romOf(*bus.firstSwitch());
    int branches = 0;
    for (int n = 0; n < 64; ++n) {
        const bool want = (rom[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
        const bool a = bit(true);
        const bool b = bit(true);
        if (!a && !b)
            ++branches;
        else
            EXPECT_TRUE(a == want && b == !want) << "bit " << n;
        bit(want);
    }
    EXPECT_GE(branches, 2) << "three devices";
    const auto status = feed({0xE1, 0xF5, 0xFF});
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[1], 0x0F);
}
} // namespace
