// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The valve's 1-Wire switch through owserver: writes, refusals and the
// fail-safe offs against owserver's simulated switches.

#include "owserverpeer.h"

#include "core/clock.h"
#include "onewire/crc8.h"
#include "onewire/owfsadapter.h"

#include <csignal>
#include <optional>

namespace
{
using Rom = std::array<std::uint8_t, 8>;

// A ROM of the family with its right CRC, on no bus.
Rom absentRom(std::uint8_t family)
{
    Rom rom{family, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0};
    rom[7] = CRC8(std::span<const std::uint8_t>(rom.data(), 7));
    return rom;
}

// The first device of the family the adapter finds.
std::optional<Rom> firstOfFamily(OneWireAdapter &a, std::uint8_t family)
{
    const int h = a.startSession();
    std::optional<Rom> found;
    for (int r = h > 0 ? a.first(h) : 0; r >= 1 && !found; r = a.next(h)) {
        RomCode code{};
        a.rom(h, code);
        if (code[0] == family) {
            Rom rom{};
            for (std::size_t i = 0; i < 8; ++i)
                rom[i] = static_cast<std::uint8_t>(code[i]);
            found = rom;
        }
    }
    a.endSession(h);
    return found;
}

struct FakeSwitches
{
    FakeSwitches()
    {
        started = peer.start({QStringLiteral("--fake"), QStringLiteral("3A,29,28")});
        auto parsed = OwfsAdapter::parseConnection(peer.address());
        adapter = std::make_unique<OwfsAdapter>(*parsed, clock);
    }
    Result<void> set(const Rom &rom, int channel, bool on)
    {
        const int h = adapter->startSession();
        EXPECT_GT(h, 0) << adapter->lastError().toStdString();
        Result<void> done = adapter->setSwitch(h, rom, channel, on);
        adapter->endSession(h);
        return done;
    }

