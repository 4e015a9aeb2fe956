// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// Well-formed mail, against a real server (Debian's aiosmtpd on loopback): what the server reads
// from the client is in OUTDIR/wire.log, what it stores is read back with Python's email package.

#include "aiosmtpdserver.h"
#include "sessionoutcome.h"
#include "testfiles.h"

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"
#include "mailsender/propertybag.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using MailTest::commandLines;
using MailTest::Outcome;
using MailTest::readAll;
using MailTest::runSession;
using MailTest::scriptPath;
// The interpreter is named by absolute path, so the reader of stored messages does not depend on
// PATH; parse starts it with the check script and a message file.
const QString Python = QStringLiteral("/usr/bin/python3");

// Keeps the commands that begin with the given prefix, in the order the server read them. An empty
// input or no match gives an empty list, which the envelope tests turn into an empty string
// through str.
QList<QByteArray> commandsStarting(const QList<QByteArray> &commands, const QByteArray &verb)
{
    // The tests compare this list whole, so a command that appears twice shows up twice here and
    // fails an equality check.
    QList<QByteArray> found;
    for (const QByteArray &command : commands) {
        if (command.startsWith(verb))
            found.append(command);
    }
    return found;
}

using Server = MailTest::AiosmtpdServer;

// Builds an agent aimed at the loopback server with a Cyrillic subject and body. Tests override
// the body, subject or greeting after this when the case needs other data; the caller owns the
// returned agent.
std::unique_ptr<MailrunAgent> newAgent(quint16 port, const QString &sender, const QString &recipient)
{
    auto agent = std::make_unique<MailrunAgent>();
    // The IPv4 loopback literal, not a host name, so no resolver takes part in the plain sessions.
    agent->setHostSMTP(QStringLiteral("127.0.0.1"));
    agent->setPortSMTP(port);
    agent->setSender(sender);
    agent->setMsgRecipient(recipient);
    agent->setMsgSubject(QStringLiteral("Проверка"));
    agent->setMsgBody(QStringLiteral("Текст"));
    return agent;
}

// Runs the check script on one stored message and returns its JSON output as an object. A timeout
// after 30 seconds, a non-zero exit or output that is not a JSON object all yield an empty object,
// which each caller rejects with ASSERT_FALSE(isEmpty()).
QJsonObject parse(const QString &path)
{
    // The process is waited on synchronously; standard output is read only after it has finished.
    QProcess check;
    check.start(Python, {scriptPath("check_message.py"), path});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(check.readAllStandardOutput()).object();
}

// Turns Qt text into std::string so gtest can print both sides of a failed comparison.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Joins lines with '|' so a whole list compares as one string. For example {"RCPT TO:<a>", "RCPT
// TO:<b>"} becomes "RCPT TO:<a>|RCPT TO:<b>", and an empty list becomes "".
std::string str(const QList<QByteArray> &lines)
{
    return QByteArrayList(lines).join('|').toStdString();
}

// --- The envelope: MAIL FROM and RCPT TO in angle brackets, never twice ---

struct EnvelopeCase
{
    // The row name becomes the gtest parameter name through the lambda in the instantiation, so it
    // has to stay a valid identifier.
    const char *name;
    const char *sender;
    const char *recipient; // UTF-8
    bool ehlo;
    // The exact MAIL FROM line expected, with no ESMTP parameters, because the test body is 7-bit.
    const char *mailFrom;
    // Each expected RCPT TO line, in the order the recipients were given.
    QList<QByteArray> rcptTo;
};

// The fixture adds nothing; it exists so TEST_P can take EnvelopeCase rows.
class Envelope : public ::testing::TestWithParam<EnvelopeCase>
{
};

// One session per row. The MAIL FROM and RCPT TO lines the server read are compared with the row,
// and then the server's recipient file is checked against the addresses inside the brackets.
TEST_P(Envelope, AddressesGoInAngleBrackets)
{
    const EnvelopeCase &row = GetParam();
    // Each test starts its own server, so the command log and the msg-N files belong to this
    // session alone.
    Server server;
    // A zero port means the server did not come up; nothing after that could be checked.
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port(), QString::fromUtf8(row.sender), QString::fromUtf8(row.recipient));
    agent->setUseEhlo(row.ehlo);
    // An ASCII body keeps BODY=8BITMIME off MAIL FROM, so the exact-line comparison tests only the
    // brackets.
    agent->setMsgBody(QStringLiteral("7-bit text: no BODY parameter")); // the parameters have their own test
    const Outcome outcome = runSession(*agent);
    // The outcome's errors are printed if the session did not reach its end.
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    const QList<QByteArray> commands = server.commands();
    EXPECT_EQ(str(commandsStarting(commands, "MAIL FROM")), row.mailFrom);
    EXPECT_EQ(str(commandsStarting(commands, "RCPT TO")), str(row.rcptTo));
    // The server took the addresses themselves, without the brackets.
    QList<QByteArray> accepted;
    for (const QByteArray &rcpt : row.rcptTo)
        accepted.append(rcpt.mid(9, rcpt.size() - 10));
    // The recipient file holds one address per line; trimming drops the final newline before the
    // split, so N recipients give N entries.
    EXPECT_EQ(readAll(server.file(QStringLiteral("msg-1.rcpt"))).trimmed().split('\n'), accepted);
}

