// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "adaptercontract.h"

#include "onewire/crc8.h"

#include <array>
#include <vector>

namespace
{
// Selects the thermometer found first and reads its scratchpad.
struct Reading
{
    // selected holds whether access() answered 1; pad holds the nine scratchpad bytes, negative
    // for a failed touch; readOk stays true only if all nine are non-negative.
    bool selected = false;
    std::array<int, 9> pad{};
    bool readOk = true;
};

// Walks the search from first() while it answers 1 or more and returns the first ROM whose family
// byte is 0x28; with none it returns all zeros, which the caller rejects through rom[0].
RomCode firstThermometer(OneWireAdapter &a, int h)
{
    RomCode rom{};
    for (int r = a.first(h); r >= 1; r = a.next(h)) {
        RomCode code{};
        a.rom(h, code);
        if (code[0] == 0x28)
            return code;
    }
    return rom;
}

// Loads the ROM into the session with rom(), then access() on it; only an answer of exactly 1
// counts as selected.
bool select(OneWireAdapter &a, int h, RomCode rom)
{
    a.rom(h, rom);
    return a.access(h) == 1;
}

// Sends 0xBE and then reads nine bytes by touching 0xFF each time; the bytes are read even when
// selection failed, so callers check selected themselves.
Reading readPad(OneWireAdapter &a, int h, const RomCode &rom)
{
    Reading r;
    r.selected = select(a, h, rom);
    a.touchByte(h, 0xBE);
    for (int &b : r.pad) {
        b = a.touchByte(h, 0xFF);
        r.readOk = r.readOk && b >= 0;
    }
    return r;
}

// Byte 0 is low, byte 1 high, and the int16 cast keeps the sign: 0x50, 0x05 gives 0x0550 = 1360,
// 85 °C at 1/16 °C; 0xFF, 0xFF gives -1.
int rawOf(const std::array<int, 9> &pad)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((pad[1] << 8) | pad[0]));
}

// The ninth byte must equal the CRC8 of the first eight.
bool crcOk(const std::array<int, 9> &pad)
{
    return CRC8(std::span<const int>(pad.data(), 8)) == pad[8];
}
} // namespace

TEST_P(AdapterContract, SessionLifecycle)
{
    const int h = a().startSession();
    ASSERT_GT(h, 0);
    EXPECT_EQ(a().validSession(h), 1);
    EXPECT_GE(a().setup(h), 1);
    EXPECT_EQ(a().endSession(h), 1);
    EXPECT_EQ(a().validSession(h), 0);
    EXPECT_EQ(a().endSession(h), 0) << "ending twice";

    // A stale handle reaches nothing.
    EXPECT_LT(a().touchByte(h, 0xFF), 0);
    // Each call on an ended handle must fail: a negative byte, a reset or search below 1, no
    // selection.
    EXPECT_LT(a().touchReset(h), 1);
    EXPECT_LT(a().first(h), 1);
    EXPECT_NE(a().access(h), 1);

    // The port can be opened again after close.
    const int h2 = a().startSession();
    ASSERT_GT(h2, 0);
    // close() on the open session answers 1 and frees the port, so the next startSession()
    // succeeds.
    EXPECT_EQ(a().close(h2), 1);
    const int h3 = a().startSession();
    ASSERT_GT(h3, 0);
    EXPECT_EQ(a().endSession(h3), 1);
}

// One session at a time: a second one is refused, and neither a stale
// handle nor close() on it reaches the session that holds the bus.
TEST_P(AdapterContract, OneSessionHoldsTheBus)
{
    const int stale = a().startSession();
    ASSERT_GT(stale, 0);
    ASSERT_EQ(a().endSession(stale), 1);
    // The count is taken after the stale session so that only h, and not the refused second start,
    // may raise it by one.
    const int opened = a().sessionsOpened();

    const int h = a().startSession();
    ASSERT_GT(h, 0);
    EXPECT_NE(h, stale) << "a handle is not given out twice";
    EXPECT_TRUE(a().sessionOpen());
    EXPECT_LT(a().startSession(), 1) << "a second session while one is open";
    EXPECT_EQ(a().sessionsOpened(), opened + 1);

    EXPECT_LT(a().setup(stale), 1);
    EXPECT_EQ(a().endSession(stale), 0);
    EXPECT_EQ(a().close(stale), 0) << "the open session holds the port";
    EXPECT_EQ(a().validSession(h), 1);
    EXPECT_EQ(a().touchReset(h), 1) << "the open session still reaches the bus";

    EXPECT_EQ(a().endSession(h), 1);
    EXPECT_FALSE(a().sessionOpen());
}

