// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// The SMTP session against a scripted server: the conversation, failures, aborts, progress,
// logs, and hosts that do unexpected things in their handlers.

#include "fakesmtpserver.h"
#include "recorders.h"
#include "testfiles.h"

#include "mailsender/charset1251.h"
#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"
#include "mailsender/mailrunsession.h"
#include "mailsender/mailrunsocket.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{
using MailTest::writeFile;

// The scripted MAIL FROM and RCPT TO lines are written with exactly these addresses.
const QString Sender = QStringLiteral("me@x.org");
const QString Recipient = QStringLiteral("you@y.org");

// Script up to and including the client's DATA command, in alternating server lines and expected
// client lines.
QStringList upToData()
{
    return {"S: 220 fake ready",      "C: HELO me", "S: 250 hello", "C: MAIL FROM:<me@x.org>", "S: 250 ok",
            "C: RCPT TO:<you@y.org>", "S: 250 ok",  "C: DATA"};
}

// Full successful exchange: the message is accepted with 250, and the client's QUIT is answered
// with 221.
QStringList normalConversation()
{
    return upToData() + QStringList{"S: 354 go ahead", "D", "S: 250 queued", "C: QUIT", "S: 221 bye", "E"};
}

// Reads a log as Windows-1251 text and splits it at CRLF, dropping only the one empty entry a
// trailing CRLF leaves; a missing file gives an empty list. E.g. "a\r\n\r\n" gives {"a", ""}.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = Mailrun::Charset1251::decode(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// One control wired to a scripted server, with what it reported.
struct Rig
{
    // Sets every property a send needs, pointing at the scripted server's port and at logs in the
    // rig's own temporary directory.
    explicit Rig(const QStringList &script)
        : server(script)
        , agent(new MailrunAgent)
    {
        agent->setHostSMTP(QStringLiteral("127.0.0.1"));
        agent->setPortSMTP(server.port());
        agent->setSender(Sender);
        agent->setMsgRecipient(Recipient);
        agent->setMsgSubject(QStringLiteral("subject"));
        agent->setMsgBody(QStringLiteral("body"));
        agent->setActivityLog(dir.filePath(QStringLiteral("activity.log")));
        agent->setErrorLog(dir.filePath(QStringLiteral("error.log")));
        // The agent is the connection context, so these lambdas are disconnected when a test
        // deletes the agent.
        QObject::connect(agent, &MailrunAgent::SessionOver, agent, [this] { ++overs; });
        QObject::connect(agent, &MailrunAgent::SessionError, agent,
                         [this](QString &text) { errors.append(text); });
    }
    // Deletes the agent before the members are destroyed, so it never outlives the file list,
    // server or directory it uses. If a test already deleted it, the QPointer is null and the
    // delete does nothing.
    ~Rig() { delete agent; }

    // Resumes the server's "W" steps whenever the control has taken in what was sent.
    void resumeOnArrival()
    {
        QObject::connect(agent->Winsock1(), &MailrunSocket::DataArrival, &server,
                         [this] { server.resume(); });
    }
    // True once the session has ended, either way.
    bool ended() const { return overs + errors.size() > 0; }
    // One attachment of `size` bytes; progress and state go to `recorder`.
    void attachAndShowOn(qsizetype size, ShowRecorder &recorder)
    {
        // Writes size bytes of 'a' to a.bin and adds that path to the rig's list.
        files.AddItem(writeFile(dir.filePath(QStringLiteral("a.bin")), QByteArray(size, 'a')));
        agent->setMsgListOfFiles(&files);
        // The one recorder receives both progress values and state texts, so both appear
        // interleaved in its event list.
        agent->setProgressMeter(&recorder);
        agent->setStateBoard(&recorder);
    }

    // Holds the logs and any attachment files for as long as the rig exists.
    QTemporaryDir dir;
    FakeSmtpServer server;
    // QPointer becomes null when a test deletes the agent, which destroyedInsideAnEvent checks.
    QPointer<MailrunAgent> agent;
    MailrunFileList files;
    // What the session reported: the number of SessionOver signals and each SessionError text.
    int overs = 0;
    QStringList errors;
};
} // namespace

class MailSessionTest final : public QObject
{
    Q_OBJECT

private slots:
    void socketComponent();
    void conversation_data();
    void conversation();
    void successOnlyAfterTheServerAccepts();
    void hostRunsEventsWhenSendingEnds();
    void wireFormAndLog();
    void blankHostLeavesLogsAlone();
    void breakWhileServerIsSilent();
    void progressSequence();
    void errorHandlerChangesTheText();
    void failedConnect();
    void secondSendWhileRunning();
    void lineBreaksRefused_data();
    void lineBreaksRefused();
    void fileNameWithLineBreakAddedLater();
    void fileListProblems_data();
    void fileListProblems();
    void breakDuringEncoding();
    void destroyedInsideAnEvent_data();
    void destroyedInsideAnEvent();
    void valueChangedWhileRunning_data();
    void valueChangedWhileRunning();
    void repliesJudged_data();
    void repliesJudged();
    void attachmentChangesAfterCounting_data();
    void attachmentChangesAfterCounting();
    void boundaryInTheBody();
};

namespace
{
// Byte source of a fixed length that hands out 's' bytes in reads of at most max, so a large
// stream needs no file and no buffer up front.
class CountingSource final : public MailrunByteSource
{
public:
    explicit CountingSource(qint64 size)
        : m_left(size)
    {
    }
    QByteArray read(qint64 max) override
    {
        // Never returns more than remains; once m_left reaches 0, every read is empty.
        const qint64 n = std::min(max, m_left);
        m_left -= n;
        return QByteArray(n, 's');
    }
    qint64 remaining() const override { return m_left; }

private:
    qint64 m_left;
};
} // namespace

