// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// The control's parts that need no server: letters, Base64, composition, the wire form,
// replies, host objects, paths, properties and their persistence, the About box.

#include "recorders.h"
#include "testfiles.h"

#include "mailsender/charset1251.h"
#include "mailsender/hostobjects.h"
#include "mailsender/koi8.h"
#include "mailsender/mailfiles.h"
#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"
#include "mailsender/mailrunsocket.h"
#include "mailsender/messagesource.h"
#include "mailsender/mimemessage.h"
#include "mailsender/propertybag.h"
#include "mailsender/saslscram.h"
#include "mailsender/smtpreply.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <iconv.h>

namespace
{
// A fixed 32-character left part for Message-ID. Composed messages can then be compared byte for
// byte. Its length matches the length checked on a default-constructed MessageParts in
// dateAndMessageId.
const QByteArray FixedIdLeft = "0123456789abcdef0123456789abcdef";

// A fixed moment with a UTC offset of 3 * 3600 seconds. The expected Date headers render this
// offset as +0300.
QDateTime fixedDate()
{
    return QDateTime(QDate(2026, 12, 13), QTime(17, 17, 5), Qt::OffsetFromUTC, 3 * 3600);
}

using MailTest::randomBytes;

// Gives the expected KOI8-R bytes without going through Mailrun code, so the converter under test
// is checked against iconv.
QByteArray koi8rOf(const QString &text)
{
    // An independent converter for the expected bytes.
    iconv_t cd = iconv_open("KOI8-R", "UTF-8");
    QByteArray in = text.toUtf8();
    // KOI8-R takes one byte per character, so the output is never longer than the UTF-8 input.
    // Twice the input plus four leaves room to spare. For example, "Ёё" is 4 UTF-8 bytes, so the
    // buffer is 12 bytes and iconv fills 2 of them.
    QByteArray out(in.size() * 2 + 4, '\0');
    char *ip = in.data();
    char *op = out.data();
    size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv moves op forward past each byte it writes, so this cuts the zero-filled buffer down to
    // the converted bytes.
    out.resize(op - out.data());
    return out;
}

// Splits Base64 text into lines of 76 characters joined by CR LF, with no line end after the last
// line. For example, 80 characters become 76, CR LF, then 4.
QByteArray wrapped(const QByteArray &base64)
{
    QByteArray out;
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i)
            out += "\r\n";
        out += base64.mid(i, 76);
    }
    return out;
}

// The percentages the encoder shows, counted group by group.
QList<int> referenceEncodingProgress(const QList<qint64> &sizes)
{
    // The sum of all sizes is the denominator. If every size is zero, the division below never
    // runs, because each file is skipped first.
    qint64 total = 0;
    for (qint64 n : sizes)
        total += n;
    QList<int> shown;
    qint64 encoded = 0;
    int last = 0;
    for (qint64 n : sizes) {
        if (n == 0)
            continue;
        // One group per three input bytes, rounded up, minus one: the last group of each file adds
        // no step. For example, 1000 bytes give (1000 + 2) / 3 - 1 = 333 groups.
        const qint64 groups = (n + 2) / 3 - 1;
        for (qint64 g = 0; g < groups; ++g) {
            encoded += 3;
            // Encoding alone is scaled to at most 50. For one file of 1000 bytes, q = encoded * 50
            // / 1000, so 999 encoded bytes give 49.
            const int q = static_cast<int>(encoded * 50 / total);
            // A value is shown only when it is more than 5 above the last one shown. For the
            // 1000-byte file the first value is 6, at 120 bytes. The next is 12, at 240 bytes, and
            // so on up to 48.
            if (q - last > 5) {
                last = q;
                shown.append(q);
            }
        }
    }
    return shown;
}

// Joins folder and name with '/' and returns what MailTest::writeFile returns for that path. The
// tests use this result as the file's path.
QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    return MailTest::writeFile(dir + QLatin1Char('/') + name, bytes);
}
} // namespace

// Each slot ending in _data fills the rows that QtTest feeds, one at a time, to the slot of the
// same name without the suffix.
class MailUnitsTest final : public QObject
{
    Q_OBJECT

private slots:
    void koi8Table();
    void koi8Text_data();
    void koi8Text();
    void base64_data();
    void base64();
    void singlePartMessage_data();
    void singlePartMessage();
    void multipartMessage();
    void dateAndMessageId_data();
    void dateAndMessageId();
    void unreadableAttachmentIsEmpty();
    void encodingProgress_data();
    void encodingProgress();
    void wireForm_data();
    void wireForm();
    void replies_data();
    void replies();
    void replyAssembler_data();
    void replyAssembler();
    void streamedMessage_data();
    void streamedMessage();
    void scramSha256_data();
    void scramSha256();
    void streamedFileChanges();
    void streamedBuffers();
    void showStateScaling_data();
    void showStateScaling();
    void hostObjects();
    void fileLists();
    void paths_data();
    void paths();
    void defaults();
    void propertyWritesNotify_data();
    void propertyWritesNotify();
    void port_data();
    void port();
    void encodingHoldsAnyValue();
    void objectPropertiesAreGuarded();
    void memoryBagRoundTrip();
    void settingsBagRoundTrip();
    void settingsBagSkipsUnnamedAndUnknownObjects();
    void hiddenAtRunTimeFixedAtDesignTime();
    void methodsReturnEmpty();
    void aboutBox();
};

void MailUnitsTest::koi8Table()
{
    // The 66 letters and their KOI8 counterparts must stay in step. Each letter is checked one by
    // one below.
    const QString &letters = Mailrun::cyrillicLetters();
    QCOMPARE(letters.size(), 66);
    QCOMPARE(Mailrun::koi8Letters().size(), 66);
    for (const QChar letter : letters) {
        // ToKoi8 returns text, not bytes. Each resulting character, encoded as windows-1251, must
        // give the KOI8-R byte of the original letter.
        const QByteArray wire = Mailrun::Charset1251::encode(Mailrun::ToKoi8(QString(letter)));
        QCOMPARE(wire, koi8rOf(QString(letter)));
    }
}

void MailUnitsTest::koi8Text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("yo both cases") << QStringLiteral("Ёё") << QByteArray("\xB3\xA3");
    QTest::newRow("ukrainian i kept as its windows-1251 byte") << QStringLiteral("і") << QByteArray("\xB3");
    QTest::newRow("numero sign kept") << QStringLiteral("№1")
                                      << QByteArray("\xB9"
                                                    "1");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii unchanged") << QStringLiteral("Hello, world.\r\n")
                                     << QByteArray("Hello, world.\r\n");
    // The expected bytes come from iconv, so Latin characters, punctuation and Cyrillic in one
    // string are checked together.
    QTest::newRow("mixed") << QStringLiteral("Привет, Bob! Жёлтый")
                           << koi8rOf(QStringLiteral("Привет, Bob! Жёлтый"));
}

void MailUnitsTest::koi8Text()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QString converted = Mailrun::ToKoi8(text);
    // One character in gives one character out. This is why the windows-1251 encoding of the
    // result has exactly one byte per input character.
    QCOMPARE(converted.size(), text.size());
    QCOMPARE(Mailrun::Charset1251::encode(converted), bytes);
}

void MailUnitsTest::base64_data()
{
    QTest::addColumn<int>("size");
    // Only '=', CR and LF survive the blanking. An empty shape means only the exact Base64
    // comparison is made.
    QTest::addColumn<QByteArray>("shape"); // the text with letters blanked, where it matters
    QTest::newRow("1 byte: two characters and ==") << 1 << QByteArray("xx==");
    QTest::newRow("2 bytes: three characters and =") << 2 << QByteArray("xxx=");
    QTest::newRow("3 bytes: no padding") << 3 << QByteArray("xxxx");
    // 57 bytes are 19 groups of 3 and give exactly 76 characters: one full line with no CR LF
    // after it.
    QTest::newRow("57 bytes: one full line") << 57 << QByteArray(76, 'x');
    // 58 bytes are 19 full groups plus one byte. That byte becomes two characters and "==" on a
    // second line.
    QTest::newRow("58 bytes: a full line and four") << 58 << QByteArray(76, 'x') + "\r\nxx==";
    QTest::newRow("114 bytes: two lines, nothing after")
        << 114 << QByteArray(76, 'x') + "\r\n" + QByteArray(76, 'x');
    QTest::newRow("empty") << 0 << QByteArray();
    // 100000 bytes give 33334 groups, which is 133336 characters. This makes 1754 full lines and a
    // last line of 32 characters.
    QTest::newRow("100000 bytes") << 100000 << QByteArray();
}

