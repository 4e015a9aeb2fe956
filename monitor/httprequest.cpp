// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/httprequest.h"

namespace
{
bool isTokenChar(char c)
{
    // RFC 9110 tchar.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Visible ASCII only: no controls, no blanks, nothing above 0x7e.
bool isVisible(const QByteArray &s)
{
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

bool isFieldValue(const QByteArray &s)
{
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}
} // namespace

HttpRequest::State HttpRequest::feed(const QByteArray &bytes)
{
    if (m_state != State::Incomplete)
        return m_state;
    m_buffer.append(bytes);
    qsizetype end = m_buffer.indexOf("\r\n\r\n");
    qsizetype endLength = 4;
    // A bare LF ends lines for lenient clients; the same bound applies.
    if (const qsizetype lf = m_buffer.indexOf("\n\n"); lf >= 0 && (end < 0 || lf < end)) {
        end = lf;
        endLength = 2;
    }
    if (end < 0) {
        if (m_buffer.size() > MaxHeadBytes)
            m_state = State::TooLarge;
        return m_state;
    }
    if (end + endLength > MaxHeadBytes) {
        m_state = State::TooLarge;
        return m_state;
    }
    m_state = parse(m_buffer.left(end));
    m_buffer.remove(0, end + endLength);
    return m_state;
}

HttpRequest::State HttpRequest::parse(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    if (lines.isEmpty())
        return State::Bad;

    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !isVisible(parts[1]))
        return State::Bad;
    m_method = parts[0];
    QByteArray target = parts[1];
    // Absolute form ("http://host:port/path?query"), which a server must
    // accept: the authority is kept, the rest read as origin form.
    const QByteArray lowerTarget = target.left(8).toLower();
    const qsizetype schemeEnd = lowerTarget.startsWith("http://")    ? 7
                                : lowerTarget.startsWith("https://") ? 8
                                                                     : 0;
    if (schemeEnd > 0) {
        qsizetype end = schemeEnd;
        while (end < target.size() && target[end] != '/' && target[end] != '?' && target[end] != '#')
            ++end;
        m_authority = target.mid(schemeEnd, end - schemeEnd).toLower();
        if (m_authority.isEmpty() || m_authority.contains('@'))
            return State::Bad;
        m_absolute = true;
        target = target.mid(end);
        if (!target.startsWith('/'))
            target.prepend('/');
    }
    if (!target.startsWith('/'))
        return State::Bad;
    const QByteArray &version = parts[2];
    if (!version.startsWith("HTTP/"))
        return State::Bad;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return State::BadVersion;

    const qsizetype q = target.indexOf('?');
    m_path = q < 0 ? target : target.left(q);
    m_query = q < 0 ? QByteArray() : target.mid(q + 1);
    if (const qsizetype hash = m_query.indexOf('#'); hash >= 0)
        m_query.truncate(hash);

    if (lines.size() - 1 > MaxHeaders)
        return State::TooLarge;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // Folded lines are obsolete and a smuggling risk.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return State::Bad;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return State::Bad;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isToken(name) || !isFieldValue(value))
            return State::Bad;
        m_headers.append({name.toLower(), value});
    }

    // HTTP/1.1 needs exactly one Host.
    if (version == "HTTP/1.1" && headerCount("host") != 1)
        return State::Bad;
    if (headerCount("host") > 1)
        return State::Bad;
    // We read no bodies.
    if (headerCount("transfer-encoding") > 0)
        return State::Bad;
    const QByteArray length = header("content-length");
    if (headerCount("content-length") > 1 || (!length.isEmpty() && length != "0"))
        return State::Bad;
    if (m_method != "GET" && m_method != "HEAD")
        return State::NotAllowed;
    return State::Complete;
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &h : m_headers) {
        if (h.first == lower)
            return h.second;
    }
    return {};
}

int HttpRequest::headerCount(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    int n = 0;
    for (const auto &h : m_headers)
        n += h.first == lower ? 1 : 0;
    return n;
}

QByteArray HttpRequest::queryValue(const QByteArray &name) const
{
    for (const QByteArray &pair : m_query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0 && pair.left(eq) == name)
            return pair.mid(eq + 1);
    }
    return {};
}
