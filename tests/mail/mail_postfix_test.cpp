// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// The control against Postfix with Dovecot SASL, as a new user's private server would be: STARTTLS
// submission and implicit TLS on loopback, strict RFC 821 envelopes and a size limit, started
// from a private configuration directory (postfix -c DIR) and stopped after. Delivered messages
// are read back from a Maildir with Python's email package.

#include "aiosmtpdserver.h"
#include "sessionoutcome.h"
#include "testfiles.h"

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using MailTest::Outcome;
using MailTest::readAll;
using MailTest::runSession;

// Runs mail delivery tests against a real Postfix instance built for each test in a temporary
// directory, with Dovecot providing SASL over a Unix socket. The Postfix helper writes
// dovecot.conf, main.cf and master.cf, starts Dovecot and then Postfix, and waits until both SMTP
// ports accept connections; its destructor stops Postfix first and Dovecot after. Each test points
// a MailrunAgent at one of the two ports, runs a session, then reads the Maildir for delivered
// files and the maillog for per-connection counters. Delivered messages are handed to Python
// helper scripts that print JSON, which the tests compare field by field. User and Password are
// the only account in the passwd-file the constructor writes, so every row that expects a login to
// succeed uses exactly these two values.
const QString User = QStringLiteral("mailer@example.org");
const QString Password = QStringLiteral("Tr0ub4dor&3-secret");

// Lets gtest failure messages stream Qt text, which has no operator<< for std::ostream.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Listening on port 0 makes the kernel pick a free loopback port, which is released again when
// probe goes out of scope; 0 comes back if listen fails. The port is only known to be free at the
// moment of the call, so the constructor treats 0 or two equal ports as a failed setup.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Succeeds only on a normal exit with code 0 within 60 seconds; a crash, a timeout or a program
// that never starts all yield false. When output is given it receives whatever stdout and stderr
// produced, also on failure, so callers can keep it for diagnostics.
bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = process.readAll();
    return ok;
}

