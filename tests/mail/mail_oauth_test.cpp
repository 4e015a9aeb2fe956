// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// OAuth 2.0 (AUTH XOAUTH2 and OAUTHBEARER) against a real server: Debian's aiosmtpd on loopback
// with TLS from a test CA, taking one user and token and refusing others as the big providers do
// (a 334 with a JSON error, then 535). What the server read is in OUTDIR/wire.log.

#include "aiosmtpdserver.h"
#include "sessionoutcome.h"
#include "testfiles.h"

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunsocket.h"
#include "mailsender/propertybag.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMetaProperty>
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
using MailTest::AiosmtpdServer;
using MailTest::countCommands;
using MailTest::Outcome;
using MailTest::readAll;
using MailTest::runSession;

// These tests drive MailrunAgent through OAuth 2.0 SMTP authentication. Full sessions run against
// aiosmtpd, which takes one user:token pair and refuses others. Another case uses a server that
// doesn't offer the mechanism, and others cover settings that SendMessage refuses before
// connecting, AuthMethod persistence, the mailrun-send token file option, a Dovecot submission
// server that checks tokens by introspection, and a refused token renewed through TokenRefused.
// OAuthTest holds one TestPki per suite, and its CA, certificate and key go to every server and
// agent. Throughout, the token must not appear, in clear or Base64, in logs, debug output, error
// signals or process output.
const QString User = QStringLiteral("ops,mail=1@example.org"); // "," and "=" are escaped by OAUTHBEARER
// The token contains '+', '/', '~', '-' and '=', so any re-encoding or escaping would change the
// bytes that the exact AUTH comparison expects.
const QString Token = QStringLiteral("ya29.a0Af-H_tok~en+9/XyZ==");

// Converting to std::string lets gtest compare and print mismatches as text.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Debug output of the mailrun categories while one session runs.
QStringList debugLines;
// This is the handler that qInstallMessageHandler replaced. collectMessages passes everything
// except debug messages on to it, so warnings still reach the usual output while debug lines are
// only collected.
QtMessageHandler previousHandler = nullptr;
// Each line starts with its category name, so a leak can be traced to the category that logged it.
void collectMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    debugLines.append(QLatin1String(context.category) + QLatin1Char(' ') + message);
    if (type != QtDebugMsg)
        previousHandler(type, context, message);
}

class OAuthTest : public ::testing::Test
{
protected:
    // gtest calls this once for each suite derived from OAuthTest. TearDownTestSuite deletes the
    // PKI and nulls the pointer, so the next suite builds a new one.
    static void SetUpTestSuite() { s_pki = new MailTest::TestPki; }
    static void TearDownTestSuite()
    {
        delete s_pki;
        s_pki = nullptr;
    }
    static QString pki(const char *name) { return s_pki->path(name); }
    // The mode is "starttls" or "tls", and it selects how the server offers TLS on its single
    // port.
    static QStringList serverArguments(const QString &mode)
    {
        return {"--mode", mode, "--cert", pki("server.pem"), "--key", pki("server.key")};
    }
    // The host is "localhost" because the OAUTHBEARER message carries host=localhost and the
    // certificate is checked against the test CA given here. Only security varies between callers.
    static std::unique_ptr<MailrunAgent> newAgent(quint16 port, MailrunAgent::MAIL_SECURITY security)
    {
        auto agent = std::make_unique<MailrunAgent>();
        agent->setHostSMTP(QStringLiteral("localhost"));
        agent->setPortSMTP(port);
        agent->setSender(QStringLiteral("sender@example.org"));
        agent->setMsgRecipient(QStringLiteral("rcpt@example.org"));
        agent->setMsgSubject(QStringLiteral("OAuth"));
        agent->setMsgBody(QStringLiteral("Текст"));
        agent->setTlsCaFile(pki("ca.pem"));
        agent->setSecurity(security);
        return agent;
    }
    static inline MailTest::TestPki *s_pki = nullptr;
};

// The token as it could leak: in clear, in Base64 alone and as a whole client message.
QList<QByteArray> tokenForms(const QByteArray &message)
{
    // The third form is the Base64 of the whole client message, which is exactly the argument of
    // the AUTH command.
    return {Token.toUtf8(), Token.toUtf8().toBase64(), message.toBase64()};
}

