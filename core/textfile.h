// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// windows-1251 text files with CR LF line ends.
namespace TextFile
{
// Opens, appends one line with CR LF, and closes; the system's reason on failure.
Result<void> appendLine(const QString &path, const QString &line);

// Splits raw bytes into lines at LF, dropping a CR before it. A last line
// without a line end still counts; an empty file has no lines.
QList<QByteArray> splitLines(const QByteArray &bytes);

// Reads every line, decoded from windows-1251; the system's reason when the
// file cannot be read.
Result<QStringList> readLines(const QString &path);

// Encodes lines as windows-1251, each ended by CR LF.
QByteArray encodeLines(const QStringList &lines);

// Replaces the file as a whole: a temporary file beside it is written and
// renamed over it, so a crash leaves either the old or the new file. Where
// the folder is not writable but the file is, it writes the file directly.
// `beforeCommit` runs between writing and renaming (tests use it to stop
// there); returning false abandons the write. The system's reason on failure.
Result<void> writeAtomically(const QString &path, const QByteArray &data,
                             const std::function<bool()> &beforeCommit = {});
} // namespace TextFile
