// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// The DS2413 dual-channel addressable switch: its function commands and the
// layout of its status byte, shared by the simulated bus and its tests.
namespace Ds2413
{
constexpr std::uint8_t Family = 0x3A;

// Function commands, after a ROM command.
constexpr std::uint8_t PioAccessRead = 0xF5;  // status bytes until a reset
constexpr std::uint8_t PioAccessWrite = 0x5A; // data, ~data; then 0xAA and the status, again and again
constexpr std::uint8_t WriteConfirmed = 0xAA;

// The status byte: the low nibble below, the high nibble its complement.
constexpr std::uint8_t PinA = 0x01;
constexpr std::uint8_t LatchA = 0x02; // 1: the output transistor is off
constexpr std::uint8_t PinB = 0x04;
constexpr std::uint8_t LatchB = 0x08;

// The status byte for the two output latches (bit 0 A, bit 1 B, 1 = off),
// the pins following their latches (a pulled-up output nobody else drives).
constexpr std::uint8_t statusOf(std::uint8_t latches)
{
    const int a = latches & 1;
    const int b = (latches >> 1) & 1;
    const int low = a | (a << 1) | (b << 2) | (b << 3);
    return static_cast<std::uint8_t>(low | ((~low & 0x0F) << 4));
}
} // namespace Ds2413
