// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/scratchpadcheck.h"

#include "core/numbers.h"
#include "onewire/crc8.h"

#include <cstdint>
#include <span>

namespace
{
// The five low bits of the configuration register always read 1.
constexpr int kConfigFixedBits = 0x1F;
} // namespace

bool ScratchpadCheck::isPowerUp(const Bytes &pad)
{
    // Only bytes 0, 1, 5, 6 and 7 are compared. Bytes 2 to 4 may hold anything, and byte 8 is
    // judged by check().
    return pad[0] == 0x50 && pad[1] == 0x05 && pad[5] == 0xFF && pad[6] == 0x0C && pad[7] == 0x10;
}

ScratchpadCheck::Verdict ScratchpadCheck::check(const Bytes &pad, bool unconfirmed)
{
    // The CRC is checked first so that garbled bytes read as BadCrc. Nine zeros pass the CRC,
    // since the CRC of eight zero bytes is zero, and are then caught by the configuration check.
    if (CRC8(std::span<const int>(pad.data(), 8)) != pad[8])
        return Verdict::BadCrc;
    if ((pad[4] & kConfigFixedBits) != kConfigFixedBits)
        return Verdict::BadConfig;
    if (unconfirmed && isPowerUp(pad))
        return Verdict::PowerUp;
    return Verdict::Reading;
}

double ScratchpadCheck::celsius(const Bytes &pad)
{
    // Bytes 0 and 1 form a signed 16-bit count of sixteenths. For example, 0x91 and 0x01 give 401,
    // which is 25.0625 and rounds to 25.06. 0xFF and 0xFF give -1, which is -0.0625 and rounds to
    // -0.06.
    const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>((pad[1] << 8) | pad[0]));
    return Numbers::roundHalfEven(raw / 16.0, 2);
}

QString ScratchpadCheck::reason(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Reading:
        return {};
    case Verdict::BadCrc:
        return QStringLiteral("неверная контрольная сумма");
    case Verdict::BadConfig:
        return QStringLiteral("неверный байт конфигурации (линия прижата к нулю?)");
    case Verdict::PowerUp:
        return QStringLiteral("ещё не закончил первое измерение после включения или сброса");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}
