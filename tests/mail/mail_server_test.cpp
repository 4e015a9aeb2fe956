// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// The control and the command-line host against a real SMTP server (Debian's aiosmtpd on
// loopback); what arrives is read back with Python's email package.

#include "testfiles.h"

#include "mailsender/charset1251.h"
#include "mailsender/demo/demowindow.h"
#include "mailsender/koi8.h"
#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"
#include "mailsender/mailrunsocket.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace
{
using MailTest::randomBytes;
using MailTest::scriptPath;
using MailTest::writeFile;

// Both helper scripts run under this interpreter, so the tests need python3 at exactly this
// absolute path.
const QString Python = QStringLiteral("/usr/bin/python3");

// Strips every trailing CR and LF, however many, so a payload that ends in extra line breaks
// compares equal to the bare body; e.g. "ab\r\n\n" becomes "ab". The argument is taken by value,
// so the caller's array is left as it was.
QByteArray trimmedLineEnds(QByteArray bytes)
{
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return bytes;
}
} // namespace

// One SMTP sink process serves the whole run. Each test that sends reads the new stored message
// back in arrival order through nextMessage.
class MailServerTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void messages_data();
    void messages();
    void commandLineSends();
    void commandLineFailures_data();
    void commandLineFailures();
    void commandLineTimeout();
    void commandLineInterrupt();
    void commandLineProperties();
    void demoWindowSends();
    void demoWindowKeepsItsFields();
    void hostRunsEventsInRefresh_data();
    void hostRunsEventsInRefresh();

private:
    // The next message the server stores, parsed.
    QJsonObject nextMessage();
    QJsonObject parse(const QString &path);
    QProcess *startSend(const QStringList &arguments);

    // Owns the inbox directory and removes it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Directory the sink writes into; nextMessage looks here for msg-N.eml files.
    QString m_inbox;
    // The sink process: its stdout carries the PORT line, and its stderr is forwarded.
    QProcess m_sink;
    // Port parsed from the sink's PORT line; it stays 0 until initTestCase has read it.
    quint16 m_port = 0;
    // Count of stored messages already consumed. Every stored message must be read by exactly one
    // nextMessage call, or later tests read the wrong file; commandLineProperties checks that the
    // inbox's file count equals this counter.
    int m_received = 0;
};

// Creates the inbox, starts the sink and waits for its first stdout line, which must read "PORT
// <n>"; e.g. "PORT 2525" gives m_port 2525.
void MailServerTest::initTestCase()
{
    m_inbox = m_dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(m_inbox));
    // Only stdout is read here, so the sink's stderr goes straight to the test's own stderr.
    m_sink.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sink.start(Python, {scriptPath("smtp_sink.py"), m_inbox});
    QVERIFY2(m_sink.waitForStarted(), qPrintable(m_sink.errorString()));
    // Waits for a whole line or for the sink to stop. If the sink stopped, the line below is empty
    // and the PORT check fails, showing that empty text.
    QTRY_VERIFY(m_sink.canReadLine() || m_sink.state() != QProcess::Running);
    const QByteArray line = m_sink.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), line.constData());
    // mid(5) skips "PORT "; toUInt gives 0 for text that is not a number.
    m_port = static_cast<quint16>(line.mid(5).toUInt());
}

// Closes the sink's stdin first and waits up to 5 s; a sink still running after that is killed and
// then reaped.
void MailServerTest::cleanupTestCase()
{
    m_sink.closeWriteChannel();
    if (!m_sink.waitForFinished(5000)) {
        m_sink.kill();
        m_sink.waitForFinished();
    }
}

// Runs check_message.py on one stored .eml and returns the JSON object it prints. A timeout after
// 30 s or a nonzero exit logs the script's stderr and returns an empty object, which callers treat
// as no message.
QJsonObject MailServerTest::parse(const QString &path)
{
    QProcess check;
    check.start(Python, {scriptPath("check_message.py"), path});
    if (!check.waitForFinished(30000) || check.exitCode() != 0) {
        qWarning() << check.readAllStandardError();
        return {};
    }
    // Output that is not valid JSON gives a null document, whose object() is empty.
    return QJsonDocument::fromJson(check.readAllStandardOutput()).object();
}

