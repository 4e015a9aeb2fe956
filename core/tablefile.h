// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>
#include <vector>

// The common numeric table form: one decimal number per line, windows-1251,
// CR LF or LF, blanks around the number allowed. Files supplied with the
// program must read the same under any locale, so either a comma or a period
// is taken as the decimal separator (and no group separators).
struct TableError
{
    enum Kind { Missing, NotANumber, Short };
    Kind kind = Missing;
    QString path;
    int line = 0;          // 1-based line that is not a number
    int linesRead = 0;     // lines the file has, when it is short
    int linesExpected = 0; // lines the reader needs, when it is short

    // A Russian sentence naming the file and what is wrong, for the operator.
    QString message() const;
};

struct TableLoad
{
    std::vector<double> values; // `count` entries; 0 where nothing was read
    std::optional<TableError> error;

    bool ok() const { return !error.has_value(); }
};

// How a reading fills the entries the file does not give.
struct TableOptions
{
    // Null: such entries are 0. Else the line buffer of a reader that keeps
    // its last line: every entry past the file's end (or of a missing file)
    // repeats the last line read, from this or an earlier reading, and the
    // buffer keeps that line for the next one. A line that is not a number
    // gives 0 either way.
    QString *lastLine = nullptr;
};

// Reads the first `count` lines of the file. The table is usable even with
// an error (its entries filled as `options` say); the error is a warning for
// the operator.
TableLoad loadTable(const QString &path, int count, const TableOptions &options = {});

// One line of a table file as a number, with a comma or a period.
std::optional<double> parseTableNumber(const QString &line);
