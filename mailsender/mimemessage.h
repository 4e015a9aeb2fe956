// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Mailrun
{
// A piece of a message: text with LF line ends (the builders give it CR LF), or a file whose
// Base64 text goes there (see layoutMessage).
struct LayoutPiece
{
    QByteArray text;
    QString path;
    bool isFile = false;
};

inline constexpr char Boundary[] = "=====PartBoundary31415926";

// The boundary of a message: the fixed one, made longer only when the body text or a file
// name holds it, so that no line of the message can be taken for a delimiter.
QByteArray chooseBoundary(QByteArrayView body, const QStringList &fileNames);

// Appends the Base64 text of `n` bytes, continuing lines of 76 characters at `column`;
// `final` pads the last group (otherwise `n` must be a multiple of 3).
void appendBase64(QByteArray &out, const char *data, qint64 n, int &column, bool final);

// The length of EncodeBase64's text for `n` bytes.
qint64 base64Length(qint64 n);

// The charset named in the text part: empty for a value that is none of the three.
QString charsetName(qint32 encoding);

// Standard Base64, lines of 76 characters joined by CR LF, no line end after the last.
QByteArray EncodeBase64(const QByteArray &bytes);

// Whole-file form of the attachment encoder; an unreadable or empty file gives an empty text.
QByteArray EncodeFile(const QString &path);

// The file name as it goes into a quoted MIME parameter.
QString quotedParameter(const QString &value);

// The left part of a Message-ID: 128 random bits in hex.
inline QByteArray randomMessageIdLeft()
{
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return QByteArray(reinterpret_cast<const char *>(bits), sizeof bits).toHex();
}

// Progress of counting a text's wire form (see WireStream).
struct WireCount
{
    qint64 pos = 0;
    qint64 extra = 0;
    bool lineStart = true;
    qint64 total(qint64 textSize) const;
};

// What goes into a message; the attachments have been checked by the caller.
struct MessageParts
{
    QString sender;
    QString recipient;
    QString subject;
    QString body;
    qint32 encoding = 0;
    bool withAttachments = false;
    QStringList paths;
    qint64 attachmentsTotal = 0;
    bool encodeHeaders = false; // subject and file names beyond ASCII as encoded words
    // Date and Message-ID are made with the parts, so every message has them and two builders
    // given the same parts agree.
    QDateTime date = QDateTime::currentDateTime();
    QByteArray messageIdLeft = randomMessageIdLeft();
    QString helloDomain;        // the Message-ID's domain when the sender's is not a domain name
    QString cc;                 // the Cc header's addresses, none: no Cc header; Bcc never goes into one
    bool utf8Addresses = false; // From, To and Cc in UTF-8 (RFC 6532), for a session with SMTPUTF8
    QString htmlBody;           // none: the plain message of old
    QStringList contentIds;     // beside paths: the Content-ID of an inline picture, empty for an attachment
    QStringList extraHeaders;   // the host's own "Name: value" fields, already checked
};

// Builds the message text as windows-1251 bytes, file by file and in slices, so the caller
// can let the host's events run in between. Attachments are read in pieces, never whole.
class MessageComposer final
{
public:
    struct Hooks
    {
        std::function<void(int value, const QString &text)> showState;
        std::function<bool()> aborted;
        int *lastPercent = nullptr; // shared with the transmission half of the progress
    };
    enum class Status { Working, Done, Aborted };

    MessageComposer(MessageParts parts, Hooks hooks);

    // Works until `sliceMs` have passed (0: until the end). The hooks may run host code.
    Status step(qint64 sliceMs);
    qint64 bytesEncoded() const { return m_bytesEncoded; }
    // The size of the finished message on the wire, end-of-data line included.
    qint64 wireLength() const { return m_wireCount.total(m_message.size()); }
    QByteArray takeMessage() { return std::move(m_message); }

    // Everything in one go, for callers without an event loop.
    static std::optional<QByteArray> compose(MessageParts parts, Hooks hooks);

private:
    enum class Phase { Layout, Piece, FileBody, FileEnd, Measure, Finished };
    bool startFile(const QString &path);
    bool encodeSome();
    void finishFile();
    void showEncodingProgress();

    MessageParts m_parts;
    Hooks m_hooks;
    Phase m_phase = Phase::Layout;
    QByteArray m_message;
    QList<LayoutPiece> m_pieces;
    qsizetype m_pieceIndex = 0;
    QFile m_file;
    qint64 m_mainGroupsLeft = 0;
    qint64 m_finalPiece = 0;
    qsizetype m_partStart = 0;
    int m_column = 0;
    qint64 m_bytesEncoded = 0;
    WireCount m_wireCount;
};

// SMTP transparency: every line end becomes CR LF and a line starting with "." gets a
// second one (RFC 5321 2.3.8, 4.5.2). The end-of-data line follows the text.
class WireStream final
{
public:
    // `wireSize` is the counted size when the caller has it already.
    explicit WireStream(QByteArray message, qint64 wireSize = -1);
    static qint64 wireLength(const QByteArray &message);

    qint64 size() const { return m_size; }
    qint64 remaining() const { return m_size - m_produced; }
    QByteArray read(qint64 max);

private:
    QByteArray m_message;
    qsizetype m_pos = 0;
    bool m_lineStart = true;
    bool m_afterCr = false;
    bool m_tailSent = false;
    qint64 m_size = 0;
    qint64 m_produced = 0;
};
} // namespace Mailrun
