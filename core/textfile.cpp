// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/textfile.h"

#include "core/cp1251.h"

#include <QFile>
#include <QSaveFile>

Result<void> TextFile::appendLine(const QString &path, const QString &line)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(f.errorString());
    QByteArray bytes = Cp1251::encode(line);
    bytes.append("\r\n");
    if (f.write(bytes) != bytes.size() || !f.flush())
        return fail(f.errorString());
    return {};
}

QList<QByteArray> TextFile::splitLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = bytes.size();
        qsizetype stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines.append(bytes.mid(start, stop - start));
        start = end + 1;
    }
    return lines;
}

Result<QStringList> TextFile::readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    const QByteArray bytes = f.readAll();
    QStringList out;
    for (const QByteArray &line : splitLines(bytes))
        out.append(Cp1251::decode(line));
    return out;
}

QByteArray TextFile::encodeLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        out.append(Cp1251::encode(line));
        out.append("\r\n");
    }
    return out;
}

Result<void> TextFile::writeAtomically(const QString &path, const QByteArray &data,
                                       const std::function<bool()> &beforeCommit)
{
    QSaveFile f(path);
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly))
        return fail(f.errorString());
    if (f.write(data) != data.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        return fail(why);
    }
    if (beforeCommit && !beforeCommit()) {
        f.cancelWriting();
        return fail(QStringLiteral("write abandoned"));
    }
    if (!f.commit())
        return fail(f.errorString());
    return {};
}
