// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// The control against today's mail servers: EHLO, STARTTLS, implicit TLS, AUTH, several
// recipients, encoded headers and the reply timeout. The peers are Debian's aiosmtpd with a test
// CA made by openssl here, and small scripted servers for what aiosmtpd will not do.

#include "recorders.h"
#include "sessionoutcome.h"
#include "testfiles.h"

#include "mailsender/demo/demowindow.h"
#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"
#include "mailsender/mailrunsocket.h"
#include "mailsender/propertybag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMetaProperty>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSslError>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{
using MailTest::commandLines;
using MailTest::countCommands;
using MailTest::Outcome;
using MailTest::readAll;
using MailTest::runSession;
using MailTest::scriptPath;
using MailTest::writeFile;

// The helper servers and the message checker are Python scripts located by scriptPath and started
// with this interpreter.
const QString Python = QStringLiteral("/usr/bin/python3");
const QString User = QStringLiteral("mailer");
// Every server that takes AUTH here is given User:Password, and leakIn searches each log, output
// and settings file for this password in its three forms.
const QString Password = QStringLiteral("Tr0ub4dor&3-secret");

// The password as it could leak: in clear and in the Base64 of AUTH PLAIN and AUTH LOGIN.
QList<QByteArray> passwordForms()
{
    // The three forms are the password in clear UTF-8, the password alone in Base64 as AUTH LOGIN
    // sends it on its own line, and the Base64 of NUL, user, NUL, password, which is the AUTH
    // PLAIN initial response; char plus QByteArray keeps the leading NUL byte.
    return {Password.toUtf8(), Password.toUtf8().toBase64(),
            ('\0' + User.toUtf8() + '\0' + Password.toUtf8()).toBase64()};
}

// Returns the first form found in text, so a failing QVERIFY2 can print what leaked; an empty
// result means no form occurs, which holds because none of the three forms is empty.
QString leakIn(const QByteArray &text)
{
    for (const QByteArray &form : passwordForms()) {
        if (text.contains(form))
            return QString::fromLatin1(form);
    }
    return {};
}

// Debug output of the process, while a test wants it.
QStringList debugLines;
// Holds the handler that qInstallMessageHandler replaced, so collectMessages can pass messages on
// and the test can put the handler back afterwards.
QtMessageHandler previousHandler = nullptr;

// Stores each message as its category, a space and the text, so a debug line "C: QUIT" in category
// mailrun.smtp becomes "mailrun.smtp C: QUIT"; a null category leaves only the leading space.
void collectMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    debugLines.append(QLatin1String(context.category ? context.category : "") + QLatin1Char(' ') + text);
    // Debug messages are kept only in debugLines and are not forwarded, so the enabled SMTP trace
    // does not flood the test log; warnings and worse still reach the previous handler.
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, context, text);
}

// aiosmtpd in one configuration, for one test.
class SmtpServer final
{
public:
    // The script gets its own temporary directory and is expected to print a line "PORT n" once it
    // listens; "PORT 2525" gives mid(5) = "2525". The loop waits at most 300 × 100 ms = 30 s, and
    // stops early if the process exits. If the process fails to start or the first line is not a
    // PORT line, m_port stays 0, which each test rejects with QVERIFY(server.port()).
    explicit SmtpServer(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(Python, QStringList{scriptPath("tls_smtp_server.py"), m_dir.path()} + arguments);
        if (!m_process.waitForStarted())
            return;
        for (int i = 0; i < 300 && !m_process.canReadLine() && m_process.state() == QProcess::Running; ++i)
            m_process.waitForReadyRead(100);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("PORT "))
            m_port = static_cast<quint16>(line.mid(5).toUInt());
    }
    // Closes the script's standard input first and gives it 5 s to exit by itself before killing
    // it. Members are destroyed in reverse order, so the process is stopped before m_dir and its
    // logs are deleted.
    ~SmtpServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    quint16 port() const { return m_port; }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Reads wire.log afresh on every call, so a test sees only what the server has written by
    // then; this is why some checks poll with QTRY_COMPARE.
    QByteArray wire() const { return readAll(file(QStringLiteral("wire.log"))); }
    QList<QByteArray> commands() const { return commandLines(wire()); }
    // Connections the server has seen end, whoever ended them.
    int closedConnections() const { return int(readAll(file(QStringLiteral("closed.log"))).count('\n')); }

private:
    // Declared before m_process so that it outlives the process that writes into it.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// A peer that answers each command line by its first word and records what it got.
class ScriptedPeer final : public QObject
{
public:
    // Listens on a free localhost port. Each connection gets the greeting at once, and an empty
    // greeting writes nothing, which gives a silent server. Accepted sockets are parented to the
    // peer and are deleted with it. All connections share one buffer and one data flag, so the
    // peer suits one connection at a time.
    explicit ScriptedPeer(QMap<QByteArray, QByteArray> replies, QByteArray greeting = "220 scripted\r\n")
        : m_replies(std::move(replies))
        , m_greeting(std::move(greeting))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            socket->setParent(this);
            socket->write(m_greeting);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this] { ++closed; });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Everything the client sent, as passed through the buffer; tests split it into command lines.
    QByteArray received;
    // Counts disconnected signals, one for each connection that ended, whichever side closed it.
    int closed = 0;

