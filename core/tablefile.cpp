// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/tablefile.h"

#include "core/numbers.h"
#include "core/textfile.h"

#include <QFileInfo>

#include <algorithm>

QString TableError::message() const
{
    const QString &name = path;
    switch (kind) {
    case Missing:
        return QStringLiteral("Файл таблицы %1 не найден или не читается").arg(name);
    case NotANumber:
        return QStringLiteral("Файл таблицы %1: строка %2 не является числом").arg(name).arg(line);
    case Short:
        return QStringLiteral("Файл таблицы %1 неполный: строк в нём %2, а нужно %3")
            .arg(name)
            .arg(linesRead)
            .arg(linesExpected);
    }
    return {};
}

std::optional<double> parseTableNumber(const QString &line)
{
    const QString t = line.trimmed();
    if (t.contains(u',') && t.contains(u'.'))
        return std::nullopt;
    return Numbers::parseRegional(t, t.contains(u',') ? QChar(u',') : QChar(u'.'));
}

TableLoad loadTable(const QString &path, int count, const TableOptions &options)
{
    TableLoad result;
    count = std::max(count, 0);
    result.values.assign(static_cast<std::size_t>(count), 0.0);
    // A folder of that name opens on some systems but holds no table.
    const Result<QStringList> lines = QFileInfo(path).isDir()
                                          ? Result<QStringList>::failure(QStringLiteral("a folder"))
                                          : TextFile::readLines(path);
    if (!lines)
        result.error = TableError{TableError::Missing, path, 0, 0, 0};
    const int n = lines ? std::min<int>(count, static_cast<int>(lines->size())) : 0;
    // Past the file's end only a kept last line gives values.
    const int filled = options.lastLine ? count : n;
    for (int i = 0; i < filled; ++i) {
        const QString &line = i < n ? lines->at(i) : *options.lastLine;
        if (options.lastLine && i < n)
            *options.lastLine = line;
        if (const auto v = parseTableNumber(line))
            result.values[static_cast<std::size_t>(i)] = *v;
        else if (i < n && !result.error)
            result.error = TableError{TableError::NotANumber, path, i + 1, 0, 0};
    }
    if (!result.error && n < count)
        result.error = TableError{TableError::Short, path, 0, n, count};
    return result;
}