// Drives MailrunSocket directly against a bare QTcpServer. The first Connect must give an empty
// result and the second one with a value; a 6 MB stream must arrive whole with progress summing to
// its size; after Close no further signals or data may come through.
void MailSessionTest::socketComponent()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    MailrunSocket socket;
    QSignalSpy progress(&socket, &MailrunSocket::SendProgress);
    QSignalSpy complete(&socket, &MailrunSocket::SendComplete);
    QSignalSpy arrival(&socket, &MailrunSocket::DataArrival);
    QVERIFY(!socket.Connect(QStringLiteral("127.0.0.1"), server.serverPort()));
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), server.serverPort()).has_value());
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    qint64 received = 0;
    // Counts the bytes the peer receives, reading everything available each time.
    connect(peer, &QTcpSocket::readyRead, peer, [&] { received += peer->readAll().size(); });

    // One stream of many chunks is one SendComplete, after its last byte.
    constexpr qint64 size = 6 * 1024 * 1024 + 7;
    socket.SendStream(std::make_unique<CountingSource>(size));
    QTRY_COMPARE(complete.count(), 1);
    qint64 reported = 0;
    // The first arguments of all SendProgress signals must add up to the stream's size, and the
    // second argument of the last one must be 0.
    for (const auto &event : std::as_const(progress))
        reported += event.at(0).toLongLong();
    QCOMPARE(reported, size);
    QCOMPARE(progress.last().at(1).toLongLong(), 0);
    // More than two progress signals shows the stream went out in several pieces.
    QVERIFY(progress.count() > 2);
    QTRY_COMPARE(received, size);

    peer->write("220 hello\r\n");
    QTRY_COMPARE(arrival.count(), 1);
    QCOMPARE(socket.GetData(), QByteArray("220 hello\r\n"));

    // After Close nothing of that connection comes back, though the last command still leaves.
    socket.SendData("QUIT\r\n");
    socket.Close();
    QVERIFY(!socket.isOpen());
    // Snapshot of the socket's signal counts, compared again after the peer has answered and the
    // connection has closed.
    const int events = progress.count() + complete.count();
    QTRY_COMPARE(received, size + 6);
    peer->write("221 bye\r\n");
    // Waits until the peer sees the connection closed, so any reply that could still arrive has
    // had its chance.
    QTRY_VERIFY(peer->state() == QAbstractSocket::UnconnectedState || peer->waitForDisconnected(0));
    QCOMPARE(arrival.count(), 1);
    QCOMPARE(progress.count() + complete.count(), events);
    QVERIFY(socket.GetData().isEmpty());
}

void MailSessionTest::conversation_data()
{
    // state is the session's expected final state, compared as an int.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("outcome"); // "over", "error:<text>" or "prefix:<start of the error text>"
    QTest::addColumn<int>("state");

    QTest::newRow("normal conversation")
        << normalConversation() << Sender << Recipient << "over" << int(MailrunSession::QuitSent);
    QTest::newRow("554 to the message")
        << upToData() + QStringList{"S: 354 go ahead", "D", "S: 554 rejected", "C: QUIT", "E"} << Sender
        << Recipient << "error:SMTP Error: 554 rejected\r\n"
        << int(MailrunSession::MessageSent);
    // The greeting is written in three pieces, "22", "0 fa" and "ke ready", with "W" pauses
    // between them, so the client must join the pieces before judging the reply.
    QStringList pieces = normalConversation();
    pieces.replace(0, "P: 22");
    pieces.insert(1, "W");
    pieces.insert(2, "P: 0 fa");
    pieces.insert(3, "W");
    pieces.insert(4, "S: ke ready");
    QTest::newRow("reply in pieces") << pieces << Sender << Recipient << "over"
                                     << int(MailrunSession::QuitSent);
    QStringList multiLine = normalConversation();
    multiLine.replace(2, "S: 250-fake\\r\\n250-PIPELINING\\r\\n250 8BITMIME");
    QTest::newRow("multi-line reply")
        << multiLine << Sender << Recipient << "over" << int(MailrunSession::QuitSent);
    // The second reply came before HELO was sent: it answers nothing.
    QTest::newRow("two replies in one arrival")
        << QStringList{"S: 220 fake ready\\r\\n250 hello", "C: HELO me", "E"} << Sender << Recipient
        << "error:SMTP Error: 250 hello\r\n"
        << int(MailrunSession::HeloSent);
    // mid(0, 6) keeps the script up to the client's RCPT TO, which the server then refuses with
    // 550.
    QTest::newRow("550 to RCPT TO") << upToData().mid(0, 6) +
                                           QStringList{"S: 550 no such user", "C: QUIT", "E"}
                                    << Sender << Recipient << "error:SMTP Error: 550 no such user\r\n"
                                    << int(MailrunSession::RcptToSent);
    // A 354 in place of the 250 to HELO must still let the session run to the end.
    QStringList heloAccepted = normalConversation();
    heloAccepted.replace(2, "S: 354 odd but fine");
    QTest::newRow("354 to HELO") << heloAccepted << Sender << Recipient << "over"
                                 << int(MailrunSession::QuitSent);
    QTest::newRow("blanks around Sender and msgRecipient") << normalConversation() << "  me@x.org  "
                                                           << " you@y.org "
                                                           << "over" << int(MailrunSession::QuitSent);
    // mid(0, 5) stops after the 250 to MAIL FROM; the client must then send QUIT instead of RCPT
    // TO.
    QTest::newRow("recipient without @")
        << upToData().mid(0, 5) + QStringList{"C: QUIT", "E"} << Sender << "you.y.org"
        << "error:Неверный формат почтового адреса получателя" << int(MailrunSession::RcptToSent);
    // A sender without @ is refused before HELO: the script expects QUIT straight after the
    // greeting.
    QTest::newRow("sender without @")
        << QStringList{"S: 220 fake ready", "C: QUIT", "E"} << "me" << Recipient
        << "error:Неверный формат почтового адреса отправителя" << int(MailrunSession::HeloSent);
    QTest::newRow("greeting refused") << QStringList{"S: 554 go away", "C: QUIT", "E"} << Sender << Recipient
                                      << "error:SMTP Error: 554 go away\r\n"
                                      << int(MailrunSession::AwaitGreeting);
    QTest::newRow("server closes in the middle of DATA")
        << upToData() + QStringList{"S: 354 go ahead", "X"} << Sender << Recipient
        << "prefix:Winsock Error number " << int(MailrunSession::MessageSent);
    QTest::newRow("reply that never ends")
        << QStringList{"S: 220 fake ready", "C: HELO me", "Z: 70000", "E"} << Sender << Recipient
        << "prefix:SMTP Error: xxxxxxxx" << int(MailrunSession::HeloSent);
}

