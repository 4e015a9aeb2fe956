// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace Mailrun
{
// Longest reply line, and longest multi-line reply, that a session takes (line ends included).
inline constexpr qsizetype SmtpReplyLimit = 64 * 1024;

// One whole server reply cut out of the received bytes, with its verdict (RFC 5321 4.2).
struct SmtpReply
{
    enum class Kind {
        Valid,     // every line "ddd", "ddd text" or "ddd-text", one code throughout
        Malformed, // a line that is no reply line, or a code that changes inside the reply
        TooLong,   // a line or the whole reply passed the limit; `text` holds its start
    };
    Kind kind = Kind::Valid;
    int code = 0;    // of a valid reply
    QByteArray text; // as received, line ends included
};

// Assembles replies from bytes that arrive in any pieces. A line ends at LF, with or without
// a CR before it. Pure: no sockets, no host code.
class SmtpReplyAssembler final
{
public:
    explicit SmtpReplyAssembler(qsizetype limit = SmtpReplyLimit)
        : m_limit(limit)
    {
    }

    void feed(QByteArrayView bytes);
    // The next whole reply, taken out; nothing while it is still incomplete. After a
    // TooLong or Malformed reply nothing can be framed any more: all later bytes are dropped
    // until clear().
    std::optional<SmtpReply> next();
    // Bytes received and not yet handed out as a reply.
    qsizetype pending() const { return m_buffer.size(); }
    QByteArray pendingBytes() const { return m_buffer; }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0;   // bytes of m_buffer already looked at for line ends
    qsizetype m_lineStart = 0; // start of the current line inside m_buffer
    int m_code = -1;           // code of the reply's first line, -1 before it
    bool m_broken = false;
    qsizetype m_limit;
};

// One step of reading server replies out of the bytes received so far.
struct SmtpReplyParse
{
    enum class Outcome {
        NeedMore, // no complete reply yet
        Reply,    // `reply` holds one whole reply, taken out of the buffer
        TooLong,  // the reply grew past the limit; `reply` holds its start
    };
    Outcome outcome = Outcome::NeedMore;
    QByteArray reply;
};

// The framing alone: a line that is no reply line ends a reply too (the caller judges it).
SmtpReplyParse takeSmtpReply(QByteArray &buffer, qsizetype limit = SmtpReplyLimit);

// The code of a reply whose first line is a reply line; nothing otherwise.
std::optional<int> smtpReplyLineCode(QByteArrayView line);

// The first three characters of a reply.
QByteArray smtpReplyCode(const QByteArray &reply);

// 220, 250 and 354 are the codes that advance the conversation.
bool isAcceptedReply(const QByteArray &reply);
bool isAcceptedCode(int code);
} // namespace Mailrun
