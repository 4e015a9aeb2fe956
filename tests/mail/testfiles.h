// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>

// Files and bytes for the Mailrun tests.
namespace MailTest
{
// A helper script of the mail tests (the aiosmtpd servers, the message checker).
inline QString scriptPath(const char *name)
{
    return qEnvironmentVariable("MAILRUN_TEST_DIR") + QLatin1Char('/') + QLatin1String(name);
}

// The whole file, or nothing when it cannot be read (yet).
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` to `path`; the path, or empty when it could not be written.
inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

inline QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}
// The command lines of a client's side of SMTP conversations, without the
// message text that follows each DATA up to its lone ".": a body can hold any
// command's name by chance (Base64 of random bytes does), a command line cannot.
inline QList<QByteArray> commandLines(const QByteArray &wire)
{
    QList<QByteArray> commands;
    bool inData = false;
    qsizetype from = 0;
    while (from < wire.size()) {
        qsizetype eol = wire.indexOf("\r\n", from);
        if (eol < 0)
            eol = wire.size();
        const QByteArray line = wire.mid(from, eol - from);
        from = eol + 2;
        if (inData) {
            inData = line != ".";
            continue;
        }
        commands.append(line);
        inData = line.toUpper() == "DATA";
    }
    return commands;
}

// How many command lines begin with `prefix` (a verb with what follows it).
inline qsizetype countCommands(const QList<QByteArray> &commands, const QByteArray &prefix)
{
    qsizetype n = 0;
    for (const QByteArray &line : commands)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}
} // namespace MailTest