// Runs one script with the server resumed on each arrival. It then checks the outcome, that the
// error log holds the error text line by line, the session's final state, and that the socket is
// closed.
void MailSessionTest::conversation()
{
    QFETCH(QStringList, script);
    QFETCH(QString, sender);
    QFETCH(QString, recipient);
    QFETCH(QString, outcome);
    QFETCH(int, state);
    Rig rig(script);
    rig.resumeOnArrival();
    rig.agent->setSender(sender);
    rig.agent->setMsgRecipient(recipient);
    rig.agent->SendMessage();
    QTRY_VERIFY(rig.ended());
    // Waits until the script has run to its end or failed, so a client that stops too early is
    // caught by the failure check.
    QTRY_VERIFY2(rig.server.isDone() || !rig.server.failure().isEmpty(), qPrintable(rig.server.failure()));
    QVERIFY2(rig.server.failure().isEmpty(), qPrintable(rig.server.failure()));
    if (outcome == QLatin1String("over")) {
        QCOMPARE(rig.errors, QStringList());
        QCOMPARE(rig.overs, 1);
    } else {
        QCOMPARE(rig.overs, 0);
        QCOMPARE(rig.errors.size(), 1);
        // mid(6) drops "error:" and mid(7) drops "prefix:".
        if (outcome.startsWith(QLatin1String("error:")))
            QCOMPARE(rig.errors.first(), outcome.mid(6));
        else
            QVERIFY2(rig.errors.first().startsWith(outcome.mid(7)), qPrintable(rig.errors.first()));
        // The error log must hold the error's non-empty lines, plus one empty entry when the text
        // ends in CRLF; e.g. "SMTP Error: 554 rejected\r\n" gives {"SMTP Error: 554 rejected",
        // ""}.
        QCOMPARE(
            readLines(rig.agent->ErrorLog()),
            QStringList(rig.errors.first().split(QStringLiteral("\r\n")).filter(QRegularExpression("."))) +
                (rig.errors.first().endsWith(QLatin1String("\r\n")) ? QStringList{QString()}
                                                                    : QStringList()));
    }
    QCOMPARE(int(rig.agent->session()->state()), state);
    QVERIFY(!rig.agent->Winsock1()->isOpen());
}

// The script pauses after taking the data and before sending 250. SessionOver must not fire while
// the data arrives or while the server is paused, and must fire once after the resume.
void MailSessionTest::successOnlyAfterTheServerAccepts()
{
    Rig rig(upToData() + QStringList{"S: 354 go ahead", "D", "W", "S: 250 queued", "C: QUIT", "E"});
    int oversWhenDataTaken = -1;
    // Records the SessionOver count at the moment the server takes in the data.
    rig.server.onData = [&] { oversWhenDataTaken = rig.overs; };
    ShowRecorder board;
    rig.agent->setStateBoard(&board);
    rig.agent->SendMessage();
    QTRY_VERIFY(rig.server.isWaiting() && !rig.server.data().isEmpty());
    QTRY_VERIFY(board.texts().contains(QStringLiteral("Ожидание подтверждения от сервера...")));
    QCOMPARE(oversWhenDataTaken, 0);
    QCOMPARE(rig.overs, 0);
    rig.server.resume();
    QTRY_COMPARE(rig.overs, 1);
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
    // The last three state texts must be waiting for confirmation, data sending finished, and
    // session over, in that order.
    QCOMPARE(board.texts().mid(board.texts().size() - 3),
             QStringList({"Ожидание подтверждения от сервера...", "Отправка данных серверу завершена",
                          "SMTP-сессия завершена"}));
}

// A host that lets its events run in Refresh (as the control itself may at the 100 mark) can
// take the server's reply to the message before the socket reports the send complete.
void MailSessionTest::hostRunsEventsWhenSendingEnds()
{
    Rig rig(normalConversation());
    ShowRecorder meter;
    // Once progress reaches 100, this Refresh runs the event loop until the session ends or 5 s
    // pass. The session must still end exactly once, with SessionOver and no error.
    meter.onRefresh = [&] {
        if (meter.Value() == 100) [[maybe_unused]]
            const bool ended = QTest::qWaitFor([&] { return rig.ended(); }, 5000);
    };
    rig.agent->setProgressMeter(&meter);
    rig.agent->SendMessage();
    QTRY_VERIFY(rig.ended());
    QCOMPARE(rig.errors, QStringList());
    QCOMPARE(rig.overs, 1);
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
}