private:
    // Appends the new bytes to the buffer, then consumes as many complete units as it holds. In
    // command mode a unit is one CRLF-terminated line. In data mode it is everything up to the
    // terminator CRLF, dot, CRLF, which is dropped together with the 5 bytes of the terminator and
    // answered with "250 queued".
    void onData(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        received += m_buffer;
        for (;;) {
            if (m_inData) {
                const qsizetype end = m_buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                m_buffer.remove(0, end + 5);
                m_inData = false;
                socket->write("250 queued\r\n");
                continue;
            }
            // With no complete line yet, the rest waits in the buffer for the next readyRead.
            const qsizetype eol = m_buffer.indexOf("\r\n");
            if (eol < 0)
                return;
            const QByteArray line = m_buffer.left(eol);
            m_buffer.remove(0, eol + 2);
            // The verb is the first word, cut again at a colon and upper-cased: "MAIL FROM:<a@b>"
            // gives "MAIL", "rcpt TO:<x>" gives "RCPT" and "ehlo host" gives "EHLO".
            const QByteArray verb = line.split(' ').first().split(':').first().toUpper();
            // DATA switches to data mode whether or not a reply is scripted for it, so the
            // following bytes are never read as commands.
            if (verb == "DATA")
                m_inData = true;
            // A verb with no scripted reply gets no answer at all, which is how replyTimeout makes
            // the server fall silent.
            if (m_replies.contains(verb))
                socket->write(m_replies.value(verb));
        }
    }

    QTcpServer m_server;
    QMap<QByteArray, QByteArray> m_replies;
    QByteArray m_greeting;
    QByteArray m_buffer;
    bool m_inData = false;
};

} // namespace

// Slots run in declaration order. initTestCase builds the certificates in m_pki before any
// session, and each test then starts its own server and agent.
class MailTlsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tlsSessions_data();
    void tlsSessions();
    void certificateFailures_data();
    void certificateFailures();
    void missingStartTlsSendsNoCredentials();
    void authWithoutTlsFailsBeforeConnecting();
    void authRejected();
    void recipients_data();
    void recipients();
    void encodedHeaders_data();
    void encodedHeaders();
    void replyTimeout_data();
    void replyTimeout();
    void startTlsInjection();
    void ehloRefusedFallsBackToHelo();
    void persistence();
    void commandLine();
    void demoWindowFields();

private:
    bool openssl(const QStringList &arguments);
    bool makeCertificate(const QString &name, const QString &ca, const QString &dnsName, int days);
    MailrunAgent *newAgent(quint16 port, const QString &host = QStringLiteral("localhost"));
    QJsonObject parse(const QString &path);

    QTemporaryDir m_pki;
    // newAgent replaces it, so the previous test's agent is destroyed when the next one is made.
    std::unique_ptr<MailrunAgent> m_agent;
    // Serves as both state board and progress meter of the agent; newAgent clears its events so
    // they cover one session only.
    ShowRecorder m_board;
};

// Runs in m_pki so that relative key and certificate names land there. Channels are merged so a
// failure prints all of openssl's output. A run longer than 60 s, or a nonzero exit code, returns
// false.
bool MailTlsTest::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_pki.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << "openssl" << arguments << process.readAll();
        return false;
    }
    return true;
}

// <name>.pem and <name>.key for `dnsName`, signed by <ca>, valid for `days` (negative: expired).
bool MailTlsTest::makeCertificate(const QString &name, const QString &ca, const QString &dnsName, int days)
{
    // The name is written as subjectAltName, since host-name checks use that extension. The first
    // step makes a new key and request with CN = dnsName; the second signs it with <ca>.key. For
    // "good" the files are good.ext, good.key, good.csr and good.pem. && skips signing when the
    // request failed.
    writeFile(m_pki.filePath(name + QStringLiteral(".ext")),
              "subjectAltName=DNS:" + dnsName.toLatin1() + "\n");
    return openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                    "-subj", "/CN=" + dnsName}) &&
           openssl({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                    "-CAcreateserial", "-days", QString::number(days), "-extfile", name + ".ext", "-out",
                    name + ".pem"});
}

// Two self-signed CAs valid for 2 days, then four leaf certificates. Agents trust only ca.pem, so
// "good" passes while "foreign" (signed by otherca), "expired" (-1 days) and "mismatch" (name
// other.example) each fail verification for a single reason.
void MailTlsTest::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    for (const char *ca : {"ca", "otherca"})
        QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                         QString::fromLatin1(ca) + ".key", "-out", QString::fromLatin1(ca) + ".pem", "-days",
                         "2", "-subj", "/CN=Mailrun test " + QString::fromLatin1(ca)}));
    QVERIFY(makeCertificate(QStringLiteral("good"), QStringLiteral("ca"), QStringLiteral("localhost"), 2));
    QVERIFY(makeCertificate(QStringLiteral("foreign"), QStringLiteral("otherca"), QStringLiteral("localhost"),
                            2));
    QVERIFY(
        makeCertificate(QStringLiteral("expired"), QStringLiteral("ca"), QStringLiteral("localhost"), -1));
    QVERIFY(makeCertificate(QStringLiteral("mismatch"), QStringLiteral("ca"), QStringLiteral("other.example"),
                            2));
}

// Gives each test a fresh agent with the same envelope, a Cyrillic body that tlsSessions later
// looks for in the debug output, and ca.pem as its only trusted CA. The returned pointer is owned
// by m_agent and stays valid until the next call.
MailrunAgent *MailTlsTest::newAgent(quint16 port, const QString &host)
{
    m_agent = std::make_unique<MailrunAgent>();
    MailrunAgent *agent = m_agent.get();
    agent->setHostSMTP(host);
    agent->setPortSMTP(port);
    agent->setSender(QStringLiteral("sender@example.org"));
    agent->setMsgRecipient(QStringLiteral("rcpt@example.org"));
    agent->setMsgSubject(QStringLiteral("TLS"));
    agent->setMsgBody(QStringLiteral("Текст письма"));
    // Without this CA file the good certificate would be rejected as well, since ca.pem exists
    // only in m_pki.
    agent->setTlsCaFile(m_pki.filePath(QStringLiteral("ca.pem")));
    m_board.events.clear();
    agent->setStateBoard(&m_board);
    agent->setProgressMeter(&m_board);
    return agent;
}