void MailUnitsTest::base64()
{
    QFETCH(int, size);
    QFETCH(QByteArray, shape);
    const QByteArray bytes = randomBytes(size);
    const QByteArray text = Mailrun::EncodeBase64(bytes);
    // The reference is Qt's own Base64, wrapped at 76 characters.
    QCOMPARE(text, wrapped(bytes.toBase64()));
    if (!shape.isEmpty()) {
        QByteArray blanked = text;
        for (char &c : blanked)
            if (c != '=' && c != '\r' && c != '\n')
                c = 'x';
        QCOMPARE(blanked, shape);
    }
    QTemporaryDir dir;
    // The same bytes go through the file path as well, and must give identical text, so EncodeFile
    // and EncodeBase64 cannot drift apart.
    const QString path = writeFile(dir.path(), QStringLiteral("f.bin"), bytes);
    QCOMPARE(Mailrun::EncodeFile(path), text);
}

void MailUnitsTest::singlePartMessage_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("expected");
    // Header lines end in a bare LF. "From: " keeps the sender's blanks as given, while To and
    // Subject follow their colon with no space.
    const QByteArray head = "From:  a@b.c \nTo:d@e.f\nSubject:Тема\nDate: Sun, 13 Dec 2026 17:17:05 +0300\n"
                            "Message-ID: <" +
                            FixedIdLeft + "@b.c>\nMime-Version: 1.0\n";
    // The whole expected message is encoded as windows-1251, so the Cyrillic subject is 1251 in
    // every row. Only the body may differ.
    QTest::newRow("windows-1251") << 0 << QStringLiteral("Привет")
                                  << Mailrun::Charset1251::encode(QString::fromUtf8(
                                         head + "Content-Type: text/plain; charset=\"windows-1251\"\n"
                                                "Content-Transfer-Encoding: 8bit\n\nПривет\n\r\n"));
    // Here only the body bytes come from KOI8-R. The headers, Subject included, stay windows-1251.
    QTest::newRow("koi8-r converts the body only")
        << 1 << QStringLiteral("Привет")
        << Mailrun::Charset1251::encode(QString::fromUtf8(head +
                                                          "Content-Type: text/plain; charset=\"koi8-r\"\n"
                                                          "Content-Transfer-Encoding: 8bit\n\n")) +
               koi8rOf(QStringLiteral("Привет")) + "\n\r\n";
    // An encoding value outside the known ones gives an empty charset, and the body keeps its
    // windows-1251 bytes.
    QTest::newRow("7: empty charset, body unchanged")
        << 7 << QStringLiteral("Привет")
        << Mailrun::Charset1251::encode(QString::fromUtf8(head +
                                                          "Content-Type: text/plain; charset=\"\"\n"
                                                          "Content-Transfer-Encoding: 8bit\n\nПривет\n\r\n"));
}

void MailUnitsTest::singlePartMessage()
{
    QFETCH(int, encoding);
    QFETCH(QString, body);
    QFETCH(QByteArray, expected);
    Mailrun::MessageParts parts;
    parts.sender = QStringLiteral(" a@b.c ");
    parts.recipient = QStringLiteral("d@e.f");
    parts.subject = QStringLiteral("Тема");
    parts.body = body;
    parts.encoding = encoding;
    parts.date = fixedDate();
    parts.messageIdLeft = FixedIdLeft;
    // No hooks are passed, so nothing reports progress while composing.
    const auto message = Mailrun::MessageComposer::compose(parts, {});
    QVERIFY(message);
    QCOMPARE(*message, expected);
    // A message without attachments must not open a multipart structure.
    QVERIFY(!message->contains("PartBoundary"));
}

void MailUnitsTest::multipartMessage()
{
    QTemporaryDir dir;
    const QByteArray first = randomBytes(100);
    const QByteArray second = randomBytes(2);
    // The double quotes in this name must appear backslash-escaped in both the name and filename
    // parameters.
    const QString firstPath = writeFile(dir.path(), QStringLiteral("a \"quoted\" name.bin"), first);
    const QString secondPath = writeFile(dir.path(), QStringLiteral("b.bin"), second);
    Mailrun::MessageParts parts;
    parts.sender = QStringLiteral("a@b.c");
    parts.recipient = QStringLiteral("d@e.f");
    parts.subject = QStringLiteral("s");
    parts.body = QStringLiteral("text");
    parts.withAttachments = true;
    parts.paths = {firstPath, secondPath};
    // The total is the sum of the two attachment sizes, 100 + 2.
    parts.attachmentsTotal = 102;
    parts.date = fixedDate();
    parts.messageIdLeft = FixedIdLeft;
    QStringList shown;
    Mailrun::MessageComposer::Hooks hooks;
    // An empty text stands for a progress value, so the value is recorded as digits and filtered
    // out below.
    hooks.showState = [&](int value, const QString &text) {
        shown.append(text.isEmpty() ? QString::number(value) : text);
    };
    const auto message = Mailrun::MessageComposer::compose(parts, hooks);
    QVERIFY(message);
    // Attachments come first and the text part last, followed by the closing boundary. The 2-byte
    // file's Base64 is four characters long, so it needs no wrapping.
    const QByteArray expected =
        "From: a@b.c\nTo:d@e.f\nSubject:s\nDate: Sun, 13 Dec 2026 17:17:05 +0300\nMessage-ID: <" +
        FixedIdLeft +
        "@b.c>\nMime-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"=====PartBoundary31415926\"\n\n"
        "--=====PartBoundary31415926\n"
        "Content-type: application/octet-stream; name=\"a \\\"quoted\\\" name.bin\"\n"
        "Content-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=\"a \\\"quoted\\\" name.bin\"\n\n" +
        wrapped(first.toBase64()) + "\r\n--=====PartBoundary31415926\r\n" +
        "--=====PartBoundary31415926\n"
        "Content-type: application/octet-stream; name=\"b.bin\"\n"
        "Content-Transfer-Encoding: base64\n"
        "Content-Disposition: attachment; filename=\"b.bin\"\n\n" +
        second.toBase64() + "\r\n--=====PartBoundary31415926\r\n" +
        "Content-Type: text/plain; charset=\"windows-1251\"\nContent-Transfer-Encoding: 8bit\n\ntext\n\r\n"
        "--=====PartBoundary31415926--\r\n";
    QCOMPARE(*message, expected);
    const QString encoding = QStringLiteral("Перекодировка файла(-ов) в Base64 (MIME)...");
    const QString preparing = QStringLiteral("Подготовка данных к отправке...");
    QStringList texts;
    // Entries that start with a digit are progress values. Only the status texts are kept, and
    // their order is compared.
    for (const QString &s : shown)
        if (!s.at(0).isDigit())
            texts.append(s);
    // The encoding text and then the preparing text are shown once per attachment, so two files
    // give the pair twice.
    QCOMPARE(texts, QStringList({encoding, preparing, encoding, preparing}));
}