// Postfix (virtual delivery of every message to one Maildir) with Dovecot's auth service for SASL.
class Postfix final
{
public:
    // `extraMainCf`: more main.cf lines (restrictions of a test's own).
    // `mechanisms`: what Dovecot's SASL (and so Postfix's AUTH) offers.
    explicit Postfix(const MailTest::TestPki &pki, const QByteArray &extraMainCf = {},
                     const QByteArray &mechanisms = "plain login")
    {
        // Every early return below leaves m_ready false, so tests get ready() false with
        // diagnostics instead of hanging, and m_started false, so the destructor issues no postfix
        // stop.
        const QString postfix =
            QStandardPaths::findExecutable(QStringLiteral("postfix"), {"/usr/sbin", "/usr/bin"});
        const QString dovecot =
            QStandardPaths::findExecutable(QStringLiteral("dovecot"), {"/usr/sbin", "/usr/bin"});
        // Two listeners are needed: one for STARTTLS submission and one for implicit TLS, which
        // port() chooses between.
        m_startTlsPort = freePort();
        m_tlsPort = freePort();
        if (postfix.isEmpty() || dovecot.isEmpty() || m_startTlsPort == 0 || m_tlsPort == 0 ||
            m_startTlsPort == m_tlsPort)
            return;
        // Set only after the executables and ports are known, so the destructor's stop and status
        // calls use the same binary that started the instance.
        m_postfix = postfix;
        // The daemons run as postfix and nobody and need a way in.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther);
        // Every path in the three configuration files is absolute under this directory, since
        // Postfix and Dovecot resolve them on their own, independent of the test's working
        // directory.
        const QByteArray dir = m_dir.path().toUtf8();
        QDir(m_dir.path()).mkpath(QStringLiteral("queue"));
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        QDir(m_dir.path()).mkpath(QStringLiteral("mail"));
        // data must belong to the postfix mail_owner and mail to nobody:nogroup, the user
        // Dovecot's userdb names, so the daemons can write there; chown needs privileges, and a
        // failure ends the setup here.
        if (!run(QStringLiteral("chown"), {"postfix", m_dir.filePath(QStringLiteral("data"))}) ||
            !run(QStringLiteral("chown"), {"nobody:nogroup", m_dir.filePath(QStringLiteral("mail"))}))
            return;

        // A single passwd-file line, user:{PLAIN}password, matching the scheme=PLAIN given to the
        // passdb below.
        MailTest::writeFile(m_dir.filePath(QStringLiteral("users")),
                            User.toUtf8() + ":{PLAIN}" + Password.toUtf8() + "\n");
        // Dovecot runs auth only (empty protocols, no SSL), with an instance_name that carries the
        // STARTTLS port so two fixtures on one machine do not share a name, no delay after a
        // failed login so wrong-password rows end quickly, and a mode 0666 listener at dir/sasl
        // that smtpd_sasl_path points Postfix at.
        MailTest::writeFile(m_dir.filePath(QStringLiteral("dovecot.conf")),
                            "base_dir = " + dir + "/dovecot\nstate_dir = " + dir +
                                "/dovecot-state\ninstance_name = mailrun-sasl-" +
                                QByteArray::number(m_startTlsPort) + "\nprotocols =\nssl = no\nlog_path = " +
                                dir + "/dovecot.log\nauth_mechanisms = " + mechanisms +
                                "\n"
                                "disable_plaintext_auth = no\nauth_failure_delay = 0\n"
                                "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                                dir +
                                "/users\n}\nuserdb {\n  driver = static\n  args = uid=nobody gid=nogroup\n}\n"
                                "service auth {\n  unix_listener " +
                                dir + "/sasl {\n    mode = 0666\n  }\n}\n");
        // Used for the STARTTLS listener line in master.cf.
        const QByteArray port = QByteArray::number(m_startTlsPort);
        // No local destinations; every address in example.org goes to the virtual mailbox all/
        // under mail/, whose trailing slash makes it a Maildir. strict_rfc821_envelopes requires
        // angle brackets in MAIL and RCPT, message_size_limit is SizeLimit, AUTH is offered only
        // after TLS, and relaying needs a SASL login. The log goes to dir/maillog, permitted by
        // maillog_file_prefixes. extraMainCf comes last, so a test's own lines add to or override
        // the settings before them.
        MailTest::writeFile(
            m_dir.filePath(QStringLiteral("main.cf")),
            "compatibility_level = 3.6\nqueue_directory = " + dir + "/queue\ndata_directory = " + dir +
                "/data\nmail_owner = postfix\nsetgid_group = postdrop\n"
                "inet_interfaces = 127.0.0.1\ninet_protocols = ipv4\nmyhostname = localhost\n"
                "mydomain = localhost\nmydestination =\nmyorigin = localhost\nmynetworks =\n"
                "alias_maps =\nalias_database =\nlocal_recipient_maps =\nrelayhost =\n"
                "virtual_mailbox_domains = example.org\nvirtual_mailbox_base = " +
                dir +
                "/mail\nvirtual_mailbox_maps = static:all/\nvirtual_uid_maps = static:65534\n"
                "virtual_gid_maps = static:65534\n"
                "strict_rfc821_envelopes = yes\nmessage_size_limit = " +
                QByteArray::number(SizeLimit) + "\nsmtpd_tls_cert_file = " + pki.path("server.pem").toUtf8() +
                "\nsmtpd_tls_key_file = " + pki.path("server.key").toUtf8() +
                "\nsmtpd_tls_security_level = may\nsmtpd_tls_auth_only = yes\n"
                "smtpd_sasl_auth_enable = yes\nsmtpd_sasl_type = dovecot\nsmtpd_sasl_path = " +
                dir +
                "/sasl\nsmtpd_relay_restrictions = permit_sasl_authenticated, reject_unauth_destination\n"
                "maillog_file = " +
                dir + "/maillog\nmaillog_file_prefixes = " + dir + "\n" + extraMainCf);
        MailTest::writeFile(m_dir.filePath(QStringLiteral("master.cf")),
                            "127.0.0.1:" + port +
                                " inet n - n - - smtpd\n  -o smtpd_tls_security_level=encrypt\n"
                                "127.0.0.1:" +
                                QByteArray::number(m_tlsPort) +
                                " inet n - n - - smtpd\n  -o smtpd_tls_wrappermode=yes\n"
                                "pickup unix n - n 60 1 pickup\ncleanup unix n - n - 0 cleanup\n"
                                "qmgr unix n - n 300 1 qmgr\ntlsmgr unix - - n 1000? 1 tlsmgr\n"
                                "rewrite unix - - n - - trivial-rewrite\nbounce unix - - n - 0 bounce\n"
                                "defer unix - - n - 0 bounce\ntrace unix - - n - 0 bounce\n"
                                "verify unix - - n - 1 verify\nflush unix n - n 1000? 0 flush\n"
                                "proxymap unix - - n - - proxymap\nsmtp unix - - n - - smtp\n"
                                "relay unix - - n - - smtp\nshowq unix n - n - - showq\n"
                                "error unix - - n - - error\nretry unix - - n - - error\n"
                                "discard unix - - n - - discard\nvirtual unix - n n - - virtual\n"
                                "anvil unix - - n - 1 anvil\nscache unix - - n - 1 scache\n"
                                "postlog unix-dgram n - n - 1 postlogd\n");

        // Dovecot's output goes straight to the test's own, so no unread pipe can fill and block
        // it.
        m_dovecot.setProcessChannelMode(QProcess::ForwardedChannels);
        // -F keeps Dovecot in the foreground, so this QProcess owns it and the destructor can
        // terminate it.
        m_dovecot.start(dovecot, {"-F", "-c", m_dir.filePath(QStringLiteral("dovecot.conf"))});
        // The sasl socket appearing shows the auth service is listening; starting Postfix earlier
        // would let the first AUTH fail.
        if (!m_dovecot.waitForStarted() ||
            !QTest::qWaitFor([this] { return QFile::exists(m_dir.filePath(QStringLiteral("sasl"))); }, 60000))
            return;
        // postfix start returns once the master is launched; its output is kept for diagnostics().
        if (!run(postfix, {"-c", m_dir.path(), "start"}, &m_startOutput))
            return;
        // Set before the port wait, so the destructor stops Postfix even when the listeners never
        // come up.
        m_started = true;
        // Ready only when both ports accept a TCP connection. These probes connect and close
        // without sending anything, so they add disconnect lines to the maillog but no MAIL.
        m_ready = QTest::qWaitFor(
            [this] {
                for (const quint16 p : {m_startTlsPort, m_tlsPort}) {
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, p);
                    if (!probe.waitForConnected(1000))
                        return false;
                }
                return true;
            },
            60000);
    }
    // Postfix is stopped first because its smtpd uses Dovecot's socket. postfix stop returns
    // before the master has exited, so status is polled until it fails, for at most 30 seconds,
    // before m_dir and its files are removed.
    ~Postfix()
    {
        if (m_started) {
            run(m_postfix, {"-c", m_dir.path(), "stop"});
            // Gone when status no longer finds the master.
            [[maybe_unused]] const bool stopped = QTest::qWaitFor(
                [this] {
                    return !run(m_postfix, {"-c", m_dir.path(), "status"});
                },
                30000);
        }
        // terminate asks Dovecot to exit; after 10 seconds it is killed so the destructor cannot
        // hang.
        if (m_dovecot.state() != QProcess::NotRunning) {
            m_dovecot.terminate();
            if (!m_dovecot.waitForFinished(10000)) {
                m_dovecot.kill();
                m_dovecot.waitForFinished();
            }
        }
    }
    // message_size_limit in main.cf; the over_the_size_limit row attaches exactly this many bytes,
    // so its message with headers and body is larger than the limit.
    static constexpr qint64 SizeLimit = 200000;
    bool ready() const { return m_ready; }
    // Postfix's start output, its maillog and Dovecot's log, in that order, for failure messages.
    QByteArray diagnostics() const
    {
        return m_startOutput + readAll(m_dir.filePath(QStringLiteral("maillog"))) +
               readAll(m_dir.filePath(QStringLiteral("dovecot.log")));
    }
    QByteArray maillog() const { return readAll(m_dir.filePath(QStringLiteral("maillog"))); }
    // Any security other than ImplicitTls maps to the STARTTLS listener.
    quint16 port(MailrunAgent::MAIL_SECURITY security) const
    {
        return security == MailrunAgent::ImplicitTls ? m_tlsPort : m_startTlsPort;
    }
    // Maildir's new/ holds each delivered file; names are sorted, and a missing directory yields
    // an empty list, which the error rows expect.
    QStringList delivered() const
    {
        QDir box(m_dir.filePath(QStringLiteral("mail/all/new")));
        QStringList files;
        for (const QString &name : box.entryList(QDir::Files, QDir::Name))
            files.append(box.filePath(name));
        return files;
    }

