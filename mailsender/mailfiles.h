// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QString>

namespace Mailrun
{
// True only for an existing regular file named by a full path. Relative paths count as
// missing, and wildcard characters match nothing.
bool PathExists(const QString &path);

// The part after the last "/" or backslash; the whole path when it has neither.
QString FileNameOf(const QString &path);

// Appends one windows-1251 line with CR LF; an empty path or any failure loses the line.
void appendLogLine(const QString &path, const QString &line);
} // namespace Mailrun