QByteArray xoauth2Message(const QString &token)
{
    return "user=" + User.toUtf8() + "\001auth=Bearer " + token.toUtf8() + "\001\001";
}

// The GS2 header writes User with "," as =2C and "=" as =3D. The string is written out by hand for
// this User, so it has to change if User does. The port comes from the running server, so the
// expected message differs from run to run.
QByteArray oauthBearerMessage(const QString &token, quint16 port)
{
    return "n,a=ops=2Cmail=3D1@example.org,\001host=localhost\001port=" + QByteArray::number(port) +
           "\001auth=Bearer " + token.toUtf8() + "\001\001";
}

// --- Whole sessions: the token taken or refused, and nowhere but on the encrypted wire ---

struct SessionCase
{
    const char *name;
    const char *mode; // of the server
    MailrunAgent::MAIL_SECURITY security;
    MailrunAgent::MAIL_AUTH method;
    // false means the agent is given "expired." plus Token, which the server refuses.
    bool goodToken;
    const char *answer; // to the error challenge, as the server logged it in Base64
};

class OAuthSession : public OAuthTest, public ::testing::WithParamInterface<SessionCase>
{
};

TEST_P(OAuthSession, TokenIsTakenOrRefused)
{
    ASSERT_TRUE(s_pki->ready());
    const SessionCase &row = GetParam();
    // --oauth gives the server the only user:token pair it accepts.
    AiosmtpdServer server(serverArguments(QLatin1String(row.mode)) +
                          QStringList{"--oauth", User + QLatin1Char(':') + Token});
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port(), row.security);
    agent->setAuthMethod(row.method);
    agent->setUserName(User);
    const QString token = row.goodToken ? Token : QStringLiteral("expired.") + Token;
    agent->setPassword(token);
    QTemporaryDir logs;
    agent->setActivityLog(logs.filePath(QStringLiteral("activity.log")));
    agent->setErrorLog(logs.filePath(QStringLiteral("error.log")));
    // Every text sent through SessionError is kept here, so the leak check covers what the host
    // would see.
    QStringList board;
    QObject::connect(agent.get(), &MailrunAgent::SessionError, agent.get(),
                     [&](QString &text) { board.append(text); });

    // Debug output is captured only while the session runs. The handler and the filter rules are
    // restored straight after, so later tests log as usual.
    debugLines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("mailrun.*.debug=true"));
    previousHandler = qInstallMessageHandler(collectMessages);
    const Outcome outcome = runSession(*agent);
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());

    const bool bearer = row.method == MailrunAgent::OAuthBearer;
    const QByteArray mechanism = bearer ? "OAUTHBEARER" : "XOAUTH2";
    // The expected message is rebuilt from the token actually sent, including the "expired."
    // prefix on refused rows.
    const QByteArray message = bearer ? oauthBearerMessage(token, server.port()) : xoauth2Message(token);
    const QList<QByteArray> commands = server.commands();
    // One AUTH with the whole client message as its initial response, nothing else of it.
    EXPECT_EQ(countCommands(commands, "AUTH "), 1);
    // The whole command line is printed with '|' between commands if it is missing.
    EXPECT_TRUE(commands.contains("AUTH " + mechanism + ' ' + message.toBase64()))
        << QByteArrayList(commands).join('|').toStdString();
    // On success the server never sent an error challenge, so it has no answer to write to
    // oauth-answer.log.
    if (row.goodToken) {
        ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
        EXPECT_EQ(server.stored(), 1);
        EXPECT_FALSE(QFile::exists(server.file(QStringLiteral("oauth-answer.log"))));
    } else {
        // A refusal must produce exactly one error, and that error holds both the 535 reply and
        // the JSON from the 334.
        ASSERT_EQ(outcome.errors.size(), 1);
        const QString error = outcome.errors.first();
        // The server's final reply and what its challenge said.
        EXPECT_TRUE(error.contains(QLatin1String("535 5.7.8 Username and token not accepted (") +
                                   QLatin1String(mechanism) + QLatin1Char(')')))
            << str(error);
        EXPECT_TRUE(error.contains(QLatin1String("invalid_token"))) << str(error);
        // XOAUTH2 rows expect an empty answer, so the file is just "\n". The OAUTHBEARER row
        // expects "AQ==", the Base64 of the single byte 0x01.
        EXPECT_EQ(readAll(server.file(QStringLiteral("oauth-answer.log"))), QByteArray(row.answer) + '\n');
        // After the refusal the agent must not go on to the envelope.
        EXPECT_EQ(countCommands(commands, "MAIL FROM"), 0);
        EXPECT_EQ(server.stored(), 0);
    }
    const QByteArray activity = readAll(logs.filePath(QStringLiteral("activity.log")));
    // The AUTH command is logged with its argument masked as ***.
    EXPECT_TRUE(activity.contains("AUTH " + mechanism + " ***")) << activity.toStdString();
    // These four places are the activity log, the error log, the captured debug lines and the
    // signalled errors, and each form of the token is checked in each one.
    const QList<QByteArray> places{activity, readAll(logs.filePath(QStringLiteral("error.log"))),
                                   debugLines.join(QLatin1Char('\n')).toUtf8(),
                                   board.join(QLatin1Char('\n')).toUtf8()};
    for (const QByteArray &where : places) {
        for (const QByteArray &form : tokenForms(message))
            EXPECT_FALSE(where.contains(form)) << where.toStdString();
    }
}

