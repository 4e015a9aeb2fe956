// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/clock.h"
#include "onewire/adapterfactory.h"
#include "onewire/crc8.h"
#include "onewire/ds2413codes.h"
#include "onewire/simbus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using A = OneWireAdapter;

TEST(Crc8, KnownVectors)
{
    // The example ROM of the 1-Wire CRC application note: CRC A2.
    const std::array<std::uint8_t, 7> rom{0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(CRC8(rom), 0xA2);
    const std::array<std::uint8_t, 8> withCrc{0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
    EXPECT_EQ(CRC8(withCrc), 0);
    // The power-up scratchpad of a DS18B20.
    const std::array<int, 8> pad{0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10};
    EXPECT_EQ(CRC8(std::span<const int>(pad)), 0x1C);
    const std::array<int, 8> zeros{};
    EXPECT_EQ(CRC8(std::span<const int>(zeros)), 0);
}

// One row of the parse table: the option text and whether SimOptions::parse must accept it.
struct OptionCase
{
    const char *text;
    bool ok;
};

class SimOptionsParse : public ::testing::TestWithParam<OptionCase>
{
};

// Every refused row must also carry a non-empty error message, so a user always learns why the
// option was turned down.
TEST_P(SimOptionsParse, AcceptsOrExplains)
{
    const auto o = SimOptions::parse(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(o.ok(), GetParam().ok) << o.error().toStdString();
    if (!GetParam().ok) {
        EXPECT_FALSE(o.error().isEmpty());
    }
}

// Rows cover faults joined by '+', repeated keys such as other=, numbers that must be finite,
// timed spans whose start comes before their end, and whole switch counts (17, 1.5 and -1 are
// refused).
INSTANTIATE_TEST_SUITE_P(
    Rows, SimOptionsParse,
    ::testing::Values(OptionCase{"", true}, OptionCase{"seed=7,thermometers=2", true},
                      OptionCase{"faults=badcrc+readfail+vanish+otherfirst+zero+nopresence+short", true},
                      OptionCase{"other=01,other=3A,parasite=1,speed=60,power=2000,temp=30,boil=78.3", true},
                      OptionCase{"faults=melt", false}, OptionCase{"speed=0", false},
                      OptionCase{"speed=x", false}, OptionCase{"thermometers=1.5", false},
                      OptionCase{"other=zz", false}, OptionCase{"colour=red", false},
                      // Not a number is never a number, nor is infinity.
                      OptionCase{"thermometers=nan", false}, OptionCase{"temp=nan", false},
                      OptionCase{"speed=nan", false}, OptionCase{"power=inf", false},
                      OptionCase{"boil=-nan", false},
                      // Timed faults: FAULT@FROM-TO in seconds.
                      OptionCase{"faults=vanish@30-45", true}, OptionCase{"faults=zero+badcrc@0.5-2", true},
                      OptionCase{"faults=vanish@45-30", false}, OptionCase{"faults=vanish@30", false},
                      OptionCase{"faults=vanish@nan-45", false}, OptionCase{"faults=melt@1-2", false},
                      // DS2413 switches and their own vanishing.
                      OptionCase{"switches=2,faults=switchvanish@1-2", true},
                      OptionCase{"switches=0,faults=switchvanish", true}, OptionCase{"switches=17", false},
                      OptionCase{"switches=1.5", false}, OptionCase{"switches=-1", false}));

// A timed fault holds from FROM to TO seconds of the clock after the bus was
// made, whatever the model's speed; one without a time holds throughout.
TEST(SimBusTimedFaults, HoldOnlyInTheirSpan)
{
    const auto o = SimOptions::parse(QStringLiteral("speed=60,faults=vanish@30-45+badcrc@10-20+badcrc"));
    ASSERT_TRUE(o) << o.error().toStdString();
    // The untimed badcrc goes to faults, not timedFaults, so only the two spans count; their
    // seconds are stored in milliseconds, 30 becoming 30'000.
    ASSERT_EQ(o->timedFaults.size(), 2u);
    EXPECT_EQ(o->timedFaults[0].fromMs, 30'000);
    EXPECT_EQ(o->timedFaults[0].toMs, 45'000);

    ManualClock clock;
    SimBus bus(clock, *o);
    // Moves the clock to ms milliseconds after the bus was made, taking 1'000'000 on the clock as
    // that moment, then runs one reset in its own session so the timed faults are looked at.
    const auto presentAt = [&](qint64 ms) {
        clock.advance(ms - (clock.tickMs() - 1'000'000));
        const int h = bus.startSession();
        const int presence = bus.touchReset(h);
        bus.endSession(h);
        // Present means both a presence pulse from the reset and the thermometer at index 0 being
        // on the bus.
        return presence == 1 && bus.isPresent(0);
    };
    EXPECT_TRUE(presentAt(0));
    EXPECT_TRUE(presentAt(29'999));
    // The span is half-open: gone from 30'000 up to 44'999, back at 45'000.
    EXPECT_FALSE(presentAt(30'000));
    EXPECT_FALSE(presentAt(44'999));
    EXPECT_TRUE(presentAt(45'000));
    EXPECT_TRUE(bus.hasFault(SimFault::BadCrc)) << "the untimed badcrc holds outside its timed span";
}

// A timed fault shows at the next bus operation, within one long session as
// the emulated adapter holds it: the thermometer leaves, or the line shorts.
struct MidSessionCase
{
    const char *faults;
    int resetDuring;    // touchReset inside the window
    bool presentDuring; // the thermometer
    int byteDuring;     // a byte of read slots inside the window
};

class SimBusMidSession : public ::testing::TestWithParam<MidSessionCase>
{
};

TEST_P(SimBusMidSession, TimedFaultShowsAtTheNextOperation)
{
    const auto o = SimOptions::parse(QString::fromUtf8(GetParam().faults));
    ASSERT_TRUE(o) << o.error().toStdString();
    ManualClock clock;
    SimBus bus(clock, *o);
    // An extra device of family 0x01 still answers the reset, so presence stays 1 while the
    // thermometer is gone and the vanish row can check isPresent alone.
    bus.addDevice(0x01, 0x42); // keeps a presence pulse when the thermometer leaves
    const int h = bus.startSession();
    EXPECT_EQ(bus.touchReset(h), 1);
    // 1'500 ms is inside the 1-2 s window, and the session is still open: the fault has to show
    // without a new startSession.
    clock.advance(1'500);
    EXPECT_EQ(bus.touchReset(h), GetParam().resetDuring);
    EXPECT_EQ(bus.isPresent(0), GetParam().presentDuring);
    // With the thermometer gone nobody pulls the read slots low and they read 0xFF; a shorted line
    // reads 0.
    EXPECT_EQ(bus.touchByte(h, 0xFF), GetParam().byteDuring);
    if (GetParam().resetDuring < 0) {
        EXPECT_TRUE(bus.lastError().contains(QStringLiteral("Короткое замыкание")))
            << bus.lastError().toStdString();
    }
    // 2'500 ms is past the window, so the same session sees the bus as it was before.
    clock.advance(1'000);
    EXPECT_EQ(bus.touchReset(h), 1);
    EXPECT_EQ(bus.isPresent(0), true);
    bus.endSession(h);
}

// The short row expects the reset to fail outright with CommunicationFailed, not to report an
// absent device.
INSTANTIATE_TEST_SUITE_P(Rows, SimBusMidSession,
                         ::testing::Values(MidSessionCase{"faults=vanish@1-2", 1, false, 0xFF},
                                           MidSessionCase{"faults=short@1-2", A::CommunicationFailed, true,
                                                          0}),
                         [](const auto &info) { return std::string(info.index == 0 ? "Vanish" : "Short"); });

TEST(SimOptionsParse, FaultsAreApplied)
{
    const auto o = SimOptions::parse(QStringLiteral("faults=badcrc+zero"));
    ASSERT_TRUE(o) << o.error().toStdString();
    EXPECT_EQ(o->faults, (std::set<SimFault>{SimFault::BadCrc, SimFault::ZeroScratchpad}));
}

TEST(AdapterFactory, Kinds)
{
    ManualClock clock;
    auto sim = AdapterFactory::create(QStringLiteral("sim"), clock);
    ASSERT_TRUE(sim);
    EXPECT_EQ((*sim)->kind(), QStringLiteral("sim"));

    // The simSpeed setting given to the factory overrides speed=2 in the text: the model runs at
    // 50.
    auto speed = AdapterFactory::create(QStringLiteral("sim:speed=2"), clock, {.simSpeed = 50.0});
    ASSERT_TRUE(speed);
    EXPECT_EQ(static_cast<SimBus &>(**speed).thermal().params().speed, 50.0) << "--sim-speed wins";

    // The serial adapter that cannot open its port is an empty bus.
    auto serial = AdapterFactory::create(QStringLiteral("ds2480b:/nonexistent/ttyUSB9"), clock);
    ASSERT_TRUE(serial);
    EXPECT_EQ((*serial)->kind(), QStringLiteral("ds2480b"));
    EXPECT_LE((*serial)->startSession(), 0);

    // A bare kind, an empty path or options, an unknown sim option and upper case are all refused,
    // and check gives the very same message as create without building anything.
    for (const char *bad : {"", "usb", "ds2480b", "ds2480b:", "w1:", "sim:bogus=1", "SIM"}) {
        auto r = AdapterFactory::create(QString::fromUtf8(bad), clock);
        EXPECT_FALSE(r) << bad;
        EXPECT_FALSE(r.error().isEmpty()) << bad;
        EXPECT_EQ(AdapterFactory::check(QString::fromUtf8(bad)).error(), r.error());
    }
    EXPECT_TRUE(AdapterFactory::check(QStringLiteral("sim:seed=3")));
    EXPECT_TRUE(AdapterFactory::check(QStringLiteral("ds2480b:/dev/ttyUSB0")));
    const auto unknown = AdapterFactory::create(QStringLiteral("usb"), clock);
    // The message for an unknown kind names the accepted forms, ds2480b: and sim.
    EXPECT_TRUE(unknown.error().contains(QStringLiteral("ds2480b:"))) << "lists the accepted forms";
    EXPECT_TRUE(unknown.error().contains(QStringLiteral("sim")));
}

// A COM port number, whether a USB serial device exists, and the device path expected.
struct PortCase
{
    const char *comPort;
    bool usbExists;
    const char *expected;
};

class SerialPortFor : public ::testing::TestWithParam<PortCase>
{
};

TEST_P(SerialPortFor, MapsComPortNumber)
{
    const auto p = GetParam();
    const auto exists = [&](const QString &path) { return p.usbExists && path.startsWith(u"/dev/ttyUSB"); };
    EXPECT_EQ(AdapterFactory::serialPortFor(QString::fromUtf8(p.comPort), exists),
              QString::fromUtf8(p.expected));
}

// COM n maps to index n-1: "2" gives /dev/ttyUSB1 and "12" without USB gives /dev/ttyS11; "0", "x"
// and "-3" all fall back to index 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, SerialPortFor,
    ::testing::Values(PortCase{"1", true, "/dev/ttyUSB0"}, PortCase{"1", false, "/dev/ttyS0"},
                      PortCase{"2", true, "/dev/ttyUSB1"}, PortCase{"12", false, "/dev/ttyS11"},
                      PortCase{"0", true, "/dev/ttyUSB0"}, PortCase{"x", false, "/dev/ttyS0"},
                      PortCase{"-3", true, "/dev/ttyUSB0"}));

class SimBusTest : public ::testing::Test
{
protected:
    // Starts a session and runs setup on it; the caller ends the session.
    int open()
    {
        const int h = bus.startSession();
        bus.setup(h);
        return h;
    }
    // Puts the device's ROM into rom() before access(), so the following 0xBE (Read Scratchpad)
    // goes to that one device, then collects nine read bytes: eight scratchpad bytes and their
    // CRC.
    std::array<int, 9> readPad(int h, int device)
    {
        RomCode rom = romCodeOf(bus.romOf(device));
        bus.rom(h, rom);
        bus.access(h);
        bus.touchByte(h, 0xBE);
        std::array<int, 9> pad{};
        for (int &b : pad)
            b = bus.touchByte(h, 0xFF);
        return pad;
    }
    // Reset, 0xCC (Skip ROM) and 0x44 (Convert T) start a conversion on every thermometer at once.
    void convertAll(int h)
    {
        bus.touchReset(h);
        bus.touchByte(h, 0xCC);
        bus.touchByte(h, 0x44);
    }

    ManualClock clock;
    SimBus bus{clock};
};

TEST_F(SimBusTest, OneSessionAtATime)
{
    const int h = bus.startSession();
    ASSERT_GT(h, 0);
    // A second session while one is open gets 0, not a handle; after endSession the next handle is
    // larger than the last one.
    EXPECT_EQ(bus.startSession(), 0) << "the port is busy";
    bus.endSession(h);
    EXPECT_GT(bus.startSession(), h);
}

TEST_F(SimBusTest, ConversionStatusReadSlots)
{
    const int h = open();
    convertAll(h);
    // During a conversion the read slots return 0; once ConversionMs has passed they return 0xFF.
    EXPECT_EQ(bus.touchByte(h, 0xFF), 0) << "busy while converting";
    clock.advance(SimBus::ConversionMs);
    EXPECT_EQ(bus.touchByte(h, 0xFF), 0xFF) << "done";
    bus.endSession(h);
}

TEST_F(SimBusTest, LevelChangesAreRecordedWithClockTimes)
{
    int h = open();
    const qint64 t0 = clock.tickMs();
    // The strong pull-up set here outlives endSession: the next change is recorded only when
    // LevelNormal is set 120 ms later.
    bus.oneWireLevel(h, A::OperationSet, A::LevelStrongPullUp, A::PrimeNow);
    bus.endSession(h);
    clock.advance(120);
    h = open();
    bus.oneWireLevel(h, A::OperationSet, A::LevelNormal, A::PrimeNow);
    // Armed pull-up: set by the next byte, dropped by the next communication.
    bus.oneWireLevel(h, A::OperationSet, A::LevelStrongPullUp, A::PrimeAfterNextByte);
    EXPECT_EQ(bus.level(), A::LevelNormal);
    clock.advance(5);
    bus.touchReset(h);
    EXPECT_EQ(bus.level(), A::LevelNormal) << "a reset is not a byte";
    bus.touchByte(h, 0xCC);
    EXPECT_EQ(bus.level(), A::LevelStrongPullUp);
    clock.advance(10);
    bus.touchReset(h);
    bus.endSession(h);

    const auto &c = bus.levelChanges();
    // Four changes are expected, with times relative to t0: pull-up at 0, normal at 120, pull-up
    // at 125 when 0xCC is sent, normal at 135 at the next reset.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].tickMs, t0);
    EXPECT_EQ(c[0].level, A::LevelStrongPullUp);
    EXPECT_EQ(c[1].tickMs - c[0].tickMs, 120) << "pulse width";
    EXPECT_EQ(c[1].level, A::LevelNormal);
    EXPECT_EQ(c[2].level, A::LevelStrongPullUp);
    EXPECT_EQ(c[3].tickMs - c[2].tickMs, 10);
    EXPECT_EQ(c[3].level, A::LevelNormal);
}

TEST_F(SimBusTest, BreakResetsOnlyParasitePoweredDevices)
{
    SimOptions o;
    o.thermometers = 0;
    SimBus mixed(clock, o);
    // The last argument of addDevice marks parasite power; both thermometers get the same fixed 30
    // °C so only the power mode differs.
    const int external = mixed.addDevice(0x28, 0x1111, false);
    const int parasite = mixed.addDevice(0x28, 0x2222, true);
    mixed.setFixedTemperature(external, 30);
    mixed.setFixedTemperature(parasite, 30);
    int h = mixed.startSession();
    mixed.touchReset(h);
    mixed.touchByte(h, 0xCC);
    mixed.touchByte(h, 0x44);
    clock.advance(SimBus::ConversionMs);
    // 30 °C is 30 × 16 = 480 = 0x01E0 in sixteenths of a degree, so the low byte of the scratchpad
    // reads 0xE0.
    EXPECT_EQ(mixed.scratchpad(external)[0], 0xE0);
    EXPECT_EQ(mixed.scratchpad(parasite)[0], 0xE0);
    // A break on the line takes the power from parasite devices only, so their scratchpad returns
    // to power-up while the externally powered one keeps 30 °C.
    mixed.oneWireLevel(h, A::OperationSet, A::LevelBreak, A::PrimeNow);
    mixed.endSession(h);
    EXPECT_EQ(mixed.scratchpad(external)[0], 0xE0);
    EXPECT_EQ(mixed.scratchpad(parasite)[0], 0x50) << "back to 85 °C";
    EXPECT_EQ(mixed.scratchpad(parasite)[1], 0x05);

    // Read power supply: a parasite device pulls the slot low.
    h = mixed.startSession();
    mixed.touchReset(h);
    mixed.touchByte(h, 0xCC);
    // 0xB4 is Read Power Supply; the read slots after it read 0 while any parasite device pulls
    // them low.
    mixed.touchByte(h, 0xB4);
    EXPECT_EQ(mixed.touchByte(h, 0xFF), 0);
    mixed.endSession(h);
}

TEST_F(SimBusTest, DeviceThatComesBackStartsFromPowerUp)
{
    bus.setFixedTemperature(0, 40);
    int h = open();
    convertAll(h);
    clock.advance(SimBus::ConversionMs);
    // 40 °C is 640 = 0x0280 sixteenths, so the high byte reads 0x02.
    EXPECT_EQ(readPad(h, 0)[1], 0x02);
    bus.setFault(SimFault::Vanish, true);
    EXPECT_EQ(readPad(h, 0)[0], 0xFF) << "nobody drives the slots";
    bus.setFault(SimFault::Vanish, false);
    const auto pad = readPad(h, 0);
    // After vanishing, the thermometer forgets its last conversion and reads the power-up 0x50
    // 0x05 (85 °C).
    EXPECT_EQ(pad[0], 0x50);
    EXPECT_EQ(pad[1], 0x05);
    bus.endSession(h);
}

// A thermometer that left and came back between two operations has been off
// the bus all the same: it answers with its power-up scratchpad.
TEST_F(SimBusTest, WindowBetweenTwoOperationsStillHappened)
{
    // A window of only 200 ms, from 1 s to 1.2 s, that no operation falls inside.
    const auto o = SimOptions::parse(QStringLiteral("faults=vanish@1-1.2"));
    ASSERT_TRUE(o) << o.error().toStdString();
    SimBus timed(clock, *o);
    timed.setFixedTemperature(0, 40);
    const int h = timed.startSession();
    timed.touchReset(h);
    timed.touchByte(h, 0xCC);
    timed.touchByte(h, 0x44);
    clock.advance(800);
    EXPECT_EQ(timed.scratchpad(0)[1], 0x02) << "40 °C converted before the window";
    // The clock reaches 1'600 ms, past the window's end, and the reset is the first operation
    // after it: the bus must still apply the absence, even though no operation saw the thermometer
    // gone.
    clock.advance(800);
    EXPECT_EQ(timed.touchReset(h), 1);
    EXPECT_EQ(timed.scratchpad(0)[0], 0x50);
    EXPECT_EQ(timed.scratchpad(0)[1], 0x05);
    timed.endSession(h);
}

TEST(SimBusSearch, SameSeedSameBus)
{
    ManualClock c;
    SimOptions o;
    o.seed = 42;
    o.thermometers = 3;
    // Two buses built from the same options get byte-for-byte the same ROMs.
    SimBus a(c, o), b(c, o);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.romOf(i), b.romOf(i));
    // firstThermometerRom computes device 0's ROM from the options alone, without building a bus;
    // a different seed gives a different ROM.
    EXPECT_EQ(a.romOf(0), SimBus::firstThermometerRom(o));
    o.seed = 43;
    EXPECT_NE(SimBus(c, o).romOf(0), a.romOf(0));
}

TEST(ThermalModel, HeatsToTheBoilingPointAndHoldsIt)
{
    ThermalModel::Params p;
    p.boilC = 80;
    // The second argument and every time below are in milliseconds of the clock; without heater
    // power the model starts at and keeps 20 °C.
    ThermalModel m(p, 0);
    EXPECT_DOUBLE_EQ(m.temperatureAt(60'000), 20) << "no power: stays at room temperature";
    m.setHeaterPower(2000, 60'000);
    double last = 20;
    // Sampled each minute for an hour after the heater goes on at 60'000 ms, the temperature never
    // falls.
    for (qint64 t = 120'000; t <= 3'600'000; t += 60'000) {
        const double now = m.temperatureAt(t);
        EXPECT_GE(now, last);
        last = now;
    }
    EXPECT_GT(last, 40);
    // At 20'000'000 ms the model has reached boilC and stays there while power remains.
    EXPECT_DOUBLE_EQ(m.temperatureAt(20'000'000), 80);
    EXPECT_DOUBLE_EQ(m.temperatureAt(30'000'000), 80) << "held while boiling";
    // The heater is switched off at 30'000'000 ms, and by 40'000'000 ms the model is below boilC.
    m.setHeaterPower(0, 30'000'000);
    EXPECT_LT(m.temperatureAt(40'000'000), 80) << "cools without power";
}

TEST(ThermalModel, SpeedScalesTime)
{
    ThermalModel::Params slow;
    ThermalModel::Params fast;
    fast.speed = 60;
    ThermalModel a(slow, 0), b(fast, 0);
    a.setHeaterPower(1500, 0);
    b.setHeaterPower(1500, 0);
    // At speed 60 the model reaches in 600'000 ms what the default one reaches in 60 × 600'000 =
    // 36'000'000 ms.
    EXPECT_NEAR(a.temperatureAt(60 * 600'000), b.temperatureAt(600'000), 1e-9);
}

TEST(SimBusThermal, FirstThermometerFollowsTheHeater)
{
    ManualClock clock;
    SimOptions o;
    o.thermometers = 2;
    o.speed = 100;
    SimBus bus(clock, o);
    // Only thermometer 0 is coupled to the heater; thermometer 1 stays at room temperature.
    bus.setHeaterPower(3000);
    clock.advance(60'000);
    const int h = bus.startSession();
    bus.touchReset(h);
    bus.touchByte(h, 0xCC);
    bus.touchByte(h, 0x44);
    clock.advance(SimBus::ConversionMs);
    bus.endSession(h);
    const auto boiler = bus.scratchpad(0);
    const auto room = bus.scratchpad(1);
    // The two scratchpad bytes form a signed 16-bit count of sixteenths of a degree: room 20 °C
    // gives 320, and the boiler must be above 30 °C, that is above 480.
    const int boilerRaw = static_cast<std::int16_t>((boiler[1] << 8) | boiler[0]);
    const int roomRaw = static_cast<std::int16_t>((room[1] << 8) | room[0]);
    EXPECT_EQ(roomRaw, 20 * 16);
    EXPECT_GT(boilerRaw, 30 * 16);
}

// The DS2413 dual switch on the simulated bus, byte by byte as a master
// drives it.
class SimBusSwitch : public ::testing::Test
{
protected:
    // Each test starts with a session already open and set up; the destructor ends it, so the
    // tests must not end h themselves.
    SimBusSwitch()
    {
        h = bus.startSession();
        bus.setup(h);
        // sw is the device index of the first DS2413, or -1 if the bus has none.
        sw = bus.firstSwitch().value_or(-1);
    }
    ~SimBusSwitch() override { bus.endSession(h); }

    static SimOptions options()
    {
        SimOptions o;
        o.switches = 2;
        return o;
    }
    // Reset and match ROM of the device.
    void select(int device)
    {
        ASSERT_EQ(bus.touchReset(h), 1);
        bus.touchByte(h, 0x55);
        for (std::uint8_t b : bus.romOf(device))
            bus.touchByte(h, b);
    }
    // One read byte right after the PIO Access Read command gives the device's status byte.
    int readStatus(int device)
    {
        select(device);
        bus.touchByte(h, Ds2413::PioAccessRead);
        return bus.touchByte(h, 0xFF);
    }

    ManualClock clock;
    // Declared before bus, so it is read before the bus is built; every recorded switch change is
    // measured against it.
    const qint64 t0 = clock.tickMs();
    SimBus bus{clock, options()};
    int h = 0;
    int sw = -1;
};

TEST_F(SimBusSwitch, MadeFromTheSeedAndFoundBySearch)
{
    // The thermometer comes first at index 0, so the first switch is device 1, and the two
    // switches have different ROMs.
    ASSERT_EQ(sw, 1) << "after the thermometer";
    EXPECT_EQ(bus.romOf(sw), SimBus::firstSwitchRom(options()));
    EXPECT_EQ(bus.romOf(sw)[0], 0x3A);
    // The ROM's eighth byte is the CRC of the first seven, so the CRC over all eight is 0.
    EXPECT_EQ(CRC8(bus.romOf(sw)), 0);
    EXPECT_NE(bus.romOf(sw), bus.romOf(sw + 1));
    SimOptions other = options();
    other.seed = 9;
    EXPECT_NE(SimBus::firstSwitchRom(other), SimBus::firstSwitchRom(options()));

    std::set<int> families;
    // first and next return 1 or more while a device is found, and rom() then fills in its ROM
    // code; the families found are the thermometer's 0x28 and the switches' 0x3A.
    for (int found = bus.first(h); found >= 1; found = bus.next(h)) {
        RomCode rom{};
        ASSERT_EQ(bus.rom(h, rom), 1);
        families.insert(rom[0]);
    }
    EXPECT_EQ(families, (std::set<int>{0x28, 0x3A}));
}

// Power-up: both outputs off; a PIO read repeats the status, its high
// nibble the complement of the low one, until a reset.
TEST_F(SimBusSwitch, PowerUpBothOffAndTheStatusRepeats)
{
    EXPECT_FALSE(bus.switchOn(sw, 0));
    EXPECT_FALSE(bus.switchOn(sw, 1));
    EXPECT_TRUE(bus.switchChanges().empty());
    // 0x0F: in the low nibble, both latches are off and both pins high; the high nibble is its
    // complement, 0x0.
    EXPECT_EQ(readStatus(sw), 0x0F);
    EXPECT_EQ(bus.touchByte(h, 0xFF), 0x0F);
    EXPECT_EQ(bus.touchByte(h, 0xFF), 0x0F);
    // A thermometer selected with the same command stays silent.
    EXPECT_EQ(readStatus(0), 0xFF);
}

struct PioWriteCase
{
    const char *name;
    int data;
    int inverse;
    // After the confirmation the switch sends its new status; after a refused write both read
    // 0xFF.
    int confirm; // what the master reads after the inverse
    int status;  // and after that
    bool aOn, bOn;
};

class SimBusPioWrite : public SimBusSwitch, public ::testing::WithParamInterface<PioWriteCase>
{
};

TEST_P(SimBusPioWrite, ConfirmsAndSwitchesOrChangesNothing)
{
    const PioWriteCase &c = GetParam();
    clock.advance(250);
    select(sw);
    bus.touchByte(h, Ds2413::PioAccessWrite);
    // The switch echoes both bytes as the master sends them, so the read-back equals what was
    // written.
    EXPECT_EQ(bus.touchByte(h, c.data), c.data);
    EXPECT_EQ(bus.touchByte(h, c.inverse), c.inverse);
    EXPECT_EQ(bus.touchByte(h, 0xFF), c.confirm);
    EXPECT_EQ(bus.touchByte(h, 0xFF), c.status);
    EXPECT_EQ(bus.switchOn(sw, 0), c.aOn);
    EXPECT_EQ(bus.switchOn(sw, 1), c.bOn);
    EXPECT_FALSE(bus.switchOn(sw + 1, 0)) << "the other switch was not selected";

    // The state reads back the same, and every change was recorded at its time.
    const int status = readStatus(sw);
    // Whatever the state, the high nibble of the status is the complement of the low one.
    EXPECT_EQ(status & 0x0F, ~(status >> 4) & 0x0F);
    EXPECT_EQ((status & Ds2413::LatchA) == 0, c.aOn);
    EXPECT_EQ((status & Ds2413::LatchB) == 0, c.bOn);
    EXPECT_EQ((status & Ds2413::PinA) == 0, c.aOn) << "a conducting output pulls its pin low";
    std::vector<int> changed;
    for (const SimBus::SwitchChange &ch : bus.switchChanges()) {
        // All changes happen at 250 ms after t0, and only switching on is recorded: every channel
        // starts off.
        EXPECT_EQ(ch.tickMs - t0, 250);
        EXPECT_EQ(ch.device, sw);
        EXPECT_TRUE(ch.on);
        changed.push_back(ch.channel);
    }
    std::vector<int> expected;
    if (c.aOn)
        expected.push_back(0);
    if (c.bOn)
        expected.push_back(1);
    EXPECT_EQ(changed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimBusPioWrite,
    ::testing::Values(PioWriteCase{"AOn", 0xFE, 0x01, 0xAA, 0x3C, true, false},
                      PioWriteCase{"BOn", 0xFD, 0x02, 0xAA, 0xC3, false, true},
                      PioWriteCase{"BothOn", 0xFC, 0x03, 0xAA, 0xF0, true, true},
                      PioWriteCase{"BothOff", 0xFF, 0x00, 0xAA, 0x0F, false, false},
                      // Only the two low bits count.
                      PioWriteCase{"HighBitsIgnored", 0x02, 0xFD, 0xAA, 0x3C, true, false},
                      // A garbled inverse: nothing changes and nobody answers.
                      PioWriteCase{"InverseWrong", 0xFE, 0x00, 0xFF, 0xFF, false, false},
                      PioWriteCase{"InverseRepeatsData", 0xFC, 0xFC, 0xFF, 0xFF, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// After the confirmation and the status the switch takes the next data byte
// without a new command, until a reset.
TEST_F(SimBusSwitch, WritesFollowEachOtherUntilAReset)
{
    select(sw);
    bus.touchByte(h, Ds2413::PioAccessWrite);
    // Three writes in one command: A on, then A off with B on, then B off, each with its inverse,
    // the 0xAA confirmation and the status.
    for (const int data : {0xFE, 0xFD, 0xFF}) {
        bus.touchByte(h, data);
        bus.touchByte(h, ~data & 0xFF);
        EXPECT_EQ(bus.touchByte(h, 0xFF), 0xAA);
        EXPECT_EQ(bus.touchByte(h, 0xFF), Ds2413::statusOf(static_cast<std::uint8_t>(data)));
    }
    EXPECT_EQ(bus.switchChanges().size(), 4u) << "A on, A off with B on, B off";
    bus.touchReset(h);
    // After the reset these two bytes are no longer data and inverse to the switch, since the
    // write command has ended.
    bus.touchByte(h, 0xFE);
    bus.touchByte(h, 0x01);
    EXPECT_FALSE(bus.switchOn(sw, 0)) << "a reset ends the command";
}

// Search ROM slot by slot, as a master without a search accelerator sends
// it: three slots a bit, eight a byte. The device the master follows is
// selected at the end.
TEST_F(SimBusSwitch, SearchSlotByByteSelectsTheDeviceFollowed)
{
    // Packs three slots per ROM bit into bytes: two read slots sent as 1 and a write slot carrying
    // the bit, slot k going to bit k % 8 of a byte. For example, bit 2 of the ROM takes slots 6
    // and 7 of the first byte and slot 0 of the second. The 192 slots make 24 bytes, and the read
    // slots make 128 values.
    const auto searchFor = [&](const SimBus::RomBytes &rom) {
        EXPECT_EQ(bus.touchReset(h), 1);
        bus.touchByte(h, 0xF0);
        std::vector<int> reads; // the two read slots of every bit
        int slot = 0;
        int out = 0;
        for (int n = 0; n < 64; ++n) {
            // ROM bits go least significant first within each byte, from the first byte on.
            const int bit = (rom[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
            for (const int w : {1, 1, bit}) {
                out |= w << (slot % 8);
                if (++slot % 8 == 0) {
                    const int r = bus.touchByte(h, out);
                    for (int i = slot - 8; i < slot; ++i) {
                        // A slot whose number modulo 3 is 2 is the write slot, and what it reads
                        // back is dropped.
                        if (i % 3 != 2)
                            reads.push_back((r >> (i % 8)) & 1);
                    }
                    out = 0;
                }
            }
        }
        return reads;
    };
    const auto rom = bus.romOf(sw);
    const std::vector<int> reads = searchFor(rom);
    ASSERT_EQ(reads.size(), 128u);
    bool branched = false;
    for (int n = 0; n < 64; ++n) {
        const int bit = (rom[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
        const int a = reads[static_cast<std::size_t>(2 * n)];
        const int b = reads[static_cast<std::size_t>(2 * n + 1)];
        // Both read slots at 0 means devices with 0 and devices with 1 are both still in the
        // search at this bit.
        if (a == 0 && b == 0) {
            branched = true; // devices differ here
            continue;
        }
        // Otherwise the first read is the bit every remaining device shares, and the second is its
        // complement.
        EXPECT_EQ(a, bit) << "bit " << n;
        EXPECT_EQ(b, 1 - bit) << "bit " << n;
    }
    EXPECT_TRUE(branched) << "three devices share no branch point";
    bus.touchByte(h, Ds2413::PioAccessRead);
    // Only the device the master followed to the end of the search answers the PIO read, with its
    // power-up status.
    EXPECT_EQ(bus.touchByte(h, 0xFF), 0x0F) << "the switch followed is selected";

    // With the switch gone, following its ROM leaves the other devices at some bit; from there
    // both read slots come back 1, up to the last bit.
    bus.setPresent(sw, false);
    const std::vector<int> gone = searchFor(rom);
    EXPECT_NE(std::find(gone.begin(), gone.end(), 1), gone.end());
    EXPECT_EQ(gone.back() & gone[gone.size() - 2], 1) << "nobody left at the end";
    bus.touchByte(h, Ds2413::PioAccessRead);
    EXPECT_EQ(bus.touchByte(h, 0xFF), 0xFF);
}

// A switch off the bus loses its power: the output drops at once, and it
// comes back with both outputs off.
TEST_F(SimBusSwitch, OffTheBusForgetsAndComesBackOff)
{
    // Both channels go on at t0, the first two recorded changes.
    ASSERT_TRUE(bus.setSwitch(h, bus.romOf(sw), 0, true));
    ASSERT_TRUE(bus.setSwitch(h, bus.romOf(sw), 1, true));
    clock.advance(40);
    bus.setPresent(sw, false);
    EXPECT_FALSE(bus.switchOn(sw, 0));
    EXPECT_FALSE(bus.switchOn(sw, 1));
    EXPECT_EQ(readStatus(sw), 0xFF) << "nobody answers";
    const auto &c = bus.switchChanges();
    ASSERT_EQ(c.size(), 4u);
    // Going off the bus records both channels dropping at that moment, 40 ms after t0.
    EXPECT_EQ(c[2].tickMs - t0, 40);
    EXPECT_FALSE(c[2].on);
    EXPECT_FALSE(c[3].on);
    bus.setPresent(sw, true);
    // Back on the bus it reads 0x0F: both outputs off. No change is recorded, as they were already
    // off.
    EXPECT_EQ(readStatus(sw), 0x0F);
    EXPECT_EQ(bus.switchChanges().size(), 4u);
}

// The same through the timed fault, as the emulator is told from outside.
TEST(SimBusSwitchVanish, TimedFaultTakesTheFirstSwitchAway)
{
    const auto o = SimOptions::parse(QStringLiteral("switches=1,faults=switchvanish@1-2"));
    ASSERT_TRUE(o) << o.error().toStdString();
    ManualClock clock;
    SimBus bus(clock, *o);
    const int sw = bus.firstSwitch().value_or(-1);
    ASSERT_GE(sw, 0);
    int h = bus.startSession();
    // Channel A goes on at the start, before the 1-2 s window of switchvanish.
    ASSERT_TRUE(bus.setSwitch(h, bus.romOf(sw), 0, true));
    bus.endSession(h);
    clock.advance(1500);
    h = bus.startSession();
    // At 1'500 ms the switch is gone, so setSwitch fails, and channel A's drop is recorded then.
    const auto refused = bus.setSwitch(h, bus.romOf(sw), 0, false);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(bus.isPresent(sw));
    EXPECT_FALSE(bus.switchOn(sw, 0));
    bus.endSession(h);
    clock.advance(1000);
    // At 2'500 ms the window has passed and the switch is back from power-up, with both outputs
    // off.
    h = bus.startSession();
    EXPECT_TRUE(bus.setSwitch(h, bus.romOf(sw), 1, true));
    EXPECT_FALSE(bus.switchOn(sw, 0)) << "came back from power-up";
    EXPECT_TRUE(bus.switchOn(sw, 1));
    bus.endSession(h);
    const auto &c = bus.switchChanges();
    // Three changes: A on, A off at 1'500 ms, B on.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1].tickMs - c[0].tickMs, 1500) << "dropped when the fault was seen";
    EXPECT_EQ(c[1].channel, 0);
    EXPECT_FALSE(c[1].on);
}

// setSwitch drives one channel and keeps the other.
TEST_F(SimBusSwitch, SetSwitchDrivesOneChannel)
{
    const auto rom = bus.romOf(sw);
    ASSERT_TRUE(bus.setSwitch(h, rom, 0, true));
    clock.advance(10);
    ASSERT_TRUE(bus.setSwitch(h, rom, 1, true));
    clock.advance(10);
    ASSERT_TRUE(bus.setSwitch(h, rom, 0, false));
    // Switching a channel off that is already off succeeds and records nothing, so three changes
    // remain, at 0, 10 and 20 ms.
    ASSERT_TRUE(bus.setSwitch(h, rom, 0, false)) << "off again is no fault";
    EXPECT_FALSE(bus.switchOn(sw, 0));
    EXPECT_TRUE(bus.switchOn(sw, 1));
    const auto &c = bus.switchChanges();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ((std::array<qint64, 3>{c[0].tickMs - t0, c[1].tickMs - t0, c[2].tickMs - t0}),
              (std::array<qint64, 3>{0, 10, 20}));
    EXPECT_EQ((std::array<int, 3>{c[0].channel, c[1].channel, c[2].channel}), (std::array<int, 3>{0, 1, 0}));
    EXPECT_FALSE(bus.switchOn(sw + 1, 1));
}

struct RefusalCase
{
    // Which ROM setSwitch is given: the first switch, the thermometer, or a switch built from
    // another seed that is not on this bus.
    enum class Rom { Switch, Thermometer, Elsewhere };
    const char *name;
    // Puts the bus into the state for the row before setSwitch is called.
    std::function<void(SimBus &, int sw)> arrange;
    Rom rom;
    int channel;
    bool validHandle;
    const char *because; // a piece of the reason
};

class SimBusSetSwitchRefused : public SimBusSwitch, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(SimBusSetSwitchRefused, SaysWhyAndChangesNothing)
{
    const RefusalCase &c = GetParam();
    c.arrange(bus, sw);
    SimOptions elsewhere = options();
    elsewhere.seed = 5;
    const SimBus::RomBytes rom = c.rom == RefusalCase::Rom::Switch        ? bus.romOf(sw)
                                 : c.rom == RefusalCase::Rom::Thermometer ? bus.romOf(0)
                                                                          : SimBus::firstSwitchRom(elsewhere);
    // h + 7 stands for a handle that is not the open session.
    const auto r = bus.setSwitch(c.validHandle ? h : h + 7, rom, c.channel, true);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().contains(QString::fromUtf8(c.because))) << r.error().toStdString();
    // A refused call must leave every device with both channels off.
    for (int d = 0; d < bus.deviceCount(); ++d) {
        EXPECT_FALSE(bus.switchOn(d, 0));
        EXPECT_FALSE(bus.switchOn(d, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimBusSetSwitchRefused,
    ::testing::Values(
        RefusalCase{"StaleHandle", [](SimBus &, int) {}, RefusalCase::Rom::Switch, 0, false,
                    "Сеанс 1-Wire не открыт"},
        RefusalCase{"OffTheBus", [](SimBus &b, int sw) { b.setPresent(sw, false); }, RefusalCase::Rom::Switch,
                    0, true, "не отвечает"},
        RefusalCase{"NotOnThisBus", [](SimBus &, int) {}, RefusalCase::Rom::Elsewhere, 0, true, "Ключ 3A."},
        RefusalCase{"AThermometer", [](SimBus &, int) {}, RefusalCase::Rom::Thermometer, 0, true,
                    "не отвечает"},
        RefusalCase{"NoSuchChannel", [](SimBus &, int) {}, RefusalCase::Rom::Switch, 2, true, "нет канала 2"},
        RefusalCase{"ShortedLine", [](SimBus &b, int) { b.setFault(SimFault::Short, true); },
                    RefusalCase::Rom::Switch, 0, true, "Короткое замыкание"},
        RefusalCase{"NoPresence", [](SimBus &b, int) { b.setFault(SimFault::NoPresence, true); },
                    RefusalCase::Rom::Switch, 1, true, "не отвечает"}),
    [](const auto &info) { return std::string(info.param.name); });

// Channel A of the first switch opens the still's take-off valve, as the
// strong pull-up does: spirit reaches the receiver only while it is on.
TEST(SimBusSwitchValve, ChannelAOfTheFirstSwitchOpensTheValve)
{
    const auto o = SimOptions::parse(QStringLiteral("switches=2,temp=95,power=3000,speed=60"));
    ASSERT_TRUE(o) << o.error().toStdString();
    ManualClock clock;
    SimBus bus(clock, *o);
    const int first = bus.firstSwitch().value_or(-1);
    ASSERT_GE(first, 0);
    int h = bus.startSession();
    // Channel B of the first switch and channel A of the second are turned on; neither opens the
    // valve.
    ASSERT_TRUE(bus.setSwitch(h, bus.romOf(first), 1, true));
    ASSERT_TRUE(bus.setSwitch(h, bus.romOf(first + 1), 0, true));
    EXPECT_FALSE(bus.thermal().valveOpen()) << "channel B, or another switch, is not the valve";
    bus.endSession(h);
    clock.advance(60'000);
    // After a minute on the clock at speed 60 the still is boiling, yet with the valve closed
    // nothing has reached the receiver.
    ASSERT_TRUE(bus.truth().boiling);
    EXPECT_EQ(bus.truth().outL, 0);

    h = bus.startSession();
    // Channel A of the first switch opens the valve, and a minute later some spirit has been taken
    // off.
    ASSERT_TRUE(bus.setSwitch(h, bus.romOf(first), 0, true));
    EXPECT_TRUE(bus.thermal().valveOpen());
    bus.endSession(h);
    clock.advance(60'000);
    const double out = bus.truth().outL;
    EXPECT_GT(out, 0);
    h = bus.startSession();
    ASSERT_TRUE(bus.setSwitch(h, bus.romOf(first), 0, false));
    EXPECT_FALSE(bus.thermal().valveOpen());
    // The pull-up still opens it, and the switch going off does not close it then.
    bus.oneWireLevel(h, A::OperationSet, A::LevelStrongPullUp, A::PrimeNow);
    EXPECT_TRUE(bus.thermal().valveOpen());
    bus.endSession(h);
    clock.advance(60'000);
    EXPECT_GT(bus.truth().outL, out);
}
} // namespace