// Checks the bytes on the wire (CRLF only, dot-stuffing, the 1251 body, fixed headers) and the
// activity log of a normal session, then that a second, refused session starts both logs over.
void MailSessionTest::wireFormAndLog()
{
    Rig rig(normalConversation());
    rig.agent->setMsgBody(QStringLiteral("first\n.\n..two\nПривет"));
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.overs, 1);
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
    const QByteArray data = rig.server.data();
    // The data must end with the CRLF . CRLF terminator.
    QVERIFY(data.endsWith("\r\n.\r\n"));
    // Once every CRLF is removed, no lone LF or CR may remain, so every line break went out as
    // CRLF.
    QVERIFY(!QByteArray(data).replace("\r\n", "").contains('\n'));
    QVERIFY(!QByteArray(data).replace("\r\n", "").contains('\r'));
    // Dot lines are doubled: "." becomes ".." and "..two" becomes "...two". The body is followed
    // by an empty line and then the terminator.
    QVERIFY(data.contains("\r\nfirst\r\n..\r\n...two\r\n" +
                          Mailrun::Charset1251::encode(QStringLiteral("Привет")) + "\r\n\r\n.\r\n"));
    // Date and Message-ID differ from message to message: their form is checked, then masked.
    static const QRegularExpression stamp(
        QStringLiteral("\\r\\nDate: \\w{3}, \\d{1,2} \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\\r\\n"
                       "Message-ID: <[0-9a-f]{32}@x\\.org>\\r\\n"));
    // Header text up to Mime-Version; Latin-1 decoding keeps one char per byte.
    QString head = QString::fromLatin1(data.left(data.indexOf("Mime-Version")));
    QVERIFY2(head.contains(stamp), qPrintable(head));
    head.replace(stamp, QStringLiteral("\r\nDate: *\r\nMessage-ID: *\r\n"));
    // From has a space after its colon, while To and Subject have none.
    QCOMPARE(head, QStringLiteral(
                       "From: me@x.org\r\nTo:you@y.org\r\nSubject:subject\r\nDate: *\r\nMessage-ID: *\r\n"));
    // messageLength and bytesSent must both equal the size of what the server received.
    QCOMPARE(rig.agent->session()->messageLength(), data.size());
    QCOMPARE(rig.agent->session()->bytesSent(), data.size());
    const QString size = QString::number(data.size());
    const QString port = QString::number(rig.server.port());
    // Each command and reply is logged, and each reply is followed by an empty line. The final
    // QUIT has no reply line, and the two totals close the log.
    QCOMPARE(readLines(rig.agent->ActivityLog()),
             QStringList({"Connecting host 127.0.0.1, through port #" + port,
                          "220 fake ready",
                          "",
                          "HELO me",
                          "250 hello",
                          "",
                          "MAIL FROM:<me@x.org>",
                          "250 ok",
                          "",
                          "RCPT TO:<you@y.org>",
                          "250 ok",
                          "",
                          "DATA",
                          "354 go ahead",
                          "",
                          ".",
                          "250 queued",
                          "",
                          "QUIT",
                          "",
                          "TOTAL DATA BYTES IN MESSAGE = " + size,
                          "  (counting only message body and attachments - i.e. w/o headers)",
                          "TOTAL BYTES SENT = " + size}));
    // A session without errors must not create the error log.
    QVERIFY(!QFile::exists(rig.agent->ErrorLog()));

    // The next session starts both logs afresh.
    writeFile(rig.agent->ErrorLog(), "old error\r\n");
    // A second server that refuses the greeting: the error log must then hold only the new error,
    // and the activity log four lines ending in QUIT.
    FakeSmtpServer second({"S: 554 busy", "C: QUIT", "E"});
    rig.agent->setPortSMTP(second.port());
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.errors.size(), 1);
    QCOMPARE(readLines(rig.agent->ErrorLog()), QStringList({"SMTP Error: 554 busy", ""}));
    QCOMPARE(readLines(rig.agent->ActivityLog()).size(), 4);
    QCOMPARE(readLines(rig.agent->ActivityLog()).at(3), QStringLiteral("QUIT"));
}

// A host made of blanks is refused before any connection. The activity log keeps its old text, the
// error is appended to the existing error log, and the server sees no connection.
void MailSessionTest::blankHostLeavesLogsAlone()
{
    Rig rig({});
    writeFile(rig.agent->ActivityLog(), "old activity\r\n");
    writeFile(rig.agent->ErrorLog(), "old error\r\n");
    rig.agent->setHostSMTP(QStringLiteral("   "));
    rig.agent->SendMessage();
    QCOMPARE(rig.errors, QStringList({"Не задан адрес SMTP-хоста"}));
    QCOMPARE(readLines(rig.agent->ActivityLog()), QStringList({"old activity"}));
    QCOMPARE(readLines(rig.agent->ErrorLog()), QStringList({"old error", "Не задан адрес SMTP-хоста"}));
    QCOMPARE(rig.server.connections(), 0);
    QVERIFY(!rig.agent->Winsock1()->isOpen());
}

// BreakSession while the client waits for a reply must neither report at once nor close the
// socket. After the resume the script still expects MAIL FROM; the abort text follows, with no
// SessionOver.
void MailSessionTest::breakWhileServerIsSilent()
{
    Rig rig({"S: 220 fake ready", "C: HELO me", "W", "S: 250 hello", "C: MAIL FROM:<me@x.org>", "E"});
    rig.agent->SendMessage();
    QTRY_VERIFY(rig.server.isWaiting());
    rig.agent->BreakSession();
    // One pass of the event loop, so an error queued by BreakSession would already have been
    // recorded.
    QCoreApplication::processEvents();
    QCOMPARE(rig.errors, QStringList());
    QVERIFY(rig.agent->Winsock1()->isOpen());
    // The next send is where the request is seen.
    rig.server.resume();
    QTRY_COMPARE(rig.errors, QStringList({"Прервано пользователем"}));
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
    QCOMPARE(rig.overs, 0);
}

