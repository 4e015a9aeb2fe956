// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "smtpreply.h"

#include <algorithm>
#include <cstring>

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A line without its line end continues the reply when it has "ddd-".
bool continues(QByteArrayView line)
{
    return line.size() >= 4 && line[3] == '-';
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
} // namespace

std::optional<int> Mailrun::smtpReplyLineCode(QByteArrayView line)
{
    line = withoutLineEnd(line);
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
        return std::nullopt;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return std::nullopt;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

void Mailrun::SmtpReplyAssembler::feed(QByteArrayView bytes)
{
    if (!m_broken)
        m_buffer.append(bytes);
}

void Mailrun::SmtpReplyAssembler::clear()
{
    m_buffer.clear();
    m_scanned = 0;
    m_lineStart = 0;
    m_code = -1;
    m_broken = false;
}

std::optional<Mailrun::SmtpReply> Mailrun::SmtpReplyAssembler::next()
{
    auto take = [this](SmtpReply::Kind kind, qsizetype end, int code) {
        SmtpReply reply;
        reply.kind = kind;
        reply.code = kind == SmtpReply::Kind::Valid ? code : 0;
        if (kind == SmtpReply::Kind::Valid) {
            reply.text = m_buffer.left(end);
            m_buffer.remove(0, end);
            m_scanned = 0;
            m_lineStart = 0;
            m_code = -1;
        } else {
            // Nothing after a broken reply can be trusted to start a reply.
            // The start shown is the same however the reply arrived: never more than the limit.
            reply.text = kind == SmtpReply::Kind::TooLong ? m_buffer.left(std::min<qsizetype>(128, m_limit))
                                                          : m_buffer.left(end);
            clear();
            m_broken = true;
        }
        return reply;
    };
    for (;;) {
        const char *data = m_buffer.constData();
        const auto *lf = static_cast<const char *>(
            std::memchr(data + m_scanned, '\n', static_cast<size_t>(m_buffer.size() - m_scanned)));
        if (!lf) {
            m_scanned = m_buffer.size();
            // Whatever the pieces, a reply that cannot end within the limit is refused now.
            if (m_buffer.size() > m_limit)
                return take(SmtpReply::Kind::TooLong, 0, 0);
            return std::nullopt;
        }
        const qsizetype end = lf - data + 1;
        if (end > m_limit)
            return take(SmtpReply::Kind::TooLong, 0, 0);
        const QByteArrayView line(data + m_lineStart, end - m_lineStart);
        const std::optional<int> code = smtpReplyLineCode(line);
        if (!code || (m_code >= 0 && *code != m_code))
            return take(SmtpReply::Kind::Malformed, end, 0);
        m_code = *code;
        m_scanned = end;
        m_lineStart = end;
        if (!continues(withoutLineEnd(line)))
            return take(SmtpReply::Kind::Valid, end, *code);
    }
}

Mailrun::SmtpReplyParse Mailrun::takeSmtpReply(QByteArray &buffer, qsizetype limit)
{
    SmtpReplyParse result;
    qsizetype lineStart = 0;
    for (;;) {
        const qsizetype lf = buffer.indexOf('\n', lineStart);
        if (lf < 0 || lf + 1 > limit)
            break;
        const qsizetype next = lf + 1;
        const QByteArrayView line =
            withoutLineEnd(QByteArrayView(buffer).sliced(lineStart, next - lineStart));
        if (!smtpReplyLineCode(line) || !continues(line)) {
            result.outcome = SmtpReplyParse::Outcome::Reply;
            result.reply = buffer.left(next);
            buffer.remove(0, next);
            return result;
        }
        lineStart = next;
    }
    if (buffer.size() > limit) {
        result.outcome = SmtpReplyParse::Outcome::TooLong;
        result.reply = buffer.left(128);
    }
    return result;
}

QByteArray Mailrun::smtpReplyCode(const QByteArray &reply)
{
    return reply.left(3);
}

bool Mailrun::isAcceptedCode(int code)
{
    return code == 220 || code == 250 || code == 354;
}

bool Mailrun::isAcceptedReply(const QByteArray &reply)
{
    const qsizetype lf = reply.indexOf('\n');
    const std::optional<int> code =
        smtpReplyLineCode(lf < 0 ? QByteArrayView(reply) : QByteArrayView(reply).first(lf + 1));
    return code && isAcceptedCode(*code);
}