// The counter advances before the existence check, so a missing file still uses up its number.
QJsonObject MailServerTest::nextMessage()
{
    // E.g. after two consumed messages, the third call builds <inbox>/msg-3.eml.
    const QString path = m_inbox + QStringLiteral("/msg-%1.eml").arg(++m_received);
    // The server stores the message before it answers the end of data.
    if (!QFile::exists(path))
        return {};
    return parse(path);
}

void MailServerTest::messages_data()
{
    // Columns: the body, the encoding value cast to MailrunAgent::MAIL_ENCODING, one size per
    // attachment file, whether list items carry a tab comment, and the charset expected on the
    // text part.
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<bool>("tabSuffix");
    QTest::addColumn<QString>("charset");

    const QString russian = QStringLiteral("Привет, мир! Съешь же ещё этих мягких французских булок. Ёё");
    // An empty size list means a single-part message, so the stored message must not be multipart.
    QTest::newRow("single part") << russian << 0 << QList<int>{} << false << "windows-1251";
    QTest::newRow("binary attachment")
        << QStringLiteral("see file") << 0 << QList<int>{70000} << false << "windows-1251";
    QTest::newRow("1-byte file") << QStringLiteral("x") << 0 << QList<int>{1} << false << "windows-1251";
    QTest::newRow("2-byte file") << QStringLiteral("x") << 0 << QList<int>{2} << false << "windows-1251";
    QTest::newRow("57-byte file") << QStringLiteral("x") << 0 << QList<int>{57} << false << "windows-1251";
    QTest::newRow("58-byte file") << QStringLiteral("x") << 0 << QList<int>{58} << false << "windows-1251";
    // The zero-size entry checks that an empty file still yields its own part, with an empty
    // payload.
    QTest::newRow("several files, one empty")
        << QStringLiteral("x") << 0 << QList<int>{3, 0, 1000} << false << "windows-1251";
    // The list item carries a tab and a comment after the path; the part's filename must still be
    // the bare file name.
    QTest::newRow("tab-suffixed list item")
        << QStringLiteral("x") << 0 << QList<int>{100} << true << "windows-1251";
    QTest::newRow("koi8-r body") << russian << 1 << QList<int>{} << false << "koi8-r";
    QTest::newRow("koi8-r body with a file") << russian << 1 << QList<int>{10} << false << "koi8-r";
    // Encoding 7 must leave the text part with no charset at all, and messages then skips the
    // decoded-text comparison.
    QTest::newRow("encoding 7: empty charset") << russian << 7 << QList<int>{} << false << "";
    // Body lines that look like the part delimiters must come through as plain text and must not
    // split the message.
    QTest::newRow("body lines equal to the boundary")
        << QStringLiteral("a\n--=====PartBoundary31415926--\n--=====PartBoundary31415926\nz") << 0
        << QList<int>{10} << false << "windows-1251";
    // A lone dot line and a line starting with two dots must arrive unchanged once the server has
    // undone SMTP dot-stuffing.
    QTest::newRow("a line with a single dot")
        << QStringLiteral("before\n.\nafter\n..two dots") << 0 << QList<int>{} << false << "windows-1251";
}