// With a 3 MB attachment, progress must start at 0 and rise by steps of more than 5 up to 50 while
// the message is prepared. It then rises from 50 while sending, reaches 100 exactly once, and the
// state texts appear in the listed order.
void MailSessionTest::progressSequence()
{
    Rig rig(normalConversation());
    ShowRecorder recorder;
    rig.attachAndShowOn(3 * 1024 * 1024, recorder);
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.overs, 1);

    const QList<int> values = recorder.values();
    QVERIFY(!values.isEmpty());
    QCOMPARE(values.first(), 0);
    QCOMPARE(values.last(), 100);
    // firstSend is the index of the first value above 50, where the sending phase begins; every
    // value before it must stay at or below 50.
    const qsizetype firstSend =
        std::find_if(values.begin(), values.end(), [](int v) { return v > 50; }) - values.begin();
    for (qsizetype i = 1; i < values.size(); ++i) {
        if (i < firstSend)
            QVERIFY2(values[i] <= 50 && values[i] - values[i - 1] > 5,
                     qPrintable(QString::number(values[i])));
        else if (values[i] != 100)
            QVERIFY2(values[i] >= 50 && values[i] - values[i - 1] > 5,
                     qPrintable(QString::number(values[i])));
    }
    QCOMPARE(values.count(100), 1);
    // In the recorder's shared event list, the waiting-for-confirmation text must come right after
    // the value 100.
    const qsizetype hundred = recorder.events.indexOf(QStringLiteral("value:100"));
    QCOMPARE(recorder.events.value(hundred + 1), QStringLiteral("text:Ожидание подтверждения от сервера..."));
    QCOMPARE(recorder.texts(),
             QStringList({"Попытка соединения с хостом 127.0.0.1 (порт #" +
                              QString::number(rig.server.port()) + ")...",
                          "Авторизация на сервере...", "Перекодировка файла(-ов) в Base64 (MIME)...",
                          "Подготовка данных к отправке...", "Отправка данных серверу...",
                          "Ожидание подтверждения от сервера...", "Отправка данных серверу завершена",
                          "SMTP-сессия завершена"}));
}

void MailSessionTest::errorHandlerChangesTheText()
{
    // The script sends only a 421 and ends, so the session fails on the greeting.
    Rig rig({"S: 421 closing", "E"});
    // This handler runs after the Rig's recorder and rewrites the text through the reference. The
    // error log and errorText must both hold the rewritten text, so the log is written only after
    // every handler has returned.
    QObject::connect(rig.agent, &MailrunAgent::SessionError, rig.agent,
                     [](QString &text) { text = QStringLiteral("Изменено: ") + text.trimmed(); });
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.errors.size(), 1);
    QCOMPARE(readLines(rig.agent->ErrorLog()), QStringList({"Изменено: SMTP Error: 421 closing"}));
    QCOMPARE(rig.agent->session()->errorText(), QStringLiteral("Изменено: SMTP Error: 421 closing"));
}

// Binds a port and closes the server again, so nothing listens there. The connect must fail with
// the Winsock-style error text.
void MailSessionTest::failedConnect()
{
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    Rig rig({});
    rig.agent->setPortSMTP(port);
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.errors.size(), 1);
    QVERIFY2(rig.errors.first().startsWith(QLatin1String("Winsock Error number 10061:  ")),
             qPrintable(rig.errors.first()));
    // The error log holds exactly the error text, with no trailing empty line.
    QCOMPARE(readLines(rig.agent->ErrorLog()), rig.errors);
    QVERIFY(!rig.agent->Winsock1()->isOpen());
}

// A second SendMessage right after the first is refused at once with the still-running text, and
// the first session still completes normally.
void MailSessionTest::secondSendWhileRunning()
{
    Rig rig(normalConversation());
    rig.agent->SendMessage();
    rig.agent->SendMessage();
    QCOMPARE(rig.errors, QStringList({"Предыдущая SMTP-сессия ещё не завершена"}));
    QTRY_COMPARE(rig.overs, 1);
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
}

void MailSessionTest::lineBreaksRefused_data()
{
    // Rows with an empty property name put the value into the attachment list instead; their error
    // shows the file name with the line break written as \n.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("subject") << QByteArray("msgSubject") << "hi\r\nBcc: x@y"
                             << "свойстве msgSubject";
    QTest::newRow("recipient") << QByteArray("msgRecipient") << "a@b\r\nRCPT TO:c@d"
                               << "свойстве msgRecipient";
    QTest::newRow("sender") << QByteArray("Sender") << "a@b\nx"
                            << "свойстве Sender";
    QTest::newRow("host") << QByteArray("HostSMTP") << "127.0.0.1\n"
                          << "свойстве HostSMTP";
    QTest::newRow("attachment name") << QByteArray() << "/tmp/a\nb.bin"
                                     << "имени файла вложения: /tmp/a\\nb.bin";
}

// A CR or LF in any of these values stops the send before connecting: the server sees no
// connection and no activity log is created. setProperty reaches the agent's Qt properties by
// name.
void MailSessionTest::lineBreaksRefused()
{
    QFETCH(QByteArray, property);
    QFETCH(QString, value);
    QFETCH(QString, error);
    Rig rig({});
    MailrunFileList list;
    if (property.isEmpty()) {
        list.AddItem(value);
        rig.agent->setMsgListOfFiles(&list);
    } else {
        rig.agent->setProperty(property, value);
    }
    rig.agent->SendMessage();
    QCOMPARE(rig.errors, QStringList({"Недопустимый символ перевода строки в " + error}));
    QVERIFY(!rig.agent->Winsock1()->isOpen());
    QCOMPARE(rig.server.connections(), 0);
    QVERIFY(!QFile::exists(rig.agent->ActivityLog()));
}

// A file name containing CRLF is added to the list only once the authorizing text shows, after the
// session has started. It must still be refused before the name is used, and the server's script
// ends after 354.
void MailSessionTest::fileNameWithLineBreakAddedLater()
{
    Rig rig(upToData() + QStringList{"S: 354 go ahead", "E"});
    const QString file = writeFile(rig.dir.filePath(QStringLiteral("a.bin")), "abc");
    MailrunFileList list;
    list.AddItem(file);
    rig.agent->setMsgListOfFiles(&list);
    ShowRecorder board;
    board.onText = [&](const QString &text) {
        if (text == QStringLiteral("Авторизация на сервере..."))
            list.AddItem(file + QStringLiteral("\r\nx"));
    };
    rig.agent->setStateBoard(&board);
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.errors.size(), 1);
    QVERIFY2(
        rig.errors.first().startsWith(QStringLiteral("Недопустимый символ перевода строки в имени файла")),
        qPrintable(rig.errors.first()));
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
}

