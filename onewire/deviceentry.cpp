// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/deviceentry.h"

QString RomTextOf(const RomCode &code)
{
    QString text;
    for (int n = 7; n >= 0; --n) {
        const int b = code[static_cast<std::size_t>(n)] & 0xFF;
        text += b >= 16 ? QString::number(b, 16).toUpper() : QStringLiteral("0");
    }
    return text;
}

QString RomDisplayText(const RomCode &code)
{
    QString text;
    text.reserve(16);
    for (std::size_t n = 0; n < 8; ++n)
        text += QStringLiteral("%1").arg(code[n] & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}
