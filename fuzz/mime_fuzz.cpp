// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// MIME composition from arbitrary property values and file contents: the streamed message,
// read in arbitrary pieces, equals a plain reference of the composed text in wire form
// (every line end CR LF, a leading dot doubled), has the counted length, and no line of it
// ends the data early or passes for a delimiter of its boundary.
#include "mailsender/charset1251.h"
#include "mailsender/messagesource.h"
#include "mailsender/mimemessage.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdlib>

namespace
{
// The plain rule, written without any of the production code's shortcuts.
QByteArray plainWire(const QByteArray &text)
{
    QByteArray normal;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normal += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            normal += "\r\n";
        } else {
            normal += text[i];
        }
    }
    QByteArray out;
    bool lineStart = true;
    for (qsizetype i = 0; i < normal.size(); ++i) {
        if (lineStart && normal[i] == '.')
            out += '.';
        out += normal[i];
        lineStart = normal[i] == '\n';
    }
    out += lineStart ? ".\r\n" : "\r\n.\r\n";
    return out;
}

QString filePath(int i)
{
    return QStringLiteral("/tmp/mailrun-fuzz-%1-%2.bin").arg(::getpid()).arg(i);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int encodings[] = {0, 1, 7};
    Mailrun::MessageParts parts;
    parts.encoding = encodings[data[0] % 3];
    const int files = data[1] % 3;
    const unsigned pieceSeed = data[2];
    // The rest: subject, body and file contents, separated by 0xFF bytes.
    const QList<QByteArray> fields =
        QByteArray(reinterpret_cast<const char *>(data + 3), static_cast<qsizetype>(size - 3)).split('\xff');
    parts.sender = QStringLiteral("a@b.c");
    parts.recipient = QStringLiteral("d@e.f");
    // The session refuses a subject with a line break or NUL before composing.
    QByteArray subject = fields.value(0);
    subject.replace('\r', ' ').replace('\n', ' ').replace('\0', ' ');
    parts.subject = Mailrun::Charset1251::decode(subject);
    parts.body = Mailrun::Charset1251::decode(fields.value(1));
    parts.withAttachments = files > 0;
    for (int i = 0; i < files; ++i) {
        QFile file(filePath(i));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(fields.value(2 + i));
        file.close();
        parts.paths.append(filePath(i));
        parts.attachmentsTotal += fields.value(2 + i).size();
    }
    const auto composed = Mailrun::MessageComposer::compose(parts, {});
    if (!composed)
        std::abort();
    const QByteArray expected = plainWire(*composed);

    Mailrun::MessageSource source(parts);
    if (source.wireLength() != expected.size())
        std::abort();
    QByteArray got;
    unsigned seed = pieceSeed;
    while (source.remaining() > 0) {
        seed = seed * 1103515245u + 12345u;
        const qint64 piece = 1 + (seed >> 16) % 5000;
        const QByteArray bytes = source.read(piece);
        if (bytes.isEmpty() || bytes.size() > piece)
            std::abort();
        got += bytes;
    }
    if (source.failed() || got != expected)
        std::abort();

    // Line ends and the end of data.
    const QList<QByteArray> lines = got.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (!line.endsWith('\r') || line.chopped(1).contains('\r'))
            std::abort();
        if (line == ".\r" && i + 2 != lines.size())
            std::abort();
    }
    if (!lines.last().isEmpty())
        std::abort();
    // Only the message's own delimiter lines carry its boundary.
    if (parts.withAttachments) {
        const QByteArray delimiter = "--" + source.boundary();
        qsizetype delimiters = 0;
        for (const QByteArray &line : lines) {
            if (line.startsWith(delimiter))
                ++delimiters;
        }
        if (delimiters != 2 * files + 1)
            std::abort();
    }
    for (int i = 0; i < files; ++i)
        QFile::remove(filePath(i));
    return 0;
}