void MailSessionTest::fileListProblems_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("not a list")
        << "label"
        << "Через свойство msgListOfFiles можно передавать объекты только двух типов: "
           "ListBox или ComboBox!";
    QTest::newRow("empty list")
        << "empty"
        << "Переданный через свойство msgListOfFiles объект ListBox/ComboBox не содержит "
           "элементов!";
    // The first item exists and carries a tab comment; the second is missing. The error must name
    // the second file, and encoding must not start.
    QTest::newRow("second file missing, nothing encoded") << "missing"
                                                          << "SMTP Error: attachment not found: %D/b.bin";
    QTest::newRow("relative path counts as missing") << "relative"
                                                     << "SMTP Error: attachment not found: a.bin";
    QTest::newRow("wildcard counts as missing") << "wildcard"
                                                << "SMTP Error: attachment not found: %D/*.bin";
}

// Each bad list must end the session before the encoding state text appears. The scripted server
// still goes as far as 354 and then ends.
void MailSessionTest::fileListProblems()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    Rig rig(upToData() + QStringList{"S: 354 go ahead", "E"});
    const QString file = writeFile(rig.dir.filePath(QStringLiteral("a.bin")), "abc");
    QLabel label;
    QListWidget list;
    // A QLabel is neither a ListBox nor a ComboBox, which the first row's error text refers to.
    if (kind == QLatin1String("label"))
        rig.agent->setMsgListOfFiles(&label);
    else
        rig.agent->setMsgListOfFiles(&list);
    if (kind == QLatin1String("missing"))
        list.addItems({file + QStringLiteral("\tfirst"), rig.dir.filePath(QStringLiteral("b.bin"))});
    if (kind == QLatin1String("relative"))
        list.addItem(QStringLiteral("a.bin"));
    if (kind == QLatin1String("wildcard"))
        list.addItem(rig.dir.filePath(QStringLiteral("*.bin")));
    ShowRecorder board;
    rig.agent->setStateBoard(&board);
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors.first(), QString(error).replace(QLatin1String("%D"), rig.dir.path()));
    QVERIFY(!board.texts().contains(QStringLiteral("Перекодировка файла(-ов) в Base64 (MIME)...")));
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
}

// BreakSession called from Refresh while progress is between 0 and 50 must end the session with
// only the interrupted text and no SessionOver.
void MailSessionTest::breakDuringEncoding()
{
    // The file is encoded as the socket drains, so part of it has left; the end of data never.
    Rig rig(upToData() + QStringList{"S: 354 go ahead", "Q"});
    const QString file =
        writeFile(rig.dir.filePath(QStringLiteral("big.bin")), QByteArray(8 * 1024 * 1024, 'b'));
    MailrunFileList list;
    list.AddItem(file);
    rig.agent->setMsgListOfFiles(&list);
    ShowRecorder meter;
    // Host code that runs while the file is being encoded asks for the abort.
    meter.onRefresh = [&] {
        if (meter.Value() > 0 && meter.Value() < 50)
            rig.agent->BreakSession();
    };
    rig.agent->setProgressMeter(&meter);
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.errors, QStringList({"Прервано пользователем"}));
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
    QCOMPARE(rig.overs, 0);
}

void MailSessionTest::destroyedInsideAnEvent_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("in SessionError") << "error";
    QTest::newRow("in SessionOver") << "over";
    QTest::newRow("in a refresh while encoding") << "encoding";
    QTest::newRow("in a refresh while sending") << "sending";
    QTest::newRow("in a state text while connecting") << "connecting";
}

// Deletes the agent from inside its own signal, a Refresh or a state text, at five points of a
// session. The run must get through without crashing, the QPointer must be null, and the server
// script must still finish except in the connecting row.
void MailSessionTest::destroyedInsideAnEvent()
{
    QFETCH(QString, when);
    const bool rejected = when == QLatin1String("error");
    const bool connecting = when == QLatin1String("connecting");
    // The connecting row needs no script, because the first state text already deletes the agent.
    Rig rig(rejected                        ? QStringList{"S: 554 no", "C: QUIT", "E"}
            : connecting                    ? QStringList{}
            : when == QLatin1String("over") ? normalConversation()
                                            : upToData() + QStringList{"S: 354 go ahead", "Q"});
    ShowRecorder recorder;
    rig.attachAndShowOn(2 * 1024 * 1024, recorder);
    bool destroyed = false;
    // destroy acts only once, because the callbacks can fire again after the agent is gone.
    auto destroy = [&] {
        if (!destroyed) {
            destroyed = true;
            delete rig.agent;
        }
    };
    // With the agent as context, these connections go away along with the agent.
    if (rejected)
        QObject::connect(rig.agent, &MailrunAgent::SessionError, rig.agent, destroy);
    if (when == QLatin1String("over"))
        QObject::connect(rig.agent, &MailrunAgent::SessionOver, rig.agent, destroy);
    if (when == QLatin1String("encoding"))
        recorder.onRefresh = [&] {
            if (recorder.Value() > 0 && recorder.Value() < 50)
                destroy();
        };
    if (when == QLatin1String("sending"))
        recorder.onRefresh = [&] {
            if (recorder.Value() > 50)
                destroy();
        };
    if (connecting)
        recorder.onText = [&](const QString &) { destroy(); };
    rig.agent->SendMessage();
    QTRY_VERIFY(destroyed);
    QVERIFY(!rig.agent);
    if (!connecting)
        QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
}

