// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/regional.h"
#include "core/tablefile.h"

#include <QLocale>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace CalcTest
{
inline std::vector<double> table(int size, const std::function<double(int)> &value)
{
    std::vector<double> t(static_cast<std::size_t>(size));
    for (int n = 0; n < size; ++n)
        t[static_cast<std::size_t>(n)] = value(n);
    return t;
}

// A table file committed under data/txt, or nullopt while it is not there.
inline std::optional<std::vector<double>> committedTable(const char *name, int count)
{
    const QString dir = qEnvironmentVariable("ALEMBIX_DATA_DIR");
    if (dir.isEmpty())
        return std::nullopt;
    TableLoad load = loadTable(dir + QStringLiteral("/txt/") + QLatin1String(name), count);
    if (!load.ok())
        return std::nullopt;
    return std::move(load.values);
}

// Tests read results in the Russian regional format (decimal comma).
struct RussianNumbers
{
    RussianNumbers()
        : saved(Regional::locale())
    {
        Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }
    ~RussianNumbers() { Regional::setLocale(saved); }
    QLocale saved;
};
} // namespace CalcTest