private:
    // Declared first, so it exists before any other member uses its path and is destroyed last,
    // after the destructor body has stopped both daemons.
    QTemporaryDir m_dir;
    QString m_postfix;
    // Owned here so the destructor can terminate Dovecot; Postfix's master runs detached and is
    // reached only through postfix stop and status.
    QProcess m_dovecot;
    QByteArray m_startOutput;
    quint16 m_startTlsPort = 0;
    quint16 m_tlsPort = 0;
    bool m_started = false;
    bool m_ready = false;
};

// Returns the JSON object check_message.py prints for one message file; a timeout, a nonzero exit
// or output that is not a JSON object all give an empty object, which the test rejects with
// isEmpty.
QJsonObject parse(const QString &path)
{
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"), {MailTest::scriptPath("check_message.py"), path});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(check.readAllStandardOutput()).object();
}

// One row of the delivery test: which listener to use, the body text, the attachment size and the
// expected error.
struct PostfixCase
{
    const char *name;
    MailrunAgent::MAIL_SECURITY security;
    const char *body;  // UTF-8
    qint64 attachment; // bytes; 0: none
    const char *error; // a part of the error; empty: delivered
};

class PostfixServer : public ::testing::TestWithParam<PostfixCase>
{
protected:
    // One PKI serves every row of the suite; the raw pointer is created here and deleted in
    // TearDownTestSuite.
    static void SetUpTestSuite() { s_pki = new MailTest::TestPki; }
    static void TearDownTestSuite()
    {
        delete s_pki;
        s_pki = nullptr;
    }
    static inline MailTest::TestPki *s_pki = nullptr;
};

