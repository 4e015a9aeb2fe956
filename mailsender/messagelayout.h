// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"
#include "mimemessage.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What a message is made of, in order: the one description that the in-memory composer and
// the streamed message source both follow.
namespace Mailrun
{
struct MessageLayout
{
    QList<LayoutPiece> pieces;
    QByteArray boundary; // of the outermost multipart; empty for a single part
};

// The header fields of the message, From to Mime-Version, LF-ended.
QByteArray messageHead(const MessageParts &parts);

// The whole message. Without an HTML body it is the plain layout every receiver has seen from
// the control: the attachments first, then the text. With one, the text and the HTML go as a
// multipart/alternative, inside a multipart/related with the inline pictures, inside a
// multipart/mixed with the attachments (each level only when it has something to hold).
MessageLayout layoutMessage(const MessageParts &parts);

// A field of the host's own (msgHeaders): the problem with it, or empty when it may go out.
QString headerFieldProblem(const QString &line);

// A Content-ID of an inline picture (the part after "cid:"): whether it can go out as is.
bool isContentId(const QString &id);
} // namespace Mailrun
