// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One HTTP/1.1 request head, read incrementally and within fixed bounds: the
// head may not pass MaxHeadBytes, nor hold more than MaxHeaders lines. Only
// GET and HEAD without a body are accepted; the status says why not.
class HttpRequest final
{
public:
    static constexpr qsizetype MaxHeadBytes = 8 * 1024;
    static constexpr int MaxHeaders = 64;

    enum class State {
        Incomplete, // more bytes needed
        Complete,   // a whole head was read
        Bad,        // 400: not a request we can read
        TooLarge,   // 431: the head is longer than MaxHeadBytes
        NotAllowed, // 405: a method other than GET and HEAD
        BadVersion, // 505: not HTTP/1.0 or HTTP/1.1
    };

    // Adds bytes; returns the state after them. Bytes after a complete head
    // stay in the buffer for the next request (pipelining is not used by us,
    // the connection closes after each answer).
    State feed(const QByteArray &bytes);
    State state() const { return m_state; }

    QByteArray method() const { return m_method; }
    // The request target's path, percent-decoding left to the caller.
    QByteArray path() const { return m_path; }
    QByteArray query() const { return m_query; }
    // A header's value (names without regard to case); empty when missing.
    QByteArray header(const QByteArray &name) const;
    // The host the request names: the authority of an absolute-form target
    // (which wins over Host, RFC 9112 3.2.2), else the Host header.
    QByteArray host() const { return m_absolute ? m_authority : header("host"); }
    int headerCount(const QByteArray &name) const;
    // One query parameter's raw value; empty when missing.
    QByteArray queryValue(const QByteArray &name) const;

private:
    State parse(const QByteArray &head);

    QByteArray m_buffer;
    State m_state = State::Incomplete;
    QByteArray m_method;
    QByteArray m_path;
    QByteArray m_query;
    QByteArray m_authority; // of an absolute-form target
    bool m_absolute = false;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};
