#include "headerencoding.h"

bool Mailrun::isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7E || (c.unicode() < 0x20 && c != QLatin1Char('\t')))
            return false;
    }
    return true;
}

QByteArray Mailrun::encodedWords(const QByteArray &bytes, const QByteArray &charset,
                                 const QByteArray &separator)
{
    // 75 characters per word: "=?" charset "?B?" text "?="; text in whole groups of four.
    const qsizetype room = 75 - 7 - charset.size();
    const qsizetype perWord = std::max<qsizetype>(1, room / 4) * 3;
    QByteArray out;
    for (qsizetype pos = 0; pos < bytes.size(); pos += perWord) {
        if (pos > 0)
            out += separator;
        out += "=?" + charset + "?B?" + bytes.mid(pos, perWord).toBase64() + "?=";
    }
    return out;
}

QByteArray Mailrun::extendedParameter(const QByteArray &bytes, const QByteArray &charset)
{
    // attribute-char of RFC 2231: printable ASCII except specials, '*', '\'' and '%'.
    static const QByteArray keep = "!#$&+-.^_`|~";
    return charset + "''" + bytes.toPercentEncoding(keep);
}