// Writes the files, sends them through an in-process agent and compares what the server stored:
// the headers, one part per file in list order, and the text part last.
void MailServerTest::messages()
{
    QFETCH(QString, body);
    QFETCH(int, encoding);
    QFETCH(QList<int>, sizes);
    QFETCH(bool, tabSuffix);
    QFETCH(QString, charset);

    QTemporaryDir files;
    MailrunFileList list;
    QList<QByteArray> contents;
    // Files are named file<i>.bin, so each part's filename can be matched by its index.
    for (int i = 0; i < sizes.size(); ++i) {
        contents.append(randomBytes(sizes.at(i)));
        const QString path = writeFile(files.filePath(QStringLiteral("file%1.bin").arg(i)), contents.last());
        list.AddItem(tabSuffix ? path + QStringLiteral("\tcomment") : path);
    }
    MailrunAgent agent;
    agent.setHostSMTP(QStringLiteral("127.0.0.1"));
    agent.setPortSMTP(m_port);
    agent.setSender(QStringLiteral("sender@example.org"));
    agent.setMsgRecipient(QStringLiteral("rcpt@example.org"));
    agent.setMsgSubject(QStringLiteral("Тема письма"));
    agent.setMsgBody(body);
    agent.setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(encoding));
    // The list is attached only when there are files, so single-part rows go out without one.
    if (!sizes.isEmpty())
        agent.setMsgListOfFiles(&list);
    QStringList errors;
    // SessionError passes its text by non-const reference; this lambda only records it.
    connect(&agent, &MailrunAgent::SessionError, this, [&](QString &text) { errors.append(text); });
    QSignalSpy over(&agent, &MailrunAgent::SessionOver);
    agent.SendMessage();
    // Waits for either outcome, so a failed send ends the wait early and the next check shows the
    // error text.
    QTRY_VERIFY(over.count() + errors.size() > 0);
    QCOMPARE(errors, QStringList());

    const QJsonObject message = nextMessage();
    QVERIFY(!message.isEmpty());
    QCOMPARE(message.value("defects").toInt(), 0);
    QCOMPARE(message.value("subject").toString(), QStringLiteral("Тема письма"));
    // The expected From value keeps a leading space; wireFormAndLog shows this header is written
    // as "From: " with a space, unlike "To:".
    QCOMPARE(message.value("from").toString(), QStringLiteral(" sender@example.org"));
    QCOMPARE(message.value("multipart").toBool(), !sizes.isEmpty());
    const QJsonArray parts = message.value("parts").toArray();
    // The text part follows every attachment, so there are sizes.size()+1 parts and the text is
    // the last one.
    QCOMPARE(parts.size(), sizes.size() + 1);
    for (int i = 0; i < sizes.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        QCOMPARE(part.value("filename").toString(), QStringLiteral("file%1.bin").arg(i));
        QCOMPARE(part.value("content_type").toString(), QStringLiteral("application/octet-stream"));
        // Payloads come back hex-encoded, so any binary bytes survive the trip through JSON.
        QCOMPARE(QByteArray::fromHex(part.value("payload_hex").toString().toLatin1()), contents.at(i));
    }
    const QJsonObject text = parts.last().toObject();
    QCOMPARE(text.value("content_type").toString(), QStringLiteral("text/plain"));
    QCOMPARE(text.value("charset").toString(), charset);
    // Trailing line ends are dropped because the stored payload may end with CRLFs the body itself
    // never had.
    const QByteArray payload =
        trimmedLineEnds(QByteArray::fromHex(text.value("payload_hex").toString().toLatin1()));
    // On the wire every LF of the body becomes CRLF; e.g. "a\nb" is expected as "a\r\nb".
    const QString bodyOnWire = QString(body).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // For encoding 1 the expected bytes go through ToKoi8 before Charset1251::encode; every other
    // row, encoding 7 included, expects the plain Charset1251 bytes.
    QCOMPARE(payload, Mailrun::Charset1251::encode(encoding == 1 ? Mailrun::ToKoi8(bodyOnWire) : bodyOnWire));
    // The decoded text is compared only when a charset was declared. CRLFs are folded back to LF
    // to match the original body.
    if (!charset.isEmpty())
        QCOMPARE(
            trimmedLineEnds(
                text.value("text").toString().replace(QLatin1String("\r\n"), QLatin1String("\n")).toUtf8()),
            body.toUtf8());
}

// Starts the built command-line sender, whose path comes from a compile-time macro, and returns
// without waiting. The process is parented to the test object; callers that wrap it in unique_ptr
// delete it earlier.
QProcess *MailServerTest::startSend(const QStringList &arguments)
{
    auto *process = new QProcess(this);
    process->setProgram(QStringLiteral(MAILRUN_SEND_PATH));
    process->setArguments(arguments);
    process->start();
    return process;
}

