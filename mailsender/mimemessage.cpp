// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mimemessage.h"

#include "charset1251.h"
#include "headerencoding.h"
#include "koi8.h"
#include "mailfiles.h"
#include "messagelayout.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Every output line holds 19 groups of four characters.
constexpr int LineLength = 76;
// 19 groups fill one line, so this is 1024 whole lines; encodeSome reads at most this many groups
// from a file per step.
constexpr qint64 ChunkGroups = 19 * 1024; // 57 KB of input, whole lines of output

// Appends `groups` complete groups of three bytes, breaking lines at 76 characters.
void appendGroups(QByteArray &out, const char *data, qint64 groups, int &column)
{
    const qsizetype start = out.size();
    // Sized for the worst case, four characters per group plus a CR LF per 19 groups and one more
    // for a break owed from an earlier call; the surplus is cut at the end. Example: 38 groups
    // starting at column 76 write 156 bytes into 158 reserved.
    out.resize(start + groups * 4 + (groups / 19 + 1) * 2);
    char *o = out.data() + start;
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    for (qint64 g = 0; g < groups;) {
        // A break is written only before the next group, so the output never ends in CR LF and a
        // full line leaves column at 76 for the following call.
        if (column == LineLength) {
            *o++ = '\r';
            *o++ = '\n';
            column = 0;
        }
        // Groups that still fit on the current line, e.g. column 68 leaves room for 2.
        const qint64 run = std::min<qint64>(groups - g, (LineLength - column) / 4);
        for (qint64 k = 0; k < run; ++k, in += 3, o += 4) {
            // Three input bytes split into four 6-bit indexes into Alphabet.
            o[0] = Alphabet[in[0] >> 2];
            o[1] = Alphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
            o[2] = Alphabet[((in[1] & 15) << 2) | (in[2] >> 6)];
            o[3] = Alphabet[in[2] & 63];
        }
        column += static_cast<int>(run * 4);
        g += run;
    }
    // Drops the unused surplus from the worst-case sizing.
    out.resize(o - out.constData());
}

// Declared ahead because step and WireStream::wireLength use it before its definition further
// down.
bool countWireSome(const QByteArray &message, Mailrun::WireCount &count, qint64 maxBytes);

// The last 1, 2 or 3 bytes, padded with "=".
void appendFinal(QByteArray &out, const char *data, qint64 n, int &column)
{
    // Zero-filled so that missing bytes add zero bits; n is 1 to 3.
    unsigned char b[3] = {0, 0, 0};
    std::memcpy(b, data, static_cast<size_t>(n));
    if (column == LineLength) {
        out.append("\r\n");
        column = 0;
    }
    char c[4] = {Alphabet[b[0] >> 2], Alphabet[((b[0] & 3) << 4) | (b[1] >> 4)],
                 Alphabet[((b[1] & 15) << 2) | (b[2] >> 6)], Alphabet[b[2] & 63]};
    // One byte gives two characters and "==", two bytes give three and "=".
    if (n < 3)
        c[3] = '=';
    if (n < 2)
        c[2] = '=';
    out.append(c, 4);
    column += 4;
}
} // namespace

QByteArray Mailrun::chooseBoundary(QByteArrayView body, const QStringList &fileNames)
{
    // used() is true while the candidate appears in the body or in any file name as encoded by
    // Charset1251; each clash tries the next numbered suffix.
    QByteArray boundary(Boundary);
    const auto used = [&] {
        if (body.contains(boundary))
            return true;
        for (const QString &name : fileNames) {
            if (Charset1251::encode(name).contains(boundary))
                return true;
        }
        return false;
    };
    // Base64 text has no "=" inside a line and no "-", so it never holds a boundary.
    for (int suffix = 1; used(); ++suffix)
        boundary = QByteArray(Boundary) + '_' + QByteArray::number(suffix);
    return boundary;
}

void Mailrun::appendBase64(QByteArray &out, const char *data, qint64 n, int &column, bool final)
{
    if (n <= 0)
        return;
    // On the last slice the final 1 to 3 bytes are held back for appendFinal; a length divisible
    // by three still keeps 3, so padding logic sees the last group. Example: n = 10 gives three
    // groups and one final byte.
    const qint64 finalPiece = final ? (n % 3 ? n % 3 : 3) : 0;
    appendGroups(out, data, (n - finalPiece) / 3, column);
    if (finalPiece > 0)
        appendFinal(out, data + n - finalPiece, finalPiece, column);
}

