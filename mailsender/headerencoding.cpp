#include "headerencoding.h"

#include "charset1251.h"
#include "koi8.h"
#include "mimemessage.h"

namespace
{
// The header charset is the body's; windows-1251 when the body names none.
QByteArray headerBytes(const QString &text, qint32 encoding, QByteArray *charset)
{
    *charset = Mailrun::charsetName(encoding).toLatin1();
    if (charset->isEmpty())
        *charset = "windows-1251";
    return Mailrun::Charset1251::encode(encoding == 1 ? Mailrun::ToKoi8(text) : text);
}
} // namespace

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

QString Mailrun::subjectLine(const QString &subject, qint32 encoding, bool encode)
{
    if (!encode || isAscii(subject))
        return QLatin1String("Subject:") + subject + QLatin1Char('\n');
    QByteArray charset;
    const QByteArray bytes = headerBytes(subject, encoding, &charset);
    return QString::fromLatin1("Subject: " + encodedWords(bytes, charset, "\n ") + "\n");
}

QString Mailrun::attachmentHeaderLines(const QString &fileName, qint32 encoding, bool encode)
{
    if (!encode || isAscii(fileName)) {
        const QString name = quotedParameter(fileName);
        return QLatin1String("Content-type: application/octet-stream; name=\"") + name +
               QLatin1String("\"\nContent-Transfer-Encoding: base64\n") +
               QLatin1String("Content-Disposition: attachment; filename=\"") + name + QLatin1String("\"\n");
    }
    // RFC 2231 for current readers, encoded words in the plain parameters for older ones.
    QByteArray charset;
    const QByteArray bytes = headerBytes(fileName, encoding, &charset);
    const QByteArray words = encodedWords(bytes, charset, " ");
    return QString::fromLatin1("Content-type: application/octet-stream; name=\"" + words +
                               "\"\nContent-Transfer-Encoding: base64\n"
                               "Content-Disposition: attachment; filename*=" +
                               extendedParameter(bytes, charset) + "; filename=\"" + words + "\"\n");
}