void MailSessionTest::valueChangedWhileRunning_data()
{
    // Each row changes one property, once the given state is reached, to a value holding a line
    // break or NUL followed by an injected line; the expected error names the property.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("state"); // changed once the command of this state has been sent
    QTest::addColumn<QString>("error");
    const struct
    {
        const char *name;
        const char *value;
        const char *injected;
    } properties[] = {
        {"Sender", "me@x.org", "RCPT TO:evil@example.test"},
        {"msgRecipient", "you@y.org", "RCPT TO:evil@example.test"},
        {"msgSubject", "subject", "Bcc: evil@example.test"},
    };
    const struct
    {
        const char *tag;
        const char *separator;
        const char *error;
    } breaks[] = {
        {"CR LF", "\r\n", "Недопустимый символ перевода строки в свойстве "},
        {"LF", "\n", "Недопустимый символ перевода строки в свойстве "},
        {"NUL", "\0", "Недопустимый нулевой символ в свойстве "},
    };
    const int states[] = {MailrunSession::AwaitGreeting, MailrunSession::HeloSent,
                          MailrunSession::MailFromSent, MailrunSession::RcptToSent, MailrunSession::DataSent};
    for (const auto &p : properties) {
        for (const int state : states) {
            for (const auto &b : breaks) {
                // Only CR LF everywhere; the other two at one state each, to keep the table short.
                if (qstrcmp(b.tag, "CR LF") != 0 && state != MailrunSession::HeloSent)
                    continue;
                const QString value = QLatin1String(p.value) +
                                      QString::fromLatin1(b.separator, b.tag[0] == 'N' ? 1 : -1) +
                                      QLatin1String(p.injected);
                // Tags read like "Sender, LF, after state N", with N the state's numeric value.
                QTest::addRow("%s, %s, after state %d", p.name, b.tag, state)
                    << QByteArray(p.name) << value << state
                    << QString::fromUtf8(b.error) + QLatin1String(p.name);
            }
        }
    }
}

// A value the host changes while the session runs is checked where it is used, before any
// of it goes out.
void MailSessionTest::valueChangedWhileRunning()
{
    QFETCH(QByteArray, property);
    QFETCH(QString, value);
    QFETCH(int, state);
    QFETCH(QString, error);
    // The server answers every line; what it took in is checked afterwards.
    QStringList script{
        "S: 220 fake ready",      "C: HELO me", "S: 250 hello", "C: MAIL FROM:<me@x.org>", "S: 250 ok",
        "C: RCPT TO:<you@y.org>", "S: 250 ok",  "C: DATA",      "S: 354 go ahead",         "Q"};
    Rig rig(script);
    bool changed = false;
    // Changes the property only once, the first time either hook sees the session in the row's
    // state.
    auto change = [&] {
        if (!changed && int(rig.agent->session()->state()) == state) {
            changed = true;
            rig.agent->setProperty(property, value);
        }
    };
    ShowRecorder board;
    // In state 0 the value changes as the state board shows the connecting text.
    board.onText = [&](const QString &) { change(); };
    rig.agent->setStateBoard(&board);
    // Connected after the session's own handler: the state's command has been sent.
    QObject::connect(rig.agent->Winsock1(), &MailrunSocket::DataArrival, rig.agent, change);
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.errors, QStringList{error});
    QVERIFY(changed);
    QCOMPARE(rig.overs, 0);
    QCOMPARE(readLines(rig.agent->ErrorLog()), QStringList{error});
    QTRY_VERIFY2(rig.server.isDone() || !rig.server.failure().isEmpty(), qPrintable(rig.server.failure()));
    // A failure of the script means the client sent a line it should not have; the QUIT that
    // ends a failed session is the one line it should.
    QVERIFY2(rig.server.failure().isEmpty() ||
                 rig.server.failure().contains(QLatin1String("client closed")) ||
                 rig.server.failure().contains(QLatin1String("got \"QUIT\"")),
             qPrintable(rig.server.failure()));
    QVERIFY(!rig.agent->Winsock1()->isOpen());
}

void MailSessionTest::repliesJudged_data()
{
    // Rows using tooLong expect an error that begins with the reply code; repliesJudged also
    // checks the too-long text and a length under 400 characters.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("outcome"); // "over", "error:<text>" or "prefix:<start of the error text>"

    const QString tooLong = QStringLiteral("prefix:SMTP Error: 220");
    // 100 KB of 'g', sent as one reply line, split over two writes, or spread over ten
    // continuation lines of 10240 characters each.
    const QString big(100 * 1024, QLatin1Char('g'));
    QTest::newRow("100 KB greeting in one write") << QStringList{"P: 220 " + big + "\\r\\n", "E"} << tooLong;
    QTest::newRow("100 KB greeting in two writes")
        << QStringList{"P: 220 " + big.left(50000), "P: " + big.mid(50000) + "\\r\\n", "E"} << tooLong;
    QTest::newRow("100 KB multi-line greeting")
        << QStringList{"S: " + QStringList(10, "220-" + big.left(10240)).join(QLatin1String("\\r\\n")),
                       "S: 220 ok", "E"}
        << tooLong;
    QStringList bareLf = normalConversation();
    bareLf.replace(0, "P: 220 fake ready\n");
    bareLf.replace(2, "P: 250-hello\n250 there\n");
    QTest::newRow("replies ending in a bare LF") << bareLf << "over";
    // 250ok with no space and the four-digit 2500 must both be rejected as replies.
    QTest::newRow("250ok") << QStringList{"S: 220 fake ready", "C: HELO me", "S: 250ok", "E"}
                           << "error:SMTP Error: 250ok\r\n";
    QTest::newRow("2500 nonsense") << QStringList{"S: 220 fake ready", "C: HELO me", "S: 2500 nonsense", "E"}
                                   << "error:SMTP Error: 2500 nonsense\r\n";
    // A NUL right after the code makes the reply invalid; the error text begins with the code.
    QTest::newRow("250 and NUL") << QStringList{"S: 220 fake ready", "C: HELO me",
                                                QStringLiteral("P: 250") + QChar(0) +
                                                    QStringLiteral("\\r\\n"),
                                                "E"}
                                 << "prefix:SMTP Error: 250";
    // A continued 250 line followed by 550 is one reply, and it is refused; both lines are quoted
    // in the error.
    QTest::newRow("250- then 550 to RCPT TO")
        << upToData().mid(0, 6) + QStringList{"S: 250-ok\\r\\n550 5.1.1 no such user", "E"}
        << "error:SMTP Error: 250-ok\r\n550 5.1.1 no such user\r\n";
    // Everything after the greeting arrived before HELO was sent, so it answers nothing and is
    // quoted whole.
    QTest::newRow("the whole conversation in one packet")
        << QStringList{"S: 220 a\\r\\n250 b\\r\\n250 c\\r\\n250 d\\r\\n354 e", "C: HELO me", "E"}
        << "error:SMTP Error: 250 b\r\n250 c\r\n250 d\r\n354 e\r\n";
    QTest::newRow("a reply in the middle of the message")
        << upToData() + QStringList{"S: 354 go ahead", "S: 250 too early", "Q"}
        << "error:SMTP Error: 250 too early\r\n";
}