TEST_P(AdapterContract, SearchFindsThermometerWithValidRom)
{
    const int h = a().startSession();
    ASSERT_GT(h, 0);
    a().setup(h);
    ASSERT_GE(a().first(h), 1);
    int found = 0;
    bool thermometer = false;
    // The loop starts from r = 1 because first() was already checked; the cap of 64 stops a search
    // that never ends.
    for (int r = 1; r >= 1 && found < 64; r = a().next(h)) {
        ++found;
        RomCode code{};
        EXPECT_EQ(a().rom(h, code), 1);
        // CRC8 over all eight ROM bytes, CRC byte included, is 0 when the code is valid.
        const std::array<std::uint8_t, 8> bytes{
            static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1]),
            static_cast<std::uint8_t>(code[2]), static_cast<std::uint8_t>(code[3]),
            static_cast<std::uint8_t>(code[4]), static_cast<std::uint8_t>(code[5]),
            static_cast<std::uint8_t>(code[6]), static_cast<std::uint8_t>(code[7])};
        EXPECT_EQ(CRC8(bytes), 0) << "ROM CRC of device " << found;
        // The ninth entry of a RomCode is expected to stay 0.
        EXPECT_EQ(code[8], 0);
        thermometer = thermometer || code[0] == 0x28;
    }
    EXPECT_LT(found, 64) << "the search must end";
    EXPECT_TRUE(thermometer);
    EXPECT_EQ(a().endSession(h), 1);
}

TEST_P(AdapterContract, PowerUpValueThenConversion)
{
    const int h = a().startSession();
    ASSERT_GT(h, 0);
    a().setup(h);
    const RomCode rom = firstThermometer(a(), h);
    ASSERT_EQ(rom[0], 0x28);

    // Fresh from power-up: 85 °C, CRC right.
    Reading r = readPad(a(), h, rom);
    ASSERT_TRUE(r.selected);
    ASSERT_TRUE(r.readOk);
    EXPECT_TRUE(crcOk(r.pad));
    // A backend whose reads always convert shows no power-up value, so only the CRC is checked
    // there.
    if (backend->showsPowerUp()) {
        EXPECT_EQ(rawOf(r.pad), 0x0550);
    }

    // A read straight after the convert command still gives the old value.
    ASSERT_TRUE(select(a(), h, rom));
    // The convert command 0x44 is sent as a byte touch, and the touch must echo it back.
    EXPECT_EQ(a().touchByte(h, 0x44), 0x44);
    r = readPad(a(), h, rom);
    if (backend->showsPowerUp()) {
        EXPECT_EQ(rawOf(r.pad), 0x0550);
    }

    // 800 ms is more than the 750 ms a conversion takes, so this read must show the backend's set
    // temperature.
    backend->letTimePass(800);
    r = readPad(a(), h, rom);
    ASSERT_TRUE(r.readOk);
    EXPECT_TRUE(crcOk(r.pad));
    EXPECT_EQ(rawOf(r.pad), backend->thermometerRaw());
    EXPECT_EQ(a().endSession(h), 1);
}

TEST_P(AdapterContract, UnknownRomIsNotSelected)
{
    const int h = a().startSession();
    ASSERT_GT(h, 0);
    a().setup(h);
    // The ROM carries a correct CRC, so a refusal can only come from no device having that code.
    RomCode nobody{0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0};
    const std::array<std::uint8_t, 7> head{0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    nobody[7] = CRC8(head);
    EXPECT_EQ(a().touchReset(h), 1);
    EXPECT_NE(select(a(), h, nobody), true);
    a().endSession(h);
}

TEST_P(AdapterContract, LineLevels)
{
    const int h = a().startSession();
    ASSERT_GT(h, 0);
    a().setup(h);
    using A = OneWireAdapter;
    // A backend that does not drive the levels must report the normal level for the strong pull-up
    // and the break.
    const bool levels = backend->setsLineLevels();
    EXPECT_EQ(a().oneWireLevel(h, A::OperationSet, A::LevelStrongPullUp, A::PrimeNow),
              levels ? A::LevelStrongPullUp : A::LevelNormal);
    EXPECT_EQ(a().oneWireLevel(h, A::OperationSet, A::LevelBreak, A::PrimeNow),
              levels ? A::LevelBreak : A::LevelNormal);
    EXPECT_EQ(a().oneWireLevel(h, A::OperationSet, A::LevelNormal, A::PrimeNow), A::LevelNormal);
    // Armed for after the next byte: still normal now.
    EXPECT_EQ(a().oneWireLevel(h, A::OperationSet, A::LevelStrongPullUp, A::PrimeAfterNextByte),
              A::LevelNormal);
    a().endSession(h);

    // Communication after a break brings the line back: the bus still answers.
    const int h2 = a().startSession();
    ASSERT_GT(h2, 0);
    a().setup(h2);
    // The break is left set; the reset and search after it must still find the bus.
    a().oneWireLevel(h2, A::OperationSet, A::LevelBreak, A::PrimeNow);
    EXPECT_EQ(a().touchReset(h2), 1);
    EXPECT_GE(a().first(h2), 1);
    a().endSession(h2);
}