// Date and Message-ID, in their RFC 5322 forms, between Subject and Mime-Version.
void MailUnitsTest::dateAndMessageId_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("helloDomain");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QByteArray>("lines");
    const QDateTime winter(QDate(2026, 12, 13), QTime(17, 17, 5), Qt::OffsetFromUTC, 3 * 3600);
    // A negative offset of three and a half hours must render as -0330, with a two-digit hour even
    // though the hour itself is 9.
    const QDateTime west(QDate(2027, 1, 1), QTime(9, 5, 7), Qt::OffsetFromUTC, -(3 * 3600 + 30 * 60));
    // UTC renders as +0000.
    const QDateTime utc(QDate(2027, 2, 28), QTime(23, 59, 59), Qt::UTC);
    const QByteArray id = "Message-ID: <" + FixedIdLeft;
    // The blanks around the sender are ignored when taking the domain for the Message-ID.
    QTest::newRow("sender's domain") << " a@b.c "
                                     << "mx.example" << winter
                                     << "Date: Sun, 13 Dec 2026 17:17:05 +0300\n" + id + "@b.c>\n";
    // Only the address inside the angle brackets gives the domain, and the display name is
    // dropped.
    QTest::newRow("name and brackets")
        << "Имя <a@example.org>"
        << "mx.example" << west << "Date: Fri, 1 Jan 2027 09:05:07 -0330\n" + id + "@example.org>\n";
    // A Cyrillic domain appears in its ASCII xn-- form in the Message-ID.
    QTest::newRow("international domain")
        << "a@пример.рф"
        << "mx.example" << utc
        << "Date: Sun, 28 Feb 2027 23:59:59 +0000\n" + id + "@xn--e1afmkfd.xn--p1ai>\n";
    // When the sender's domain is an address literal, the hello domain is used in its place.
    QTest::newRow("address literal: the EHLO domain")
        << "a@[10.0.0.1]"
        << "[127.0.0.1]" << winter << "Date: Sun, 13 Dec 2026 17:17:05 +0300\n" + id + "@[127.0.0.1]>\n";
    // A sender with no '@' takes the hello domain too.
    QTest::newRow("no domain: the HELO domain")
        << "nobody"
        << "host.example" << winter << "Date: Sun, 13 Dec 2026 17:17:05 +0300\n" + id + "@host.example>\n";
}

void MailUnitsTest::dateAndMessageId()
{
    QFETCH(QString, sender);
    QFETCH(QString, helloDomain);
    QFETCH(QDateTime, date);
    QFETCH(QByteArray, lines);
    Mailrun::MessageParts parts;
    parts.sender = sender;
    parts.recipient = QStringLiteral("d@e.f");
    parts.subject = QStringLiteral("s");
    parts.date = date;
    parts.messageIdLeft = FixedIdLeft;
    parts.helloDomain = helloDomain;
    const auto message = Mailrun::MessageComposer::compose(parts, {});
    QVERIFY(message);
    // The Date and Message-ID lines must sit directly between Subject and Mime-Version, and each
    // must appear only once.
    const QByteArray head = "\nSubject:s\n" + lines + "Mime-Version: 1.0\n";
    QVERIFY2(message->contains(head), message->constData());
    QCOMPARE(message->count("\nDate: "), 1);
    QCOMPARE(message->count("\nMessage-ID: "), 1);
    // Each message its own 128 random bits.
    const Mailrun::MessageParts other;
    // A default-constructed MessageParts gets its own 32-character left part. Two default
    // instances must differ.
    QCOMPARE(other.messageIdLeft.size(), 32);
    QVERIFY(other.messageIdLeft != Mailrun::MessageParts().messageIdLeft);
}

void MailUnitsTest::unreadableAttachmentIsEmpty()
{
    QTemporaryDir dir;
    // An empty file and an unreadable path both have to produce a part whose Base64 text is empty.
    const QString empty = writeFile(dir.path(), QStringLiteral("empty.bin"), {});
    // A folder in place of a file cannot be read, whatever the test's rights.
    const QString locked = dir.filePath(QStringLiteral("locked.bin"));
    QVERIFY(QDir().mkdir(locked));
    Mailrun::MessageParts parts;
    parts.withAttachments = true;
    parts.paths = {empty, locked};
    // The total is arbitrary here. Composing must still succeed when the files hold fewer bytes
    // than claimed.
    parts.attachmentsTotal = 3;
    const auto message = Mailrun::MessageComposer::compose(parts, {});
    QVERIFY(message);
    // The blank line after the part headers is followed straight by CR LF and the boundary, with
    // no encoded text.
    QVERIFY(message->contains("filename=\"empty.bin\"\n\n\r\n--=====PartBoundary31415926\r\n"));
    QVERIFY(message->contains("filename=\"locked.bin\"\n\n\r\n--=====PartBoundary31415926\r\n"));
}

void MailUnitsTest::encodingProgress_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::newRow("one small file") << QList<qint64>{1000};
    QTest::newRow("tiny file shows nothing") << QList<qint64>{4};
    // The zero-size file adds no groups, and the tiny one adds almost none, next to a large file.
    QTest::newRow("files of very different sizes") << QList<qint64>{5702, 10, 0, 123457};
    QTest::newRow("a large file crosses chunk borders") << QList<qint64>{3000001};
}

void MailUnitsTest::encodingProgress()
{
    QFETCH(QList<qint64>, sizes);
    QTemporaryDir dir;
    Mailrun::MessageParts parts;
    parts.withAttachments = true;
    for (int i = 0; i < sizes.size(); ++i) {
        parts.paths.append(writeFile(dir.path(), QStringLiteral("f%1").arg(i),
                                     QByteArray(sizes.at(i), static_cast<char>(i))));
        parts.attachmentsTotal += sizes.at(i);
    }
    QList<int> shown;
    Mailrun::MessageComposer::Hooks hooks;
    // Negative values carry no progress and are left out. hostObjects shows -1 used for text
    // alone.
    hooks.showState = [&](int value, const QString &) {
        if (value >= 0)
            shown.append(value);
    };
    QVERIFY(Mailrun::MessageComposer::compose(parts, hooks));
    // The composer's values must match the reference computed group by group, including the
    // threshold of more than 5.
    QCOMPARE(shown, referenceEncodingProgress(sizes));
}

void MailUnitsTest::wireForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("wire");
    // Four bytes become nine: each LF gains a CR, and the ".\r\n" terminator is appended.
    QTest::newRow("bare LF becomes CR LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n.\r\n");
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n.\r\n");
    // A line that begins with a dot gets one more dot, so the server never takes it for the
    // terminator.
    QTest::newRow("a lone dot line is doubled")
        << QByteArray("a\n.\nb\n") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
    // Only the first dot of a line is doubled, and a line of two dots becomes three.
    QTest::newRow("leading dot doubled, inner dots not")
        << QByteArray(".x.y\r\n..z\n") << QByteArray("..x.y\r\n...z\r\n.\r\n");
    QTest::newRow("bare CR becomes a line end") << QByteArray("a\rb\n") << QByteArray("a\r\nb\r\n.\r\n");
    // A text without a final line end gets CR LF before the terminator.
    QTest::newRow("text without a final line end") << QByteArray("abc") << QByteArray("abc\r\n.\r\n");
    // Empty text still yields the terminator line.
    QTest::newRow("empty text") << QByteArray() << QByteArray(".\r\n");
}

void MailUnitsTest::wireForm()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, wire);
    // wireLength must predict the exact size without producing the bytes.
    QCOMPARE(Mailrun::WireStream::wireLength(text), wire.size());
    Mailrun::WireStream whole(text);
    QCOMPARE(whole.size(), wire.size());
    // One large read returns the whole wire form, after which nothing remains.
    QCOMPARE(whole.read(1 << 20), wire);
    QCOMPARE(whole.remaining(), 0);
    // In the smallest pieces the stream hands out, the bytes are the same.
    Mailrun::WireStream pieces(text);
    QByteArray joined;
    while (pieces.remaining() > 0) {
        // A read may return fewer bytes than asked for, but it must never return nothing while
        // bytes remain.
        const QByteArray piece = pieces.read(1);
        QVERIFY(!piece.isEmpty());
        joined += piece;
    }
    QCOMPARE(joined, wire);
}