TEST_P(PostfixServer, DeliversWellFormedMail)
{
    ASSERT_TRUE(s_pki->ready());
    const PostfixCase &row = GetParam();
    // A fresh server per row, so its Maildir starts empty and the delivered counts below are per
    // row.
    Postfix server(*s_pki);
    ASSERT_TRUE(server.ready()) << "postfix and dovecot did not start (scripts/deps installs them)\n"
                                << server.diagnostics().toStdString();
    MailrunAgent agent;
    agent.setHostSMTP(QStringLiteral("localhost"));
    agent.setPortSMTP(server.port(row.security));
    agent.setSecurity(row.security);
    agent.setTlsCaFile(s_pki->path("ca.pem"));
    agent.setUserName(User);
    agent.setPassword(Password);
    // A non-ASCII display name and subject with setEncodeHeaders(true), so the headers must come
    // back decoded to the same text.
    agent.setSender(QStringLiteral("Отправитель <sender@example.org>"));
    agent.setMsgRecipient(QStringLiteral("rcpt@example.org"));
    agent.setMsgCc(QStringLiteral("copy@example.org"));
    // The Bcc address must receive a copy yet appear in no header but Postfix's trace fields.
    agent.setMsgBcc(QStringLiteral("hidden@example.org"));
    agent.setMsgSubject(QStringLiteral("Grüße 日本 — проверка"));
    agent.setEncodeHeaders(true);
    agent.setMsgBodyEncoding(MailrunAgent::UTF_8);
    agent.setMsgBody(QString::fromUtf8(row.body));
    QTemporaryDir files;
    MailrunFileList list;
    // The attachment is random bytes of the row's size; the list is declared at this scope so it
    // outlives runSession.
    if (row.attachment > 0) {
        list.AddItem(MailTest::writeFile(files.filePath(QStringLiteral("data.bin")),
                                         MailTest::randomBytes(row.attachment)));
        agent.setMsgListOfFiles(&list);
    }
    const Outcome outcome = runSession(agent);
    // An empty error string means the row expects delivery; any other text must be part of the
    // single error reported.
    if (*row.error) {
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.errors.first().contains(QString::fromUtf8(row.error)))
            << str(outcome.errors.first());
        // Checked at once with no wait, since a refused message is never queued.
        EXPECT_TRUE(server.delivered().isEmpty());
        return;
    }
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')))
                              << server.diagnostics().toStdString();
    // To, Cc and Bcc each get a copy in the one Maildir.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.delivered().size() == 3; }, 60000))
        << server.diagnostics().toStdString();
    // Each of the three copies is checked on its own: date, Message-ID domain, decoded subject,
    // body and headers.
    for (const QString &path : server.delivered()) {
        const QJsonObject message = parse(path);
        ASSERT_FALSE(message.isEmpty()) << str(path);
        EXPECT_FALSE(message.value(QStringLiteral("date")).toString().isEmpty());
        EXPECT_TRUE(message.value(QStringLiteral("date_epoch")).isDouble());
        EXPECT_TRUE(
            message.value(QStringLiteral("message_id")).toString().endsWith(QLatin1String("@example.org>")))
            << str(message.value(QStringLiteral("message_id")).toString());
        EXPECT_EQ(message.value(QStringLiteral("subject_decoded")).toString(),
                  QStringLiteral("Grüße 日本 — проверка"));
        QString text;
        // The text of the last text/plain part wins; an attachment part has another content type
        // and is skipped.
        for (const QJsonValue &part : message.value(QStringLiteral("parts")).toArray()) {
            if (part.toObject().value(QStringLiteral("content_type")).toString() ==
                QLatin1String("text/plain"))
                text = part.toObject().value(QStringLiteral("text")).toString();
        }
        // CRLF is turned into LF and the text trimmed, since the transfer can bring CRLF line ends
        // and a trailing newline the row's body lacks.
        EXPECT_EQ(text.replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed(),
                  QString::fromUtf8(row.body));
        // Bcc is in no header of the message; only Postfix's trace headers of its copy name it.
        for (const QJsonValue &value : message.value(QStringLiteral("head")).toArray()) {
            const QString line = value.toString();
            if (!line.startsWith(QLatin1String("Delivered-To:")) &&
                !line.startsWith(QLatin1String("X-Original-To:"))) {
                EXPECT_FALSE(line.contains(QLatin1String("hidden@example.org"))) << str(line);
            }
        }
    }
}

