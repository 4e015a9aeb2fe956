// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "messagelayout.h"

#include "charset1251.h"
#include "headerencoding.h"
#include "mailfiles.h"

#include <QRegularExpression>

namespace
{
constexpr qint32 Utf8 = 2;

// How a header text beyond ASCII goes out. A windows-1251 or KOI8-R message keeps the bytes it
// always had; a UTF-8 message has its fields in UTF-8 too: raw only where the session uses
// SMTPUTF8 (RFC 6532) and the host did not ask for encoded words, encoded words otherwise.
struct Rules
{
    qint32 encoding = 0;
    bool encode = false;
    bool smtpUtf8 = false;

    explicit Rules(const Mailrun::MessageParts &parts)
        : encoding(parts.encoding)
        , encode(parts.encodeHeaders)
        , smtpUtf8(parts.utf8Addresses)
    {
    }
    bool utf8() const { return encoding == Utf8; }
    bool rawUtf8() const { return utf8() && smtpUtf8 && !encode; }
};

QByteArray words(const QString &text)
{
    return Mailrun::encodedWords(text.toUtf8(), "utf-8", "\n ");
}

// Splits an address list at commas and semicolons outside quotes and angle brackets.
QStringList mailboxes(const QString &list)
{
    QStringList out;
    QString current;
    bool quoted = false;
    bool bracket = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (quoted && c == QLatin1Char('\\') && i + 1 < list.size()) {
            current += c;
            current += list.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('<'))
            bracket = true;
        else if (!quoted && c == QLatin1Char('>'))
            bracket = false;
        if (!quoted && !bracket && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            out.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    out.append(current.trimmed());
    out.removeAll(QString());
    return out;
}

// "Name <a@b>" with the name as encoded words; the address itself as it is.
QByteArray mailboxWithWords(const QString &mailbox)
{
    const qsizetype open = mailbox.lastIndexOf(QLatin1Char('<'));
    if (open <= 0 || !mailbox.endsWith(QLatin1Char('>')))
        return mailbox.toUtf8();
    QString name = mailbox.left(open).trimmed();
    if (Mailrun::isAscii(name))
        return mailbox.toUtf8();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
        static const QRegularExpression escaped(QStringLiteral("\\\\(.)"));
        name.replace(escaped, QStringLiteral("\\1"));
    }
    return words(name) + ' ' + mailbox.mid(open).toUtf8();
}

// An address field ("From: ", "To:", "Cc: " and its addresses), LF-ended.
QByteArray addressField(const char *name, const QString &value, const Rules &rules)
{
    const QString line = QLatin1String(name) + value + QLatin1Char('\n');
    if (Mailrun::isAscii(value) || !rules.utf8() || rules.rawUtf8())
        return rules.smtpUtf8 || rules.rawUtf8() ? line.toUtf8() : Mailrun::Charset1251::encode(line);
    QByteArrayList encoded;
    for (const QString &mailbox : mailboxes(value))
        encoded.append(mailboxWithWords(mailbox));
    // Only an address beyond ASCII is left in UTF-8, and that needs SMTPUTF8 anyway.
    return QByteArray(name) + encoded.join(", ") + '\n';
}

// An unstructured field (Subject, the host's own), LF-ended.
QByteArray textField(const QString &name, const QString &value, const Rules &rules)
{
    if (!rules.utf8()) {
        // As the Subject always went: raw windows-1251, or encoded words in the body's charset.
        QString line = Mailrun::subjectLine(value, rules.encoding, rules.encode).mid(8);
        if (name != QLatin1String("Subject") && !line.startsWith(QLatin1Char(' ')))
            line.prepend(QLatin1Char(' '));
        return Mailrun::Charset1251::encode(name + QLatin1Char(':') + line);
    }
    const QByteArray separator = name == QLatin1String("Subject") ? ":" : ": ";
    if (Mailrun::isAscii(value) || rules.rawUtf8())
        return name.toLatin1() + separator + value.toUtf8() + '\n';
    return name.toLatin1() + ": " + words(value) + '\n';
}

QByteArray attachmentFields(const QString &fileName, const Rules &rules)
{
    if (!rules.utf8())
        return Mailrun::Charset1251::encode(
            Mailrun::attachmentHeaderLines(fileName, rules.encoding, rules.encode));
    if (rules.rawUtf8())
        return Mailrun::attachmentHeaderLines(fileName, Utf8, false).toUtf8();
    return Mailrun::attachmentHeaderLines(fileName, Utf8, true).toUtf8();
}

// The picture's type from its name; what a mail reader shows inline.
QByteArray pictureType(const QString &fileName)
{
    const QString suffix = fileName.section(QLatin1Char('.'), -1).toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    if (suffix == QLatin1String("webp"))
        return "image/webp";
    return "application/octet-stream";
}

QByteArray inlineFields(const QString &fileName, const QString &contentId, const Rules &rules)
{
    // The name as an attachment's, with the picture's type and its Content-ID.
    QByteArray fields = attachmentFields(fileName, rules);
    fields.replace("Content-type: application/octet-stream;", "Content-Type: " + pictureType(fileName) + ';');
    fields.replace("Content-Disposition: attachment;", "Content-Disposition: inline;");
    return fields + "Content-ID: <" + contentId.toLatin1() + ">\n";
}

// A boundary that none of `texts` holds.
QByteArray freeBoundary(const QByteArray &base, const QByteArrayList &texts)
{
    QByteArray boundary = base;
    const auto used = [&] {
        for (const QByteArray &text : texts) {
            if (text.contains(boundary))
                return true;
        }
        return false;
    };
    for (int suffix = 1; used(); ++suffix)
        boundary = base + '_' + QByteArray::number(suffix);
    return boundary;
}
} // namespace

