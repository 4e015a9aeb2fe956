// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

// Texts of the SMTP conversation that its parts (the conversation, the login, the envelope and
// the message) share: line checks, reply lines, EHLO keywords, envelope paths, the file list.

#include "hostobjects.h"
#include "mailfiles.h"
#include "messagelayout.h"
#include "mimemessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Mailrun::SessionParts
{
inline bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

inline bool hasNul(const QString &text)
{
    return text.contains(QChar(0));
}

inline QString visibleLineBreaks(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QChar(0), QLatin1String("\\0"));
}

// The reply's lines without their line ends.
inline QList<QByteArray> replyLines(const QByteArray &reply)
{
    QList<QByteArray> lines = reply.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The words of the EHLO keyword line that starts with `keyword` ("AUTH PLAIN LOGIN"), upper-cased;
// empty when the server does not offer it. "AUTH=LOGIN" of older servers counts as "AUTH LOGIN".
inline QList<QByteArray> ehloExtension(const QByteArray &reply, const QByteArray &keyword)
{
    const QList<QByteArray> lines = replyLines(reply);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i).mid(4).toUpper();
        if (line.startsWith(keyword + '='))
            line[keyword.size()] = ' ';
        const QList<QByteArray> words = line.simplified().split(' ');
        if (!words.isEmpty() && words.first() == keyword)
            return words;
    }
    return {};
}

// The path of MAIL FROM and RCPT TO in angle brackets (RFC 5321 4.1.2): "a@b", "<a@b>" and
// "Name <a@b>" all give "<a@b>"; brackets already there are not doubled.
inline QString envelopePath(const QString &address)
{
    const QString trimmed = address.trimmed();
    const qsizetype open = trimmed.lastIndexOf(QLatin1Char('<'));
    if (open >= 0 && trimmed.endsWith(QLatin1Char('>')))
        return trimmed.mid(open);
    return QLatin1Char('<') + trimmed + QLatin1Char('>');
}

// The files of msgListOfFiles items; "path<Tab>cid:NAME" (or "<Tab>inline": NAME is the file
// name) marks an inline picture of the HTML body. The Content-ID that cannot go out, if any.
inline QString appendFiles(Mailrun::MessageParts &parts, const QStringList &items)
{
    QString bad;
    for (const QString &item : items) {
        const QString path = Mailrun::itemPath(item);
        const QString mark = item.mid(path.size() + 1).trimmed();
        QString id;
        if (mark.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive))
            id = mark.mid(4);
        else if (mark.compare(QLatin1String("inline"), Qt::CaseInsensitive) == 0)
            id = Mailrun::FileNameOf(path);
        if (!id.isEmpty() && !Mailrun::isContentId(id) && bad.isEmpty())
            bad = id;
        parts.paths.append(path);
        parts.contentIds.append(id);
    }
    parts.withAttachments = !parts.paths.isEmpty();
    return bad;
}

} // namespace Mailrun::SessionParts
