// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/calctables.h"

#include "calc/calclog.h"
#include "core/apppaths.h"
#include "core/numbers.h"
#include "core/tablefile.h"

#include <cmath>

std::vector<double> CalcTables::load(const QString &relative, int count, QStringList &messages)
{
    TableLoad loaded = loadTable(AppPaths::findData(relative), count);
    if (!loaded.ok()) {
        qCInfo(lcCalc).noquote() << loaded.error->message();
        messages.append(loaded.error->message());
        return {};
    }
    return std::move(loaded.values);
}

QString CalcTables::wrongMark()
{
    return QStringLiteral("~~~~~");
}

QString CalcTables::rounded(double value, int decimals)
{
    if (!std::isfinite(value))
        return wrongMark();
    return Numbers::formatShortest(Numbers::roundHalfEven(value, decimals));
}