QByteArray Mailrun::messageHead(const MessageParts &parts)
{
    const Rules rules(parts);
    QByteArray head = addressField("From: ", parts.sender, rules);
    head += addressField("To:", parts.recipient, rules);
    if (!parts.cc.isEmpty())
        head += addressField("Cc: ", parts.cc, rules);
    head += textField(QStringLiteral("Subject"), parts.subject, rules);
    head += dateAndMessageIdLines(parts.date, parts.messageIdLeft, parts.sender, parts.helloDomain);
    for (const QString &line : parts.extraHeaders) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        head += textField(line.left(colon).trimmed(), line.mid(colon + 1).trimmed(), rules);
    }
    head += "Mime-Version: 1.0\n";
    return head;
}

Mailrun::MessageLayout Mailrun::layoutMessage(const MessageParts &parts)
{
    const Rules rules(parts);
    MessageLayout layout;
    QByteArray text = messageHead(parts);
    const auto pushText = [&] { layout.pieces.append({std::exchange(text, {}), {}, false}); };
    const auto pushFile = [&](const QString &path) {
        pushText();
        layout.pieces.append({{}, path, true});
    };
    const QByteArray bodyBytes = encodeInCharset(parts.body, parts.encoding);
    const QByteArray charset = charsetName(parts.encoding).toLatin1();
    const QByteArray textPart =
        "Content-Type: text/plain; charset=\"" + charset + "\"\nContent-Transfer-Encoding: 8bit\n\n";
    QStringList names;
    for (const QString &path : parts.paths)
        names.append(FileNameOf(path));

    if (parts.htmlBody.isEmpty()) {
        if (parts.withAttachments) {
            layout.boundary = chooseBoundary(bodyBytes, names);
            const QByteArray &b = layout.boundary;
            text += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\n\n";
            for (const QString &path : parts.paths) {
                text += "--" + b + "\n" + attachmentFields(FileNameOf(path), rules) + "\n";
                pushFile(path);
                text += "\r\n--" + b + "\r\n";
            }
        }
        text += textPart + bodyBytes + "\n\r\n";
        if (parts.withAttachments)
            text += "--" + layout.boundary + "--\r\n";
        pushText();
        return layout;
    }

    const QByteArray htmlBytes = encodeInCharset(parts.htmlBody, parts.encoding);
    QList<qsizetype> pictures;
    QList<qsizetype> attachments;
    for (qsizetype i = 0; parts.withAttachments && i < parts.paths.size(); ++i)
        (parts.contentIds.value(i).isEmpty() ? attachments : pictures).append(i);
    QByteArrayList contents{bodyBytes, htmlBytes};
    for (const QString &name : names)
        contents.append(Charset1251::encode(name) + name.toUtf8());
    const QByteArray mixed = freeBoundary(Boundary, contents);
    const QByteArray related = freeBoundary("=====RelatedBoundary27182818", contents);
    const QByteArray alternative = freeBoundary("=====AlternativeBoundary16180339", contents);

    if (!attachments.isEmpty()) {
        layout.boundary = mixed;
        text += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\n\n--" + mixed + "\n";
    }
    if (!pictures.isEmpty()) {
        if (layout.boundary.isEmpty())
            layout.boundary = related;
        text += "Content-Type: multipart/related; boundary=\"" + related +
                "\"; type=\"multipart/alternative\"\n\n--" + related + "\n";
    }
    if (layout.boundary.isEmpty())
        layout.boundary = alternative;
    text += "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"\n\n";
    text += "--" + alternative + "\n" + textPart + bodyBytes + "\n";
    // Base64: an HTML text made by a program may have lines longer than SMTP allows.
    text += "--" + alternative + "\nContent-Type: text/html; charset=\"" + charset +
            "\"\nContent-Transfer-Encoding: base64\n\n" + EncodeBase64(htmlBytes) + "\n";
    text += "--" + alternative + "--\n";
    if (!pictures.isEmpty()) {
        for (const qsizetype i : pictures) {
            text += "--" + related + "\n" + inlineFields(names.at(i), parts.contentIds.at(i), rules) + "\n";
            pushFile(parts.paths.at(i));
            text += "\n";
        }
        text += "--" + related + "--\n";
    }
    if (!attachments.isEmpty()) {
        for (const qsizetype i : attachments) {
            text += "--" + mixed + "\n" + attachmentFields(names.at(i), rules) + "\n";
            pushFile(parts.paths.at(i));
            text += "\n";
        }
        text += "--" + mixed + "--\n";
    }
    pushText();
    return layout;
}

