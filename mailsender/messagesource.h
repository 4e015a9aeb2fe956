// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"
#include "mimemessage.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace Mailrun
{
// The message as it goes on the wire (line ends, dot-stuffing, the end-of-data line), made
// while the socket drains: attachments are encoded from their files a slice at a time, with
// one read buffer. Its length is known before the first byte, from the files' sizes; a file
// that no longer has the size it was counted with stops the message (failed()) rather than
// letting a different length go out. Pure: no sockets, no host objects.
class MessageSource final
{
public:
    // Measures the files of `parts.paths` now; `parts.attachmentsTotal` is not used.
    explicit MessageSource(const MessageParts &parts);
    ~MessageSource();
    MessageSource(const MessageSource &) = delete;
    MessageSource &operator=(const MessageSource &) = delete;

    qint64 wireLength() const { return m_wireLength; }
    qint64 remaining() const { return m_wireLength - m_produced; }
    // Up to `max` wire bytes; fewer only at the end or when the message failed.
    QByteArray read(qint64 max);

    bool failed() const { return !m_failedPath.isEmpty(); }
    QString failedPath() const { return m_failedPath; }

    QByteArray boundary() const { return m_boundary; }
    int fileCount() const { return m_fileCount; }
    int filesStarted() const { return m_filesStarted; }
    int filesFinished() const { return m_filesFinished; }
    qint64 attachmentsTotal() const { return m_attachmentsTotal; }
    qint64 bytesEncoded() const { return m_bytesEncoded; }

    // Bytes of input read for one slice of Base64 text: whole 76-character lines.
    static constexpr qint64 ReadChunk = 57 * 2048;

private:
    struct Piece
    {
        QByteArray wire; // a text piece, already in wire form
        QString path;    // a file piece
        qint64 size = 0;
        bool readable = false;
        bool isFile = false;
    };
    void produceFileSlice(Piece &piece);
    void fail(const QString &path);

    QList<Piece> m_pieces;
    QByteArray m_boundary;
    QByteArray m_tail;
    qint64 m_wireLength = 0;
    qint64 m_produced = 0;
    qsizetype m_piece = 0;
    bool m_tailSent = false;
    QByteArray m_pending;
    // The buffers read() hands out, reused once their reader has let go: no fresh memory per
    // slice (a fresh one is new pages for the kernel to fault in and give back every time).
    QList<QByteArray> m_outBuffers;
    qsizetype m_pendingPos = 0;
    QFile m_file;
    bool m_fileOpen = false;
    qint64 m_fileLeft = 0;
    int m_column = 0;
    QByteArray m_readBuffer;
    QString m_failedPath;
    int m_fileCount = 0;
    int m_filesStarted = 0;
    int m_filesFinished = 0;
    qint64 m_attachmentsTotal = 0;
    qint64 m_bytesEncoded = 0;
};
} // namespace Mailrun