    bool started = false;
    ManualClock clock;
    OwserverPeer peer;
    std::unique_ptr<OwfsAdapter> adapter;
};

struct SwitchCase
{
    const char *name;
    std::uint8_t family;
    bool onBus; // the fake's device of the family, or one on no bus
    int channel;
    bool taken;
    const char *reasonHas; // a word the refusal must carry, beside the device's name
};

class OwfsSwitchWrite : public ::testing::TestWithParam<SwitchCase>
{
};

// On and off as owserver takes them, or refused with the switch named; a
// switch whose off was refused stays held for a later try.
TEST_P(OwfsSwitchWrite, TakenOrRefusedNamingTheSwitch)
{
    const SwitchCase &c = GetParam();
    FakeSwitches f;
    ASSERT_TRUE(f.started);
    std::optional<Rom> rom = c.onBus ? firstOfFamily(*f.adapter, c.family) : absentRom(c.family);
    ASSERT_TRUE(rom);
    const QString name = Owserver::deviceName(*rom);

    const Result<void> on = f.set(*rom, c.channel, true);
    const Result<void> off = f.set(*rom, c.channel, false);
    EXPECT_EQ(on.ok(), c.taken) << on.error().toStdString();
    EXPECT_EQ(off.ok(), c.taken) << off.error().toStdString();
    if (c.taken) {
        EXPECT_EQ(f.adapter->switchesHeld(), 0u);
        return;
    }
    for (const Result<void> *r : {&on, &off}) {
        EXPECT_TRUE(r->error().contains(name)) << r->error().toStdString();
        EXPECT_TRUE(r->error().contains(QString::fromUtf8(c.reasonHas))) << r->error().toStdString();
    }
    // A channel that does not exist was never written; a switch that did
    // not answer may have latched: its off waits.
    EXPECT_EQ(f.adapter->switchOffsPending(), c.onBus ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OwfsSwitchWrite,
    ::testing::Values(SwitchCase{"ds2413_a", 0x3A, true, 0, true, ""},
                      SwitchCase{"ds2413_b", 0x3A, true, 1, true, ""},
                      SwitchCase{"ds2408_0", 0x29, true, 0, true, ""},
                      SwitchCase{"ds2408_7", 0x29, true, 7, true, ""},
                      SwitchCase{"ds2413_has_no_third_output", 0x3A, true, 2, false, "выход"},
                      SwitchCase{"thermometer_is_no_switch", 0x28, true, 0, false, "DS2413"},
                      SwitchCase{"ds2413_absent", 0x3A, false, 0, false, "не отвечает"},
                      SwitchCase{"ds2408_absent", 0x29, false, 3, false, "не отвечает"}),
    [](const auto &info) { return std::string(info.param.name); });

// The fail-safe: close() turns every channel off; an off that could not be
// written (owserver gone) is written at the first session after it is back.
TEST(OwfsSwitchFailSafe, OffAtCloseAndPendingUntilOwserverIsBack)
{
    FakeSwitches f;
    ASSERT_TRUE(f.started);
    const auto rom = firstOfFamily(*f.adapter, 0x3A);
    ASSERT_TRUE(rom);

    ASSERT_TRUE(f.set(*rom, 1, true));
    EXPECT_EQ(f.adapter->switchesHeld(), 1u);
    EXPECT_EQ(f.adapter->close(0), 1);
    EXPECT_EQ(f.adapter->switchesHeld(), 0u) << "close() turned it off";

    ASSERT_TRUE(f.set(*rom, 0, true));
    f.peer.stop();
    EXPECT_EQ(f.adapter->close(0), 1);
    EXPECT_EQ(f.adapter->switchOffsPending(), 1u) << "nobody to take the off";
    EXPECT_EQ(f.adapter->startSession(), OneWireAdapter::NoAdapter);
    EXPECT_EQ(f.adapter->switchOffsPending(), 1u);

    ASSERT_TRUE(f.peer.start({QStringLiteral("--fake"), QStringLiteral("3A")}, f.peer.port()));
    f.clock.advance(OwfsAdapter::RetryDelayMs);
    const int h = f.adapter->startSession();
    ASSERT_GT(h, 0) << f.adapter->lastError().toStdString();
    EXPECT_EQ(f.adapter->switchOffsPending(), 0u) << "the pending off went out first";
    EXPECT_EQ(f.adapter->switchesHeld(), 0u);
    f.adapter->endSession(h);
}

// An owserver of the adapter's own: the channel is off before it is stopped.
TEST(OwfsSwitchFailSafe, OwnOwserverStopsOnlyAfterTheOff)
{
    ManualClock clock;
    auto parsed = OwfsAdapter::parseConnection(QStringLiteral("--fake 3A"));
    ASSERT_TRUE(parsed);
    auto adapter = std::make_unique<OwfsAdapter>(*parsed, clock);
    const auto rom = firstOfFamily(*adapter, 0x3A);
    ASSERT_TRUE(rom) << adapter->lastError().toStdString();
    const int h = adapter->startSession();
    ASSERT_GT(h, 0);
    ASSERT_TRUE(adapter->setSwitch(h, *rom, 0, true));
    EXPECT_EQ(adapter->close(h), 1);
    EXPECT_EQ(adapter->switchesHeld(), 0u);
    EXPECT_FALSE(adapter->ownServerPort());
}

volatile std::sig_atomic_t g_offsTaken = -1;
void offFromHandler(int)
{
    g_offsTaken = OwfsAdapter::emergencyOff(2000);
}

// For a crash: every channel held has its off prepared, sent from a real
// signal handler, and taken by owserver; one turned off is no longer sent.
TEST(OwfsSwitchFailSafe, EmergencyOffFromASignalHandler)
{
    FakeSwitches f;
    ASSERT_TRUE(f.started);
    const auto ds2413 = firstOfFamily(*f.adapter, 0x3A);
    const auto ds2408 = firstOfFamily(*f.adapter, 0x29);
    ASSERT_TRUE(ds2413 && ds2408);
    const int armedBefore = Owserver::Emergency::armedCount();
    ASSERT_TRUE(f.set(*ds2413, 0, true));
    ASSERT_TRUE(f.set(*ds2408, 6, true));
    ASSERT_TRUE(f.set(*ds2408, 2, true));
    ASSERT_TRUE(f.set(*ds2408, 2, false));
    EXPECT_EQ(Owserver::Emergency::armedCount(), armedBefore + 2);

    struct sigaction sa = {};
    struct sigaction previous = {};
    sa.sa_handler = offFromHandler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &previous), 0);
    ::raise(SIGUSR1);
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(g_offsTaken, 2);

    f.adapter.reset();
    EXPECT_EQ(Owserver::Emergency::armedCount(), armedBefore) << "an adapter gone leaves nothing armed";
}
} // namespace