// Each row's name becomes the test name. The success rows cover both mechanisms over both kinds of
// TLS.
INSTANTIATE_TEST_SUITE_P(
    Rows, OAuthSession,
    ::testing::Values(
        SessionCase{"xoauth2_starttls", "starttls", MailrunAgent::StartTls, MailrunAgent::XOAuth2, true, ""},
        SessionCase{"xoauth2_implicit_tls", "tls", MailrunAgent::ImplicitTls, MailrunAgent::XOAuth2, true,
                    ""},
        SessionCase{"oauthbearer_starttls", "starttls", MailrunAgent::StartTls, MailrunAgent::OAuthBearer,
                    true, ""},
        SessionCase{"oauthbearer_implicit_tls", "tls", MailrunAgent::ImplicitTls, MailrunAgent::OAuthBearer,
                    true, ""},
        // XOAUTH2 ends a refused exchange with an empty line, OAUTHBEARER with a lone %x01.
        SessionCase{"xoauth2_refused", "starttls", MailrunAgent::StartTls, MailrunAgent::XOAuth2, false, ""},
        SessionCase{"oauthbearer_refused", "tls", MailrunAgent::ImplicitTls, MailrunAgent::OAuthBearer, false,
                    "AQ=="}),
    [](const auto &info) { return std::string(info.param.name); });

// A server without the mechanism gets no AUTH at all: the token is no password for PLAIN.
TEST_F(OAuthTest, MechanismNotOfferedSendsNoToken)
{
    // With --auth user:password the server offers only LOGIN and PLAIN. The agent must stop
    // instead of sending the token as a password.
    ASSERT_TRUE(s_pki->ready());
    AiosmtpdServer server(serverArguments(QStringLiteral("starttls")) +
                          QStringList{"--auth", QStringLiteral("user:password")});
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port(), MailrunAgent::StartTls);
    agent->setAuthMethod(MailrunAgent::OAuthBearer);
    agent->setUserName(User);
    agent->setPassword(Token);
    const Outcome outcome = runSession(*agent);
    ASSERT_EQ(outcome.errors.size(), 1);
    // The error names the mechanism that was asked for and the list the server offered.
    EXPECT_TRUE(outcome.errors.first().contains(
        QStringLiteral("не предлагает авторизацию AUTH OAUTHBEARER (предлагает: LOGIN PLAIN)")))
        << str(outcome.errors.first());
    // wire() is what the server read, so neither the token nor its Base64 may be there.
    EXPECT_EQ(countCommands(server.commands(), "AUTH"), 0);
    EXPECT_FALSE(server.wire().contains(Token.toUtf8()));
    EXPECT_FALSE(server.wire().contains(Token.toUtf8().toBase64()));
}

// --- Settings refused before anything is sent ---

struct RefusedCase
{
    const char *name;
    MailrunAgent::MAIL_SECURITY security;
    // method is an int so that the unknown_method row can pass 7, which is not a MAIL_AUTH value.
    int method;
    const char *user;
    const char *token;
    const char *error; // a part of the text
};

