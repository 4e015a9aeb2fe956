// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The Dallas/Maxim 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, reflected) over len
// bytes, starting from seed. A block followed by its CRC byte gives 0.
std::uint8_t CRC8(std::span<const std::uint8_t> data, std::uint8_t seed = 0);
std::uint8_t CRC8(std::span<const int> data, std::uint8_t seed = 0);