QString Mailrun::headerFieldProblem(const QString &line)
{
    // The fields the control writes itself, and the MIME structure it owns.
    static const QStringList own{
        QStringLiteral("from"),       QStringLiteral("to"),           QStringLiteral("cc"),
        QStringLiteral("bcc"),        QStringLiteral("subject"),      QStringLiteral("date"),
        QStringLiteral("message-id"), QStringLiteral("mime-version"),
    };
    static const QRegularExpression fieldName(QStringLiteral("^[!-9;-~]{1,76}$"));
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')) || line.contains(QChar(0)))
        return QStringLiteral("перевод строки или нулевой символ");
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? QString() : line.left(colon);
    if (!fieldName.match(name).hasMatch())
        return QStringLiteral("нет имени поля перед «:»");
    const QString lower = name.toLower();
    if (own.contains(lower) || lower.startsWith(QLatin1String("content-")))
        return QStringLiteral("поле %1 пишет сам элемент").arg(name);
    if (line.size() > 900)
        return QStringLiteral("строка длиннее 900 символов");
    return {};
}

bool Mailrun::isContentId(const QString &id)
{
    // A msg-id's dot-atoms, with an optional "@" part (RFC 2392, RFC 5322 3.6.4).
    static const QRegularExpression atoms(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
                       "(@[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*)?$"));
    return id.size() <= 200 && atoms.match(id).hasMatch();
}
