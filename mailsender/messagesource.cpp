// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "messagesource.h"

#include "messagelayout.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace
{
// The wire form of message text, resumable across pieces: every line end becomes CR LF and a
// line starting with "." gets a second one. The same rules as WireStream.
struct WireState
{
    bool lineStart = true;
    bool afterCr = false;

    void append(QByteArrayView in, QByteArray &out)
    {
        out.reserve(out.size() + in.size() + in.size() / 32 + 8);
        for (const char c : in) {
            if (afterCr) {
                afterCr = false;
                out.append('\n');
                lineStart = true;
                if (c == '\n')
                    continue;
            }
            if (c == '\r') {
                out.append('\r');
                afterCr = true;
                lineStart = false;
            } else if (c == '\n') {
                out.append("\r\n");
                lineStart = true;
            } else {
                if (lineStart && c == '.')
                    out.append('.');
                out.append(c);
                lineStart = false;
            }
        }
    }
    QByteArray finish()
    {
        QByteArray out;
        if (afterCr) {
            out.append('\n');
            afterCr = false;
            lineStart = true;
        }
        out.append(lineStart ? ".\r\n" : "\r\n.\r\n");
        return out;
    }
};
} // namespace

Mailrun::MessageSource::MessageSource(const MessageParts &parts)
{
    MessageLayout layout = layoutMessage(parts);
    m_boundary = layout.boundary;
    WireState wire;
    for (LayoutPiece &piece : layout.pieces) {
        if (!piece.isFile) {
            Piece text;
            wire.append(piece.text, text.wire);
            m_wireLength += text.wire.size();
            m_pieces.append(std::move(text));
            continue;
        }
        Piece file;
        file.isFile = true;
        file.path = piece.path;
        // An unreadable file goes out as an empty part, as it always did.
        QFile probe(piece.path);
        file.readable = probe.open(QIODevice::ReadOnly);
        file.size = file.readable ? probe.size() : 0;
        m_attachmentsTotal += QFileInfo(piece.path).size();
        m_wireLength += base64Length(file.size);
        if (file.size > 0)
            wire.lineStart = false; // Base64 text ends inside a line
        m_pieces.append(std::move(file));
        ++m_fileCount;
    }
    m_tail = wire.finish();
    m_wireLength += m_tail.size();
}

Mailrun::MessageSource::~MessageSource() = default;

void Mailrun::MessageSource::fail(const QString &path)
{
    m_failedPath = path;
    m_file.close();
    m_fileOpen = false;
    m_pending.clear();
    m_pendingPos = 0;
}

QByteArray Mailrun::MessageSource::read(qint64 max)
{
    max = std::min(max, remaining());
    if (max <= 0 || failed())
        return {};
    // A socket holds what it was given until the kernel has it; a buffer no one else holds is
    // free again. A few are enough for the slices in flight.
    constexpr qsizetype PoolSize = 4;
    QByteArray spare;
    QByteArray *buffer = &spare;
    for (QByteArray &candidate : m_outBuffers) {
        if (candidate.isDetached()) {
            buffer = &candidate;
            break;
        }
    }
    if (buffer == &spare && m_outBuffers.size() < PoolSize) {
        m_outBuffers.append(QByteArray());
        buffer = &m_outBuffers.last();
    }
    QByteArray &out = *buffer;
    out.resize(0); // keeps the capacity
    out.reserve(max);
    while (out.size() < max && !failed()) {
        if (m_pendingPos < m_pending.size()) {
            const qsizetype n = std::min<qsizetype>(max - out.size(), m_pending.size() - m_pendingPos);
            out.append(m_pending.constData() + m_pendingPos, n);
            m_pendingPos += n;
            continue;
        }
        m_pending.resize(0); // keeps the capacity for the next slice of a file
        m_pendingPos = 0;
        if (m_piece >= m_pieces.size()) {
            if (m_tailSent)
                break;
            m_pending = m_tail;
            m_tailSent = true;
            continue;
        }
        Piece &piece = m_pieces[m_piece];
        if (!piece.isFile) {
            m_pending = std::move(piece.wire);
            ++m_piece;
            continue;
        }
        produceFileSlice(piece);
    }
    if (failed())
        return {};
    m_produced += out.size();
    return out;
}

// One slice of a file's Base64 text into m_pending; moves on to the next piece after the last.
void Mailrun::MessageSource::produceFileSlice(Piece &piece)
{
    if (!m_fileOpen) {
        ++m_filesStarted;
        if (!piece.readable) {
            // Counted as an empty part; nothing to check it against.
            m_bytesEncoded += QFileInfo(piece.path).size();
            ++m_filesFinished;
            ++m_piece;
            return;
        }
        m_file.setFileName(piece.path);
        if (!m_file.open(QIODevice::ReadOnly) || m_file.size() != piece.size) {
            fail(piece.path);
            return;
        }
        m_fileOpen = true;
        m_fileLeft = piece.size;
        m_column = 0;
        if (m_readBuffer.isEmpty())
            m_readBuffer.resize(ReadChunk);
    }
    if (m_fileLeft > 0) {
        const qint64 want = std::min(m_fileLeft, ReadChunk);
        if (m_file.read(m_readBuffer.data(), want) != want) {
            fail(piece.path);
            return;
        }
        m_fileLeft -= want;
        const bool last = m_fileLeft == 0;
        // A file that grew since it was counted is caught before its last bytes go out.
        if (last && m_file.size() != piece.size) {
            fail(piece.path);
            return;
        }
        m_pending.reserve(base64Length(want) + 2);
        appendBase64(m_pending, m_readBuffer.constData(), want, m_column, last);
        m_bytesEncoded += want;
        if (!last)
            return;
    }
    m_file.close();
    m_fileOpen = false;
    ++m_filesFinished;
    ++m_piece;
}
