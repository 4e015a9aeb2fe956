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

    // A power-up scratchpad holds the same bytes as a finished conversion at
    // exactly 85 °C. unconfirmed: no conversion this program started is
    // known to have ended in these bytes (the thermometer may have reset since
    // its last read); then those bytes are no reading.
    static Verdict check(const Bytes &pad, bool unconfirmed);
    // The temperature in bytes 0 and 1, to two places.
    static double celsius(const Bytes &pad);
    // Why a verdict is not a reading, for the operator; empty for Reading.
    static QString reason(Verdict verdict);
    static bool isPowerUp(const Bytes &pad);
};
