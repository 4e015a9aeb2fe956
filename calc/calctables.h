// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Table loading and result forms shared by the calculators. A calculator
// must never compute from a partly read table, so any fault leaves the table
// empty (unavailable) and adds a message for the operator that names the
// file and what is wrong.
namespace CalcTables
{
// `relative` is a data path such as "txt/proc_voda.txt".
std::vector<double> load(const QString &relative, int count, QStringList &messages);

// A table is usable only when it holds exactly the lines its reader needs.
inline bool complete(const std::vector<double> &table, int lines)
{
    return table.size() == static_cast<std::size_t>(lines);
}

// What a result box shows when its result cannot be had: "~~~~~".
QString wrongMark();

// A result rounded to `decimals` places (halves to even) in the regional
// format, or the mark when it is not a finite number.
QString rounded(double value, int decimals);
} // namespace CalcTables