class OAuthRefused : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(OAuthRefused, BeforeConnecting)
{
    const RefusedCase &row = GetParam();
    MailrunAgent agent;
    agent.setHostSMTP(QStringLiteral("localhost"));
    // Port 1 is set only to complete the settings. Each row must fail before the agent connects.
    agent.setPortSMTP(1); // never reached
    agent.setSender(QStringLiteral("sender@example.org"));
    agent.setMsgRecipient(QStringLiteral("rcpt@example.org"));
    agent.setSecurity(row.security);
    agent.setAuthMethod(static_cast<MailrunAgent::MAIL_AUTH>(row.method));
    agent.setUserName(QString::fromUtf8(row.user));
    agent.setPassword(QString::fromUtf8(row.token));
    QStringList errors;
    QObject::connect(&agent, &MailrunAgent::SessionError, &agent,
                     [&](QString &text) { errors.append(text); });
    // The error is expected synchronously, inside SendMessage, with no session run.
    agent.SendMessage();
    // Raised inside SendMessage: no connection was tried.
    ASSERT_EQ(errors.size(), 1);
    const QString text = errors.first();
    EXPECT_TRUE(text.contains(QString::fromUtf8(row.error))) << str(text);
    // This check is skipped for the no_token row, whose token is empty.
    if (*row.token) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(row.token))) << str(text);
    }
    // The socket must never have been opened.
    EXPECT_FALSE(agent.Winsock1()->isOpen());
}

// Each row breaks one rule: a missing token, a token with a blank or 0x01, XOAUTH2 without a user,
// a user containing 0x01, no TLS, or an unknown method.
INSTANTIATE_TEST_SUITE_P(
    Rows, OAuthRefused,
    ::testing::Values(RefusedCase{"no_token", MailrunAgent::StartTls, MailrunAgent::XOAuth2, "u@example.org",
                                  "", "нужен маркер доступа OAuth 2.0"},
                      RefusedCase{"token_with_blank", MailrunAgent::StartTls, MailrunAgent::OAuthBearer,
                                  "u@example.org", "abc def", "не похож на маркер OAuth 2.0"},
                      RefusedCase{"token_with_field_separator", MailrunAgent::StartTls, MailrunAgent::XOAuth2,
                                  "u@example.org", "abc\001user=root", "не похож на маркер OAuth 2.0"},
                      RefusedCase{"xoauth2_without_user", MailrunAgent::ImplicitTls, MailrunAgent::XOAuth2,
                                  "", "abc", "нужно имя пользователя (UserName)"},
                      RefusedCase{"user_with_field_separator", MailrunAgent::ImplicitTls,
                                  MailrunAgent::XOAuth2, "u@example.org\001auth=Bearer x", "abc",
                                  "Недопустимый символ в UserName"},
                      RefusedCase{"without_tls", MailrunAgent::None, MailrunAgent::OAuthBearer, "", "abc",
                                  "возможна только через TLS"},
                      RefusedCase{"unknown_method", MailrunAgent::StartTls, 7, "u@example.org", "abc",
                                  "Неверное значение свойства AuthMethod: 7"}),
    [](const auto &info) { return std::string(info.param.name); });

// AuthMethod persists like the other optional properties; the token never does.
TEST(OAuthProperty, PersistsWithoutTheToken)
{
    MailrunAgent agent;
    // Auto is the default, and InitProperties below must bring it back.
    EXPECT_EQ(agent.AuthMethod(), MailrunAgent::Auto);
    agent.setAuthMethod(MailrunAgent::OAuthBearer);
    agent.setPassword(Token);
    MemoryPropertyBag bag;
    agent.WriteProperties(bag);
    // Seventeen properties are written with AuthMethod last, at index 16. Adding or reordering
    // properties changes both numbers.
    ASSERT_EQ(bag.writtenNames().size(), 17);
    EXPECT_EQ(str(bag.writtenNames().value(16)), "AuthMethod");
    MailrunAgent copy;
    // Reading the bag restores OAuthBearer, and InitProperties then resets the copy to Auto.
    copy.ReadProperties(bag);
    EXPECT_EQ(copy.AuthMethod(), MailrunAgent::OAuthBearer);
    copy.InitProperties();
    EXPECT_EQ(copy.AuthMethod(), MailrunAgent::Auto);
    const QMetaObject &meta = MailrunAgent::staticMetaObject;
    const QMetaProperty property = meta.property(meta.indexOfProperty("AuthMethod"));
    // AuthMethod must be a designable, stored enum property and must have a class info
    // description.
    EXPECT_TRUE(property.isDesignable() && property.isStored() && property.isEnumType());
    EXPECT_GE(meta.indexOfClassInfo("description:AuthMethod"), 0);
}

