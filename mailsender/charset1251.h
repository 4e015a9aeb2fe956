// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// windows-1251, the code page of everything the control puts on the wire and in its logs.
namespace Mailrun::Charset1251
{
// Characters that windows-1251 cannot hold become '?'.
QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);
} // namespace Mailrun::Charset1251

namespace Mailrun
{
// Text in the charset of `encoding` (msgBodyEncoding): UTF-8 for 2, KOI8-R (RFC 1489) for 1,
// windows-1251 for any other value; a character the charset cannot hold becomes '?'.
QByteArray encodeInCharset(QStringView text, qint32 encoding);

// The first character of `text` (a code point) that the charset of `encoding` cannot hold, or -1.
qint64 firstUnmappable(QStringView text, qint32 encoding);
} // namespace Mailrun