void MailUnitsTest::replies_data()
{
    using Outcome = Mailrun::SmtpReplyParse::Outcome;
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<int>("lastOutcome");
    // NeedMore after the last reply means the buffer held nothing more to take.
    QTest::newRow("one reply") << QByteArray("220 hi\r\n") << QList<QByteArray>{"220 hi\r\n"} << QByteArray()
                               << int(Outcome::NeedMore);
    QTest::newRow("a piece") << QByteArray("22") << QList<QByteArray>{} << QByteArray("22")
                             << int(Outcome::NeedMore);
    // A CR with no LF after it is not yet a line end, so the bytes stay in the buffer.
    QTest::newRow("line without its LF")
        << QByteArray("220 hi\r") << QList<QByteArray>{} << QByteArray("220 hi\r") << int(Outcome::NeedMore);
    // Lines whose code is followed by '-' continue the reply. The line with a space after the code
    // ends it.
    QTest::newRow("multi-line reply is one")
        << QByteArray("250-a\r\n250-b\r\n250 c\r\n") << QList<QByteArray>{"250-a\r\n250-b\r\n250 c\r\n"}
        << QByteArray() << int(Outcome::NeedMore);
    QTest::newRow("multi-line reply not yet ended") << QByteArray("250-a\r\n250 c") << QList<QByteArray>{}
                                                    << QByteArray("250-a\r\n250 c") << int(Outcome::NeedMore);
    QTest::newRow("two replies and a piece")
        << QByteArray("220 hi\r\n250 ok\r\n35") << QList<QByteArray>{"220 hi\r\n", "250 ok\r\n"}
        << QByteArray("35") << int(Outcome::NeedMore);
    QTest::newRow("code only") << QByteArray("250\r\n") << QList<QByteArray>{"250\r\n"} << QByteArray()
                               << int(Outcome::NeedMore);
    // A line with no code still ends a reply and is handed out as it is.
    QTest::newRow("a line that is no reply ends one")
        << QByteArray("hello\r\n") << QList<QByteArray>{"hello\r\n"} << QByteArray()
        << int(Outcome::NeedMore);
    const QByteArray endless(70000, 'x');
    // 70000 bytes with no line end are reported as TooLong. The buffer keeps its bytes.
    QTest::newRow("too long") << endless << QList<QByteArray>{} << endless << int(Outcome::TooLong);
}

void MailUnitsTest::replies()
{
    QFETCH(QByteArray, received);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, left);
    QFETCH(int, lastOutcome);
    QByteArray buffer = received;
    QList<QByteArray> taken;
    // Declared outside the loop so that the outcome which stopped the loop can be compared
    // afterwards.
    Mailrun::SmtpReplyParse parse;
    for (;;) {
        // Each call takes at most one complete reply off the front of the buffer. The loop stops
        // at the first outcome that is not Reply.
        parse = Mailrun::takeSmtpReply(buffer);
        if (parse.outcome != Mailrun::SmtpReplyParse::Outcome::Reply)
            break;
        taken.append(parse.reply);
    }
    QCOMPARE(taken, replies);
    QCOMPARE(buffer, left);
    QCOMPARE(int(parse.outcome), lastOutcome);
    if (parse.outcome == Mailrun::SmtpReplyParse::Outcome::TooLong)
        QVERIFY(received.startsWith(parse.reply) && !parse.reply.isEmpty());
}

void MailUnitsTest::replyAssembler_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QStringList>("expected"); // "V<code>", "M" or "T" per reply, in order
    QTest::newRow("CR LF") << QByteArray("220 hi\r\n250 ok\r\n") << QStringList{"V220", "V250"};
    // A bare LF also ends a line.
    QTest::newRow("bare LF") << QByteArray("250 ok\n354 go\n") << QStringList{"V250", "V354"};
    QTest::newRow("code alone") << QByteArray("250\r\n") << QStringList{"V250"};
    QTest::newRow("multi-line, one code") << QByteArray("250-a\r\n250-b\n250 c\r\n") << QStringList{"V250"};
    // The reply after the multi-line one is kept separate and gets its own code.
    QTest::newRow("multi-line, last line decides")
        << QByteArray("250-a\r\n250 c\r\n221 x\r\n") << QStringList{"V250", "V221"};
    QTest::newRow("250ok") << QByteArray("250ok\r\n") << QStringList{"M"};
    // Four digits, a missing separator, a NUL after the code, a code that changes between lines,
    // two digits or an empty line each give Malformed.
    QTest::newRow("2500 nonsense") << QByteArray("2500 nonsense\r\n") << QStringList{"M"};
    QTest::newRow("250 and NUL") << QByteArray("250\0\r\n", 6) << QStringList{"M"};
    QTest::newRow("code changes") << QByteArray("250-ok\r\n550 5.1.1 no such user\r\n") << QStringList{"M"};
    QTest::newRow("two digits") << QByteArray("25 ok\r\n") << QStringList{"M"};
    QTest::newRow("empty line") << QByteArray("\r\n") << QStringList{"M"};
    // 4 + 65530 + 2 = 65536 bytes with CR LF is still valid. The next row adds one byte, which
    // makes it TooLong.
    QTest::newRow("64 KB line") << QByteArray("250 ") + QByteArray(65536 - 6, 'a') + "\r\n"
                                << QStringList{"V250"};
    QTest::newRow("one byte over 64 KB") << QByteArray("250 ") + QByteArray(65536 - 5, 'a') + "\r\n"
                                         << QStringList{"T"};
    QTest::newRow("100 KB line") << QByteArray("220 ") + QByteArray(100 * 1024, 'g') + "\r\n"
                                 << QStringList{"T"};
    QByteArray lines;
    for (int i = 0; i < 10; ++i)
        lines += "250-" + QByteArray(10000, 'm') + "\r\n";
    // Ten lines of 10006 bytes each stay under the limit one by one, but together they make the
    // reply too long.
    QTest::newRow("100 KB multi-line reply") << lines + "250 end\r\n" << QStringList{"T"};
    QTest::newRow("endless line") << QByteArray(70000, 'x') << QStringList{"T"};
}

// The verdicts do not depend on how the bytes arrive: whole, byte by byte, or in two pieces
// cut anywhere.
void MailUnitsTest::replyAssembler()
{
    QFETCH(QByteArray, received);
    QFETCH(QStringList, expected);
    // A fresh assembler per delivery. After every piece, all replies that are ready are drained,
    // so the verdicts come out in order.
    auto run = [&](const QList<QByteArrayView> &pieces) -> QStringList {
        Mailrun::SmtpReplyAssembler assembler;
        QStringList got;
        for (QByteArrayView piece : pieces) {
            assembler.feed(piece);
            while (const auto reply = assembler.next()) {
                switch (reply->kind) {
                case Mailrun::SmtpReply::Kind::Valid:
                    got.append(QStringLiteral("V%1").arg(reply->code));
                    break;
                case Mailrun::SmtpReply::Kind::Malformed:
                    got.append(QStringLiteral("M"));
                    break;
                case Mailrun::SmtpReply::Kind::TooLong:
                    // Only the start of the reply is kept for the message.
                    got.append(reply->text.size() <= 128 && received.startsWith(reply->text)
                                   ? QStringLiteral("T")
                                   : QStringLiteral("T?"));
                    break;
                }
            }
        }
        return got;
    };
    QCOMPARE(run({received}), expected);
    QList<QByteArrayView> bytes;
    for (qsizetype i = 0; i < received.size(); ++i)
        bytes.append(QByteArrayView(received).sliced(i, 1));
    QCOMPARE(run(bytes), expected);
    // The step keeps the number of cut points near 97 for large inputs. For 70000 bytes the step
    // is 721, giving 98 cuts. Small inputs are cut at every byte.
    const qsizetype step = std::max<qsizetype>(1, received.size() / 97);
    for (qsizetype cut = 1; cut < received.size(); cut += step) {
        const QByteArrayView all(received);
        QCOMPARE(run({all.first(cut), all.sliced(cut)}), expected);
    }
}

void MailUnitsTest::streamedMessage_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QList<qint64>>("sizes"); // -1: a file that cannot be read
    // The body holds lone dots, a dot line and a bare CR, so the streamed form must dot-stuff and
    // convert line ends just as WireStream does.
    QTest::newRow("single part") << QStringLiteral("Привет\n.\n..x\rend") << 0 << QList<qint64>{};
    QTest::newRow("koi8-r, body ending in CR") << QStringLiteral("тело\r") << 1 << QList<qint64>{};
    // Sizes 1, 2, 3, 57 and 58 cover each padding case and a line break in Base64. The final 0
    // covers an empty file.
    QTest::newRow("small files") << QStringLiteral("x") << 0 << QList<qint64>{1, 2, 3, 57, 58, 0};
    QTest::newRow("unreadable file") << QStringLiteral("x") << 0 << QList<qint64>{100, -1};
    // The sizes sit one byte on either side of the read slice, so slice borders fall inside files.
    QTest::newRow("files across read slices")
        << QStringLiteral(".dot") << 7
        << QList<qint64>{Mailrun::MessageSource::ReadChunk - 1, Mailrun::MessageSource::ReadChunk * 2 + 1};
    // Text that looks like the boundary inside the body must not upset the stream.
    QTest::newRow("boundary in the body")
        << QStringLiteral("--=====PartBoundary31415926--\n=====PartBoundary31415926_1") << 0
        << QList<qint64>{5};
    // An HTML body: the first file is its inline picture, the others attachments.
    QTest::newRow("html, picture and attachment")
        << QStringLiteral("<p>График</p><img src=\"cid:graph\">\n.dot") << 2 << QList<qint64>{3000, 58};
    QTest::newRow("html, picture only") << QStringLiteral("<b>x</b>") << 0 << QList<qint64>{1};
    QTest::newRow("html, no files") << QStringLiteral("<b>x</b>") << 1 << QList<qint64>{};
}