// Runs check_message.py on a stored message and returns the JSON object it prints. A run longer
// than 30 s or a nonzero exit returns an empty object, so the following lookups give empty values
// and the comparisons fail.
QJsonObject MailTlsTest::parse(const QString &path)
{
    QProcess check;
    check.start(Python, {scriptPath("check_message.py"), path});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(check.readAllStandardOutput()).object();
}

// authCommand is the expected prefix on the wire. AUTH PLAIN carries its initial response on the
// same line, hence "AUTH PLAIN " with a space, while AUTH LOGIN stands alone on its line. noPlain
// makes the server offer only LOGIN. attachment is a byte count, and 0 means no file.
void MailTlsTest::tlsSessions_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("auth");
    QTest::addColumn<bool>("noPlain");
    QTest::addColumn<QByteArray>("authCommand");
    QTest::addColumn<int>("attachment");

    QTest::newRow("STARTTLS") << "starttls" << int(MailrunAgent::StartTls) << false << false << QByteArray()
                              << 0;
    QTest::newRow("STARTTLS, AUTH PLAIN")
        << "starttls" << int(MailrunAgent::StartTls) << true << false << QByteArray("AUTH PLAIN ") << 0;
    QTest::newRow("STARTTLS, AUTH LOGIN")
        << "starttls" << int(MailrunAgent::StartTls) << true << true << QByteArray("AUTH LOGIN\r\n") << 0;
    QTest::newRow("implicit TLS") << "tls" << int(MailrunAgent::ImplicitTls) << false << false << QByteArray()
                                  << 0;
    QTest::newRow("implicit TLS, AUTH PLAIN")
        << "tls" << int(MailrunAgent::ImplicitTls) << true << false << QByteArray("AUTH PLAIN ") << 0;
    // Several times the socket's refill mark, so the refill runs over TLS.
    QTest::newRow("STARTTLS, 3 MB attachment")
        << "starttls" << int(MailrunAgent::StartTls) << false << false << QByteArray() << 3 * 1024 * 1024;
}

// A whole session over TLS; the password shows nowhere but on the encrypted wire.
void MailTlsTest::tlsSessions()
{
    QFETCH(QString, mode);
    QFETCH(int, security);
    QFETCH(bool, auth);
    QFETCH(bool, noPlain);
    QFETCH(QByteArray, authCommand);
    QFETCH(int, attachment);

    // Both modes use the good certificate. With auth the server accepts only User with Password.
    QStringList arguments{
        "--mode", mode, "--cert", m_pki.filePath("good.pem"), "--key", m_pki.filePath("good.key")};
    if (auth)
        arguments << "--auth" << User + QLatin1Char(':') + Password;
    if (noPlain)
        arguments << "--no-plain";
    SmtpServer server(arguments);
    QVERIFY(server.port());
    MailrunAgent *agent = newAgent(server.port());
    agent->setSecurity(static_cast<MailrunAgent::MAIL_SECURITY>(security));
    if (auth) {
        agent->setUserName(User);
        agent->setPassword(Password);
    }
    QTemporaryDir logs;
    agent->setActivityLog(logs.filePath(QStringLiteral("activity.log")));
    agent->setErrorLog(logs.filePath(QStringLiteral("error.log")));
    // With attachment 0 the empty array is never attached or compared.
    const QByteArray bytes = MailTest::randomBytes(attachment);
    MailrunFileList list;
    if (attachment > 0) {
        list.AddItem(writeFile(logs.filePath(QStringLiteral("data.bin")), bytes));
        agent->setMsgListOfFiles(&list);
    }

    debugLines.clear();
    // The debug category is enabled and the collecting handler installed only around runSession,
    // and both are undone right after, so later tests collect nothing.
    QLoggingCategory::setFilterRules(QStringLiteral("mailrun.smtp.debug=true"));
    previousHandler = qInstallMessageHandler(collectMessages);
    const Outcome outcome = runSession(*agent);
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());

    QCOMPARE(outcome.errors, QStringList());
    // The session ends without errors, the server has stored the first message as msg-1.eml, and
    // the last progress value is 100.
    QVERIFY(outcome.over);
    QVERIFY(QFile::exists(server.file("msg-1.eml")));
    QCOMPARE(m_board.values().last(), 100);
    if (attachment > 0) {
        const QJsonObject message = parse(server.file("msg-1.eml"));
        const QJsonObject part = message.value("parts").toArray().at(0).toObject();
        // The script reports the first part's payload as hex, and decoding it must give back the
        // random bytes exactly.
        QCOMPARE(QByteArray::fromHex(part.value("payload_hex").toString().toLatin1()), bytes);
    }
    // EHLO twice around STARTTLS; the message after the handshake.
    const QList<QByteArray> commands = server.commands();
    // STARTTLS sessions send EHLO before and again after the handshake; implicit TLS sends it
    // once.
    const bool startTls = mode == QLatin1String("starttls");
    QCOMPARE(countCommands(commands, "EHLO "), startTls ? 2 : 1);
    QCOMPARE(countCommands(commands, "STARTTLS"), startTls ? 1 : 0);
    QCOMPARE(countCommands(commands, "AUTH"), authCommand.isEmpty() ? 0 : 1);
    if (!authCommand.isEmpty())
        QCOMPARE(countCommands(commands, authCommand.trimmed()), 1);
    QCOMPARE(countCommands(commands, "DATA"), 1);

    const QByteArray activity = readAll(logs.filePath(QStringLiteral("activity.log")));
    QVERIFY2(activity.contains("TLS: TLSv1."), activity.constData());
    if (auth)
        QVERIFY2(activity.contains(authCommand.trimmed() + (noPlain ? "" : " ***")), activity.constData());
    const QByteArray debug = debugLines.join(QLatin1Char('\n')).toUtf8();
    // Trace lines carry the category and a C: or S: mark for client and server.
    QVERIFY2(debug.contains("mailrun.smtp C: MAIL FROM:<sender@example.org>"), debug.constData());
    QVERIFY2(debug.contains("mailrun.smtp S: 250"), debug.constData());
    QVERIFY2(!debug.contains("Текст письма"), "the body is not logged");
    // The password in any of its forms must be absent from the activity log, the debug trace, the
    // error log and the board's events.
    for (const QByteArray &where : {activity, debug, readAll(logs.filePath(QStringLiteral("error.log"))),
                                    m_board.events.join(QLatin1Char('\n')).toUtf8()})
        QVERIFY2(leakIn(where).isEmpty(), qPrintable(leakIn(where)));
}