// Sends a koi8r message with a 5000-byte attachment through the command line. It expects exit 0,
// the session-over text and 100% on stderr, the activity log file, and the attachment bytes and
// body text in the stored message.
void MailServerTest::commandLineSends()
{
    QTemporaryDir dir;
    const QByteArray bytes = randomBytes(5000);
    const QString file = writeFile(dir.filePath(QStringLiteral("data.bin")), bytes);
    std::unique_ptr<QProcess> send(
        startSend({"--host", "127.0.0.1", "--port", QString::number(m_port), "--from", "a@example.org",
                   "--to", "b@example.org", "--subject", "CLI", "--body", "Тело письма", "--encoding",
                   "koi8r", "--attach", file, "--activity-log", dir.filePath("activity.log")}));
    // Waits up to a minute, so a hung sender fails here instead of blocking the whole suite.
    QVERIFY(send->waitForFinished(60000));
    const QString err = QString::fromUtf8(send->readAllStandardError());
    QCOMPARE(send->exitCode(), 0);
    QVERIFY2(err.contains(QStringLiteral("SMTP-сессия завершена")), qPrintable(err));
    QVERIFY(err.contains(QStringLiteral("100%")));
    QVERIFY(QFile::exists(dir.filePath("activity.log")));
    const QJsonObject message = nextMessage();
    const QJsonArray parts = message.value("parts").toArray();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(QByteArray::fromHex(parts.at(0).toObject().value("payload_hex").toString().toLatin1()), bytes);
    // trimmed drops the line ends that the stored text part carries after the body.
    QCOMPARE(parts.at(1).toObject().value("text").toString().trimmed(), QStringLiteral("Тело письма"));
}

void MailServerTest::commandLineFailures_data()
{
    // Malformed or conflicting options expect exit code 2. The address and attachment rows expect
    // 1, with the same texts the session reports in mail_session_test.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("bad port") << QStringList{"--host", "127.0.0.1", "--port", "abc"} << 2 << "неверный порт";
    QTest::newRow("bad encoding") << QStringList{"--host", "h", "--encoding", "latin1"} << 2
                                  << "неверная кодировка";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "bogus";
    QTest::newRow("timeout beyond the timer's range")
        << QStringList{"--host", "h", "--timeout", "3000000"} << 2 << "неверное время ожидания";
    // --body and --body-file together are refused; the message only has to mention --body.
    QTest::newRow("two bodies") << QStringList{"--body", "a", "--body-file", "/etc/hostname"} << 2
                                << "--body";
    // Without --host the error must name the missing option.
    QTest::newRow("no host") << QStringList{"--to", "b@example.org"} << 2 << "--host";
    QTest::newRow("recipient without @")
        << QStringList{"--host", "127.0.0.1", "--from", "a@example.org", "--to", "nobody"} << 1
        << "Неверный формат почтового адреса получателя";
    QTest::newRow("missing attachment")
        << QStringList{"--host", "127.0.0.1",     "--from",   "a@example.org",
                       "--to",   "b@example.org", "--attach", "/nonexistent/file"}
        << 1 << "SMTP Error: attachment not found: /nonexistent/file";
}

void MailServerTest::commandLineFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (arguments.contains(QStringLiteral("127.0.0.1")) && !arguments.contains(QStringLiteral("--port")))
        arguments << "--port" << QString::number(m_port);
    std::unique_ptr<QProcess> send(startSend(arguments));
    QVERIFY(send->waitForFinished(60000));
    const QString err = QString::fromUtf8(send->readAllStandardError());
    // Requiring NormalExit keeps a crash from being read as an exit code.
    QCOMPARE(send->exitStatus(), QProcess::NormalExit);
    QCOMPARE(send->exitCode(), exitCode);
    QVERIFY2(err.contains(message), qPrintable(err));
}