qint64 Mailrun::base64Length(qint64 n)
{
    if (n <= 0)
        return 0;
    // Example: 100 bytes give 136 characters on 2 lines, so 138 with one CR LF; 57 bytes give
    // exactly one 76-character line and no CR LF, matching appendGroups.
    const qint64 chars = (n + 2) / 3 * 4;
    const qint64 lines = (chars + LineLength - 1) / LineLength;
    return chars + (lines - 1) * 2;
}

QString Mailrun::charsetName(qint32 encoding)
{
    // Only codes 0, 1 and 2 have a name; any other gives an empty string.
    switch (encoding) {
    case 0:
        return QStringLiteral("windows-1251");
    case 1:
        return QStringLiteral("koi8-r");
    case 2:
        return QStringLiteral("utf-8");
    default:
        return {};
    }
}

QByteArray Mailrun::EncodeBase64(const QByteArray &bytes)
{
    QByteArray out;
    const qint64 n = bytes.size();
    if (n == 0)
        return out;
    // Same split as a final appendBase64, from column 0.
    const qint64 finalPiece = n % 3 ? n % 3 : 3;
    int column = 0;
    appendGroups(out, bytes.constData(), (n - finalPiece) / 3, column);
    appendFinal(out, bytes.constData() + n - finalPiece, finalPiece, column);
    return out;
}

QByteArray Mailrun::EncodeFile(const QString &path)
{
    QFile file(path);
    // An unopenable or short-read file yields an empty result, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        return {};
    return EncodeBase64(bytes);
}

QString Mailrun::quotedParameter(const QString &value)
{
    QString quoted = value;
    // Only double quotes are escaped; backslashes stay and no surrounding quotes are added.
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return quoted;
}

Mailrun::MessageComposer::MessageComposer(MessageParts parts, Hooks hooks)
    : m_parts(std::move(parts))
    , m_hooks(std::move(hooks))
{
}

Mailrun::MessageComposer::Status Mailrun::MessageComposer::step(qint64 sliceMs)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass runs one phase action; with sliceMs above 0 the clock is checked after every
    // action, with 0 the whole message is made in one call.
    for (;;) {
        switch (m_phase) {
        case Phase::Layout: {
            MessageLayout layout = layoutMessage(m_parts);
            m_pieces = std::move(layout.pieces);
            // Room for the Base64 text up front, so the buffer never doubles while growing.
            const qint64 encoded = m_parts.attachmentsTotal / 3 * 4 + m_parts.attachmentsTotal / 57 * 2;
            qint64 texts = 0;
            for (const LayoutPiece &piece : std::as_const(m_pieces))
                texts += piece.text.size();
            m_message.reserve(encoded + texts + 64);
            m_phase = Phase::Piece;
            break;
        }
        case Phase::Piece: {
            if (m_pieceIndex >= m_pieces.size()) {
                m_pieces.clear();
                m_phase = Phase::Measure;
                break;
            }
            LayoutPiece &piece = m_pieces[m_pieceIndex];
            if (!piece.isFile) {
                // Moves the text out so the piece list holds no second copy.
                m_message.append(std::exchange(piece.text, {}));
                ++m_pieceIndex;
                break;
            }
            if (m_hooks.showState)
                m_hooks.showState(-1, QStringLiteral("Перекодировка файла(-ов) в Base64 (MIME)..."));
            // An unopenable or empty file skips encoding and its part stays empty.
            m_phase = startFile(piece.path) ? Phase::FileBody : Phase::FileEnd;
            break;
        }
        case Phase::FileBody:
            if (!encodeSome())
                m_phase = Phase::FileEnd;
            break;
        case Phase::FileEnd:
            finishFile();
            // Abort is also checked once after each file.
            if (m_hooks.aborted && m_hooks.aborted())
                return Status::Aborted;
            if (m_hooks.showState)
                m_hooks.showState(-1, QStringLiteral("Подготовка данных к отправке..."));
            ++m_pieceIndex;
            m_phase = Phase::Piece;
            break;
        case Phase::Measure:
            // Counted here, in slices, so that sending can start at once.
            if (countWireSome(m_message, m_wireCount, 4 * 1024 * 1024)) {
                m_phase = Phase::Finished;
                return Status::Done;
            }
            break;
        case Phase::Finished:
            return Status::Done;
        }
        if (sliceMs > 0 && timer.elapsed() >= sliceMs)
            return Status::Working;
    }
}

