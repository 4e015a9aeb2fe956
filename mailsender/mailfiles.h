#pragma once

#include "mailrunglobal.h"

#include <QString>

namespace Mailrun
{
// True only for an existing regular file named by a full path. Relative paths count as
// missing, and wildcard characters match nothing.
MAILRUN_TEST_EXPORT bool PathExists(const QString &path);

// The part after the last "/" or backslash; the whole path when it has neither.
MAILRUN_TEST_EXPORT QString FileNameOf(const QString &path);

// Appends one windows-1251 line with CR LF; an empty path or any failure loses the line.
MAILRUN_TEST_EXPORT void appendLogLine(const QString &path, const QString &line);
} // namespace Mailrun