// A listening QTcpServer that never writes gives a connection with no greeting. With --timeout 1
// the sender must give up with exit code 1 and the timed-out text.
void MailServerTest::commandLineTimeout()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    std::unique_ptr<QProcess> send(
        startSend({"--host", "127.0.0.1", "--port", QString::number(silent.serverPort()), "--from",
                   "a@example.org", "--to", "b@example.org", "--timeout", "1"}));
    // The spy is created after start. finished can only be delivered while the event loop runs,
    // which first happens inside wait().
    QSignalSpy finished(send.get(), &QProcess::finished);
    QVERIFY(finished.wait(60000));
    QCOMPARE(send->exitCode(), 1);
    QVERIFY(
        QString::fromUtf8(send->readAllStandardError()).contains(QStringLiteral("время ожидания истекло")));
}

// The first SIGINT must only print a Ctrl-C notice while the sender keeps running; the second must
// end it with a normal exit and code 130.
void MailServerTest::commandLineInterrupt()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    std::unique_ptr<QProcess> send(
        startSend({"--host", "127.0.0.1", "--port", QString::number(silent.serverPort()), "--from",
                   "a@example.org", "--to", "b@example.org"}));
    QByteArray err;
    // stderr is gathered across polls because each read drains the buffer. The first signal goes
    // only after the connecting text shows the session is under way.
    QTRY_VERIFY((err += send->readAllStandardError()).contains("Попытка соединения"));
    ::kill(static_cast<pid_t>(send->processId()), SIGINT);
    QTRY_VERIFY((err += send->readAllStandardError()).contains("Ctrl-C"));
    // Checked right after the notice appears: the first signal on its own must not end the
    // process.
    QCOMPARE(send->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(send->processId()), SIGINT);
    QSignalSpy finished(send.get(), &QProcess::finished);
    // The process may already have ended before the spy existed, so NotRunning is accepted without
    // waiting.
    QVERIFY(send->state() == QProcess::NotRunning || finished.wait(60000));
    QCOMPARE(send->exitStatus(), QProcess::NormalExit);
    QCOMPARE(send->exitCode(), 130);
}

// Runs the sender once with --save-properties, then again with only the saved file and a new body.
// The second message must keep the saved subject and have only its text part.
void MailServerTest::commandLineProperties()
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("mail.ini"));
    const QString file = writeFile(dir.filePath(QStringLiteral("data.bin")), "abc");
    // The list is saved by name; its files are not.
    std::unique_ptr<QProcess> save(startSend({"--host", "127.0.0.1", "--port", QString::number(m_port),
                                              "--from", "a@example.org", "--to", "b@example.org", "--subject",
                                              "Сохранено", "--attach", file, "--save-properties", saved}));
    QVERIFY(save->waitForFinished(60000));
    QCOMPARE(save->exitCode(), 0);
    // The first run must leave the inbox unchanged: the file count still equals the messages
    // already consumed, which nextMessage below depends on.
    const int before = QDir(m_inbox).entryList({"*.eml"}).size();
    QCOMPARE(before, m_received);

    // Only the loaded file and a body are given, so host, port, addresses and subject must all
    // come from the file.
    std::unique_ptr<QProcess> send(startSend({"--load-properties", saved, "--body", "из файла свойств"}));
    QVERIFY(send->waitForFinished(60000));
    QVERIFY2(send->exitCode() == 0, send->readAllStandardError().constData());
    const QJsonObject message = nextMessage();
    QCOMPARE(message.value("subject").toString(), QStringLiteral("Сохранено"));
    // A single part: the second run sends only the text.
    QCOMPARE(message.value("parts").toArray().size(), 1);
    QCOMPARE(message.value("parts").toArray().at(0).toObject().value("text").toString().trimmed(),
             QStringLiteral("из файла свойств"));
}