// Runs one script and checks the outcome in the same way as conversation, without the log and
// state checks.
void MailSessionTest::repliesJudged()
{
    QFETCH(QStringList, script);
    QFETCH(QString, outcome);
    Rig rig(script);
    ShowRecorder recorder;
    // Only this row sends a 4 MB attachment, so the early reply arrives while the message is going
    // out.
    if (QTest::currentDataTag() == QLatin1String("a reply in the middle of the message"))
        rig.attachAndShowOn(4 * 1024 * 1024, recorder);
    rig.agent->SendMessage();
    QTRY_VERIFY(rig.ended());
    QTRY_VERIFY2(rig.server.isDone() || !rig.server.failure().isEmpty(), qPrintable(rig.server.failure()));
    QVERIFY2(rig.server.failure().isEmpty(), qPrintable(rig.server.failure()));
    if (outcome == QLatin1String("over")) {
        QCOMPARE(rig.errors, QStringList());
        QCOMPARE(rig.overs, 1);
        return;
    }
    QCOMPARE(rig.overs, 0);
    QCOMPARE(rig.errors.size(), 1);
    if (outcome.startsWith(QLatin1String("error:")))
        QCOMPARE(rig.errors.first(), outcome.mid(6));
    else
        QVERIFY2(rig.errors.first().startsWith(outcome.mid(7)), qPrintable(rig.errors.first()));
    if (outcome == QLatin1String("prefix:SMTP Error: 220")) {
        QVERIFY2(rig.errors.first().contains(QStringLiteral("ответ сервера слишком длинный")),
                 qPrintable(rig.errors.first()));
        // The error must stay under 400 characters, so the 100 KB reply is not quoted in full.
        QVERIFY(rig.errors.first().size() < 400);
    }
    QVERIFY(!rig.agent->Winsock1()->isOpen());
}

void MailSessionTest::attachmentChangesAfterCounting_data()
{
    QTest::addColumn<QByteArray>("replacement");
    // 300001 bytes, one more than the counted 300000; the other rows shrink the file or empty it.
    QTest::newRow("grows") << QByteArray(300001, 'g');
    QTest::newRow("shrinks") << QByteArray(1000, 's');
    QTest::newRow("emptied") << QByteArray();
}

// The message's length is fixed from the files' sizes before the first byte; a file that
// changes after that ends the session rather than sending another length.
void MailSessionTest::attachmentChangesAfterCounting()
{
    QFETCH(QByteArray, replacement);
    Rig rig(upToData() + QStringList{"S: 354 go ahead", "Q"});
    const QString first =
        writeFile(rig.dir.filePath(QStringLiteral("first.bin")), QByteArray(3 * 1024 * 1024, 'f'));
    const QString second = writeFile(rig.dir.filePath(QStringLiteral("second.bin")), QByteArray(300000, 's'));
    rig.files.AddItem(first);
    rig.files.AddItem(second);
    rig.agent->setMsgListOfFiles(&rig.files);
    ShowRecorder board;
    board.onText = [&](const QString &text) {
        // The first file is being sent; the second has been counted and not yet read.
        if (text == QStringLiteral("Перекодировка файла(-ов) в Base64 (MIME)...") &&
            board.texts().count(text) == 1)
            writeFile(second, replacement);
    };
    rig.agent->setStateBoard(&board);
    rig.agent->SendMessage();
    // The error must name the changed second file.
    QTRY_COMPARE(
        rig.errors,
        QStringList{QStringLiteral("Файл вложения изменился после подсчёта размера письма: ") + second});
    QCOMPARE(rig.overs, 0);
    QVERIFY(!rig.agent->Winsock1()->isOpen());
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
    // Fewer bytes went out than were counted: the session stopped rather than send a message of
    // another length.
    QVERIFY(rig.agent->session()->bytesSent() < rig.agent->session()->messageLength());
}

// A body line equal to the closing delimiter must not end the multipart structure.
void MailSessionTest::boundaryInTheBody()
{
    Rig rig(normalConversation());
    const QString body = QStringLiteral("before\n--=====PartBoundary31415926--\nafter");
    rig.agent->setMsgBody(body);
    rig.files.AddItem(writeFile(rig.dir.filePath(QStringLiteral("a.bin")), "abc"));
    rig.agent->setMsgListOfFiles(&rig.files);
    rig.agent->SendMessage();
    QTRY_COMPARE(rig.overs, 1);
    QTRY_VERIFY2(rig.server.isDone(), qPrintable(rig.server.failure()));
    const QByteArray data = rig.server.data();
    // The expected boundary is the body's delimiter-like text with "_1" appended.
    const QByteArray boundary = "=====PartBoundary31415926_1";
    QVERIFY2(data.contains("boundary=\"" + boundary + "\"\r\n"), data.constData());
    // Every delimiter line is the longer boundary; the body's line is text.
    QCOMPARE(data.count("\r\n--" + boundary + "\r\n"), 2);
    // Two opening delimiters, one for each part, and a single closing one.
    QCOMPARE(data.count("\r\n--" + boundary + "--\r\n"), 1);
    QVERIFY(data.contains("\r\nbefore\r\n--=====PartBoundary31415926--\r\nafter\r\n"));
    // The counted length must still match the bytes sent with the longer boundary.
    QCOMPARE(rig.agent->session()->messageLength(), data.size());
}

// Generates main(), which runs the private slots in declaration order, each fed by its _data slot
// where one exists.
QTEST_MAIN(MailSessionTest)
#include "mail_session_test.moc"
