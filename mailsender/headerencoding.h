// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Header texts beyond ASCII, for receivers that expect them encoded.
namespace Mailrun
{
bool isAscii(const QString &text);

// RFC 2047 encoded words (base64) of bytes in `charset`, each at most 75 characters, joined
// by `separator` (a folding "\n " in a header, a blank inside a quoted parameter).
QByteArray encodedWords(const QByteArray &bytes, const QByteArray &charset, const QByteArray &separator);

// An RFC 2231 extended parameter value: charset''percent-encoded bytes.
QByteArray extendedParameter(const QByteArray &bytes, const QByteArray &charset);

// The Subject line, LF-ended: as given, or (`encode`, text beyond ASCII) as encoded words in the
// body's charset (`encoding` as msgBodyEncoding; windows-1251 when it names none).
QString subjectLine(const QString &subject, qint32 encoding, bool encode);

// The Content-type, Content-Transfer-Encoding and Content-Disposition lines of an attachment,
// LF-ended; a name beyond ASCII gets, with `encode`, filename*= and encoded words.
QString attachmentHeaderLines(const QString &fileName, qint32 encoding, bool encode);

// An RFC 5322 date-time in English with the offset of `when`: "Sun, 13 Dec 2026 20:17:05 +0300".
QByteArray rfc5322Date(const QDateTime &when);

// The right part of a Message-ID: the domain of `sender` ("a@b", "<a@b>", "Name <a@b>") when it is
// a domain name, otherwise `helloDomain`.
QByteArray messageIdDomain(const QString &sender, const QString &helloDomain);

// The Date and Message-ID lines, LF-ended.
QByteArray dateAndMessageIdLines(const QDateTime &date, const QByteArray &idLeft, const QString &sender,
                                 const QString &helloDomain);
} // namespace Mailrun
