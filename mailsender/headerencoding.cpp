// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "headerencoding.h"

#include "charset1251.h"
#include "koi8.h"
#include "mimemessage.h"

#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace
{
// The header charset is the body's; windows-1251 when the body names none.
QByteArray headerBytes(const QString &text, qint32 encoding, QByteArray *charset)
{
    *charset = Mailrun::charsetName(encoding).toLatin1();
    if (charset->isEmpty())
        *charset = "windows-1251";
    return Mailrun::encodeInCharset(text, encoding);
}
} // namespace

QByteArray Mailrun::rfc5322Date(const QDateTime &when)
{
    // Fixed English names: the receiver parses them, whatever the user's locale.
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = when.date();
    const QTime time = when.time();
    const int offset = when.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", days[date.dayOfWeek() - 1],
                  date.day(), months[date.month() - 1], date.year(), time.hour(), time.minute(),
                  time.second(), offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return text;
}

QByteArray Mailrun::messageIdDomain(const QString &sender, const QString &helloDomain)
{
    static const QRegularExpression domainName(QStringLiteral(
        "^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    QString address = sender.trimmed();
    const qsizetype open = address.lastIndexOf(QLatin1Char('<'));
    if (open >= 0 && address.endsWith(QLatin1Char('>')))
        address = address.mid(open + 1, address.size() - open - 2);
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QByteArray domain = at >= 0 ? QUrl::toAce(address.mid(at + 1)) : QByteArray();
    if (!domain.isEmpty() && domainName.match(QString::fromLatin1(domain)).hasMatch())
        return domain;
    return helloDomain.isEmpty() ? QByteArray("localhost") : helloDomain.toLatin1();
}

QByteArray Mailrun::dateAndMessageIdLines(const QDateTime &date, const QByteArray &idLeft,
                                          const QString &sender, const QString &helloDomain)
{
    return "Date: " + rfc5322Date(date) + "\nMessage-ID: <" + idLeft + '@' +
           messageIdDomain(sender, helloDomain) + ">\n";
}

bool Mailrun::isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c != QLatin1Char('\t')))
            return false;
    }
    return true;
}

QByteArray Mailrun::encodedWords(const QByteArray &bytes, const QByteArray &charset,
                                 const QByteArray &separator)
{
    // 75 characters per word: "=?" charset "?B?" text "?="; text in whole groups of four.
    const qsizetype room = 75 - 7 - charset.size();
    const qsizetype perWord = std::max<qsizetype>(1, room / 4) * 3;
    QByteArray out;
    for (qsizetype pos = 0; pos < bytes.size(); pos += perWord) {
        if (pos > 0)
            out += separator;
        out += "=?" + charset + "?B?" + bytes.mid(pos, perWord).toBase64() + "?=";
    }
    return out;
}

QByteArray Mailrun::extendedParameter(const QByteArray &bytes, const QByteArray &charset)
{
    // attribute-char of RFC 2231: printable ASCII except specials, '*', '\'' and '%'.
    static const QByteArray keep = "!#$&+-.^_`|~";
    return charset + "''" + bytes.toPercentEncoding(keep);
}

QString Mailrun::subjectLine(const QString &subject, qint32 encoding, bool encode)
{
    if (!encode || isAscii(subject))
        return QLatin1String("Subject:") + subject + QLatin1Char('\n');
    QByteArray charset;
    const QByteArray bytes = headerBytes(subject, encoding, &charset);
    return QString::fromLatin1("Subject: " + encodedWords(bytes, charset, "\n ") + "\n");
}

QString Mailrun::attachmentHeaderLines(const QString &fileName, qint32 encoding, bool encode)
{
    if (!encode || isAscii(fileName)) {
        const QString name = quotedParameter(fileName);
        return QLatin1String("Content-type: application/octet-stream; name=\"") + name +
               QLatin1String("\"\nContent-Transfer-Encoding: base64\n") +
               QLatin1String("Content-Disposition: attachment; filename=\"") + name + QLatin1String("\"\n");
    }
    // RFC 2231 for current readers, encoded words in the plain parameters for older ones.
    QByteArray charset;
    const QByteArray bytes = headerBytes(fileName, encoding, &charset);
    const QByteArray words = encodedWords(bytes, charset, " ");
    return QString::fromLatin1("Content-type: application/octet-stream; name=\"" + words +
                               "\"\nContent-Transfer-Encoding: base64\n"
                               "Content-Disposition: attachment; filename*=" +
                               extendedParameter(bytes, charset) + "; filename=\"" + words + "\"\n");
}