// Fills the demo window's widgets by object name and clicks Send. The button must stay disabled
// until the result label reports success; then the progress bar must be at 100, the state field
// must show the session-over text, and photo.jpg must arrive intact.
void MailServerTest::demoWindowSends()
{
    // Test mode points QStandardPaths at test-only locations.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QByteArray bytes = randomBytes(300000);
    const QString file = writeFile(dir.filePath(QStringLiteral("photo.jpg")), bytes);
    DemoWindow window;
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("txtHost"))->setText(QStringLiteral("127.0.0.1"));
    window.findChild<QSpinBox *>(QStringLiteral("txtPort"))->setValue(m_port);
    window.findChild<QLineEdit *>(QStringLiteral("txtSender"))->setText(QStringLiteral("demo@example.org"));
    window.findChild<QLineEdit *>(QStringLiteral("txtRecipient"))
        ->setText(QStringLiteral("rcpt@example.org"));
    window.findChild<QLineEdit *>(QStringLiteral("txtSubject"))->setText(QStringLiteral("Из окна"));
    window.findChild<QPlainTextEdit *>(QStringLiteral("txtBody"))->setPlainText(QStringLiteral("Текст"));
    window.findChild<QListWidget *>(QStringLiteral("List1"))->addItem(file);
    auto *send = window.findChild<QPushButton *>(QStringLiteral("cmdSend"));
    auto *result = window.findChild<QLabel *>(QStringLiteral("lblResult"));
    // The agent control must not be visible in the window.
    QVERIFY(!window.agent()->isVisible());
    send->click();
    // Checked right after the click: the button stays disabled while the send runs in the
    // background.
    QVERIFY(!send->isEnabled());
    QTRY_COMPARE(result->text(), QStringLiteral("Письмо отправлено."));
    QVERIFY(send->isEnabled());
    QCOMPARE(window.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))->value(), 100);
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("txtState"))->text(),
             QStringLiteral("SMTP-сессия завершена"));
    const QJsonObject message = nextMessage();
    QCOMPARE(message.value("subject").toString(), QStringLiteral("Из окна"));
    const QJsonArray parts = message.value("parts").toArray();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0).toObject().value("filename").toString(), QStringLiteral("photo.jpg"));
    QCOMPARE(QByteArray::fromHex(parts.at(0).toObject().value("payload_hex").toString().toLatin1()), bytes);
}

// What the window shows when it closes comes back in the next one, through the property bag.
void MailServerTest::demoWindowKeepsItsFields()
{
    // The scope guard removes the MailrunAgent1 settings group when the test ends, so the saved
    // fields do not carry over into other runs.
    QStandardPaths::setTestModeEnabled(true);
    const auto forget = qScopeGuard([] { QSettings().remove(QStringLiteral("MailrunAgent1")); });
    {
        // This first window is destroyed at the end of its scope, which is when its fields are
        // expected to be stored.
        DemoWindow window;
        window.findChild<QLineEdit *>(QStringLiteral("txtSubject"))->setText(QStringLiteral("Сохранено"));
        window.findChild<QComboBox *>(QStringLiteral("cboEncoding"))->setCurrentIndex(1);
    }
    {
        // A new window must show the saved subject and encoding index, and its agent's encoding
        // must follow the combo box, with index 1 giving KOI8_R.
        DemoWindow window;
        QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("txtSubject"))->text(),
                 QStringLiteral("Сохранено"));
        QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("cboEncoding"))->currentIndex(), 1);
        QCOMPARE(window.agent()->msgBodyEncoding(), MailrunAgent::KOI8_R);
    }
}

// A progress object that runs events in Refresh; stands for a host's progress bar that
// repaints, with buttons alive.
class EventfulMeter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE setValue)

public:
    // Once and Twice run pending events one or two times per Refresh. Loop20ms keeps running them
    // for 20 ms, so socket events can be handled in the middle of a Refresh.
    enum Mode { Once, Twice, Loop20ms };
    explicit EventfulMeter(Mode mode)
        : m_mode(mode)
    {
    }
    // Value and setValue back the Value property, which the test reads back as the final progress:
    // 100 after a completed send.
    int Value() const { return m_value; }
    void setValue(int value) { m_value = value; }
    // Q_INVOKABLE makes Refresh callable by name through the meta-object system.
    Q_INVOKABLE void Refresh()
    {
        switch (m_mode) {
        case Once:
            QCoreApplication::processEvents();
            break;
        case Twice:
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            break;
        case Loop20ms: {
            QElapsedTimer timer;
            timer.start();
            // Keeps calling processEvents until 20 ms have passed, so events that arrive during
            // that time are handled as well.
            while (timer.elapsed() < 20)
                QCoreApplication::processEvents();
            break;
        }
        }
    }