void MailTlsTest::certificateFailures_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("reason");
    // otherca is not trusted, so its certificate has no known issuer. The same failure is expected
    // for the handshake after STARTTLS and for implicit TLS.
    QTest::newRow("wrong CA, STARTTLS") << "foreign"
                                        << "starttls" << int(QSslError::UnableToGetLocalIssuerCertificate);
    QTest::newRow("wrong CA, implicit") << "foreign"
                                        << "tls" << int(QSslError::UnableToGetLocalIssuerCertificate);
    QTest::newRow("expired") << "expired"
                             << "starttls" << int(QSslError::CertificateExpired);
    QTest::newRow("name mismatch") << "mismatch"
                                   << "tls" << int(QSslError::HostNameMismatch);
}

void MailTlsTest::certificateFailures()
{
    QFETCH(QString, certificate);
    QFETCH(QString, mode);
    QFETCH(int, reason);
    // The server takes AUTH, so a client that went on after the failed check would show an AUTH on
    // the wire.
    SmtpServer server({"--mode", mode, "--cert", m_pki.filePath(certificate + ".pem"), "--key",
                       m_pki.filePath(certificate + ".key"), "--auth", User + QLatin1Char(':') + Password});
    QVERIFY(server.port());
    MailrunAgent *agent = newAgent(server.port());
    agent->setSecurity(mode == QLatin1String("tls") ? MailrunAgent::ImplicitTls : MailrunAgent::StartTls);
    agent->setUserName(User);
    agent->setPassword(Password);
    const Outcome outcome = runSession(*agent);
    QVERIFY(!outcome.over);
    QCOMPARE(outcome.errors.size(), 1);
    // The agent's message must carry Qt's own text for that QSslError after the "Ошибка TLS: "
    // prefix.
    const QString expected = QSslError(static_cast<QSslError::SslError>(reason)).errorString();
    QVERIFY2(outcome.errors.first().startsWith(QStringLiteral("Ошибка TLS: ")),
             qPrintable(outcome.errors.first()));
    QVERIFY2(outcome.errors.first().contains(expected), qPrintable(outcome.errors.first()));
    // The socket closes asynchronously, so this polls until it is closed.
    QTRY_VERIFY(!agent->Winsock1()->isOpen());
    QCOMPARE(countCommands(server.commands(), "AUTH"), 0);
    QCOMPARE(countCommands(server.commands(), "MAIL FROM"), 0);
}

void MailTlsTest::missingStartTlsSendsNoCredentials()
{
    // A plain server offers no STARTTLS, while the agent demands it.
    SmtpServer server({"--mode", "plain", "--auth", User + QLatin1Char(':') + Password});
    QVERIFY(server.port());
    MailrunAgent *agent = newAgent(server.port());
    agent->setSecurity(MailrunAgent::StartTls);
    agent->setUserName(User);
    agent->setPassword(Password);
    const Outcome outcome = runSession(*agent);
    QCOMPARE(outcome.errors,
             QStringList{QStringLiteral("Сервер не поддерживает STARTTLS; письмо не отправлено")});
    // Everything the client sent is in the record once the server saw it leave.
    QTRY_COMPARE(server.closedConnections(), 1);
    const QByteArray wire = server.wire();
    QVERIFY(wire.startsWith("EHLO "));
    // EHLO and the QUIT that ends a failed session, nothing else.
    QCOMPARE(wire.count("\r\n"), 2);
    QVERIFY(wire.endsWith("\r\nQUIT\r\n"));
    // Neither the user name nor any form of the password reached the server.
    QVERIFY(!wire.contains(User.toUtf8()));
    QVERIFY(leakIn(wire).isEmpty());
}

// Credentials without any security setting are refused before the socket is opened. The listener
// shows that no TCP connection was made.
void MailTlsTest::authWithoutTlsFailsBeforeConnecting()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    MailrunAgent *agent = newAgent(listener.serverPort(), QStringLiteral("127.0.0.1"));
    agent->setUserName(User);
    agent->setPassword(Password);
    const Outcome outcome = runSession(*agent);
    QCOMPARE(outcome.errors.size(), 1);
    QVERIFY2(outcome.errors.first().contains(QStringLiteral("только через TLS")),
             qPrintable(outcome.errors.first()));
    // The socket comes into being with a connection attempt; there was none.
    QVERIFY(!agent->Winsock1()->isOpen());
    QVERIFY(!listener.hasPendingConnections());
}