// The streamed message is byte for byte the composed message in its wire form, its length is
// known before the first byte, and the size of the pieces asked for does not matter.
void MailUnitsTest::streamedMessage()
{
    QFETCH(QString, body);
    QFETCH(int, encoding);
    QFETCH(QList<qint64>, sizes);
    QTemporaryDir dir;
    Mailrun::MessageParts parts;
    parts.sender = QStringLiteral("a@b.c");
    parts.recipient = QStringLiteral("d@e.f");
    parts.subject = QStringLiteral("Тема");
    parts.body = body;
    parts.encoding = encoding;
    parts.withAttachments = !sizes.isEmpty();
    // Rows whose tag begins with "html" also set an HTML body and one content id. The first file
    // then acts as the inline picture.
    if (QString(QTest::currentDataTag()).startsWith(QLatin1String("html"))) {
        parts.htmlBody = body;
        parts.contentIds = QStringList{QStringLiteral("graph")};
    }
    for (int i = 0; i < sizes.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(i));
        // A negative size puts a folder where the file should be, so that path cannot be read.
        if (sizes.at(i) < 0)
            QVERIFY(QDir().mkdir(path));
        else
            writeFile(dir.path(), QStringLiteral("f%1.bin").arg(i), randomBytes(sizes.at(i)));
        parts.paths.append(path);
        // An unreadable file counts as zero bytes in the total.
        parts.attachmentsTotal += std::max<qint64>(0, sizes.at(i));
    }
    const auto composed = Mailrun::MessageComposer::compose(parts, {});
    QVERIFY(composed);
    // The reference is the whole composed message passed through WireStream. MessageSource must
    // produce the same bytes without building the message first.
    Mailrun::WireStream reference(*composed);
    const QByteArray expected = reference.read(1LL << 40);
    // Piece sizes range from 1 byte up to 2^30, and none of them may change the bytes.
    for (const qint64 piece : {qint64(1), qint64(7), qint64(4096), qint64(1) << 30}) {
        Mailrun::MessageSource source(parts);
        QCOMPARE(source.wireLength(), expected.size());
        QByteArray got;
        while (source.remaining() > 0) {
            const QByteArray bytes = source.read(piece);
            QVERIFY(!bytes.isEmpty());
            // A read never returns more than was asked for.
            QVERIFY(bytes.size() <= piece);
            got += bytes;
        }
        QVERIFY(!source.failed());
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got, expected);
        // Every path is counted as started and finished, the unreadable folder included.
        QCOMPARE(source.filesStarted(), sizes.size());
        QCOMPARE(source.filesFinished(), sizes.size());
    }
}

// The exchange of RFC 7677 section 3, and servers that must not pass.
void MailUnitsTest::scramSha256_data()
{
    QTest::addColumn<QByteArray>("serverFirst");
    QTest::addColumn<QByteArray>("serverFinal");
    // An empty clientFinal marks a row where the server's first message must be refused, so the
    // last two columns are unused.
    QTest::addColumn<QByteArray>("clientFinal"); // empty: refused at the server's first message
    QTest::addColumn<bool>("verified");
    const QByteArray first =
        "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
    const QByteArray final = "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                             "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
    QTest::newRow("rfc 7677") << first << QByteArray("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=")
                              << final << true;
    // The server signature differs from the correct one in its first character, so verification
    // must fail.
    QTest::newRow("server without the password")
        << first << QByteArray("v=7rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=") << final << false;
    QTest::newRow("server error") << first << QByteArray("e=invalid-proof") << final << false;
    // The server nonce must begin with the client nonce.
    QTest::newRow("nonce not continued")
        << QByteArray("r=other,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") << QByteArray() << QByteArray() << false;
    // A server nonce identical to the client nonce, with nothing added, is refused.
    QTest::newRow("nonce not extended")
        << QByteArray("r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") << QByteArray()
        << QByteArray() << false;
    // An iteration count of 1 is refused.
    QTest::newRow("too few iterations")
        << QByteArray("r=rOprNGfwEbeRWgbNEkqOx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1") << QByteArray()
        << QByteArray() << false;
    // A mandatory extension attribute before the nonce is refused.
    QTest::newRow("mandatory extension")
        << QByteArray("m=x,r=rOprNGfwEbeRWgbNEkqOx,s=W22Z,i=4096") << QByteArray() << QByteArray() << false;
}