bool Mailrun::MessageComposer::startFile(const QString &path)
{
    // Where this part begins, so dropPart can cut back to it.
    m_partStart = m_message.size();
    m_column = 0;
    m_mainGroupsLeft = 0;
    m_finalPiece = 0;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    const qint64 n = m_file.size();
    if (n <= 0)
        return false;
    // Same final-piece rule as appendBase64.
    m_finalPiece = n % 3 ? n % 3 : 3;
    m_mainGroupsLeft = (n - m_finalPiece) / 3;
    return true;
}

void Mailrun::MessageComposer::finishFile()
{
    m_file.close();
}

bool Mailrun::MessageComposer::encodeSome()
{
    auto dropPart = [this] {
        // A file that cannot be read to the end, or an abort, leaves the part empty.
        m_message.truncate(m_partStart);
        m_mainGroupsLeft = 0;
        m_finalPiece = 0;
        return false;
    };
    if (m_hooks.aborted && m_hooks.aborted())
        return dropPart();
    if (m_mainGroupsLeft > 0) {
        // compose supplies a local counter when hooks carry none; other callers must set
        // lastPercent.
        int &lastPercent = *m_hooks.lastPercent;
        // Stop exactly at the group where the shown percentage would move on, so that the
        // values shown are those of a group-by-group count.
        qint64 toThreshold = std::numeric_limits<qint64>::max();
        const qint64 total = m_parts.attachmentsTotal;
        // showEncodingProgress moves only by more than 5, so the next shown value is at least 6
        // higher. Example: total 1000, lastPercent 0 gives need 120 bytes and, from 0 encoded, 40
        // groups.
        const qint64 target = lastPercent + 6;
        // Past 50 no threshold applies and chunks are limited only by ChunkGroups.
        if (total > 0 && target <= 50) {
            const qint64 need = (target * total + 49) / 50;
            // At least one group, so every step advances.
            toThreshold = std::max<qint64>(1, (need - m_bytesEncoded + 2) / 3);
        }
        const qint64 groups = std::min({m_mainGroupsLeft, ChunkGroups, toThreshold});
        const QByteArray data = m_file.read(groups * 3);
        if (data.size() != groups * 3)
            return dropPart();
        appendGroups(m_message, data.constData(), groups, m_column);
        m_mainGroupsLeft -= groups;
        m_bytesEncoded += groups * 3;
        // Progress is shown only when the slice stopped on the threshold.
        if (groups == toThreshold) {
            showEncodingProgress();
            if (m_hooks.aborted && m_hooks.aborted())
                return dropPart();
        }
        return true;
    }
    if (m_finalPiece > 0) {
        const QByteArray data = m_file.read(m_finalPiece);
        if (data.size() != m_finalPiece)
            return dropPart();
        appendFinal(m_message, data.constData(), m_finalPiece, m_column);
        m_finalPiece = 0;
    }
    // False ends FileBody; step then closes the file in FileEnd.
    return false;
}

void Mailrun::MessageComposer::showEncodingProgress()
{
    const qint64 total = m_parts.attachmentsTotal;
    if (total <= 0)
        return;
    // A file that grew since it was measured must not push this half past 50.
    const int q = static_cast<int>(std::min<qint64>(50, m_bytesEncoded * 50 / total));
    int &lastPercent = *m_hooks.lastPercent;
    if (q - lastPercent > 5) {
        lastPercent = q;
        if (m_hooks.showState)
            m_hooks.showState(q, QString());
    }
}

std::optional<QByteArray> Mailrun::MessageComposer::compose(MessageParts parts, Hooks hooks)
{
    int lastPercent = 0;
    if (!hooks.lastPercent)
        hooks.lastPercent = &lastPercent;
    MessageComposer composer(std::move(parts), std::move(hooks));
    // step(0) runs every phase to the end; only Aborted returns anything but Done.
    if (composer.step(0) != Status::Done)
        return std::nullopt;
    return composer.takeMessage();
}

