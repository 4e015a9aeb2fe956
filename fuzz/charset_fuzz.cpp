// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// windows-1251 and KOI8-R: every byte decodes and encodes back; ToKoi8 keeps the length and,
// seen as bytes, equals iconv's KOI8-R for the Russian letters and leaves other bytes alone.
#include "mailsender/charset1251.h"
#include "mailsender/koi8.h"

#include <QByteArray>
#include <QString>

#include <iconv.h>

#include <cstdlib>

namespace
{
QByteArray iconvConvert(const char *to, const char *from, const QByteArray &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        std::abort();
    QByteArray out(in.size() * 4 + 8, '\0');
    char *ip = const_cast<char *>(in.constData());
    size_t il = static_cast<size_t>(in.size());
    char *op = out.data();
    size_t ol = static_cast<size_t>(out.size());
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return {};
    out.resize(op - out.constData());
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Byte 0x98 has no character in windows-1251.
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bytes.replace('\x98', '?');
    const QString text = Mailrun::Charset1251::decode(bytes);
    if (Mailrun::Charset1251::encode(text) != bytes)
        std::abort();
    const QString koi = Mailrun::ToKoi8(text);
    if (koi.size() != text.size())
        std::abort();
    const QByteArray wire = Mailrun::Charset1251::encode(koi);
    if (wire.size() != bytes.size())
        std::abort();
    const QString &letters = Mailrun::cyrillicLetters();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (letters.contains(c)) {
            const QByteArray expected = iconvConvert("KOI8-R", "UTF-8", QString(c).toUtf8());
            if (expected.size() != 1 || wire.at(i) != expected.at(0))
                std::abort();
        } else if (wire.at(i) != bytes.at(i)) {
            std::abort();
        }
    }
    return 0;
}
