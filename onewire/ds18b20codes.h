// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// The 1-Wire ROM commands and the DS18B20's function commands, shared by the
// backends, the simulated bus and the tool so all speak from one table.
namespace Ds18b20
{
// ROM commands, after a reset.
constexpr std::uint8_t SearchRom = 0xF0;
constexpr std::uint8_t ReadRom = 0x33;  // one device on the line only
constexpr std::uint8_t MatchRom = 0x55; // followed by the 8 ROM bytes
constexpr std::uint8_t SkipRom = 0xCC;  // every device at once

// Function commands, after a ROM command.
constexpr std::uint8_t ConvertT = 0x44;        // parasite power needs the strong pull-up until done
constexpr std::uint8_t ReadScratchpad = 0xBE;  // 9 bytes, the last a CRC of the first 8
constexpr std::uint8_t ReadPowerSupply = 0xB4; // a read slot of 0: parasite powered

// The longest conversion (12 bits): a Convert T has ended after this.
constexpr int ConversionMs = 750;

// Family code of the DS18B20, the first ROM byte.
constexpr std::uint8_t Family = 0x28;
} // namespace Ds18b20