void MailUnitsTest::scramSha256()
{
    QFETCH(QByteArray, serverFirst);
    QFETCH(QByteArray, serverFinal);
    QFETCH(QByteArray, clientFinal);
    QFETCH(bool, verified);
    // The client nonce is fixed here so that the client messages match the expected bytes.
    Mailrun::ScramSha256 scram(QStringLiteral("user"), "rOprNGfwEbeRWgbNEkqO");
    QCOMPARE(scram.clientFirst(), QByteArray("n,,n=user,r=rOprNGfwEbeRWgbNEkqO"));
    const std::optional<QByteArray> final = scram.clientFinal(serverFirst, "pencil");
    if (clientFinal.isEmpty()) {
        QVERIFY(!final);
        QVERIFY(!scram.failure().isEmpty());
        // After a refusal, even the correct server signature is not accepted, and a failure text
        // is set.
        QVERIFY(!scram.serverVerified("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
        return;
    }
    QVERIFY(final);
    QCOMPARE(*final, clientFinal);
    QCOMPARE(scram.serverVerified(serverFinal), verified);
    // The failure text is empty exactly when the server was verified.
    QCOMPARE(scram.failure().isEmpty(), verified);
}

void MailUnitsTest::streamedFileChanges()
{
    QTemporaryDir dir;
    // Three read slices, so appending after the first slice still leaves slices to be read.
    const qint64 size = Mailrun::MessageSource::ReadChunk * 3;
    const QString path = writeFile(dir.path(), QStringLiteral("f.bin"), QByteArray(size, 'f'));
    Mailrun::MessageParts parts;
    parts.withAttachments = true;
    parts.paths = {path};
    Mailrun::MessageSource source(parts);
    // The length is taken before the file changes. After the change, the bytes read must fall
    // short of it.
    const qint64 length = source.wireLength();
    QByteArray got = source.read(Mailrun::MessageSource::ReadChunk);
    // Grows while it is being read: caught before its last slice goes out.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    // Reading goes on until the stream either finishes or reports the failure.
    while (source.remaining() > 0 && !source.failed())
        got += source.read(4096);
    QVERIFY(source.failed());
    QCOMPARE(source.failedPath(), path);
    QVERIFY(got.size() < length);
    // No terminator may be sent for a file that changed, so a partial message cannot be accepted
    // as complete.
    QVERIFY(!got.contains("\r\n.\r\n"));
    // Once failed, the stream hands out nothing more.
    QVERIFY(source.read(4096).isEmpty());
}

// One buffer per stream: a slice its reader has let go of is filled again in place, and one
// still held is never written over.
void MailUnitsTest::streamedBuffers()
{
    QTemporaryDir dir;
    Mailrun::MessageParts parts;
    parts.withAttachments = true;
    parts.paths = {writeFile(dir.path(), QStringLiteral("f.bin"),
                             randomBytes(Mailrun::MessageSource::ReadChunk * 8 + 5))};
    QByteArray expected;
    {
        Mailrun::MessageSource reference(parts);
        while (reference.remaining() > 0)
            expected += QByteArray(reference.read(1LL << 40)); // a copy of its own
    }
    // Reads are asked for in 64 KiB slices.
    const qint64 slice = 64 * 1024;
    Mailrun::MessageSource held(parts);
    QList<QByteArray> slices;
    // Every slice stays alive in the list. The joined result proves that no held slice was written
    // over by later reads.
    while (held.remaining() > 0)
        slices.append(held.read(slice));
    QCOMPARE(QByteArrayList(slices).join(), expected);

    Mailrun::MessageSource released(parts);
    QSet<const char *> buffers;
    QByteArray got;
    got.reserve(expected.size()); // appends copy: an empty array would share the first slice
    while (released.remaining() > 0) {
        // Each slice is dropped at the end of the loop body, before the next read, so the stream
        // may refill the same buffer.
        const QByteArray bytes = released.read(slice);
        buffers.insert(bytes.constData());
        got += bytes;
    }
    QCOMPARE(got, expected);
    // Every slice came from one address, so the released buffer was reused for each refill.
    QCOMPARE(buffers.size(), 1);
}

void MailUnitsTest::showStateScaling_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("shown");
    // The shown value is value * maximum / 100, rounded half to even. Here 37 * 1000 / 100 = 370,
    // which fits the bar's range of 0 to 1000.
    QTest::newRow("37 of 1000") << 37 << 1000 << 370;
    // 50 * 7 / 100 = 3.5 rounds to the even 4. The row for 10 of 25 gives 2.5, which rounds to 2.
    QTest::newRow("50 of 7: 3.5 to even") << 50 << 7 << 4;
    QTest::newRow("30 of 7: 2.1") << 30 << 7 << 2;
    QTest::newRow("10 of 25: 2.5 to even") << 10 << 25 << 2;
    QTest::newRow("100 of 100") << 100 << 100 << 100;
}

void MailUnitsTest::showStateScaling()
{
    QFETCH(int, value);
    QFETCH(int, maximum);
    QFETCH(int, shown);
    MailrunAgent agent;
    QProgressBar bar;
    // The range is widened so that results above 100 are not clamped by the bar.
    bar.setRange(0, 1000);
    agent.setProgressMeter(&bar);
    agent.setMaxPropertyValue(maximum);
    agent.ShowState(value, QString());
    QCOMPARE(bar.value(), shown);
    // The free function must agree with what the agent wrote to the bar.
    QCOMPARE(Mailrun::scaledProgress(value, maximum), std::optional<qint32>(shown));
}

void MailUnitsTest::hostObjects()
{
    MailrunAgent agent;
    QProgressBar bar;
    QLineEdit line;
    QLabel label;

    // The default names reach Qt's `value` and `text`.
    agent.setProgressMeter(&bar);
    agent.setStateBoard(&line);
    // With the default maximum of 100, a value of 40 is written as 40.
    agent.ShowState(40, QStringLiteral("состояние"));
    QCOMPARE(bar.value(), 40);
    QCOMPARE(line.text(), QStringLiteral("состояние"));
    agent.setStateBoard(&label);
    // A negative value leaves the meter alone and writes only the text.
    agent.ShowState(-1, QStringLiteral("метка"));
    QCOMPARE(label.text(), QStringLiteral("метка"));
    QCOMPARE(bar.value(), 40);
    // An empty text leaves the board alone.
    agent.ShowState(60, QString());
    QCOMPARE(label.text(), QStringLiteral("метка"));

    // An unknown property name shows nothing, creates nothing, and Refresh still runs.
    ShowRecorder recorder;
    // ShowRecorder is used here as the meter, and its events and refreshes are counted.
    agent.setProgressMeter(&recorder);
    agent.setProgressMeterProperty(QStringLiteral("NoSuchThing"));
    agent.ShowState(50, QString());
    QVERIFY(recorder.events.isEmpty());
    QCOMPARE(recorder.refreshes, 1);
    // No dynamic property may be created under the unknown name.
    QVERIFY(recorder.dynamicPropertyNames().isEmpty());

    // A board without a property name shows no text.
    agent.setStateBoard(&recorder);
    agent.setStateBoardProperty(QString());
    agent.ShowState(-1, QStringLiteral("x"));
    QVERIFY(recorder.events.isEmpty());

    // A result beyond 32 bits is not written, but Refresh is called.
    agent.setProgressMeterProperty(QStringLiteral("value"));
    // 1000 * INT_MAX / 100 is more than 21 billion, well beyond a 32-bit int, so nothing is
    // written.
    agent.setMaxPropertyValue(std::numeric_limits<int>::max());
    agent.ShowState(1000, QString());
    QVERIFY(recorder.events.isEmpty());
    QCOMPARE(recorder.refreshes, 2);
}

void MailUnitsTest::fileLists()
{
    QListWidget listBox;
    listBox.addItems({QStringLiteral("/a"), QStringLiteral("/b\tc")});
    QComboBox combo;
    combo.addItems({QStringLiteral("/c")});
    MailrunFileList own;
    own.AddItem(QStringLiteral("/d"));
    QLabel other;
    // Items are read whole, tabs included. Only itemPath cuts at a tab.
    QCOMPARE(Mailrun::readFileList(&listBox).value_or(QStringList()), QStringList({"/a", "/b\tc"}));
    QCOMPARE(Mailrun::readFileList(&combo).value_or(QStringList()), QStringList({"/c"}));
    QCOMPARE(Mailrun::readFileList(&own).value_or(QStringList()), QStringList({"/d"}));
    // A widget with no item list gives no list at all, rather than an empty one.
    QVERIFY(!Mailrun::readFileList(&other));
    // itemPath keeps the text before the first tab and returns a string without a tab unchanged.
    QCOMPARE(Mailrun::itemPath(QStringLiteral("/b\tc\td")), QStringLiteral("/b"));
    QCOMPARE(Mailrun::itemPath(QStringLiteral("/b")), QStringLiteral("/b"));
}

void MailUnitsTest::paths_data()
{
    // "%D" is replaced by the temporary folder's path before the check.
    QTest::addColumn<QString>("path"); // "%D" is a temporary folder holding the file "f.txt"
    QTest::addColumn<bool>("exists");
    // Only an existing file given by its full path counts. Folders, wildcards, relative paths and
    // empty text do not.
    QTest::newRow("full path of a file") << "%D/f.txt" << true;
    QTest::newRow("missing file") << "%D/g.txt" << false;
    QTest::newRow("folder") << "%D" << false;
    QTest::newRow("folder with a trailing slash") << "%D/" << false;
    QTest::newRow("wildcard matches nothing") << "%D/*.txt" << false;
    QTest::newRow("question mark matches nothing") << "%D/f.tx?" << false;
    QTest::newRow("relative path") << "f.txt" << false;
    QTest::newRow("empty") << "" << false;
}

void MailUnitsTest::paths()
{
    QFETCH(QString, path);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("f.txt"), "x");
    // The relative row must not find the file through the current folder either.
    QVERIFY(QDir::setCurrent(dir.path()));
    QCOMPARE(Mailrun::PathExists(path.replace(QLatin1String("%D"), dir.path())), exists);
    // The current folder is moved out of the temporary one before it is removed at the end of the
    // scope.
    QDir::setCurrent(QDir::tempPath());
    QCOMPARE(Mailrun::FileNameOf(QStringLiteral("/a/b/c.bin")), QStringLiteral("c.bin"));
    // Both '/' and '\' separate folders, and a name with neither separator is returned whole.
    QCOMPARE(Mailrun::FileNameOf(QStringLiteral("C:\\dir\\d.bin")), QStringLiteral("d.bin"));
    QCOMPARE(Mailrun::FileNameOf(QStringLiteral("plain")), QStringLiteral("plain"));
}