// --- mailrun-send --oauth2-token-file ---

struct TokenFileCase
{
    const char *name;
    // These are the permissions given to the token file after it is written, and they decide
    // whether mailrun-send refuses it.
    QFile::Permissions mode;
    // These are extra arguments. PASSWORD_FILE in them is replaced by the path of the password
    // file.
    QStringList options;
    int exitCode;
    // An empty mechanism means mailrun-send must exit before it connects.
    const char *mechanism; // of the AUTH sent; empty: no connection
    const char *error;     // a part of stderr
};

class TokenFile : public OAuthTest, public ::testing::WithParamInterface<TokenFileCase>
{
};

TEST_P(TokenFile, CommandLine)
{
    ASSERT_TRUE(s_pki->ready());
    const TokenFileCase &row = GetParam();
    AiosmtpdServer server(serverArguments(QStringLiteral("tls")) +
                          QStringList{"--oauth", User + QLatin1Char(':') + Token});
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    // The token file ends in a newline, yet the success rows need the server to accept exactly
    // Token. The helper returns an empty path when writing fails.
    const QString file = MailTest::writeFile(dir.filePath(QStringLiteral("token")), Token.toUtf8() + "\n");
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(QFile::setPermissions(file, row.mode));
    // The password file is used only by the with_password_file row.
    MailTest::writeFile(dir.filePath(QStringLiteral("password")), "password\n");
    QProcess send;
    QStringList arguments{"--host",
                          "localhost",
                          "--port",
                          QString::number(server.port()),
                          "--from",
                          "a@example.org",
                          "--to",
                          "b@example.org",
                          "--body",
                          "x",
                          "--security",
                          "tls",
                          "--ca-file",
                          pki("ca.pem"),
                          "--user",
                          User,
                          "--oauth2-token-file",
                          file};
    // Each option is copied before replace, because the row's list is const.
    for (const QString &option : row.options)
        arguments << QString(option).replace(QLatin1String("PASSWORD_FILE"),
                                             dir.filePath(QStringLiteral("password")));
    // The mailrun-send binary comes from MAILRUN_SEND_PATH and gets 120 s to finish.
    send.start(qEnvironmentVariable("MAILRUN_SEND_PATH"), arguments);
    ASSERT_TRUE(send.waitForFinished(120000));
    // Standard output and standard error are checked together, both for the expected text and for
    // the absence of the token.
    const QByteArray output = send.readAllStandardOutput() + send.readAllStandardError();
    EXPECT_EQ(send.exitCode(), row.exitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(row.error)) << output.toStdString();
    EXPECT_FALSE(output.contains(Token.toUtf8()));
    const QList<QByteArray> commands = server.commands();
    // The success rows expect one AUTH with the chosen mechanism and one stored message. Refused
    // rows must leave the server with no commands at all.
    if (*row.mechanism) {
        EXPECT_EQ(countCommands(commands, "AUTH " + QByteArray(row.mechanism) + ' '), 1);
        EXPECT_EQ(server.stored(), 1);
    } else {
        EXPECT_TRUE(commands.isEmpty());
    }
}

