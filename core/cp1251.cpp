// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/cp1251.h"

#include <iconv.h>

#include <cerrno>

namespace
{
// iconv descriptors are not thread-safe, so each conversion opens its own;
// files are small and this is not a hot path.
QByteArray convert(const char *to, const char *from, QByteArrayView in, QByteArrayView replacement,
                   int inUnit)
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
    while (inLeft > 0) {
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
            continue;
        }
        // Unconvertible or truncated input: write the replacement, skip one unit.
        if (outLeft < static_cast<size_t>(replacement.size())) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2 + replacement.size());
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
        }
        for (char c : replacement) {
            *outPtr++ = c;
            --outLeft;
        }
        const size_t skip = std::min(inLeft, static_cast<size_t>(inUnit));
        inPtr += skip;
        inLeft -= skip;
    }
    out.resize(outPtr - out.data());
    iconv_close(cd);
    return out;
}
} // namespace

QByteArray Cp1251::encode(QStringView text)
{
    if (text.isEmpty())
        return {};
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return convert("WINDOWS-1251", "UTF-16LE", utf16, "?", 2);
}

QString Cp1251::decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    // Byte 0x98 is unassigned in windows-1251; keep the line readable.
    const QByteArray utf8 = convert("UTF-8", "WINDOWS-1251", bytes, "\xEF\xBF\xBD", 1);
    return QString::fromUtf8(utf8);
}