// The third row's expected text names SizeLimit's value; a change to SizeLimit must change that
// text too.
INSTANTIATE_TEST_SUITE_P(
    Rows, PostfixServer,
    ::testing::Values(PostfixCase{"starttls_submission", MailrunAgent::StartTls, "Grüße 日本\nстрока", 0, ""},
                      PostfixCase{"implicit_tls", MailrunAgent::ImplicitTls, "№ — « » °", 1000, ""},
                      PostfixCase{"over_the_size_limit", MailrunAgent::StartTls, "x", Postfix::SizeLimit,
                                  "больше предела сервера: 200000 байт (SIZE)"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- HeloName, a refused login, and an HTML report with its graph, through Postfix ---

QJsonObject decode(const QString &path)
{
    // Returns the JSON object decode_headers.py prints for one message, with the same empty-object
    // result on failure as parse().
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"), {MailTest::scriptPath("decode_headers.py"), path});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(check.readAllStandardOutput()).object();
}

// One row of the HELO, login and HTML report test.
struct AdditionCase
{
    const char *name;
    const char *heloName;
    bool rightPassword;
    bool htmlReport;
    bool scram;        // Dovecot offers SCRAM-SHA-256 beside PLAIN and LOGIN
    const char *error; // a part of the error; empty: delivered
};

class PostfixAdditionRows : public ::testing::TestWithParam<AdditionCase>
{
protected:
    static void SetUpTestSuite() { s_pki = new MailTest::TestPki; }
    static void TearDownTestSuite()
    {
        delete s_pki;
        s_pki = nullptr;
    }
    static inline MailTest::TestPki *s_pki = nullptr;
};

TEST_P(PostfixAdditionRows, HeloNameLoginAndHtmlReport)
{
    ASSERT_TRUE(s_pki->ready());
    const AdditionCase &row = GetParam();
    // Postfix requires HELO or EHLO and refuses a name that is not fully qualified, so "client"
    // fails with "Helo command rejected" while "client.example.org" passes.
    Postfix server(*s_pki,
                   "smtpd_helo_required = yes\nsmtpd_helo_restrictions = reject_non_fqdn_helo_hostname\n",
                   row.scram ? "plain login scram-sha-256" : "plain login");
    ASSERT_TRUE(server.ready()) << server.diagnostics().toStdString();
    MailrunAgent agent;
    agent.setHostSMTP(QStringLiteral("localhost"));
    agent.setPortSMTP(server.port(MailrunAgent::StartTls));
    agent.setSecurity(MailrunAgent::StartTls);
    agent.setTlsCaFile(s_pki->path("ca.pem"));
    agent.setUserName(User);
    // A wrong password must bring Dovecot's refusal to the client as exactly one error.
    agent.setPassword(row.rightPassword ? Password : QStringLiteral("wrong"));
    agent.setHeloName(QString::fromUtf8(row.heloName));
    agent.setSender(QStringLiteral("Куб <still@example.org>"));
    agent.setMsgRecipient(QStringLiteral("rcpt@example.org"));
    agent.setMsgSubject(QStringLiteral("Суточный отчёт"));
    agent.setMsgBodyEncoding(MailrunAgent::UTF_8);
    agent.setMsgBody(QStringLiteral("График во вложении"));
    QTemporaryDir files;
    MailrunFileList list;
    // A 64 by 32 solid image; its PNG bytes are kept to compare with the payload that arrives.
    QImage graph(64, 32, QImage::Format_RGB32);
    graph.fill(Qt::darkGreen);
    QByteArray png;
    if (row.htmlReport) {
        const QString path = files.filePath(QStringLiteral("graph.png"));
        ASSERT_TRUE(graph.save(path, "PNG"));
        png = readAll(path);
        // The tab-separated cid: form gives the attachment a Content-ID, which the HTML body's img
        // refers to and which the check below expects as <graph@alembix>.
        list.AddItem(path + QStringLiteral("\tcid:graph@alembix"));
        agent.setMsgListOfFiles(&list);
        agent.setMsgHtmlBody(QStringLiteral("<p>Куб</p><img src=\"cid:graph@alembix\">"));
        // The envelope sender differs from From; delivery records it as Return-Path, checked
        // below.
        agent.setEnvelopeFrom(QStringLiteral("bounce@example.org"));
        agent.setMsgHeaders({QStringLiteral("X-Alembix-Run: 7")});
    }
    const Outcome outcome = runSession(agent);
    if (*row.error) {
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.errors.first().contains(QString::fromUtf8(row.error)))
            << str(outcome.errors.first());
        // Postfix counts the QUIT it heard before the connection closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.maillog().contains(" quit=1 "); }, 30000))
            << server.maillog().toStdString();
        EXPECT_TRUE(server.delivered().isEmpty());
        return;
    }
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')))
                              << server.diagnostics().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.delivered().size() == 1; }, 60000))
        << server.diagnostics().toStdString();
    // Only one recipient, so exactly one file is expected.
    const QJsonObject message = decode(server.delivered().first());
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(message.value(QStringLiteral("defects")).toInt(), 0);
    EXPECT_EQ(message.value(QStringLiteral("subject")).toString(), QStringLiteral("Суточный отчёт"));
    EXPECT_EQ(message.value(QStringLiteral("from_name")).toString(), QStringLiteral("Куб"));
    // The login went by the mechanism offered first in the client's order.
    EXPECT_TRUE(server.maillog().contains(row.scram ? "sasl_method=SCRAM-SHA-256" : "sasl_method=PLAIN"))
        << server.maillog().toStdString();
    if (!row.htmlReport)
        return;
    EXPECT_EQ(str(message.value(QStringLiteral("return_path")).toString()), "<bounce@example.org>");
    EXPECT_EQ(str(message.value(QStringLiteral("x_headers"))
                      .toObject()
                      .value(QStringLiteral("X-Alembix-Run"))
                      .toString()),
              "7");
    QStringList tree;
    for (const QJsonValue &value : message.value(QStringLiteral("tree")).toArray()) {
        const QJsonObject part = value.toObject();
        tree.append(QString::number(part.value(QStringLiteral("depth")).toInt()) + QLatin1Char(' ') +
                    part.value(QStringLiteral("type")).toString());
        if (part.value(QStringLiteral("type")).toString() == QLatin1String("image/png")) {
            EXPECT_EQ(str(part.value(QStringLiteral("content_id")).toString()), "<graph@alembix>");
            EXPECT_EQ(QByteArray::fromHex(part.value(QStringLiteral("payload_hex")).toString().toLatin1()),
                      png);
        }
    }
    // The expected tree: a related part holding an alternative with text and HTML, and the image
    // beside it at depth 1.
    EXPECT_EQ(tree, (QStringList{"0 multipart/related", "1 multipart/alternative", "2 text/plain",
                                 "2 text/html", "1 image/png"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, PostfixAdditionRows,
                         ::testing::Values(AdditionCase{"fqdn_helo_name_and_html_report",
                                                        "client.example.org", true, true, false, ""},
                                           AdditionCase{"helo_name_not_fqdn", "client", true, false, false,
                                                        "Helo command rejected"},
                                           AdditionCase{"wrong_password", "client.example.org", false, false,
                                                        false, "Сервер отклонил авторизацию"},
                                           AdditionCase{"scram_before_plain", "client.example.org", true,
                                                        false, true, ""},
                                           AdditionCase{"scram_wrong_password", "client.example.org", false,
                                                        false, true, "Сервер отклонил авторизацию"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Two messages on one connection (KeepOpen), with NOTIFY= and RET=, which Postfix offers (DSN).
TEST(PostfixKeepOpen, TwoMessagesOneConnectionWithDsn)
{
    // Its own PKI, since this test is not part of a parameterized suite.
    MailTest::TestPki pki;
    ASSERT_TRUE(pki.ready());
    Postfix server(pki);
    ASSERT_TRUE(server.ready()) << server.diagnostics().toStdString();
    MailrunAgent agent;
    agent.setHostSMTP(QStringLiteral("localhost"));
    agent.setPortSMTP(server.port(MailrunAgent::StartTls));
    agent.setSecurity(MailrunAgent::StartTls);
    agent.setTlsCaFile(pki.path("ca.pem"));
    agent.setUserName(User);
    agent.setPassword(Password);
    agent.setSender(QStringLiteral("still@example.org"));
    agent.setMsgRecipient(QStringLiteral("rcpt@example.org"));
    agent.setMsgBody(QStringLiteral("x"));
    // With KeepOpen the connection stays up after each message, so the second runSession reuses
    // it.
    agent.setKeepOpen(true);
    // Postfix announces DSN, so NOTIFY= and RET= may go on RCPT and MAIL without being refused.
    agent.setDsnNotify(QStringLiteral("FAILURE,DELAY"));
    agent.setDsnReturn(QStringLiteral("HDRS"));
    // Two sessions on one agent; only the subject changes between them.
    for (const char *subject : {"first", "second"}) {
        agent.setMsgSubject(QLatin1String(subject));
        // The password is wiped once AUTH has gone; the open connection needs no second login.
        const Outcome outcome = runSession(agent);
        ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')))
                                  << server.diagnostics().toStdString();
    }
    // CloseSession ends the kept connection; Postfix then logs a disconnect line with quit=1,
    // which is waited for before the log is read.
    agent.CloseSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.maillog().contains(" quit=1 "); }, 30000))
        << server.maillog().toStdString();
    // One connection carried both (the fixture's own probes of the ports send no MAIL).
    const QByteArray log = server.maillog();
    // Only a connection that sent MAIL has a mail= counter, so a second connection carrying the
    // second message would make this 2.
    EXPECT_EQ(log.count(" mail="), 1) << log.toStdString();
    QByteArray line;
    // The last disconnect line with quit=1 is the one from the kept connection.
    for (const QByteArray &entry : log.split('\n')) {
        if (entry.contains(" quit=1 "))
            line = entry;
    }
    // One AUTH, two MAIL and two DATA on that line show a single login carried both messages;
    // rset=1 is the one RSET sent between them.
    EXPECT_TRUE(line.contains(" auth=1 ") && line.contains(" mail=2 ") && line.contains(" rset=1 ") &&
                line.contains(" data=2 "))
        << line.toStdString();
    // Two messages to one recipient, so two files in the Maildir.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.delivered().size() == 2; }, 60000))
        << server.diagnostics().toStdString();
}

} // namespace
