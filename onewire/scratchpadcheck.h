// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <array>
#include <optional>

// Whether nine bytes read from a DS18B20 are a temperature. The CRC alone
// cannot tell: a line held low reads nine zeros with a matching CRC, and a
// thermometer fresh from power-up holds 85 °C until its first conversion
// ends.
class ScratchpadCheck final
{
public:
    using Bytes = std::array<int, 9>;

    enum class Verdict { Reading, BadCrc, BadConfig, PowerUp };

    // firstRead: no good reading of this thermometer since it appeared on
    // the bus. The power-up contents count as a reading only after one.
    static Verdict check(const Bytes &pad, bool firstRead);
    // The temperature in bytes 0 and 1, to two places.
    static double celsius(const Bytes &pad);
    // Why a verdict is not a reading, for the operator; empty for Reading.
    static QString reason(Verdict verdict);
    static bool isPowerUp(const Bytes &pad);
};
