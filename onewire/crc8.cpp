// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/crc8.h"

namespace
{
std::uint8_t step(std::uint8_t crc, std::uint8_t byte)
{
    crc ^= byte;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 1) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8C) : static_cast<std::uint8_t>(crc >> 1);
    return crc;
}
} // namespace

std::uint8_t CRC8(std::span<const std::uint8_t> data, std::uint8_t seed)
{
    std::uint8_t crc = seed;
    for (std::uint8_t b : data)
        crc = step(crc, b);
    return crc;
}

std::uint8_t CRC8(std::span<const int> data, std::uint8_t seed)
{
    std::uint8_t crc = seed;
    for (int b : data)
        crc = step(crc, static_cast<std::uint8_t>(b & 0xFF));
    return crc;
}
