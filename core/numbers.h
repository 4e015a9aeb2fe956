// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// Number rules shared by every window: the lenient rule for typed numbers,
// regional formatting and parsing, and half-to-even rounding.
namespace Numbers
{
// The lenient rule: blanks, tabs and line feeds are ignored, the period is the
// only decimal separator, reading stops at the first character that cannot
// continue the number, and a text without a leading number reads as 0.
double lenientValue(QStringView text);

// Rounds to `decimals` places; exact halves go to the even neighbour.
double roundHalfEven(double value, int decimals = 0);

// Half-to-even to a whole number, saturated to the 64-bit range.
std::int64_t roundToWhole(double value);

// Half-to-even to a signed 16-bit number; nullopt when it does not fit.
std::optional<std::int16_t> toInt16(double value);

// Shortest decimal form, up to 15 significant digits, no group separators,
// a leading minus, with the given decimal separator.
QString formatShortest(double value, QChar decimalPoint);
// The same with the regional decimal separator.
QString formatShortest(double value);

// A number written in the regional format (as typed at «start» and «stop»):
// optional blanks around it, an optional sign, digits with the regional
// decimal separator. nullopt when the text is not such a number.
std::optional<double> parseRegional(QStringView text, QChar decimalPoint);
std::optional<double> parseRegional(QStringView text);
} // namespace Numbers