// XOAUTH2 is the default method. Group or world read access, the "auto" method, or a password file
// together with the token file all make mailrun-send exit with 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, TokenFile,
    ::testing::Values(
        TokenFileCase{
            "owner_only_xoauth2_by_default", QFile::ReadOwner | QFile::WriteOwner, {}, 0, "XOAUTH2", ""},
        TokenFileCase{"read_only_oauthbearer",
                      QFile::ReadOwner,
                      {"--auth-method", "oauthbearer"},
                      0,
                      "OAUTHBEARER",
                      ""},
        TokenFileCase{"group_readable",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup,
                      {},
                      2,
                      "",
                      "(права 0640); закройте его: chmod 600"},
        TokenFileCase{"world_readable",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
                      {},
                      2,
                      "",
                      "(права 0644)"},
        TokenFileCase{"auto_method",
                      QFile::ReadOwner | QFile::WriteOwner,
                      {"--auth-method", "auto"},
                      2,
                      "",
                      "нужен способ xoauth2 или oauthbearer"},
        TokenFileCase{"with_password_file",
                      QFile::ReadOwner | QFile::WriteOwner,
                      {"--password-file", "PASSWORD_FILE"},
                      2,
                      "",
                      "нельзя задавать вместе"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- A real submission server: Dovecot's, with an oauth2 passdb ---

// A port free now, for a server that must be told its port in its configuration.
quint16 freePort()
{
    // The port comes from a listen on port 0 and is released when probe goes out of scope. A
    // failed listen returns 0, which the Dovecot constructor treats as not ready.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// dovecot-submissiond on loopback (STARTTLS and implicit TLS), its tokens checked by
// oauth_introspect.py (RFC 7662), relaying what it takes to aiosmtpd. Stopped with the test.
class Dovecot final
{
public:
    // The constructor starts the introspection script and reads its "PORT n" line, then picks two
    // ports, writes both configuration files and starts Dovecot in the foreground. m_ready turns
    // true only once both listeners accept connections. Any early return leaves m_ready false, and
    // the test then fails with the Dovecot log.
    Dovecot(const MailTest::TestPki &pki, const QString &userAndToken)
    {
        // The script's standard output stays readable for the PORT line, while its standard error
        // goes to the test output.
        m_introspect.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_introspect.start(QStringLiteral("/usr/bin/python3"),
                           {MailTest::scriptPath("oauth_introspect.py"), userAndToken});
        const bool started = m_introspect.waitForStarted() &&
                             QTest::qWaitFor([this] { return m_introspect.canReadLine(); }, 60000);
        const QByteArray line = started ? m_introspect.readLine().trimmed() : QByteArray();
        // For example "PORT 40123" gives "40123". Any other first line leaves the port empty.
        const QByteArray introspectPort = line.startsWith("PORT ") ? line.mid(5) : QByteArray();
        const QString dovecot =
            QStandardPaths::findExecutable(QStringLiteral("dovecot"), {"/usr/sbin", "/usr/bin"});
        m_startTlsPort = freePort();
        m_tlsPort = freePort();
        // Two equal ports would make Dovecot listen twice on one port, so that case counts as not
        // ready too.
        if (dovecot.isEmpty() || introspectPort.isEmpty() || m_relay.port() == 0 || m_startTlsPort == 0 ||
            m_tlsPort == 0 || m_startTlsPort == m_tlsPort)
            return;
        // The mail processes run as nobody and need a way in.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther);
        // The temporary directory is Dovecot's run, state, log and mail root.
        const QByteArray dir = m_dir.path().toUtf8();
        // Dovecot posts each token to the local script's /introspect endpoint. The token is
        // accepted only when active is true, and the user comes from the username attribute.
        MailTest::writeFile(m_dir.filePath(QStringLiteral("oauth2.conf.ext")),
                            "introspection_mode = post\n"
                            "introspection_url = http://127.0.0.1:" +
                                introspectPort +
                                "/introspect\n"
                                "username_attribute = username\n"
                                "active_attribute = active\n"
                                "active_value = true\n");
        // instance_name includes the STARTTLS port, so two servers don't share an instance. Only
        // the two OAuth mechanisms are offered, only over TLS, and with no failure delay. Accepted
        // mail is relayed to m_relay.
        MailTest::writeFile(
            m_dir.filePath(QStringLiteral("dovecot.conf")),
            "base_dir = " + dir + "/run\nstate_dir = " + dir + "/state\ninstance_name = mailrun-test-" +
                QByteArray::number(m_startTlsPort) + "\nprotocols = submission\nlisten = 127.0.0.1\n" +
                "log_path = " + dir + "/dovecot.log\nhostname = localhost\n" + "ssl = yes\nssl_cert = <" +
                pki.path("server.pem").toUtf8() + "\nssl_key = <" + pki.path("server.key").toUtf8() + "\n" +
                "auth_mechanisms = xoauth2 oauthbearer\nauth_failure_delay = 0\n"
                "disable_plaintext_auth = yes\n"
                "submission_relay_host = 127.0.0.1\nsubmission_relay_port = " +
                QByteArray::number(m_relay.port()) + "\nsubmission_relay_trusted = yes\n" +
                "mail_location = maildir:" + dir + "/home/%n/Maildir\n" +
                "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " + dir +
                "/oauth2.conf.ext\n}\n" +
                "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + dir +
                "/home/%n allow_all_users=yes\n}\n" +
                "service submission-login {\n  inet_listener submission {\n    port = " +
                QByteArray::number(m_startTlsPort) +
                "\n  }\n  inet_listener submissions {\n    port = " + QByteArray::number(m_tlsPort) +
                "\n    ssl = yes\n  }\n}\n" + "service anvil {\n  chroot =\n}\n");
        // Dovecot's output goes straight to the test output. Its own log is in dovecot.log.
        m_dovecot.setProcessChannelMode(QProcess::ForwardedChannels);
        m_dovecot.start(dovecot, {"-F", "-c", m_dir.filePath(QStringLiteral("dovecot.conf"))});
        if (!m_dovecot.waitForStarted())
            return;
        // Ready when both listeners take connections.
        m_ready = QTest::qWaitFor(
                      [this] {
                          if (m_dovecot.state() != QProcess::Running)
                              return true;
                          for (const quint16 port : {m_startTlsPort, m_tlsPort}) {
                              QTcpSocket probe;
                              probe.connectToHost(QHostAddress::LocalHost, port);
                              if (!probe.waitForConnected(1000))
                                  return false;
                          }
                          return true;
                      },
                      60000) &&
                  m_dovecot.state() == QProcess::Running;
    }
    // Dovecot gets 10 s to stop after terminate before it is killed. The introspection script gets
    // 5 s after its standard input is closed.
    ~Dovecot()
    {
        if (m_dovecot.state() != QProcess::NotRunning) {
            m_dovecot.terminate();
            if (!m_dovecot.waitForFinished(10000)) {
                m_dovecot.kill();
                m_dovecot.waitForFinished();
            }
        }
        m_introspect.closeWriteChannel();
        if (!m_introspect.waitForFinished(5000)) {
            m_introspect.kill();
            m_introspect.waitForFinished();
        }
    }
    bool ready() const { return m_ready; }
    quint16 port(MailrunAgent::MAIL_SECURITY security) const
    {
        // Any security other than ImplicitTls gets the STARTTLS listener.
        return security == MailrunAgent::ImplicitTls ? m_tlsPort : m_startTlsPort;
    }
    const AiosmtpdServer &relay() const { return m_relay; }
    QByteArray log() const { return readAll(m_dir.filePath(QStringLiteral("dovecot.log"))); }

private:
    // m_relay is constructed before the constructor body, which writes its port into dovecot.conf.
    QTemporaryDir m_dir;
    AiosmtpdServer m_relay;
    QProcess m_introspect;
    QProcess m_dovecot;
    quint16 m_startTlsPort = 0;
    quint16 m_tlsPort = 0;
    bool m_ready = false;
};

struct DovecotCase
{
    const char *name;
    MailrunAgent::MAIL_SECURITY security;
    MailrunAgent::MAIL_AUTH method;
    bool goodToken;
    const char *error; // a part of the error; empty: relayed
};

class DovecotSubmission : public OAuthTest, public ::testing::WithParamInterface<DovecotCase>
{
};

TEST_P(DovecotSubmission, TokenIsTakenOrRefused)
{
    ASSERT_TRUE(s_pki->ready());
    const DovecotCase &row = GetParam();
    // The user is different from User because Dovecot doesn't accept "," in user names.
    const QString user = QStringLiteral("mailer@example.org"); // Dovecot allows no "," in user names
    Dovecot server(*s_pki, user + QLatin1Char(':') + Token);
    ASSERT_TRUE(server.ready()) << "dovecot-submissiond did not start (scripts/deps installs it)\n"
                                << server.log().toStdString();
    auto agent = newAgent(server.port(row.security), row.security);
    agent->setAuthMethod(row.method);
    agent->setUserName(user);
    agent->setPassword(row.goodToken ? Token : QStringLiteral("revoked-") + Token);
    const Outcome outcome = runSession(*agent);
    if (row.goodToken) {
        ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')))
                                  << server.log().toStdString();
        // The relay stores the message after Dovecot has accepted it, so the test waits up to 30 s
        // for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.relay().stored() == 1; }, 30000));
        const QByteArray message = readAll(server.relay().file(QStringLiteral("msg-1.eml")));
        // The relayed message must still carry the sender that newAgent set.
        EXPECT_TRUE(message.contains("\r\nFrom: sender@example.org\r\n")) << message.toStdString();
    } else {
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.errors.first().contains(QString::fromUtf8(row.error)))
            << str(outcome.errors.first());
        // A refused token must not let anything reach the relay.
        EXPECT_EQ(server.relay().stored(), 0);
    }
    // The Dovecot log must not show the token in clear.
    EXPECT_FALSE(server.log().contains(Token.toUtf8()));
}

// The refused rows expect Dovecot's 535 reply, with the JSON from its 334 challenge in
// parentheses, and that JSON is different for each mechanism.
INSTANTIATE_TEST_SUITE_P(
    Rows, DovecotSubmission,
    ::testing::Values(
        DovecotCase{"xoauth2_starttls", MailrunAgent::StartTls, MailrunAgent::XOAuth2, true, ""},
        DovecotCase{"oauthbearer_implicit_tls", MailrunAgent::ImplicitTls, MailrunAgent::OAuthBearer, true,
                    ""},
        // The JSON of the 334 is in the text beside the final reply.
        DovecotCase{"xoauth2_refused", MailrunAgent::ImplicitTls, MailrunAgent::XOAuth2, false,
                    "535 5.7.8 Authentication failed. "
                    "({\"status\":\"401\",\"schemes\":\"bearer\",\"scope\":\"mail\"})"},
        DovecotCase{"oauthbearer_refused", MailrunAgent::StartTls, MailrunAgent::OAuthBearer, false,
                    "535 5.7.8 Authentication failed. ({\"status\":\"invalid_token\"})"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- A refused token renewed by the host before the session fails ---

TEST_F(OAuthTest, RefusedTokenRenewedByTheHost)
{
    ASSERT_TRUE(s_pki->ready());
    // Four runs, each with its own server: both mechanisms, with and without a renewed token.
    for (const auto method : {MailrunAgent::XOAuth2, MailrunAgent::OAuthBearer}) {
        for (const bool renew : {true, false}) {
            AiosmtpdServer server(serverArguments(QStringLiteral("starttls")) +
                                  QStringList{"--oauth", User + QLatin1Char(':') + Token});
            ASSERT_NE(server.port(), 0);
            auto agent = newAgent(server.port(), MailrunAgent::StartTls);
            agent->setAuthMethod(method);
            agent->setUserName(User);
            const QString stale = QStringLiteral("expired.") + Token;
            agent->setPassword(stale);
            QTemporaryDir logs;
            agent->setActivityLog(logs.filePath(QStringLiteral("activity.log")));
            int asked = 0;
            // The handler gets the token by reference. Assigning Token renews it, and leaving it
            // as it is keeps the refusal.
            QObject::connect(agent.get(), &MailrunAgent::TokenRefused, agent.get(), [&](QString &token) {
                ++asked;
                if (renew)
                    token = Token;
            });
            const Outcome outcome = runSession(*agent);
            // Asked once; a host without a fresh token gets the failure of before.
            EXPECT_EQ(asked, 1);
            if (renew) {
                EXPECT_TRUE(outcome.over) << outcome.errors.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(server.stored(), 1);
                // A renewed session sends AUTH twice, first with the stale token and then with the
                // fresh one.
                EXPECT_EQ(countCommands(server.commands(), "AUTH "), 2);
            } else {
                ASSERT_EQ(outcome.errors.size(), 1);
                EXPECT_TRUE(outcome.errors.first().startsWith(QStringLiteral("Сервер отклонил авторизацию")));
                EXPECT_EQ(countCommands(server.commands(), "AUTH "), 1);
                // QUIT is awaited because the server may record it after runSession has returned.
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return countCommands(server.commands(), "QUIT") == 1; }, 30000));
            }
            // Neither token shows in the log, in any form.
            const QByteArray activity = readAll(logs.filePath(QStringLiteral("activity.log")));
            // Both the stale and the fresh token are checked, in clear and in Base64.
            for (const QString &token : {stale, Token}) {
                EXPECT_FALSE(activity.contains(token.toUtf8()));
                EXPECT_FALSE(activity.contains(token.toUtf8().toBase64()));
            }
        }
    }
}

} // namespace
