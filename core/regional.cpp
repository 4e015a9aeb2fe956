// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/regional.h"

namespace
{
QLocale &current()
{
    static QLocale s_locale = QLocale::system();
    return s_locale;
}
} // namespace

QLocale Regional::locale()
{
    return current();
}

void Regional::setLocale(const QLocale &locale)
{
    current() = locale;
}

QChar Regional::decimalPoint()
{
    const QString dp = current().decimalPoint();
    return dp.isEmpty() ? QChar(u'.') : dp.front();
}