// The rows cover stripped padding, addresses that are already bracketed, a ';' separated list
// giving two RCPT TO commands, and display names that are dropped from the envelope.
INSTANTIATE_TEST_SUITE_P(Rows, Envelope,
                         ::testing::Values(EnvelopeCase{"bare",
                                                        "sender@example.org",
                                                        "rcpt@example.org",
                                                        false,
                                                        "MAIL FROM:<sender@example.org>",
                                                        {"RCPT TO:<rcpt@example.org>"}},
                                           EnvelopeCase{"bare_with_ehlo",
                                                        " sender@example.org ",
                                                        " rcpt@example.org ",
                                                        true,
                                                        "MAIL FROM:<sender@example.org>",
                                                        {"RCPT TO:<rcpt@example.org>"}},
                                           EnvelopeCase{
                                               "already_bracketed",
                                               "<sender@example.org>",
                                               "<rcpt@example.org>; other@example.org",
                                               false,
                                               "MAIL FROM:<sender@example.org>",
                                               {"RCPT TO:<rcpt@example.org>", "RCPT TO:<other@example.org>"}},
                                           EnvelopeCase{"display_names",
                                                        "Отправитель <sender@example.org>",
                                                        "Получатель <rcpt@example.org>",
                                                        true,
                                                        "MAIL FROM:<sender@example.org>",
                                                        {"RCPT TO:<rcpt@example.org>"}}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Date and Message-ID on every message; the other headers as they were ---

struct StampCase
{
    // Reused as the test name.
    const char *name;
    const char *sender;
    bool ehlo;
    // When set, a 3-byte file is attached, which turns the message into a multipart one.
    bool attachment;
    // The domain expected after '@' in Message-ID. An empty string means the argument the client
    // sent with EHLO.
    const char *domain; // empty: the EHLO domain
    // All header lines other than Date and Message-ID, compared in order and byte for byte.
    QStringList otherHeaders;
};

class Stamps : public ::testing::TestWithParam<StampCase>
{
};

// Sends two messages with the same agent, checks the Date and Message-ID of each, and then
// requires the two Message-ID local parts to differ.
TEST_P(Stamps, EveryMessageHasDateAndMessageId)
{
    const StampCase &row = GetParam();
    Server server;
    ASSERT_NE(server.port(), 0);
    // The temporary directory and the file list live until the end of the test, because the agent
    // holds a pointer to files.
    QTemporaryDir dir;
    MailrunFileList files;
    auto agent = newAgent(server.port(), QString::fromUtf8(row.sender), QStringLiteral("rcpt@example.org"));
    agent->setUseEhlo(row.ehlo);
    if (row.attachment) {
        QFile file(dir.filePath(QStringLiteral("a.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        files.AddItem(file.fileName());
        // Only the address of the list is passed, so files must outlive every session run below.
        agent->setMsgListOfFiles(&files);
    }
    QByteArrayList lefts;
    // The server numbers stored messages from 1, so round k reads msg-k.eml.
    for (int k = 1; k <= 2; ++k) {
        // The Date header has whole-second precision, so the send is bracketed by whole seconds
        // taken just before and just after the session.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const Outcome outcome = runSession(*agent);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
        const QJsonObject message = parse(server.file(QStringLiteral("msg-%1.eml").arg(k)));
        ASSERT_FALSE(message.isEmpty());
        // The email package records parse defects, and a well-formed message has none.
        EXPECT_EQ(message.value("defects").toInt(), 0);

        // The time of sending, in the local offset.
        const QString date = message.value("date").toString();
        // The script gives date_epoch as a JSON number only when it could parse the Date header;
        // otherwise the check stops here, printing the raw header.
        ASSERT_TRUE(message.value("date_epoch").isDouble()) << str(date);
        const auto epoch = static_cast<qint64>(message.value("date_epoch").toDouble());
        EXPECT_GE(epoch, before) << str(date);
        EXPECT_LE(epoch, after) << str(date);
        // The header's UTC offset has to equal the local offset at the time of the test, so a
        // UTC-only stamp fails this check on any machine that is not set to UTC.
        EXPECT_EQ(message.value("date_offset").toInt(), QDateTime::currentDateTime().offsetFromUtc())
            << str(date);

        // The leading space is part of the header value as the script returns it. The local part
        // must be exactly 32 lowercase hex digits, and the domain may contain no angle brackets,
        // '@' or space.
        static const QRegularExpression id(QStringLiteral("^ <([0-9a-f]{32})@([^<>@ ]+)>$"));
        const QString messageId = message.value("message_id").toString();
        const QRegularExpressionMatch match = id.match(messageId);
        ASSERT_TRUE(match.hasMatch()) << str(messageId);
        // Rows with an explicit domain compare against it; the empty row derives the domain from
        // the greeting instead.
        QString domain = QString::fromUtf8(row.domain);
        if (domain.isEmpty()) {
            const QList<QByteArray> ehlo = commandsStarting(server.commands(), "EHLO ");
            ASSERT_FALSE(ehlo.isEmpty());
            domain = QString::fromLatin1(ehlo.first().mid(5));
        }
        EXPECT_EQ(str(match.captured(2)), str(domain));
        // Collects each round's local part for the uniqueness check after the loop.
        lefts.append(match.captured(1).toLatin1());

        QStringList others;
        for (const QJsonValue &line : message.value("head").toArray()) {
            const QString text = line.toString();
            // Date and Message-ID are filtered out here because their values change on each send;
            // every other header line must match the row exactly.
            if (!text.startsWith(QLatin1String("Date: ")) && !text.startsWith(QLatin1String("Message-ID: ")))
                others.append(text);
        }
        EXPECT_EQ(str(others.join(QLatin1Char('|'))), str(row.otherHeaders.join(QLatin1Char('|'))));
    }
    // Two sends from one agent must not reuse a Message-ID, even inside the same second.
    EXPECT_NE(lefts.at(0), lefts.at(1));
}

// The expected header lines for a plain text message in order. The spacing after each colon is
// exactly as the agent writes it, since the comparison is byte for byte.
const QStringList SinglePartHeaders{"From: sender@example.org",
                                    "To:rcpt@example.org",
                                    "Subject:Проверка",
                                    "Mime-Version: 1.0",
                                    "Content-Type: text/plain; charset=\"windows-1251\"",
                                    "Content-Transfer-Encoding: 8bit"};

// The attachment row expects a multipart Content-Type and no transfer encoding at the top level.
// The address-literal row forces the Message-ID domain to come from EHLO.
INSTANTIATE_TEST_SUITE_P(
    Rows, Stamps,
    ::testing::Values(
        StampCase{"helo_sender_domain", "sender@example.org", false, false, "example.org", SinglePartHeaders},
        StampCase{"ehlo_sender_domain", "sender@example.org", true, false, "example.org", SinglePartHeaders},
        StampCase{"with_attachment",
                  "sender@example.org",
                  false,
                  true,
                  "example.org",
                  {"From: sender@example.org", "To:rcpt@example.org", "Subject:Проверка", "Mime-Version: 1.0",
                   "Content-Type: multipart/mixed; boundary=\"=====PartBoundary31415926\""}},
        StampCase{"address_literal_ehlo_domain",
                  "sender@[127.0.0.1]",
                  true,
                  false,
                  "",
                  {"From: sender@[127.0.0.1]", "To:rcpt@example.org", "Subject:Проверка", "Mime-Version: 1.0",
                   "Content-Type: text/plain; charset=\"windows-1251\"", "Content-Transfer-Encoding: 8bit"}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- mailrun-send: the password gone from its environment, the session still authenticated ---

const QString User = QStringLiteral("mailer");
// The credential is given both to the server's --auth option and to the client, so AUTH can only
// succeed if the client really used it.
const QString Password = QStringLiteral("Tr0ub4dor&3-secret");

// Runs openssl in the given directory and reports success only on a normal exit with code 0 within
// 60 seconds. A missing binary or a timeout also returns false.
bool openssl(const QString &dir, const QStringList &arguments)
{
    // Merged channels put diagnostics and output into a single stream; the function reads neither
    // and uses only the exit status.
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The password either comes from the environment, or comes from a file while the environment holds
// some other value.
struct PasswordCase
{
    const char *name;
    const char *environment; // MAILRUN_PASSWORD
    // With a file, the environment value differs from the real password, so the test can tell
    // which source the client cleared.
    bool passwordFile;       // the password from --password-file instead
};

// The TLS material is made once for the suite in a shared temporary directory. s_ready records
// whether it all succeeded, and each test asserts on it rather than failing inside openssl.
class PasswordEnvironment : public ::testing::TestWithParam<PasswordCase>
{
protected:
    // A CA and a certificate for localhost, made once.
    static void SetUpTestSuite()
    {
        // The directory is created on the heap so it lives across all tests of the suite; it is
        // deleted again in TearDownTestSuite.
        s_pki = new QTemporaryDir;
        const QString dir = s_pki->path();
        QFile ext(s_pki->filePath(QStringLiteral("server.ext")));
        // The extension file adds a DNS name of localhost. That is why the client connects with
        // --host localhost rather than the loopback literal.
        s_ready = ext.open(QIODevice::WriteOnly) && ext.write("subjectAltName=DNS:localhost\n") > 0;
        ext.close();
        // The && chain stops at the first failure, so a failed CA step skips the signing steps and
        // leaves s_ready false.
        s_ready =
            s_ready &&
            openssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                          "ca.pem", "-days", "2", "-subj", "/CN=Mailrun test CA"}) &&
            openssl(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                          "server.csr", "-subj", "/CN=localhost"}) &&
            openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                          "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"});
    }
    // Deleting the QTemporaryDir removes the certificates and keys from disk.
    static void TearDownTestSuite()
    {
        delete s_pki;
        s_pki = nullptr;
    }
    // Valid only between suite setup and teardown, because s_pki is null outside that span.
    static QString pki(const char *name) { return s_pki->filePath(QLatin1String(name)); }

    // Inline static members give the suite one instance without a separate definition outside the
    // class.
    static inline QTemporaryDir *s_pki = nullptr;
    static inline bool s_ready = false;
};

// Starts the sending program against a STARTTLS server that stalls after the message. While it
// waits, the test reads the process environment as the kernel exposes it, then lets the server
// finish and checks for exactly one stored message and one AUTH.
TEST_P(PasswordEnvironment, KernelCopyNoLongerHoldsIt)
{
    const PasswordCase &row = GetParam();
    ASSERT_TRUE(s_ready) << "openssl could not make the test certificates";
    QTemporaryDir dir;
    // The server holds its reply until this file exists; the test creates it only after the
    // environment has been inspected.
    const QString release = dir.filePath(QStringLiteral("release"));
    // STARTTLS with the suite's certificate, AUTH required for the given user and password, and a
    // hold on the reply controlled by the release file.
    Server server({"--mode", "starttls", "--cert", pki("server.pem"), "--key", pki("server.key"), "--auth",
                   User + QLatin1Char(':') + Password, "--hold", release});
    ASSERT_NE(server.port(), 0);

    // The CA file makes the client trust the test certificate, and localhost matches the
    // certificate's subjectAltName.
    QStringList arguments{"--host",     "localhost",
                          "--port",     QString::number(server.port()),
                          "--from",     "a@example.org",
                          "--to",       "b@example.org",
                          "--security", "starttls",
                          "--ca-file",  pki("ca.pem"),
                          "--user",     User,
                          "--timeout",  "120"};
    if (row.passwordFile) {
        QFile file(dir.filePath(QStringLiteral("password")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The password file ends with a newline, so the file case also covers a trailing line end
        // around the secret.
        file.write(Password.toUtf8() + "\n");
        file.close();
        arguments << "--password-file" << file.fileName();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is set in both rows; in the file row it carries a different secret, which also
    // has to disappear from the environment.
    environment.insert(QStringLiteral("MAILRUN_PASSWORD"), QString::fromUtf8(row.environment));
    QProcess send;
    send.setProcessEnvironment(environment);
    // The path to the sending program comes from the build environment. If the variable is unset,
    // start fails and waitForStarted reports it.
    send.start(qEnvironmentVariable("MAILRUN_SEND_PATH"), arguments);
    ASSERT_TRUE(send.waitForStarted()) << str(send.errorString());

    // The server holds its answer to the message: AUTH is behind, the process still runs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFile::exists(server.file(QStringLiteral("holding"))) || send.state() != QProcess::Running;
        },
        120000));
    // If the client has exited already, the inspection below would be meaningless; its stderr is
    // printed instead.
    ASSERT_EQ(send.state(), QProcess::Running) << send.readAllStandardError().toStdString();
    // Linux shows the environment block of the running process here as NUL-separated NAME=value
    // entries, read while the client is still blocked on the server.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(send.processId()));
    // Unbuffered, so the whole block is read straight from the proc file.
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const QByteArray kernelCopy = environ.readAll();
    // The variable's place is still there, its value is not.
    EXPECT_TRUE(kernelCopy.contains("\0MAILRUN_PASSWORD="));
    // The value the row put in the environment must no longer appear, whichever source the
    // password was read from.
    EXPECT_FALSE(kernelCopy.contains(QByteArray(row.environment)));
    // The real password must be absent too, including in the file row, where it never entered the
    // environment.
    EXPECT_FALSE(kernelCopy.contains(Password.toUtf8()));

    // Creating the release file lets the server send its reply, so the client can finish the
    // session.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(send.waitForFinished(120000));
    EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
    // One stored message and one AUTH command show that clearing the variable did not cost the
    // session its credentials.
    EXPECT_EQ(server.stored(), 1);
    EXPECT_EQ(commandsStarting(server.commands(), "AUTH ").size(), 1);
}

// The second row checks that a password file takes the place of the environment value while that
// value is still cleared.
INSTANTIATE_TEST_SUITE_P(Rows, PasswordEnvironment,
                         ::testing::Values(PasswordCase{"from_environment", "Tr0ub4dor&3-secret", false},
                                           PasswordCase{"file_given_environment_set_too",
                                                        "Another-secret-in-the-environment", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Body charsets: UTF-8 beside windows-1251 and KOI8-R, and nothing sent under a charset that
// cannot hold it ---

// The text part as the reader sees it: line ends as LF, without the trailing ones.
QString bodyText(const QJsonObject &message)
{
    // The text part is taken to be the last part the script reports; a message with no parts gives
    // an empty string.
    const QJsonArray parts = message.value("parts").toArray();
    QString text = parts.isEmpty() ? QString() : parts.last().toObject().value("text").toString();
    // Converts CRLF to LF before the trailing newlines are chopped. For example "x\r\n\r\n"
    // becomes "x\n\n" and then "x".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// The charset of the last part, or empty if the script reported none.
QString charsetOf(const QJsonObject &message)
{
    const QJsonArray parts = message.value("parts").toArray();
    return parts.isEmpty() ? QString() : parts.last().toObject().value("charset").toString();
}

struct CharsetCase
{
    const char *name;
    // Cast to MailrunAgent::MAIL_ENCODING. In the rows, 0 goes with windows-1251, 1 with koi8-r
    // and 2 with utf-8.
    int encoding;
    bool encodeHeaders;
    // When set, characters the charset cannot hold are replaced rather than refused; in the lossy
    // rows they come back as '?'.
    bool lossy;
    const char *subject;    // UTF-8
    const char *body;       // UTF-8
    // Every string listed must occur in the single error text. An empty list selects the path
    // where the message is sent and checked.
    QStringList error;      // what the failure text names; empty: the message is sent
    const char *charset;    // the text part's charset
    const char *received;   // the text as read back (UTF-8)
    // A prefix of the raw Subject value: the plain text itself, or the opening of a UTF-8 B
    // encoded word.
    const char *rawSubject; // the start of the Subject header as sent
};

class Charsets : public ::testing::TestWithParam<CharsetCase>
{
};

// Each row is either refused before any connection, with an error naming the character, the
// property and the charset, or sent and read back with the expected charset and text.
TEST_P(Charsets, NothingIsSentMislabelled)
{
    const CharsetCase &row = GetParam();
    Server server;
    ASSERT_NE(server.port(), 0);
    auto agent =
        newAgent(server.port(), QStringLiteral("sender@example.org"), QStringLiteral("rcpt@example.org"));
    // Encoding, header encoding and the lossy flag are all set before the subject and body, and
    // they all take effect in the single session that follows.
    agent->setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(row.encoding));
    agent->setEncodeHeaders(row.encodeHeaders);
    agent->setLossyCharset(row.lossy);
    agent->setMsgSubject(QString::fromUtf8(row.subject));
    agent->setMsgBody(QString::fromUtf8(row.body));
    const Outcome outcome = runSession(*agent);
    if (!row.error.isEmpty()) {
        // Exactly one error is expected, so one bad character must not produce several messages.
        ASSERT_EQ(outcome.errors.size(), 1) << str(outcome.errors.join(QLatin1Char('\n')));
        for (const QString &part : row.error)
            EXPECT_TRUE(outcome.errors.first().contains(part))
                << str(outcome.errors.first()) << " lacks " << str(part);
        // Refused before connecting.
        EXPECT_TRUE(server.commands().isEmpty());
        EXPECT_EQ(server.stored(), 0);
        return;
    }
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    const QJsonObject message = parse(server.file(QStringLiteral("msg-1.eml")));
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(message.value("defects").toInt(), 0);
    EXPECT_EQ(str(charsetOf(message)), row.charset);
    EXPECT_EQ(str(bodyText(message)), row.received);
    // A UTF-8 message has its fields in UTF-8: encoded words, asked for or not.
    if (row.encodeHeaders || row.encoding == 2) {
        EXPECT_EQ(str(message.value("subject_decoded").toString()), row.subject);
    }
    // The raw header is checked by prefix, because an encoded word's payload and any folding
    // differ from row to row.
    EXPECT_TRUE(message.value("subject").toString().startsWith(QString::fromUtf8(row.rawSubject)))
        << str(message.value("subject").toString());
}

// The refusing rows name the first character that does not fit, for example U+00FC in windows-1251
// and U+2116 in KOI8-R. The lossy rows show '?' where characters are missing, while ones the
// charset holds, such as '°' in KOI8-R, survive.
INSTANTIATE_TEST_SUITE_P(
    Rows, Charsets,
    ::testing::Values(
        CharsetCase{"utf8_body",
                    2,
                    false,
                    false,
                    "Проверка",
                    "Grüße 日本 № — « » °\nвторая строка 😀",
                    {},
                    "utf-8",
                    "Grüße 日本 № — « » °\nвторая строка 😀",
                    " =?utf-8?B?"},
        CharsetCase{"utf8_encoded_subject",
                    2,
                    true,
                    false,
                    "Grüße 日本 — тема",
                    "x",
                    {},
                    "utf-8",
                    "x",
                    " =?utf-8?B?"},
        CharsetCase{"koi8r_holds_what_koi8r_has",
                    1,
                    false,
                    false,
                    "s",
                    "Температура 78 °C, Ёё ÷ ©",
                    {},
                    "koi8-r",
                    "Температура 78 °C, Ёё ÷ ©",
                    "s"},
        CharsetCase{"win1251_refuses",
                    0,
                    false,
                    false,
                    "s",
                    "Grüße 日本",
                    {"«ü» (U+00FC)", "msgBody", "windows-1251"},
                    "",
                    "",
                    ""},
        CharsetCase{"koi8r_refuses",
                    1,
                    false,
                    false,
                    "s",
                    "Привет, № 5",
                    {"«№» (U+2116)", "msgBody", "KOI8-R"},
                    "",
                    "",
                    ""},
        CharsetCase{"koi8r_encoded_subject_refuses",
                    1,
                    true,
                    false,
                    "Привет «мир»",
                    "x",
                    {"(U+00AB)", "msgSubject", "KOI8-R"},
                    "",
                    "",
                    ""},
        CharsetCase{
            "utf8_subject_goes_as_utf8_words", 2, false, false, "日本", "x", {}, "utf-8", "x", " =?utf-8?B?"},
        CharsetCase{"supplementary_character",
                    0,
                    false,
                    false,
                    "s",
                    "ok 😀",
                    {"«😀» (U+1F600)", "msgBody"},
                    "",
                    "",
                    ""},
        CharsetCase{"win1251_lossy", 0, false, true, "s", "Grüße 日本", {}, "windows-1251", "Gr??e ??", "s"},
        CharsetCase{"koi8r_lossy", 1, false, true, "s", "№ — « » °", {}, "koi8-r", "? ? ? ? °", "s"}),
    [](const auto &info) { return std::string(info.param.name); });

// mailrun-send: --encoding utf8 and --lossy-charset.
struct SendCharsetCase
{
    // Used as the test name.
    const char *name;
    QStringList options;
    const char *body; // UTF-8
    // The expected exit status of the sending program; 1 marks a refusal.
    int exitCode;
    const char *charset;  // when sent
    // For a refusal, the text that must occur in stderr, such as a code point; otherwise the body
    // as read back.
    const char *received; // when sent; otherwise what stderr names
};

class SendCharsets : public ::testing::TestWithParam<SendCharsetCase>
{
};

// Writes the body to a file, runs the sending program with the row's options appended to the fixed
// arguments, and checks the exit status first. A refusal must leave nothing stored.
TEST_P(SendCharsets, CommandLine)
{
    const SendCharsetCase &row = GetParam();
    Server server;
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    QFile body(dir.filePath(QStringLiteral("body.txt")));
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    // The body bytes are UTF-8 straight from the row, with no newline added.
    body.write(row.body);
    body.close();
    QProcess send;
    send.start(qEnvironmentVariable("MAILRUN_SEND_PATH"),
               QStringList{"--host", "127.0.0.1", "--port", QString::number(server.port()), "--from",
                           "a@example.org", "--to", "b@example.org", "--subject", "s", "--body-file",
                           body.fileName()} +
                   row.options);
    // A blocking wait of up to 120 seconds; the server runs in its own process, so the wait cannot
    // stall it.
    ASSERT_TRUE(send.waitForFinished(120000));
    const QString err = QString::fromUtf8(send.readAllStandardError());
    ASSERT_EQ(send.exitCode(), row.exitCode) << str(err);
    if (row.exitCode != 0) {
        // On refusal, stderr has to name what was refused, such as "U+2116" for '№' under KOI8-R.
        EXPECT_TRUE(err.contains(QString::fromUtf8(row.received))) << str(err);
        EXPECT_EQ(server.stored(), 0);
        return;
    }
    // Only the charset and text are checked here; the header checks belong to the other suites.
    const QJsonObject message = parse(server.file(QStringLiteral("msg-1.eml")));
    EXPECT_EQ(str(charsetOf(message)), row.charset);
    EXPECT_EQ(str(bodyText(message)), row.received);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendCharsets,
    ::testing::Values(
        SendCharsetCase{"utf8", {"--encoding", "utf8"}, "Grüße 日本", 0, "utf-8", "Grüße 日本"},
        SendCharsetCase{"koi8r_refuses", {"--encoding", "koi8r"}, "№ 5", 1, "", "U+2116"},
        SendCharsetCase{
            "koi8r_lossy", {"--encoding", "koi8r", "--lossy-charset"}, "№ 5 °", 0, "koi8-r", "? 5 °"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- ESMTP: SIZE and BODY=8BITMIME on MAIL FROM where EHLO offers them ---

struct EsmtpCase
{
    // Used as the test name.
    const char *name;
    bool ehlo;
    // Passed to the server as --size-limit when positive. That makes SIZE part of what EHLO
    // offers, and it is also the limit the client must respect.
    int sizeLimit; // 0: the server offers no SIZE
    const char *body;
    int attachment;     // bytes, 0: none
    // The variable SIZE value is replaced by '*' before the comparison, because it depends on the
    // exact message length.
    const char *params; // after "MAIL FROM:<sender@example.org>", SIZE=n written as SIZE=*
    const char *error;  // empty: sent
};

class Esmtp : public ::testing::TestWithParam<EsmtpCase>
{
};

// Checks the parameters the client appends to MAIL FROM under each EHLO offer. The size announced
// must equal the bytes actually sent, and a message over the server limit is refused before DATA.
TEST_P(Esmtp, MailFromParameters)
{
    const EsmtpCase &row = GetParam();
    // No --size-limit option means the server offers no SIZE extension.
    Server server(row.sizeLimit > 0 ? QStringList{"--size-limit", QString::number(row.sizeLimit)}
                                    : QStringList{});
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    MailrunFileList files;
    auto agent =
        newAgent(server.port(), QStringLiteral("sender@example.org"), QStringLiteral("rcpt@example.org"));
    agent->setUseEhlo(row.ehlo);
    agent->setMsgBody(QString::fromUtf8(row.body));
    if (row.attachment > 0) {
        QFile file(dir.filePath(QStringLiteral("a.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A file of row.attachment bytes of 'a'. In the failing row, 5000 raw bytes exceed the
        // 4000-byte limit once the message is built.
        file.write(QByteArray(row.attachment, 'a'));
        file.close();
        files.AddItem(file.fileName());
        agent->setMsgListOfFiles(&files);
    }
    const Outcome outcome = runSession(*agent);
    // A non-empty error string selects the refusal path.
    if (*row.error) {
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.errors.first().contains(QString::fromUtf8(row.error)))
            << str(outcome.errors.first());
        // Nothing of the message went out.
        EXPECT_TRUE(commandsStarting(server.commands(), "DATA").isEmpty());
        EXPECT_EQ(server.stored(), 0);
        return;
    }
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    const QList<QByteArray> mailFrom = commandsStarting(server.commands(), "MAIL FROM:");
    ASSERT_EQ(mailFrom.size(), 1);
    QByteArray params = mailFrom.first().mid(int(qstrlen("MAIL FROM:<sender@example.org>")));
    // Captures the decimal value of SIZE together with its leading space, so the whole token can
    // be replaced.
    static const QRegularExpression sizeParameter(QStringLiteral(" SIZE=(\\d+)"));
    const QRegularExpressionMatch size = sizeParameter.match(QString::fromLatin1(params));
    if (size.hasMatch()) {
        // The size announced is the size sent: the stored text plus the end-of-data line.
        const qint64 stored = readAll(server.file(QStringLiteral("msg-1.eml"))).size();
        // The stored file has the message without the final ".\r\n", and those 3 bytes count
        // toward SIZE. For example a 1200-byte stored message must be announced as SIZE=1203.
        EXPECT_EQ(size.captured(1).toLongLong(), stored + 3);
        // Replacing the measured value with '*' lets one fixed string per row describe the
        // parameters.
        params.replace(size.captured(0).toLatin1(), " SIZE=*");
    }
    EXPECT_EQ(params.toStdString(), row.params);
}

// HELO gets no parameters. BODY=8BITMIME appears only for a non-ASCII body, and SIZE only when the
// server offers it. The last row expects the client's refusal text with the 4000-byte limit in it.
INSTANTIATE_TEST_SUITE_P(
    Rows, Esmtp,
    ::testing::Values(EsmtpCase{"helo_offers_nothing", false, 100000, "Текст", 0, "", ""},
                      EsmtpCase{"size_and_8bit", true, 100000, "Текст", 0, " SIZE=* BODY=8BITMIME", ""},
                      EsmtpCase{"ascii_body_is_7bit", true, 100000, "Text", 0, " SIZE=*", ""},
                      EsmtpCase{"no_size_offered", true, 0, "Текст", 0, " BODY=8BITMIME", ""},
                      EsmtpCase{"attachment_within_limit", true, 100000, "Text", 5000, " SIZE=*", ""},
                      EsmtpCase{"over_the_limit", true, 4000, "Text", 5000, "",
                                "предела сервера: 4000 байт"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Cc and Bcc: every address gets its RCPT TO, Bcc ones are named in no header ---

struct CopyCase
{
    const char *name;
    const char *to;
    const char *cc;
    const char *bcc;
    // The server's recipient file lists To first, then Cc, then Bcc, each in the order given.
    QList<QByteArray> envelope; // the recipients the server stored, in order
    // The Cc header as read back and trimmed; the ';' separators of the input come back as ", ".
    const char *ccHeader;       // empty: no Cc header
    // Addresses that must not occur in any byte of the stored message, header or body.
    QList<QByteArray> hidden;   // in no byte of the message
};

class Copies : public ::testing::TestWithParam<CopyCase>
{
};

// Every To, Cc and Bcc address has to reach the envelope, while the raw message has neither a Bcc
// header nor any Bcc address.
TEST_P(Copies, BccIsNeverInAHeader)
{
    const CopyCase &row = GetParam();
    Server server;
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port(), QStringLiteral("sender@example.org"), QString::fromUtf8(row.to));
    agent->setMsgCc(QString::fromUtf8(row.cc));
    agent->setMsgBcc(QString::fromUtf8(row.bcc));
    const Outcome outcome = runSession(*agent);
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    // Splitting on '\n' after trimming gives one entry per RCPT TO that the server accepted.
    EXPECT_EQ(readAll(server.file(QStringLiteral("msg-1.rcpt"))).trimmed().split('\n'), row.envelope);
    const QJsonObject message = parse(server.file(QStringLiteral("msg-1.eml")));
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(message.value("defects").toInt(), 0);
    // An empty string in the row also covers the case of no Cc header at all.
    EXPECT_EQ(str(message.value("cc").toString().trimmed()), row.ccHeader);
    const QByteArray raw = readAll(server.file(QStringLiteral("msg-1.eml")));
    // The raw message is lowercased, so a Bcc header in any letter case at the start of a line
    // fails this check.
    EXPECT_FALSE(raw.toLower().contains("\nbcc:"));
    for (const QByteArray &address : row.hidden)
        EXPECT_FALSE(raw.contains(address)) << address.toStdString();
}

// The bcc_only row mixes padding, ',' separators and brackets, all of which are normalised away in
// the envelope.
INSTANTIATE_TEST_SUITE_P(
    Rows, Copies,
    ::testing::Values(CopyCase{"cc_and_bcc",
                               "to@example.org",
                               "cc1@example.org; cc2@example.org",
                               "hidden@example.org",
                               {"to@example.org", "cc1@example.org", "cc2@example.org", "hidden@example.org"},
                               "cc1@example.org, cc2@example.org",
                               {"hidden@example.org"}},
                      CopyCase{"bcc_only",
                               "to@example.org",
                               "",
                               " first@example.org , <second@example.org>",
                               {"to@example.org", "first@example.org", "second@example.org"},
                               "",
                               {"first@example.org", "second@example.org"}},
                      CopyCase{"cc_only",
                               "to@example.org",
                               "copy@example.org",
                               "",
                               {"to@example.org", "copy@example.org"},
                               "copy@example.org",
                               {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A line break in msgCc or msgBcc would add a header or a command: refused before connecting.
TEST(Copies, LineBreaksAreRefused)
{
    // The same check runs for each property, with a fresh server and agent in each round.
    for (const char *property : {"msgCc", "msgBcc"}) {
        Server server;
        ASSERT_NE(server.port(), 0);
        auto agent =
            newAgent(server.port(), QStringLiteral("sender@example.org"), QStringLiteral("to@example.org"));
        // The value is set by property name through the Qt meta-object system, with a CRLF
        // followed by a forged header line.
        agent->setProperty(property, QStringLiteral("a@example.org\r\nBcc: evil@example.org"));
        const Outcome outcome = runSession(*agent);
        ASSERT_EQ(outcome.errors.size(), 1) << property;
        // The error has to name the property, so the message tells the user which field was
        // refused.
        EXPECT_TRUE(outcome.errors.first().contains(QLatin1String(property))) << str(outcome.errors.first());
        // Nothing reaches the server: the refusal happens before the connection.
        EXPECT_TRUE(server.commands().isEmpty());
    }
}

// mailrun-send --cc and --bcc.
TEST(Copies, CommandLine)
{
    // Checks that repeated --bcc options each add a recipient and that neither Bcc address appears
    // in the stored message.
    Server server;
    ASSERT_NE(server.port(), 0);
    QProcess send;
    send.start(qEnvironmentVariable("MAILRUN_SEND_PATH"),
               {"--host", "127.0.0.1", "--port", QString::number(server.port()), "--from", "a@example.org",
                "--to", "b@example.org", "--cc", "c@example.org", "--bcc", "h1@example.org", "--bcc",
                "h2@example.org", "--body", "x"});
    ASSERT_TRUE(send.waitForFinished(120000));
    ASSERT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
    // Recipients are in the order To, Cc, then each --bcc in the order given.
    EXPECT_EQ(readAll(server.file(QStringLiteral("msg-1.rcpt"))).trimmed().split('\n'),
              (QList<QByteArray>{"b@example.org", "c@example.org", "h1@example.org", "h2@example.org"}));
    const QByteArray raw = readAll(server.file(QStringLiteral("msg-1.eml")));
    // The Cc header is checked as an exact CRLF-delimited line in the raw bytes.
    EXPECT_TRUE(raw.contains("\r\nCc: c@example.org\r\n"));
    EXPECT_FALSE(raw.contains("h1@example.org"));
    EXPECT_FALSE(raw.contains("h2@example.org"));
}

// mailrun-send --use-ehlo: EHLO instead of HELO, as UseEhlo in a properties file did.
struct GreetingCase
{
    const char *name;
    QStringList options;
    // A prefix is checked rather than the whole line, because the argument after the greeting verb
    // is not fixed in the EHLO row.
    const char *greeting; // the first command, or its start
};

class SendGreeting : public ::testing::TestWithParam<GreetingCase>
{
};

// The first command decides between HELO and EHLO; the second must be a bare MAIL FROM, since the
// body is ASCII.
TEST_P(SendGreeting, CommandLine)
{
    const GreetingCase &row = GetParam();
    Server server;
    ASSERT_NE(server.port(), 0);
    QProcess send;
    send.start(qEnvironmentVariable("MAILRUN_SEND_PATH"),
               QStringList{"--host", "127.0.0.1", "--port", QString::number(server.port()), "--from",
                           "a@example.org", "--to", "b@example.org", "--body", "x"} +
                   row.options);
    ASSERT_TRUE(send.waitForFinished(120000));
    ASSERT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
    const QList<QByteArray> commands = server.commands();
    // At least the greeting and MAIL FROM must have been read before index 1 is used.
    ASSERT_GE(commands.size(), 2);
    EXPECT_TRUE(commands.at(0).startsWith(row.greeting)) << commands.at(0).toStdString();
    EXPECT_EQ(commands.at(1), "MAIL FROM:<a@example.org>");
    EXPECT_EQ(server.stored(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, SendGreeting,
                         ::testing::Values(GreetingCase{"helo_by_default", {}, "HELO a"},
                                           GreetingCase{"use_ehlo", {"--use-ehlo"}, "EHLO "}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- SMTPUTF8: addresses beyond ASCII go out in UTF-8, or not at all ---

struct Utf8AddressCase
{
    const char *name;
    // Passed to the server as --smtputf8, so the extension appears in its EHLO reply.
    bool serverOffers; // SMTPUTF8 in EHLO
    bool ehlo;
    const char *sender; // UTF-8
    const char *to;
    const char *bcc;
    // Lines compared as UTF-8 bytes. An empty list expects the client to send no MAIL FROM or RCPT
    // TO at all.
    QList<QByteArray> envelope; // the MAIL FROM and RCPT TO lines, UTF-8; empty: none sent
    const char *error;          // a part of the error; empty: the message is stored
};

class Utf8Addresses : public ::testing::TestWithParam<Utf8AddressCase>
{
};

// Non-ASCII addresses require EHLO and a server that offers SMTPUTF8. When both hold, MAIL FROM
// carries SMTPUTF8 and the addresses go out raw in UTF-8; otherwise the session is refused before
// the envelope.
TEST_P(Utf8Addresses, NeedSmtpUtf8)
{
    const Utf8AddressCase &row = GetParam();
    // The server offers SMTPUTF8 only in rows that ask for it.
    Server server(row.serverOffers ? QStringList{"--smtputf8"} : QStringList{});
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port(), QString::fromUtf8(row.sender), QString::fromUtf8(row.to));
    agent->setMsgBcc(QString::fromUtf8(row.bcc));
    agent->setUseEhlo(row.ehlo);
    agent->setMsgBody(QStringLiteral("ASCII body"));
    const Outcome outcome = runSession(*agent);
    const QList<QByteArray> commands = server.commands();
    // MAIL FROM lines come first, then RCPT TO lines, so the order matches the rows whatever the
    // server logged between them.
    QList<QByteArray> envelope = commandsStarting(commands, "MAIL FROM");
    envelope += commandsStarting(commands, "RCPT TO");
    // The envelope is compared on the refusal path too, where it has to be empty.
    EXPECT_EQ(str(envelope), str(row.envelope));
    if (*row.error) {
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.errors.first().contains(QString::fromUtf8(row.error)))
            << str(outcome.errors.first());
        EXPECT_EQ(server.stored(), 0);
        // Refused before connecting: not even a greeting was answered.
        if (!row.ehlo) {
            EXPECT_TRUE(commands.isEmpty());
        }
        return;
    }
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    // The recipient file holds the To address and, if present, the Bcc address, in that order.
    QStringList accepted{QString::fromUtf8(row.to)};
    if (*row.bcc)
        accepted.append(QString::fromUtf8(row.bcc));
    EXPECT_EQ(QString::fromUtf8(readAll(server.file(QStringLiteral("msg-1.rcpt"))))
                  .trimmed()
                  .split(QLatin1Char('\n')),
              accepted);
    const QJsonObject message = parse(server.file(QStringLiteral("msg-1.eml")));
    // addresses_utf8 carries the From and To addresses as the script decoded them, compared with
    // the row values after trimming.
    const QJsonObject addresses = message.value(QStringLiteral("addresses_utf8")).toObject();
    EXPECT_EQ(addresses.value(QStringLiteral("from")).toArray().at(0).toString(),
              QString::fromUtf8(row.sender).trimmed());
    EXPECT_EQ(addresses.value(QStringLiteral("to")).toArray().at(0).toString(),
              QString::fromUtf8(row.to).trimmed());
    EXPECT_EQ(message.value(QStringLiteral("defects")).toInt(), 0);
    // Bcc is in no header, in any charset.
    if (*row.bcc) {
        const QByteArray raw = readAll(server.file(QStringLiteral("msg-1.eml")));
        EXPECT_FALSE(raw.contains(QByteArray(row.bcc)));
    }
}

// Rows with ASCII addresses keep the plain MAIL FROM even when SMTPUTF8 is offered. The
// server_without_smtputf8 row fails after EHLO, and the helo_session row fails with no greeting at
// all.
INSTANTIATE_TEST_SUITE_P(
    Rows, Utf8Addresses,
    ::testing::Values(
        Utf8AddressCase{
            "cyrillic_sender_and_recipient",
            true,
            true,
            "почта@пример.рф",
            "получатель@пример.рф",
            "",
            {"MAIL FROM:<почта@пример.рф> BODY=8BITMIME SMTPUTF8", "RCPT TO:<получатель@пример.рф>"},
            ""},
        // Beyond windows-1251 too: UTF-8 holds it.
        Utf8AddressCase{"cjk_recipient",
                        true,
                        true,
                        "sender@example.org",
                        "用户@例子.中国",
                        "",
                        {"MAIL FROM:<sender@example.org> BODY=8BITMIME SMTPUTF8", "RCPT TO:<用户@例子.中国>"},
                        ""},
        Utf8AddressCase{"bcc_only",
                        true,
                        true,
                        "sender@example.org",
                        "to@example.org",
                        "скрытый@example.org",
                        {"MAIL FROM:<sender@example.org> BODY=8BITMIME SMTPUTF8", "RCPT TO:<to@example.org>",
                         "RCPT TO:<скрытый@example.org>"},
                        ""},
        // ASCII addresses: the conversation of before, whatever the server offers.
        Utf8AddressCase{"ascii_addresses",
                        true,
                        true,
                        "sender@example.org",
                        "to@example.org",
                        "",
                        {"MAIL FROM:<sender@example.org>", "RCPT TO:<to@example.org>"},
                        ""},
        Utf8AddressCase{"server_without_smtputf8",
                        false,
                        true,
                        "sender@example.org",
                        "получатель@пример.рф",
                        "",
                        {},
                        "Сервер не поддерживает SMTPUTF8, а адрес «получатель@пример.рф» не из ASCII"},
        Utf8AddressCase{"helo_session",
                        true,
                        false,
                        "почта@пример.рф",
                        "to@example.org",
                        "",
                        {},
                        "Адрес «почта@пример.рф» не из ASCII"}),
    [](const auto &info) { return std::string(info.param.name); });

// LossyCharset persists like the other optional properties, after the sixteen keys.
TEST(LossyCharset, IsAnOptionalProperty)
{
    // A new agent starts with the flag off.
    MailrunAgent agent;
    EXPECT_FALSE(agent.LossyCharset());
    agent.setLossyCharset(true);
    MemoryPropertyBag bag;
    // With the flag on, the bag records one more name than the default set, and LossyCharset is
    // the last name written.
    agent.WriteProperties(bag);
    // 16 names are always written, plus this optional one, giving 17.
    EXPECT_EQ(bag.writtenNames().size(), 17);
    EXPECT_EQ(str(bag.writtenNames().value(16)), "LossyCharset");
    MailrunAgent copy;
    // Reading the bag back into a second agent carries the flag over.
    copy.ReadProperties(bag);
    EXPECT_TRUE(copy.LossyCharset());
    // InitProperties sets the flag back to its default of false.
    copy.InitProperties();
    EXPECT_FALSE(copy.LossyCharset());
    MemoryPropertyBag fresh;
    // A default agent writes only the 16 names, so the property is left out while it is false.
    MailrunAgent().WriteProperties(fresh);
    EXPECT_EQ(fresh.writtenNames().size(), 16);
    const QMetaObject &meta = MailrunAgent::staticMetaObject;
    const QMetaProperty property = meta.property(meta.indexOfProperty("LossyCharset"));
    // The meta-object must mark the property designable and stored, and a description class-info
    // entry must exist for it.
    EXPECT_TRUE(property.isDesignable() && property.isStored());
    EXPECT_GE(meta.indexOfClassInfo("description:LossyCharset"), 0);
}

} // namespace