void MailTlsTest::authRejected()
{
    // The server expects the password "another", so the right user with Password gets 535.
    SmtpServer server({"--mode", "starttls", "--cert", m_pki.filePath("good.pem"), "--key",
                       m_pki.filePath("good.key"), "--auth", User + QStringLiteral(":another")});
    QVERIFY(server.port());
    MailrunAgent *agent = newAgent(server.port());
    agent->setSecurity(MailrunAgent::StartTls);
    agent->setUserName(User);
    agent->setPassword(Password);
    QTemporaryDir logs;
    agent->setErrorLog(logs.filePath(QStringLiteral("error.log")));
    const Outcome outcome = runSession(*agent);
    QCOMPARE(outcome.errors.size(), 1);
    QVERIFY2(outcome.errors.first().startsWith(QStringLiteral("Сервер отклонил авторизацию: 535")),
             qPrintable(outcome.errors.first()));
    // A rejected AUTH stops the session before the envelope.
    QCOMPARE(countCommands(server.commands(), "MAIL FROM"), 0);
    QVERIFY(leakIn(readAll(logs.filePath(QStringLiteral("error.log")))).isEmpty());
    // Neither the error log nor the error text itself contains the password.
    QVERIFY(leakIn(outcome.errors.first().toUtf8()).isEmpty());
}

// recipients is the agent's input; rejected is what the server refuses; envelope is what it
// recorded as RCPT; to is the To header the checker reports; error is the expected start of the
// only error. In "one" the envelope is trimmed while the expected To value keeps the spaces. In
// "semicolons" the separators become ", " and the trailing empty entry is dropped.
void MailTlsTest::recipients_data()
{
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QStringList>("rejected");
    QTest::addColumn<QStringList>("envelope");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("error");
    QTest::newRow("one") << " a@example.org " << QStringList{} << QStringList{"a@example.org"}
                         << " a@example.org " << QString();
    QTest::newRow("two accepted") << "a@example.org, b@example.org" << QStringList{}
                                  << QStringList{"a@example.org", "b@example.org"}
                                  << "a@example.org, b@example.org" << QString();
    QTest::newRow("semicolons, one of two rejected")
        << "a@example.org;bad@example.org;" << QStringList{"bad@example.org"} << QStringList{"a@example.org"}
        << "a@example.org, bad@example.org" << QString();
    // When every recipient is refused, the error lists each address with the server's reply,
    // joined by "; ".
    QTest::newRow("all rejected")
        << "bad@example.org, worse@example.org" << QStringList{"bad@example.org", "worse@example.org"}
        << QStringList{} << QString()
        << "SMTP Error: bad@example.org: 550 5.1.1 <bad@example.org>: Recipient address "
           "rejected; worse@example.org: 550 5.1.1 <worse@example.org>";
    // An address without @ fails the whole run before any RCPT, so the envelope is empty.
    QTest::newRow("one without @") << "a@example.org, nobody" << QStringList{} << QStringList{} << QString()
                                   << "Неверный формат почтового адреса получателя";
}

