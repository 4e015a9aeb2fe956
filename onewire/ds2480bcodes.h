// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <cstdint>
#include <optional>

// Command and reply bytes of the DS2480B serial 1-Wire line driver, shared by
// the backend and the emulator so both speak from one table.
namespace Ds2480b
{
// Mode switches.
constexpr std::uint8_t DataMode = 0xE1;    // command mode -> data mode
constexpr std::uint8_t CommandMode = 0xE3; // data mode -> command mode; twice = data byte 0xE3
constexpr std::uint8_t StopPulse = 0xF1;   // ends a pulse of infinite duration; no reply of its own

// Reset: 110x SS01. Reply 11vv vvRR, RR as below.
constexpr std::uint8_t Reset = 0xC1; // regular speed; also the calibration byte after a master reset
enum class Presence { Short = 0, Present = 1, Alarm = 2, None = 3 };
constexpr bool isResetReply(std::uint8_t r)
{
    return (r & 0xC0) == 0xC0;
}
constexpr Presence presenceOf(std::uint8_t r)
{
    return static_cast<Presence>(r & 0x03);
}
// Chip revision 3 in bits 4..2, as the DS2480B reports it.
constexpr std::uint8_t resetReply(Presence p)
{
    return static_cast<std::uint8_t>(0xCC | static_cast<int>(p));
}

// Single bit: 100D SSP1, D the bit to write, P strong pull-up after the slot.
// Reply: the command's upper six bits, then the bit read, twice.
constexpr std::uint8_t bitCommand(bool bit, bool pullUp = false)
{
    return static_cast<std::uint8_t>(0x81 | (bit ? 0x10 : 0) | (pullUp ? 0x02 : 0));
}
constexpr bool isBitReply(std::uint8_t r)
{
    return (r & 0xE0) == 0x80;
}
constexpr bool bitOf(std::uint8_t reply)
{
    return (reply & 0x01) != 0;
}

// Search accelerator: 101H SS01, no reply.
constexpr std::uint8_t AcceleratorOn = 0xB1;
constexpr std::uint8_t AcceleratorOff = 0xA1;

// Pulse: 111T 11Q1, T 0 = strong pull-up to 5 V, Q arms the pull-up after
// every data byte. The reply comes when the pulse ends.
constexpr std::uint8_t PullUpPulse = 0xED;
constexpr bool isPulseCommand(std::uint8_t c)
{
    return (c & 0xED) == 0xED;
}
constexpr bool isPulseReply(std::uint8_t r)
{
    return (r & 0xE0) == 0xE0;
}

// Configuration: 0PPP VVV1 writes, 0000 PPP1 reads. The reply clears bit 0;
// a read returns the value in bits 3..1.
enum class Param : std::uint8_t { Pdsrc = 1, Ppd = 2, Spud = 3, W1lt = 4, DsoW0rt = 5, Load = 6, Rbr = 7 };
constexpr std::uint8_t writeParam(Param p, int value)
{
    return static_cast<std::uint8_t>((static_cast<int>(p) << 4) | ((value & 7) << 1) | 1);
}
constexpr std::uint8_t readParam(Param p)
{
    return static_cast<std::uint8_t>((static_cast<int>(p) << 1) | 1);
}
constexpr std::uint8_t writeReply(std::uint8_t command)
{
    return static_cast<std::uint8_t>(command & 0xFE);
}
constexpr std::uint8_t readReply(std::uint8_t command, int value)
{
    return static_cast<std::uint8_t>((command & 0xF0) | ((value & 7) << 1));
}

constexpr int SpudInfinite = 7;
constexpr int PdsrcDefault = 3;   // 1.37 V/us
constexpr int W1ltDefault = 2;    // 10 us
constexpr int DsoW0rtDefault = 5; // 8 us

// Serial rates by their RBR value code.
constexpr std::array<int, 4> Bauds{9600, 19200, 57600, 115200};
constexpr std::optional<int> baudCode(int baud)
{
    for (int i = 0; i < 4; ++i) {
        if (Bauds[static_cast<std::size_t>(i)] == baud)
            return i;
    }
    return std::nullopt;
}
// One byte on the serial line (start, 8 data, stop), in microseconds.
constexpr long long byteMicros(int baud)
{
    return (10'000'000LL + baud / 2) / baud;
}

constexpr std::uint8_t SearchRom = 0xF0;
constexpr std::uint8_t MatchRom = 0x55;
} // namespace Ds2480b