void MailUnitsTest::defaults()
{
    MailrunAgent agent;
    QCOMPARE(agent.PortSMTP(), 25);
    QCOMPARE(agent.MaxPropertyValue(), 100);
    QCOMPARE(agent.StateBoardProperty(), QStringLiteral("Text"));
    QCOMPARE(agent.ProgressMeterProperty(), QStringLiteral("Value"));
    QCOMPARE(agent.msgBodyEncoding(), MailrunAgent::WIN_1251);
    // Every string property starts empty.
    for (const char *name :
         {"HostSMTP", "Sender", "msgSubject", "msgRecipient", "msgBody", "ActivityLog", "ErrorLog"})
        QCOMPARE(agent.property(name).toString(), QString());
    QVERIFY(!agent.msgListOfFiles() && !agent.ProgressMeter() && !agent.StateBoard());
    QCOMPARE(agent.Winsock1()->Protocol(), 0);
    QCOMPARE(agent.Winsock1()->objectName(), QStringLiteral("Winsock1"));

    agent.setHostSMTP(QStringLiteral("h"));
    agent.setPortSMTP(2525);
    agent.setMaxPropertyValue(7);
    agent.setStateBoardProperty(QStringLiteral("Caption"));
    // InitProperties puts back every default, overwriting the four values just set.
    agent.InitProperties();
    QCOMPARE(agent.HostSMTP(), QString());
    QCOMPARE(agent.PortSMTP(), 25);
    QCOMPARE(agent.MaxPropertyValue(), 100);
    QCOMPARE(agent.StateBoardProperty(), QStringLiteral("Text"));
}

void MailUnitsTest::propertyWritesNotify_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QVariant>("value");
    // The value is compared exactly, so blanks must not be trimmed.
    QTest::newRow("HostSMTP keeps blanks") << QByteArray("HostSMTP") << QVariant(QStringLiteral("  host  "));
    QTest::newRow("PortSMTP") << QByteArray("PortSMTP") << QVariant(2525);
    QTest::newRow("Sender") << QByteArray("Sender") << QVariant(QStringLiteral(" a@b "));
    QTest::newRow("msgSubject") << QByteArray("msgSubject") << QVariant(QStringLiteral("s"));
    QTest::newRow("msgRecipient") << QByteArray("msgRecipient") << QVariant(QStringLiteral("r@x"));
    QTest::newRow("msgBody") << QByteArray("msgBody") << QVariant(QStringLiteral("b"));
    QTest::newRow("msgBodyEncoding") << QByteArray("msgBodyEncoding") << QVariant(1);
    QTest::newRow("ActivityLog") << QByteArray("ActivityLog") << QVariant(QStringLiteral("/tmp/a"));
    QTest::newRow("ErrorLog") << QByteArray("ErrorLog") << QVariant(QStringLiteral("/tmp/e"));
    QTest::newRow("MaxPropertyValue") << QByteArray("MaxPropertyValue") << QVariant(1000);
    QTest::newRow("StateBoardProperty")
        << QByteArray("StateBoardProperty") << QVariant(QStringLiteral("Caption"));
    QTest::newRow("ProgressMeterProperty")
        << QByteArray("ProgressMeterProperty") << QVariant(QStringLiteral("v"));
    // Writing a value equal to the default still notifies once.
    QTest::newRow("same value again") << QByteArray("PortSMTP") << QVariant(25);
}

void MailUnitsTest::propertyWritesNotify()
{
    QFETCH(QByteArray, name);
    QFETCH(QVariant, value);
    MailrunAgent agent;
    // Two spies: one on the shared propertyChanged signal and one on the property's own notify
    // signal.
    QSignalSpy any(&agent, &MailrunAgent::propertyChanged);
    const QMetaProperty property = agent.metaObject()->property(agent.metaObject()->indexOfProperty(name));
    QVERIFY(property.hasNotifySignal());
    QSignalSpy own(&agent, property.notifySignal());
    QVERIFY(agent.setProperty(name, value));
    const QVariant read = agent.property(name);
    // Integer rows are compared through toInt, because the property may read back as another type,
    // such as the encoding enum.
    QCOMPARE(value.typeId() == QMetaType::Int ? QVariant(read.toInt()) : read, value);
    QCOMPARE(own.count(), 1);
    QCOMPARE(any.count(), 1);
    // The shared signal carries the property's name.
    QCOMPARE(any.first().first().toString(), QString::fromLatin1(name));
}

void MailUnitsTest::port_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("port");
    QTest::newRow("usual") << qint64(25) << 25;
    QTest::newRow("above 32767") << qint64(40000) << 40000;
    QTest::newRow("highest") << qint64(65535) << 65535;
    QTest::newRow("zero") << qint64(0) << 0;
    // -25536 + 65536 = 40000: a negative value is read as its 16-bit pattern.
    QTest::newRow("negative 16-bit reads as its bits") << qint64(-25536) << 40000;
    QTest::newRow("-1") << qint64(-1) << 65535;
    // Above 65535 the value is clamped rather than wrapped, so 70000 gives 65535 and not 4464.
    QTest::newRow("too large is clamped") << qint64(70000) << 65535;
}

void MailUnitsTest::port()
{
    QFETCH(qint64, stored);
    QFETCH(int, port);
    MailrunAgent agent;
    // The setter and a bag read must give the same port.
    agent.setPortSMTP(static_cast<int>(stored));
    QCOMPARE(agent.PortSMTP(), port);
    MemoryPropertyBag bag;
    bag.WriteProperty(QStringLiteral("PortSMTP"), stored, 25);
    agent.ReadProperties(bag);
    QCOMPARE(agent.PortSMTP(), port);
}

void MailUnitsTest::encodingHoldsAnyValue()
{
    MailrunAgent agent;
    // 7 is not a named encoding, yet the property keeps it.
    QVERIFY(agent.setProperty("msgBodyEncoding", 7));
    QCOMPARE(agent.property("msgBodyEncoding").toInt(), 7);
    // A string holding an enumerator's name is converted to that value.
    QVERIFY(agent.setProperty("msgBodyEncoding", QStringLiteral("KOI8_R")));
    QCOMPARE(agent.msgBodyEncoding(), MailrunAgent::KOI8_R);
    // Written as -2147483647 - 1 because 2147483648 does not fit in an int. The lowest 32-bit
    // value must survive a bag round trip.
    agent.setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(-2147483647 - 1));
    MemoryPropertyBag bag;
    agent.WriteProperties(bag);
    MailrunAgent copy;
    copy.ReadProperties(bag);
    QCOMPARE(static_cast<qint32>(copy.msgBodyEncoding()), -2147483647 - 1);
}

void MailUnitsTest::objectPropertiesAreGuarded()
{
    MailrunAgent agent;
    auto *list = new QListWidget;
    auto *bar = new QProgressBar;
    agent.setMsgListOfFiles(list);
    agent.setProgressMeter(bar);
    QCOMPARE(agent.property("msgListOfFiles").value<QObject *>(), list);
    // Both objects are deleted behind the agent's back. Its getters must then return null.
    delete list;
    delete bar;
    QVERIFY(!agent.msgListOfFiles());
    QVERIFY(!agent.ProgressMeter());
    // ShowState must run after the deletion without touching the deleted meter.
    agent.ShowState(50, QStringLiteral("no crash"));
}

namespace
{
// The exact order in which WriteProperties writes its names. memoryBagRoundTrip compares the
// written names against it. Protocol belongs to Winsock1.
const QStringList BagKeys = {"Protocol",
                             "HostSMTP",
                             "PortSMTP",
                             "Sender",
                             "msgSubject",
                             "msgRecipient",
                             "msgBody",
                             "msgBodyEncoding",
                             "msgListOfFiles",
                             "ActivityLog",
                             "ErrorLog",
                             "ProgressMeter",
                             "MaxPropertyValue",
                             "StateBoard",
                             "StateBoardProperty",
                             "ProgressMeterProperty"};

// Every value differs from its default: a port above 32767, an encoding with no name, and text
// with blanks, Cyrillic, line ends and the characters ; = [ ].
void setEverything(MailrunAgent &agent, QObject *list, QObject *meter, QObject *board)
{
    agent.Winsock1()->setProtocol(1);
    agent.setHostSMTP(QStringLiteral(" smtp.example.org "));
    agent.setPortSMTP(40000);
    agent.setSender(QStringLiteral(" я@example.org"));
    agent.setMsgSubject(QStringLiteral("Тема ; = [x]"));
    agent.setMsgRecipient(QStringLiteral("you@example.org "));
    agent.setMsgBody(QStringLiteral("Строка 1\nстрока 2\n"));
    agent.setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(7));
    agent.setMsgListOfFiles(list);
    agent.setActivityLog(QStringLiteral("/tmp/a.log"));
    agent.setErrorLog(QStringLiteral("/tmp/e.log"));
    agent.setProgressMeter(meter);
    agent.setMaxPropertyValue(1000);
    agent.setStateBoard(board);
    agent.setStateBoardProperty(QStringLiteral("Caption"));
    agent.setProgressMeterProperty(QStringLiteral("Position"));
}

