// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "charset1251.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace
{
QByteArray convert(const char *to, const char *from, QByteArrayView in, QByteArrayView replacement,
                   size_t inUnit)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.resize(in.size() * 2 + 16);
    char *inPtr = const_cast<char *>(in.data());
    size_t inLeft = static_cast<size_t>(in.size());
    char *outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    auto grow = [&](qsizetype extra) {
        const qsizetype used = outPtr - out.data();
        out.resize(out.size() * 2 + extra);
        outPtr = out.data() + used;
        outLeft = static_cast<size_t>(out.size() - used);
    };
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow(0);
            continue;
        }
        // Unconvertible or truncated input: one replacement for one input unit.
        if (outLeft < static_cast<size_t>(replacement.size()))
            grow(replacement.size());
        for (char c : replacement) {
            *outPtr++ = c;
            --outLeft;
        }
        const size_t skip = std::min(inLeft, inUnit);
        inPtr += skip;
        inLeft -= skip;
    }
    out.resize(outPtr - out.data());
    iconv_close(cd);
    return out;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}
} // namespace

QByteArray Mailrun::Charset1251::encode(QStringView text)
{
    if (text.isEmpty())
        return {};
    if (isAscii(text))
        return text.toLatin1();
    // A character outside the BMP gives one '?' per UTF-16 unit; windows-1251 cannot hold it anyway.
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return convert("WINDOWS-1251", "UTF-16LE", utf16, "?", 2);
}

QByteArray Mailrun::encodeInCharset(QStringView text, qint32 encoding)
{
    if (encoding == 2)
        return text.toUtf8();
    if (encoding != 1)
        return Charset1251::encode(text);
    if (isAscii(text))
        return text.toLatin1();
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return convert("KOI8-R", "UTF-16LE", utf16, "?", 2);
}

qint64 Mailrun::firstUnmappable(QStringView text, qint32 encoding)
{
    if (encoding == 2 || isAscii(text))
        return -1;
    iconv_t cd = iconv_open(encoding == 1 ? "KOI8-R" : "WINDOWS-1251", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return -1;
    char *const start = reinterpret_cast<char *>(const_cast<char16_t *>(text.utf16()));
    char *inPtr = start;
    size_t inLeft = static_cast<size_t>(text.size()) * 2;
    char out[4096];
    qint64 found = -1;
    while (inLeft > 0) {
        char *outPtr = out;
        size_t outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // Unconvertible, or a surrogate without its pair: the character where iconv stopped.
        const qsizetype at = (inPtr - start) / 2;
        const QChar c = text.at(at);
        found = c.unicode();
        if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
            found = QChar::surrogateToUcs4(c, text.at(at + 1));
        break;
    }
    iconv_close(cd);
    return found;
}

QString Mailrun::Charset1251::decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const QByteArray utf16 = convert("UTF-16LE", "WINDOWS-1251", bytes, QByteArrayView("\xFD\xFF", 2), 1);
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}
