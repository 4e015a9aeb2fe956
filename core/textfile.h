#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// windows-1251 text files with CR LF line ends.
namespace TextFile
{
// Opens, appends one line with CR LF, and closes. Returns false and sets
// *error on failure.
bool appendLine(const QString &path, const QString &line, QString *error = nullptr);

// Splits raw bytes into lines at LF, dropping a CR before it. A last line
// without a line end still counts; an empty file has no lines.
QList<QByteArray> splitLines(const QByteArray &bytes);

// Reads every line, decoded from windows-1251. nullopt when the file cannot
// be read.
std::optional<QStringList> readLines(const QString &path, QString *error = nullptr);

// Encodes lines as windows-1251, each ended by CR LF.
QByteArray encodeLines(const QStringList &lines);

// Replaces the file as a whole: a temporary file beside it is written and
// renamed over it, so a crash leaves either the old or the new file. Where
// the folder is not writable but the file is, it writes the file directly.
// `beforeCommit` runs between writing and renaming (tests use it to stop
// there); returning false abandons the write.
bool writeAtomically(const QString &path, const QByteArray &data, QString *error = nullptr,
                     const std::function<bool()> &beforeCommit = {});
} // namespace TextFile