namespace
{
// Counts what the wire form adds to a text: CR before a bare LF, LF after a bare CR, a dot
// before a dot that starts a line. Resumes where the previous call stopped.
bool countWireSome(const QByteArray &message, Mailrun::WireCount &count, qint64 maxBytes)
{
    const char *const begin = message.constData();
    const char *const end = begin + message.size();
    const char *q = begin + count.pos;
    // stop bounds where a new line may start; a line begun before it is still scanned to its end.
    const char *const stop = q + std::min<qint64>(maxBytes, end - q);
    while (q < stop) {
        if (count.lineStart && *q == '.')
            ++count.extra;
        const auto *lf = static_cast<const char *>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
        const char *lineEnd = lf ? lf : end;
        const auto *cr = static_cast<const char *>(std::memchr(q, '\r', static_cast<size_t>(lineEnd - q)));
        if (cr) {
            // A CR LF pair needs nothing added.
            if (cr + 1 == lf) {
                q = lf + 1;
            } else {
                // A CR inside the line, not before its LF, is counted and the scan resumes after
                // it; e.g. "a\rb\n" adds one here and one for the LF.
                ++count.extra; // a bare CR gets its LF
                q = cr + 1;
            }
            count.lineStart = true;
        } else if (lf) {
            ++count.extra; // a bare LF gets its CR
            q = lf + 1;
            count.lineStart = true;
        } else {
            // Text after the last LF leaves the message ending mid-line.
            q = end;
            count.lineStart = false;
        }
    }
    count.pos = q - begin;
    // True once the whole message has been counted.
    return q == end;
}
} // namespace

// Example: "hi" with no line end gives 2 + 0 + 5, the bytes of "hi\r\n.\r\n".
qint64 Mailrun::WireCount::total(qint64 textSize) const
{
    // The end-of-data line, with a CR LF first when the text does not end with one.
    return textSize + extra + (lineStart ? 3 : 5);
}

Mailrun::WireStream::WireStream(QByteArray message, qint64 wireSize)
    : m_message(std::move(message))
    , m_size(wireSize >= 0 ? wireSize : wireLength(m_message))
{
}

qint64 Mailrun::WireStream::wireLength(const QByteArray &message)
{
    WireCount count;
    countWireSome(message, count, message.size());
    return count.total(message.size());
}

QByteArray Mailrun::WireStream::read(qint64 max)
{
    // At least 8 so each call has room for the five-byte end-of-data line.
    max = std::max<qint64>(max, 8);
    QByteArray out;
    out.resize(std::min(max, remaining()));
    char *o = out.data();
    char *const end = o + out.size();
    const char *in = m_message.constData();
    const qsizetype size = m_message.size();
    // One input byte can become three output bytes (an owed LF, a stuffed dot, the byte), hence
    // the room needed for each step.
    while (m_pos < size && end - o >= 3) {
        if (!m_afterCr && !m_lineStart) {
            // Runs without line ends are copied as they are.
            const qsizetype limit = std::min<qsizetype>(size - m_pos, end - o - 2);
            const char *p = in + m_pos;
            const auto *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(limit)));
            qsizetype run = lf ? lf - p : limit;
            if (const auto *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(run))))
                run = cr - p;
            if (run > 0) {
                std::memcpy(o, p, static_cast<size_t>(run));
                o += run;
                m_pos += run;
                continue;
            }
        }
        const char c = in[m_pos++];
        // The LF owed to a preceding CR; an LF that follows it is taken as part of the pair.
        if (m_afterCr) {
            m_afterCr = false;
            *o++ = '\n';
            m_lineStart = true;
            if (c == '\n')
                continue;
        }
        if (c == '\r') {
            *o++ = '\r';
            m_afterCr = true;
            m_lineStart = false;
            continue;
        }
        if (c == '\n') {
            *o++ = '\r';
            *o++ = '\n';
            m_lineStart = true;
            continue;
        }
        if (m_lineStart && c == '.')
            *o++ = '.';
        *o++ = c;
        m_lineStart = false;
    }
    // The tail goes out only when it fits; otherwise a later call sends it.
    if (m_pos == size) {
        if (m_afterCr && end - o >= 1) {
            *o++ = '\n';
            m_afterCr = false;
            m_lineStart = true;
        }
        if (!m_afterCr && !m_tailSent) {
            const QByteArrayView tail = m_lineStart ? QByteArrayView(".\r\n") : QByteArrayView("\r\n.\r\n");
            if (end - o >= tail.size()) {
                std::memcpy(o, tail.data(), static_cast<size_t>(tail.size()));
                o += tail.size();
                m_tailSent = true;
                // Frees the text once the last byte is out.
                m_message = QByteArray(); // the text is no longer needed
                m_pos = 0;
            }
        }
    }
    out.resize(o - out.constData());
    m_produced += out.size();
    return out;
}