void compareEverything(const MailrunAgent &a, const MailrunAgent &b)
{
    QCOMPARE(b.Winsock1()->Protocol(), a.Winsock1()->Protocol());
    for (const QString &key : BagKeys) {
        // Protocol is not a property of the agent. It was compared through Winsock1 just above.
        if (key == QLatin1String("Protocol"))
            continue;
        const QVariant left = a.property(key.toLatin1());
        const QVariant right = b.property(key.toLatin1());
        // Object properties are compared by pointer, and all others by their string form.
        if (PropertyBag::isObjectValue(left))
            QCOMPARE(right.value<QObject *>(), left.value<QObject *>());
        else
            QCOMPARE(right.toString(), left.toString());
    }
}
} // namespace

void MailUnitsTest::memoryBagRoundTrip()
{
    QListWidget list;
    QProgressBar bar;
    QLabel label;
    MailrunAgent agent;
    setEverything(agent, &list, &bar, &label);
    MemoryPropertyBag bag;
    agent.WriteProperties(bag);
    QCOMPARE(bag.writtenNames(), BagKeys);
    MailrunAgent copy;
    QSignalSpy notified(&copy, &MailrunAgent::propertyChanged);
    copy.ReadProperties(bag);
    compareEverything(agent, copy);
    // Reading properties does not emit propertyChanged.
    QCOMPARE(notified.count(), 0);

    // An empty bag gives every default.
    MemoryPropertyBag empty;
    // Reading an empty bag resets the copy that already holds values, so it must then equal a
    // fresh agent.
    copy.ReadProperties(empty);
    MailrunAgent fresh;
    compareEverything(fresh, copy);
}

void MailUnitsTest::settingsBagRoundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("design.ini"));
    QWidget form;
    form.setObjectName(QStringLiteral("Form1"));
    // Objects are stored by their objectName and found again among the form's children, so each
    // one gets a name.
    auto *list = new QListWidget(&form);
    list->setObjectName(QStringLiteral("List1"));
    auto *bar = new QProgressBar(&form);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    auto *label = new QLabel(&form);
    label->setObjectName(QStringLiteral("Label1"));
    MailrunAgent agent;
    setEverything(agent, list, bar, label);
    {
        QSettings settings(file, QSettings::IniFormat);
        SettingsPropertyBag bag(settings, QStringLiteral("MailrunAgent1"), &form);
        agent.WriteProperties(bag);
    }
    MailrunAgent copy;
    {
        QSettings settings(file, QSettings::IniFormat);
        SettingsPropertyBag bag(settings, QStringLiteral("MailrunAgent1"), &form);
        copy.ReadProperties(bag);
    }
    compareEverything(agent, copy);

    // Values back at their defaults leave the file.
    MailrunAgent plain;
    {
        QSettings settings(file, QSettings::IniFormat);
        SettingsPropertyBag bag(settings, QStringLiteral("MailrunAgent1"), &form);
        // An agent with every default, written to the same section, must leave no values behind.
        plain.WriteProperties(bag);
    }
    QSettings settings(file, QSettings::IniFormat);
    // Either no section remains or it holds no keys.
    QVERIFY(settings.childGroups().isEmpty() || settings.allKeys().isEmpty());
}

void MailUnitsTest::settingsBagSkipsUnnamedAndUnknownObjects()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("design.ini"));
    QWidget form;
    QListWidget unnamed(&form);
    auto *bar = new QProgressBar(&form);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    MailrunAgent agent;
    agent.setMsgListOfFiles(&unnamed);
    agent.setProgressMeter(bar);
    {
        QSettings settings(file, QSettings::IniFormat);
        SettingsPropertyBag bag(settings, QStringLiteral("Mail"), &form);
        // An unnamed object cannot be stored. The warning naming msgListOfFiles must appear, or
        // the test fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("msgListOfFiles"));
        agent.WriteProperties(bag);
    }
    // Read back into a form that no longer has the progress bar; an empty name is no object.
    QWidget otherForm;
    QLabel anyChild(&otherForm);
    MailrunAgent copy;
    QSettings settings(file, QSettings::IniFormat);
    // An empty stored name must give null, even though the other form has an unnamed child label.
    settings.setValue(QStringLiteral("Mail/StateBoard"), QString());
    SettingsPropertyBag bag(settings, QStringLiteral("Mail"), &otherForm);
    // A stored name with no matching child gives a warning and leaves the property null.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProgressBar1"));
    copy.ReadProperties(bag);
    QVERIFY(!copy.msgListOfFiles());
    QVERIFY(!copy.ProgressMeter());
    QVERIFY(!copy.StateBoard());
}

void MailUnitsTest::hiddenAtRunTimeFixedAtDesignTime()
{
    QWidget form;
    auto *agent = new MailrunAgent(&form);
    form.show();
    // At run time the agent stays hidden even when shown.
    agent->show();
    QVERIFY(!agent->isVisible());

    agent->setDesignTime(true);
    agent->show();
    QVERIFY(agent->isVisible());
    // 1440 twips make an inch, and adding 720 rounds to the nearest pixel. For example, 100 twips
    // at 96 dpi give (9600 + 720) / 1440 = 7 pixels.
    const QSize design((MailrunAgent::DesignWidthTwips * agent->logicalDpiX() + 720) / 1440,
                       (MailrunAgent::DesignHeightTwips * agent->logicalDpiY() + 720) / 1440);
    // At design time the size is fixed, so this resize is ignored.
    agent->resize(300, 200);
    QCOMPARE(agent->size(), design);
}

void MailUnitsTest::methodsReturnEmpty()
{
    MailrunAgent agent;
    QVariant result;
    // The methods are invoked by name through the meta-object, and each must return an invalid
    // QVariant.
    QVERIFY(QMetaObject::invokeMethod(&agent, "BreakSession", Q_RETURN_ARG(QVariant, result)));
    QVERIFY(!result.isValid());
    QString error;
    // SessionError passes its text by non-const reference, so the lambda takes QString & to match.
    connect(&agent, &MailrunAgent::SessionError, this, [&](QString &text) { error = text; });
    QVERIFY(QMetaObject::invokeMethod(&agent, "SendMessage", Q_RETURN_ARG(QVariant, result)));
    QVERIFY(!result.isValid());
    // With no SMTP host set, sending fails at once with the message that the host address is not
    // set.
    QCOMPARE(error, QStringLiteral("Не задан адрес SMTP-хоста"));
}

// Catches mailto links instead of letting the desktop open a mail client. The slot is named by
// string in setUrlHandler, so it must stay a slot called open.
class UrlCatcher final : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

void MailUnitsTest::aboutBox()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    MailrunAgent agent;
    QString title;
    bool closed = false;
    // About runs a modal dialog, so this timer fires inside the dialog's own event loop. If no
    // modal dialog is found, closed stays false and the test fails.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        auto *link = box->findChild<QLabel *>(QStringLiteral("lblMail"));
        QVERIFY(link);
        // The link target is the text between the first pair of double quotes in the label. For
        // example, a label holding href="mailto:x" gives mailto:x.
        QMetaObject::invokeMethod(link, "linkActivated", Q_ARG(QString, link->text().section('"', 1, 1)));
        auto *ok = box->findChild<QPushButton *>(QStringLiteral("cmdOK"));
        QVERIFY(ok);
        ok->click();
        closed = true;
    });
    agent.About();
    // The handler is removed so that later tests reach the real desktop handler again.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QVERIFY(closed);
    QCOMPARE(title, QStringLiteral("About Mailrun"));
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first().scheme(), QStringLiteral("mailto"));
    // The link must carry a subject in its query.
    QVERIFY(catcher.urls.first().query().contains(QLatin1String("subject=")));
}

QTEST_MAIN(MailUnitsTest)
#include "mail_units_test.moc"
