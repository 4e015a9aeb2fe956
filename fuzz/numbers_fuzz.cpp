// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The lenient rule and the regional number format on arbitrary text: no crash, and the
// shortest form of a number read back gives the same shortest form.
#include "core/numbers.h"

#include <QString>

#include <cmath>
#include <cstdlib>

using namespace Numbers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const double lenient = lenientValue(text);
    (void)roundHalfEven(lenient, 2);
    (void)toInt16(lenient);
    for (const QChar point : {QLatin1Char(','), QLatin1Char('.')}) {
        const auto parsed = parseRegional(text, point);
        if (!parsed || !std::isfinite(*parsed))
            continue;
        const QString shortest = formatShortest(*parsed, point);
        const auto back = parseRegional(shortest, point);
        if (!back || formatShortest(*back, point) != shortest)
            std::abort();
    }
    return 0;
}