void MailTlsTest::recipients()
{
    QFETCH(QString, recipients);
    QFETCH(QStringList, rejected);
    QFETCH(QStringList, envelope);
    QFETCH(QString, to);
    QFETCH(QString, error);
    // The server refuses exactly these two addresses; every other recipient is accepted.
    SmtpServer server({"--reject", "bad@example.org", "--reject", "worse@example.org"});
    QVERIFY(server.port());
    MailrunAgent *agent = newAgent(server.port(), QStringLiteral("127.0.0.1"));
    agent->setMsgRecipient(recipients);
    QTemporaryDir logs;
    agent->setActivityLog(logs.filePath(QStringLiteral("activity.log")));
    const Outcome outcome = runSession(*agent);
    const QByteArray activity = readAll(logs.filePath(QStringLiteral("activity.log")));
    if (!error.isEmpty()) {
        QCOMPARE(outcome.errors.size(), 1);
        QVERIFY2(outcome.errors.first().startsWith(error), qPrintable(outcome.errors.first()));
        // A failed recipient list never reaches DATA.
        QCOMPARE(countCommands(server.commands(), "DATA"), 0);
        // The server hears QUIT before the connection closes.
        QTRY_COMPARE(countCommands(server.commands(), "QUIT"), 1);
        return;
    }
    QCOMPARE(outcome.errors, QStringList());
    // msg-1.rcpt holds one accepted address per line.
    QCOMPARE(
        QString::fromLatin1(readAll(server.file("msg-1.rcpt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        envelope);
    // HELO as before: the default conversation is unchanged.
    QVERIFY(server.wire().startsWith("HELO sender\r\n"));
    const QJsonObject message = parse(server.file("msg-1.eml"));
    QCOMPARE(message.value("to").toString(), to);
    QString over = QStringLiteral("SMTP-сессия завершена");
    if (!rejected.isEmpty())
        over += QStringLiteral(" (не принят: ") + rejected.join(QStringLiteral(", ")) + QLatin1Char(')');
    QCOMPARE(m_board.texts().last(), over);
    for (const QString &address : rejected)
        QVERIFY2(activity.contains("Recipient rejected: " + address.toLatin1()), activity.constData());
}

// Each row pairs a body encoding value with the charset expected in the encoded Subject. The first
// subject is long enough that its encoded word has to be folded.
void MailTlsTest::encodedHeaders_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("charset");
    QTest::newRow("windows-1251, folded") << QStringLiteral("Отчёт о перегонке — партия №7, длинная тема, "
                                                            "которой не хватит одного слова")
                                          << 0 << "windows-1251";
    QTest::newRow("koi8-r") << QStringLiteral("Тема письма: Ёлка") << 1 << "koi8-r";
}

void MailTlsTest::encodedHeaders()
{
    QFETCH(QString, subject);
    QFETCH(int, encoding);
    QFETCH(QString, charset);
    SmtpServer server({});
    QVERIFY(server.port());
    QTemporaryDir files;
    // A Cyrillic file name, so the attachment's name parameters need encoding too.
    const QString name = QStringLiteral("Отчёт за день.txt");
    MailrunFileList list;
    list.AddItem(writeFile(files.filePath(name), "data"));
    MailrunAgent *agent = newAgent(server.port(), QStringLiteral("127.0.0.1"));
    agent->setMsgSubject(subject);
    agent->setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(encoding));
    agent->setMsgListOfFiles(&list);
    agent->setEncodeHeaders(true);
    const Outcome outcome = runSession(*agent);
    QCOMPARE(outcome.errors, QStringList());
    const QByteArray raw = readAll(server.file("msg-1.eml"));
    // head ends at the first blank line, so only the message headers are searched for the Subject.
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    // The Subject must be a Base64 encoded word in the body charset, such as "=?koi8-r?B?".
    QVERIFY2(head.contains("Subject: =?" + charset.toLatin1() + "?B?"), head.constData());
    // Nothing beyond ASCII is left in the headers.
    for (const char c : raw.left(raw.indexOf("Content-Transfer-Encoding: base64")))
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
    const QJsonObject message = parse(server.file("msg-1.eml"));
    // The checker finds no header defects, decodes the subject back to the input, and decodes both
    // forms of the attachment name it reports to the same name.
    QCOMPARE(message.value("defects").toInt(), 0);
    QCOMPARE(message.value("subject_decoded").toString(), subject);
    const QJsonObject part = message.value("parts").toArray().at(0).toObject();
    QCOMPARE(part.value("filename_2231").toString(), name);
    QCOMPARE(part.value("filename_2047").toString(), name);
}

void MailTlsTest::replyTimeout_data()
{
    // greeting is what the peer sends on connect, and empty means nothing. state is the agent
    // state expected in the timeout message.
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("ehlo");
    QTest::addColumn<QString>("state");
    QTest::newRow("silent from the start") << QByteArray() << false << "AwaitGreeting";
    QTest::newRow("silent after HELO") << QByteArray("220 hi\r\n") << false << "HeloSent";
    QTest::newRow("silent after EHLO") << QByteArray("220 hi\r\n") << true << "EhloSent";
}

void MailTlsTest::replyTimeout()
{
    QFETCH(QByteArray, greeting);
    QFETCH(bool, ehlo);
    QFETCH(QString, state);
    // No replies are scripted, so after the greeting, if any, every command goes unanswered.
    ScriptedPeer peer({}, greeting);
    MailrunAgent *agent = newAgent(peer.port(), QStringLiteral("127.0.0.1"));
    agent->setUseEhlo(ehlo);
    // A 1 s limit keeps each row short and sets the "1 с" in the expected text.
    agent->setTimeoutSeconds(1);
    const Outcome outcome = runSession(*agent);
    QCOMPARE(outcome.errors,
             QStringList{QStringLiteral("Нет ответа сервера за 1 с (состояние %1)").arg(state)});
    // The wait ended the session: the client hung up, and the peer saw it go.
    QTRY_VERIFY(!agent->Winsock1()->isOpen());
    QTRY_COMPARE(peer.closed, 1);
}

// Bytes behind the 220 to STARTTLS would be read as the server's after the handshake.
void MailTlsTest::startTlsInjection()
{
    // The STARTTLS reply puts extra 250 lines in the same write as the 220. The agent must refuse
    // those buffered bytes ("до начала TLS") instead of taking them as the post-handshake EHLO
    // reply, which would falsely offer AUTH PLAIN.
    ScriptedPeer peer({{"EHLO", "250-scripted\r\n250 STARTTLS\r\n"},
                       {"STARTTLS", "220 go ahead\r\n250-injected\r\n250 AUTH PLAIN\r\n"}});
    // localhost matches the certificate name, but the session must fail before any handshake
    // matters.
    MailrunAgent *agent = newAgent(peer.port(), QStringLiteral("localhost"));
    agent->setSecurity(MailrunAgent::StartTls);
    agent->setUserName(User);
    agent->setPassword(Password);
    const Outcome outcome = runSession(*agent);
    QCOMPARE(outcome.errors.size(), 1);
    QVERIFY2(outcome.errors.first().contains(QStringLiteral("до начала TLS")),
             qPrintable(outcome.errors.first()));
    // No AUTH went out, so the credentials were not sent.
    QCOMPARE(countCommands(commandLines(peer.received), "AUTH"), 0);
}

void MailTlsTest::ehloRefusedFallsBackToHelo()
{
    // EHLO is refused with 502 and the rest of a plain session is scripted, so success shows the
    // fallback to HELO.
    ScriptedPeer peer({{"EHLO", "502 5.5.1 not here\r\n"},
                       {"HELO", "250 ok\r\n"},
                       {"MAIL", "250 ok\r\n"},
                       {"RCPT", "250 ok\r\n"},
                       {"DATA", "354 go\r\n"},
                       {"QUIT", "221 bye\r\n"}});
    MailrunAgent *agent = newAgent(peer.port(), QStringLiteral("127.0.0.1"));
    agent->setUseEhlo(true);
    const Outcome outcome = runSession(*agent);
    QCOMPARE(outcome.errors, QStringList());
    QVERIFY(outcome.over);
    const QList<QByteArray> lines = peer.received.split('\n');
    QVERIFY(lines.size() > 2);
    QVERIFY(lines.at(0).startsWith("EHLO "));
    // The same domain, a fully qualified name or the address literal of the local end.
    QCOMPARE(lines.at(1).mid(5), lines.at(0).mid(5));
    const QByteArray domain = lines.at(0).mid(5).trimmed();
    QVERIFY2(domain == "[127.0.0.1]" || (domain.contains('.') && !domain.contains('@')), domain.constData());
}

void MailTlsTest::persistence()
{
    MailrunAgent agent;
    agent.setSecurity(MailrunAgent::ImplicitTls);
    agent.setTlsCaFile(QStringLiteral("/etc/ssl/private-ca.pem"));
    agent.setUserName(User);
    agent.setPassword(Password);
    agent.setUseEhlo(true);
    agent.setEncodeHeaders(true);
    agent.setTimeoutSeconds(30);
    // The password can be set but is never read back, neither through the getter nor as a
    // property.
    QCOMPARE(agent.Password(), QString());
    QCOMPARE(agent.property("Password").toString(), QString());

    MemoryPropertyBag bag;
    agent.WriteProperties(bag);
    const QStringList written = bag.writtenNames();
    // 22 names are written. The last six, from index 16 on, are the new properties in this order;
    // Password is not among them.
    QCOMPARE(written.size(), 22);
    QCOMPARE(written.mid(16), (QStringList{"Security", "TlsCaFile", "UserName", "UseEhlo", "EncodeHeaders",
                                           "TimeoutSeconds"}));
    MailrunAgent copy;
    copy.ReadProperties(bag);
    QCOMPARE(copy.Security(), MailrunAgent::ImplicitTls);
    QCOMPARE(copy.TlsCaFile(), QStringLiteral("/etc/ssl/private-ca.pem"));
    QCOMPARE(copy.UserName(), User);
    QVERIFY(copy.UseEhlo());
    QVERIFY(copy.EncodeHeaders());
    QCOMPARE(copy.TimeoutSeconds(), 30);

    // Back to the defaults: a settings file that held the keys does not keep stale values, and a
    // design that never used them keeps its sixteen keys.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("form.ini"));
    {
        // Writing the configured agent and then a default one into the same group must leave no
        // stale values. Reading the group back yields the defaults: None, timeout 0 and no EHLO.
        QSettings settings(path, QSettings::IniFormat);
        SettingsPropertyBag file(settings, QStringLiteral("MailrunAgent1"));
        agent.WriteProperties(file);
        MailrunAgent plain;
        plain.WriteProperties(file);
    }
    // The settings file holds no form of the password.
    QVERIFY(leakIn(readAll(path)).isEmpty());
    {
        QSettings settings(path, QSettings::IniFormat);
        SettingsPropertyBag file(settings, QStringLiteral("MailrunAgent1"));
        copy.ReadProperties(file);
        QCOMPARE(copy.Security(), MailrunAgent::None);
        QCOMPARE(copy.TimeoutSeconds(), 0);
        QVERIFY(!copy.usesEhlo());
    }
    MemoryPropertyBag fresh;
    MailrunAgent().WriteProperties(fresh);
    // An agent left at its defaults still writes only sixteen names, so the new properties are not
    // written when they keep their defaults.
    QCOMPARE(fresh.writtenNames().size(), 16);

    // A form designer shows the new properties but neither shows nor stores the password.
    const QMetaObject &meta = MailrunAgent::staticMetaObject;
    // Each new property is designable, stored and has a "description:<name>" class info entry.
    for (const char *name :
         {"Security", "TlsCaFile", "UserName", "UseEhlo", "EncodeHeaders", "TimeoutSeconds"}) {
        const QMetaProperty property = meta.property(meta.indexOfProperty(name));
        QVERIFY2(property.isDesignable() && property.isStored(), name);
        QVERIFY2(meta.indexOfClassInfo(QByteArray("description:") + name) >= 0, name);
    }
    const QMetaProperty password = meta.property(meta.indexOfProperty("Password"));
    QVERIFY(!password.isDesignable());
    QVERIFY(!password.isStored());
}

// mailrun-send with every new option; the password comes from a file and shows nowhere.
void MailTlsTest::commandLine()
{
    // STARTTLS with AUTH and a refused recipient, so one run covers TLS, authentication and a
    // partial rejection.
    SmtpServer server({"--mode", "starttls", "--cert", m_pki.filePath("good.pem"), "--key",
                       m_pki.filePath("good.key"), "--auth", User + QLatin1Char(':') + Password, "--reject",
                       "bad@example.org"});
    QVERIFY(server.port());
    QTemporaryDir dir;
    // Only the first line of the file may be used as the password. The server accepts exactly
    // Password, and the run must exit with 0.
    const QString passwordFile =
        writeFile(dir.filePath(QStringLiteral("password")), Password.toUtf8() + "\nnext\n");
    const QString saved = dir.filePath(QStringLiteral("saved.ini"));
    const QStringList common{"--host",
                             "localhost",
                             "--port",
                             QString::number(server.port()),
                             "--from",
                             "a@example.org",
                             "--to",
                             "b@example.org",
                             "--to",
                             "bad@example.org",
                             "--subject",
                             "Тема",
                             "--security",
                             "starttls",
                             "--user",
                             User,
                             "--password-file",
                             passwordFile,
                             "--ca-file",
                             m_pki.filePath("ca.pem"),
                             "--reply-timeout",
                             "20",
                             "--encode-headers",
                             "--activity-log",
                             dir.filePath("activity.log"),
                             "--error-log",
                             dir.filePath("error.log")};
    QProcess send;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process reads this rule from its environment, which turns on the C:/S: trace on
    // its output.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mailrun.smtp.debug=true"));
    send.setProcessEnvironment(env);
    send.start(QStringLiteral(MAILRUN_SEND_PATH), common);
    QVERIFY(send.waitForFinished(60000));
    const QByteArray out = send.readAllStandardOutput() + send.readAllStandardError();
    QVERIFY2(send.exitCode() == 0, out.constData());
    // The trace masks the AUTH PLAIN response. One refused recipient is reported, yet the exit
    // code stays 0.
    QVERIFY2(out.contains("C: AUTH PLAIN ***"), out.constData());
    QVERIFY2(out.contains("не принят: bad@example.org"), out.constData());
    QCOMPARE(countCommands(server.commands(), "AUTH PLAIN "), 1);
    const QJsonObject message = parse(server.file("msg-1.eml"));
    QCOMPARE(message.value("subject_decoded").toString(), QStringLiteral("Тема"));
    QCOMPARE(message.value("to").toString(), QStringLiteral("b@example.org, bad@example.org"));

    // The same from the environment, saved instead of sent.
    QProcess save;
    // The second run takes the password from MAILRUN_PASSWORD. remove(at, 2) drops
    // "--password-file" together with its value, and --save-properties writes saved.ini.
    env.insert(QStringLiteral("MAILRUN_PASSWORD"), Password);
    save.setProcessEnvironment(env);
    QStringList arguments = common;
    const qsizetype at = arguments.indexOf(QStringLiteral("--password-file"));
    arguments.remove(at, 2);
    save.start(QStringLiteral(MAILRUN_SEND_PATH), arguments + QStringList{"--save-properties", saved});
    QVERIFY(save.waitForFinished(60000));
    const QByteArray saveOut = save.readAllStandardOutput() + save.readAllStandardError();
    QCOMPARE(save.exitCode(), 0);
    const QByteArray ini = readAll(saved);
    // starttls is stored as Security=1 next to the user name, and the password form check below
    // covers this file.
    QVERIFY2(ini.contains("Security=1"), ini.constData());
    QVERIFY2(ini.contains("UserName=mailer"), ini.constData());

    for (const QByteArray &where :
         {out, saveOut, ini, readAll(dir.filePath("activity.log")), readAll(dir.filePath("error.log"))})
        QVERIFY2(leakIn(where).isEmpty(), qPrintable(leakIn(where)));

    QProcess bad;
    // An unknown security mode such as "ssl" ends with exit code 2 and a message on standard
    // error.
    bad.start(QStringLiteral(MAILRUN_SEND_PATH), {"--host", "h", "--security", "ssl"});
    QVERIFY(bad.waitForFinished(60000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardError().contains("неверный режим защиты"));
}

// The demo's fields reach the control and come back through the bag, all but the password.
void MailTlsTest::demoWindowFields()
{
    // Test mode keeps QSettings away from the user's real files. The guard removes the
    // MailrunAgent1 group when the test returns, even through a failed check.
    QStandardPaths::setTestModeEnabled(true);
    const auto forget = qScopeGuard([] { QSettings().remove(QStringLiteral("MailrunAgent1")); });
    {
        DemoWindow window;
        // By the time this first window is destroyed at the end of the block, the values must be
        // in the settings for the second window to find them.
        window.findChild<QComboBox *>(QStringLiteral("cboSecurity"))->setCurrentIndex(2);
        window.findChild<QLineEdit *>(QStringLiteral("txtUser"))->setText(User);
        window.findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(Password);
        window.findChild<QLineEdit *>(QStringLiteral("txtCaFile"))->setText(QStringLiteral("/tmp/ca.pem"));
        window.findChild<QCheckBox *>(QStringLiteral("chkEncodeHeaders"))->setChecked(true);
        window.findChild<QSpinBox *>(QStringLiteral("txtTimeout"))->setValue(15);
    }
    QSettings settings;
    // sync flushes the settings to disk before the file is read raw for password forms.
    settings.sync();
    QVERIFY(leakIn(readAll(settings.fileName())).isEmpty());
    DemoWindow window;
    // Combo index 2 comes back as ImplicitTls, both in the agent and in the combo box.
    QCOMPARE(window.agent()->Security(), MailrunAgent::ImplicitTls);
    QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("cboSecurity"))->currentIndex(), 2);
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("txtUser"))->text(), User);
    // The password field comes back empty, since the password is never stored.
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("txtPassword"))->text(), QString());
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("txtCaFile"))->text(),
             QStringLiteral("/tmp/ca.pem"));
    QVERIFY(window.findChild<QCheckBox *>(QStringLiteral("chkEncodeHeaders"))->isChecked());
    // The EHLO box was never touched and stays unchecked.
    QVERIFY(!window.findChild<QCheckBox *>(QStringLiteral("chkUseEhlo"))->isChecked());
    QCOMPARE(window.agent()->TimeoutSeconds(), 15);
}

// Builds the application object and runs the slots in declaration order, starting with
// initTestCase.
QTEST_MAIN(MailTlsTest)
#include "mail_tls_test.moc"