private:
    Mode m_mode;
    int m_value = 0;
};

// Three modes times two sizes give six rows; e.g. "processEvents twice, 10 MB" has a size of
// 10485760.
void MailServerTest::hostRunsEventsInRefresh_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    const struct
    {
        const char *tag;
        EventfulMeter::Mode mode;
    } modes[] = {{"processEvents once", EventfulMeter::Once},
                 {"processEvents twice", EventfulMeter::Twice},
                 {"processEvents for 20 ms", EventfulMeter::Loop20ms}};
    for (const auto &m : modes) {
        for (const int mb : {1, 10})
            QTest::addRow("%s, %d MB", m.tag, mb) << int(m.mode) << mb * 1024 * 1024;
    }
}

// Whatever the host does in Refresh, the message drains: one SessionOver, the whole message
// stored, and progress and the log count every byte.
void MailServerTest::hostRunsEventsInRefresh()
{
    QFETCH(int, mode);
    QFETCH(int, size);
    QTemporaryDir dir;
    const QByteArray bytes = randomBytes(size);
    const QString file = writeFile(dir.filePath(QStringLiteral("big.bin")), bytes);
    MailrunFileList list;
    list.AddItem(file);
    EventfulMeter meter(static_cast<EventfulMeter::Mode>(mode));
    QLineEdit board;
    MailrunAgent agent;
    agent.setHostSMTP(QStringLiteral("127.0.0.1"));
    agent.setPortSMTP(m_port);
    agent.setSender(QStringLiteral("sender@example.org"));
    agent.setMsgRecipient(QStringLiteral("rcpt@example.org"));
    agent.setMsgSubject(QStringLiteral("events in Refresh"));
    agent.setMsgBody(QStringLiteral("x"));
    agent.setMsgListOfFiles(&list);
    // The meter receives the progress values and the line edit receives the state texts.
    agent.setProgressMeter(&meter);
    agent.setStateBoard(&board);
    agent.setActivityLog(dir.filePath(QStringLiteral("activity.log")));
    QStringList errors;
    int overs = 0;
    connect(&agent, &MailrunAgent::SessionError, this, [&](QString &text) { errors.append(text); });
    // A plain counter, unlike QTRY on a spy, lets the test see a second emission.
    connect(&agent, &MailrunAgent::SessionOver, this, [&] { ++overs; });
    agent.SendMessage();
    // Allows up to two minutes for the 10 MB rows.
    QTRY_VERIFY_WITH_TIMEOUT(overs + errors.size() > 0, 120000);
    // Nothing more is raised afterwards: the connection is over, so no event is left to raise it.
    QTRY_VERIFY(!agent.Winsock1()->isOpen());
    QCOMPARE(errors, QStringList());
    // Exactly one: running events inside Refresh must not make the session report its end twice.
    QCOMPARE(overs, 1);
    QCOMPARE(meter.Value(), 100);
    QCOMPARE(board.text(), QStringLiteral("SMTP-сессия завершена"));

    const QJsonObject message = nextMessage();
    QVERIFY(!message.isEmpty());
    const QJsonArray parts = message.value("parts").toArray();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(QByteArray::fromHex(parts.at(0).toObject().value("payload_hex").toString().toLatin1()), bytes);

    // Log lines are found by prefix. 30 and 19 are the lengths of the two prefixes, so mid()
    // leaves only the number.
    QFile log(agent.ActivityLog());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QByteArray total, sent;
    for (const QByteArray &line : lines) {
        if (line.startsWith("TOTAL DATA BYTES IN MESSAGE = "))
            total = line.mid(30).trimmed();
        if (line.startsWith("TOTAL BYTES SENT = "))
            sent = line.mid(19).trimmed();
    }
    QVERIFY(!total.isEmpty());
    // Every counted byte must have been sent. If a prefix appears more than once, the last
    // matching line wins.
    QCOMPARE(sent, total);
}

// Generates main(), which runs the private slots in declaration order; each _data slot supplies
// rows to the slot of the same name.
QTEST_MAIN(MailServerTest)
#include "mail_server_test.moc"
