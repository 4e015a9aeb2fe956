#include "mailrunsession.h"

#include "charset1251.h"
#include "hostobjects.h"
#include "koi8.h"
#include "mailfiles.h"
#include "mailrunagent.h"
#include "mailrunsocket.h"
#include "messagesource.h"
#include "mimemessage.h"
#include "smtpreply.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace
{
// Hands the message to the socket as it drains; tells the session, through the event loop,
// when the message cannot go on.
class WireSource final : public MailrunByteSource
{
public:
    WireSource(std::shared_ptr<Mailrun::MessageSource> source, std::function<void()> onFailure)
        : m_source(std::move(source))
        , m_onFailure(std::move(onFailure))
    {
    }
    QByteArray read(qint64 max) override
    {
        QByteArray bytes = m_source->read(max);
        if (m_source->failed() && m_onFailure)
            std::exchange(m_onFailure, nullptr)();
        return bytes;
    }
    qint64 remaining() const override { return m_source->failed() ? 0 : m_source->remaining(); }

private:
    std::shared_ptr<Mailrun::MessageSource> m_source;
    std::function<void()> m_onFailure;
};

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

bool hasNul(const QString &text)
{
    return text.contains(QChar(0));
}

QString visibleLineBreaks(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QChar(0), QLatin1String("\\0"));
}
}

MailrunSession::MailrunSession(MailrunAgent &agent, MailrunSocket &socket)
    : QObject(&agent)
    , m_agent(agent)
    , m_socket(socket)
{
    connect(&m_socket, &MailrunSocket::DataArrival, this, &MailrunSession::onDataArrival);
    connect(&m_socket, &MailrunSocket::Error, this, &MailrunSession::onError);
    connect(&m_socket, &MailrunSocket::SendProgress, this, &MailrunSession::onSendProgress);
    connect(&m_socket, &MailrunSocket::SendComplete, this, &MailrunSession::onSendComplete);
}

MailrunSession::~MailrunSession() = default;

void MailrunSession::InitTables()
{
    // The tables are constants; touching them makes sure they exist before the first use.
    Mailrun::cyrillicLetters();
    Mailrun::koi8Letters();
}

QString MailrunSession::failureText(Failure failure, const QString &detail)
{
    switch (failure) {
    case Failure::NoHost:
        return QStringLiteral("Не задан адрес SMTP-хоста");
    case Failure::Busy:
        return QStringLiteral("Предыдущая SMTP-сессия ещё не завершена");
    case Failure::LineBreak:
        return QStringLiteral("Недопустимый символ перевода строки в ") + detail;
    case Failure::ConnectFailed:
    case Failure::BadValue:
        return detail;
    case Failure::SocketError:
        return QStringLiteral("Winsock Error number ") + detail;
    case Failure::SmtpReply:
        return QStringLiteral("SMTP Error: ") + detail;
    case Failure::BadSender:
        return QStringLiteral("Неверный формат почтового адреса отправителя");
    case Failure::BadRecipient:
        return QStringLiteral("Неверный формат почтового адреса получателя");
    case Failure::Aborted:
        return QStringLiteral("Прервано пользователем");
    case Failure::ListType:
        return QStringLiteral("Через свойство msgListOfFiles можно передавать объекты только двух типов: "
                              "ListBox или ComboBox!");
    case Failure::ListEmpty:
        return QStringLiteral("Переданный через свойство msgListOfFiles объект ListBox/ComboBox не содержит "
                              "элементов!");
    case Failure::AttachmentMissing:
        return QStringLiteral("SMTP Error: attachment not found: ") + detail;
    case Failure::NulCharacter:
        return QStringLiteral("Недопустимый нулевой символ в ") + detail;
    case Failure::ReplyTooLong:
        return QStringLiteral("SMTP Error: ") + detail +
               QStringLiteral("... (ответ сервера слишком длинный: больше ") +
               QString::number(Mailrun::SmtpReplyLimit) + QStringLiteral(" байт)");
    case Failure::AttachmentChanged:
        return QStringLiteral("Файл вложения изменился после подсчёта размера письма: ") + detail;
    }
    return detail;
}

void MailrunSession::reportFailure(Failure failure, const QString &detail)
{
    // The session is over before the host hears of it, so a handler may start the next one.
    closeSocket();
    raiseError(failure, detail);
}

void MailrunSession::raiseError(Failure failure, const QString &detail)
{
    m_errorText = failureText(failure, detail);
    QPointer<MailrunAgent> agent(&m_agent);
    QString text = m_errorText;
    emit m_agent.SessionError(text);
    if (!agent)
        return;
    m_errorText = text;
    m_agent.WriteErrorLog(m_errorText);
}

void MailrunSession::closeSocket()
{
    m_running = false;
    m_transfer = Transfer::None;
    m_source.reset();
    m_replies.clear();
    m_socket.Close();
}

bool MailrunSession::showState(int value, const QString &text)
{
    QPointer<MailrunSession> self(this);
    m_agent.ShowState(value, text);
    return self;
}

void MailrunSession::activity(const QString &line)
{
    m_agent.WriteActivityLog(line);
}

// The failure text for the first value that must not reach a command line or a header.
QString MailrunSession::lineBreakProblem() const
{
    const struct
    {
        const char *name;
        QString value;
    } properties[] = {
        {"HostSMTP", m_agent.HostSMTP()},
        {"Sender", m_agent.Sender()},
        {"msgRecipient", m_agent.msgRecipient()},
        {"msgSubject", m_agent.msgSubject()},
    };
    for (const auto &property : properties) {
        const QString where = QStringLiteral("свойстве ") + QLatin1String(property.name);
        if (hasLineBreak(property.value))
            return failureText(Failure::LineBreak, where);
        if (hasNul(property.value))
            return failureText(Failure::NulCharacter, where);
    }
    if (const auto items = Mailrun::readFileList(m_agent.msgListOfFiles())) {
        for (const QString &item : *items) {
            const QString path = Mailrun::itemPath(item);
            const QString where = QStringLiteral("имени файла вложения: ") + visibleLineBreaks(path);
            if (hasLineBreak(path))
                return failureText(Failure::LineBreak, where);
            if (hasNul(path))
                return failureText(Failure::NulCharacter, where);
        }
    }
    return {};
}

// Values are checked where they are used too: the host may change them while the session runs.
bool MailrunSession::refuseBadValue(const char *property, const QString &value)
{
    const QString where = QStringLiteral("свойстве ") + QLatin1String(property);
    if (hasLineBreak(value))
        reportFailure(Failure::LineBreak, where);
    else if (hasNul(value))
        reportFailure(Failure::NulCharacter, where);
    else
        return false;
    return true;
}

void MailrunSession::start()
{
    // Failures before connecting leave the socket alone.
    if (m_agent.HostSMTP().trimmed().isEmpty()) {
        raiseError(Failure::NoHost);
        return;
    }
    if (m_running || m_socket.isOpen()) {
        // Resetting the fields of a running session would corrupt its progress; refuse instead.
        raiseError(Failure::Busy);
        return;
    }
    InitTables();
    m_bytesSent = 0;
    m_messageLength = 0;
    m_abortRequested = false;
    m_lastPercent = 0;
    for (const QString &log : {m_agent.ActivityLog(), m_agent.ErrorLog()}) {
        if (!log.isEmpty() && Mailrun::PathExists(log))
            QFile::remove(log);
    }
    if (const QString problem = lineBreakProblem(); !problem.isEmpty()) {
        raiseError(Failure::BadValue, problem);
        return;
    }
    const QString port = QString::number(m_agent.PortSMTP());
    activity(QStringLiteral("Connecting host ") + m_agent.HostSMTP() + QStringLiteral(", through port #") + port);
    if (!showState(-1, QStringLiteral("Попытка соединения с хостом ") + m_agent.HostSMTP()
                           + QStringLiteral(" (порт #") + port + QStringLiteral(")...")))
        return;
    if (m_abortRequested) {
        raiseError(Failure::Aborted);
        return;
    }
    if (const auto failure =
            m_socket.Connect(m_agent.HostSMTP().trimmed(), static_cast<quint16>(m_agent.PortSMTP()))) {
        raiseError(Failure::ConnectFailed, *failure);
        return;
    }
    m_state = AwaitGreeting;
    m_transfer = Transfer::None;
    m_replies.clear();
    m_running = true;
}

// Whether a reply may come now: not while the message is still going out.
bool MailrunSession::awaitingReply()
{
    if (m_state != MessageSent || m_transfer == Transfer::Sent)
        return true;
    if (m_transfer != Transfer::Sending)
        return false;
    // The last bytes may have left without their report yet (a host's events delayed it);
    // count them first, so the reply to the message is not taken for one out of turn.
    m_bytesSent += m_socket.takeUnreportedBytes();
    if (m_bytesSent >= m_messageLength)
        m_transfer = Transfer::Sent;
    return m_transfer == Transfer::Sent;
}

void MailrunSession::onDataArrival()
{
    if (!m_running)
        return;
    m_replies.feed(m_socket.GetData());
    QPointer<MailrunSession> self(this);
    if (!awaitingReply()) {
        if (self && m_running)
            failOutOfTurn();
        return;
    }
    while (self && m_running) {
        std::optional<Mailrun::SmtpReply> reply = m_replies.next();
        if (!reply)
            return;
        const QString text = Mailrun::Charset1251::decode(reply->text);
        if (reply->kind == Mailrun::SmtpReply::Kind::TooLong) {
            reportFailure(Failure::ReplyTooLong, text);
            return;
        }
        activity(text);
        if (!handleReply(*reply))
            return;
        // Anything that came with this reply came before the command it would answer.
        if (self && m_running && m_replies.pending() > 0) {
            failOutOfTurn();
            return;
        }
    }
}

void MailrunSession::failOutOfTurn()
{
    const QString text = Mailrun::Charset1251::decode(m_replies.pendingBytes());
    activity(text);
    reportFailure(Failure::SmtpReply, text);
}

void MailrunSession::sendCommand(const QString &command, const QString &logged)
{
    m_socket.SendData(Mailrun::Charset1251::encode(command) + "\r\n");
    activity(logged);
}

// Returns false when the session ended or the control went away.
bool MailrunSession::handleReply(const Mailrun::SmtpReply &reply)
{
    const QString text = Mailrun::Charset1251::decode(reply.text);
    if (reply.kind != Mailrun::SmtpReply::Kind::Valid || !Mailrun::isAcceptedCode(reply.code)) {
        if (m_state == QuitSent) {
            closeSocket();
            return false;
        }
        reportFailure(Failure::SmtpReply, text);
        return false;
    }
    switch (m_state) {
    case AwaitGreeting: {
        if (!showState(0, QStringLiteral("Авторизация на сервере...")) || !m_running)
            return false;
        m_state = HeloSent;
        if (refuseBadValue("Sender", m_agent.Sender()))
            return false;
        const QString sender = m_agent.Sender().trimmed();
        const qsizetype at = sender.indexOf(QLatin1Char('@'));
        if (at < 0) {
            reportFailure(Failure::BadSender);
            return false;
        }
        const QString helo = QStringLiteral("HELO ") + sender.left(at);
        sendCommand(helo, helo);
        return true;
    }
    case HeloSent: {
        m_state = MailFromSent;
        if (refuseBadValue("Sender", m_agent.Sender()))
            return false;
        const QString command = QStringLiteral("MAIL FROM:") + m_agent.Sender().trimmed();
        sendCommand(command, command);
        return true;
    }
    case MailFromSent: {
        m_state = RcptToSent;
        if (refuseBadValue("msgRecipient", m_agent.msgRecipient()))
            return false;
        if (!m_agent.msgRecipient().contains(QLatin1Char('@'))) {
            reportFailure(Failure::BadRecipient);
            return false;
        }
        const QString command = QStringLiteral("RCPT TO:") + m_agent.msgRecipient().trimmed();
        sendCommand(command, command);
        return true;
    }
    case RcptToSent:
        m_state = DataSent;
        sendCommand(QStringLiteral("DATA"), QStringLiteral("DATA"));
        return true;
    case DataSent: {
        m_state = MessageSent;
        QPointer<MailrunSession> self(this);
        startMessage();
        return self && m_running;
    }
    case MessageSent:
        // Only the reply to the end of data decides; anything earlier is out of turn.
        if (m_transfer != Transfer::Sent) {
            reportFailure(Failure::SmtpReply, text);
            return false;
        }
        // The last bytes may have left inside a host's Refresh, before their progress was shown.
        if (m_lastPercent != 100) {
            m_lastPercent = 100;
            if (!showState(100, QString()) || !m_running ||
                !showState(-1, QStringLiteral("Ожидание подтверждения от сервера...")) || !m_running)
                return false;
        }
        if (!showState(-1, QStringLiteral("Отправка данных серверу завершена")) || !m_running)
            return false;
        m_state = QuitSent;
        sendCommand(QStringLiteral("QUIT"), QStringLiteral("QUIT"));
        finish();
        return false;
    case QuitSent:
        closeSocket();
        return false;
    }
    return false;
}

void MailrunSession::startMessage()
{
    m_transfer = Transfer::Composing;
    Mailrun::MessageParts parts;
    parts.sender = m_agent.Sender();
    parts.recipient = m_agent.msgRecipient();
    parts.subject = m_agent.msgSubject();
    parts.body = m_agent.msgBody();
    parts.encoding = m_agent.msgBodyEncoding();
    if (refuseBadValue("Sender", parts.sender) || refuseBadValue("msgRecipient", parts.recipient) ||
        refuseBadValue("msgSubject", parts.subject))
        return;
    if (QObject *list = m_agent.msgListOfFiles()) {
        const auto items = Mailrun::readFileList(list);
        if (!items) {
            reportFailure(Failure::ListType);
            return;
        }
        if (items->isEmpty()) {
            reportFailure(Failure::ListEmpty);
            return;
        }
        parts.withAttachments = true;
        for (const QString &item : *items)
            parts.paths.append(Mailrun::itemPath(item));
        // The host may have changed the list since the session started.
        for (const QString &path : std::as_const(parts.paths)) {
            const QString where = QStringLiteral("имени файла вложения: ") + visibleLineBreaks(path);
            if (hasLineBreak(path)) {
                reportFailure(Failure::LineBreak, where);
                return;
            }
            if (hasNul(path)) {
                reportFailure(Failure::NulCharacter, where);
                return;
            }
        }
        for (const QString &path : std::as_const(parts.paths)) {
            if (!Mailrun::PathExists(path)) {
                reportFailure(Failure::AttachmentMissing, path);
                return;
            }
        }
    }
    // The files are measured now; the message is made from them while the socket drains.
    m_source = std::make_shared<Mailrun::MessageSource>(parts);
    m_sourceTextsShown = 0;
    m_messageLength = m_source->wireLength();
    if (m_source->fileCount() == 0) {
        if (!showState(-1, QStringLiteral("Отправка данных серверу...")) || !m_running)
            return;
        m_sourceTextsShown = 1;
    }
    m_transfer = Transfer::Sending;
    QPointer<MailrunSession> self(this);
    m_socket.SendStream(std::make_unique<WireSource>(m_source, [self] {
        if (self)
            QMetaObject::invokeMethod(self, &MailrunSession::onSourceFailed, Qt::QueuedConnection);
    }));
    activity(QStringLiteral("."));
    showSourceProgress();
}

void MailrunSession::onSourceFailed()
{
    if (m_running && m_source && m_source->failed())
        reportFailure(Failure::AttachmentChanged, m_source->failedPath());
}

// The state texts of the attachments, as the source reaches them: for each file the encoding
// text and then the preparing text, and the sending text after the last file. False when the
// session ended meanwhile.
bool MailrunSession::showSourceProgress()
{
    if (!m_source)
        return m_running;
    const int files = m_source->fileCount();
    const int reached =
        m_source->filesStarted() + m_source->filesFinished() + (m_source->filesFinished() == files ? 1 : 0);
    while (m_running && m_source && m_sourceTextsShown < reached) {
        const int k = m_sourceTextsShown++;
        const QString text = k == 2 * files ? QStringLiteral("Отправка данных серверу...")
                             : k % 2 == 0 ? QStringLiteral("Перекодировка файла(-ов) в Base64 (MIME)...")
                                          : QStringLiteral("Подготовка данных к отправке...");
        if (!showState(-1, text))
            return false;
    }
    return m_running;
}

void MailrunSession::onError(int number, const QString &description)
{
    if (!m_running)
        return;
    reportFailure(Failure::SocketError, QString::number(number) + QStringLiteral(":  ") + description);
}

void MailrunSession::onSendProgress(qint64 bytesSent, qint64)
{
    if (!m_running)
        return;
    if (m_abortRequested) {
        reportFailure(Failure::Aborted);
        return;
    }
    if (m_state != MessageSent || m_transfer != Transfer::Sending || m_messageLength <= 0)
        return;
    m_bytesSent += bytesSent;
    // The last byte has left: the server's reply is now in turn, even if a host's Refresh
    // below lets it arrive before the socket reports the send complete.
    if (m_bytesSent >= m_messageLength)
        m_transfer = Transfer::Sent;
    QPointer<MailrunSession> self(this);
    if (!showSourceProgress() || !self)
        return;
    // Files are encoded just ahead of the socket: the encoding half and the sending half of the
    // progress now grow together, and 100 means the last byte has left.
    const qint64 total = m_source ? m_source->attachmentsTotal() : 0;
    const qint64 encodedHalf = total > 0 ? std::min<qint64>(50, m_source->bytesEncoded() * 50 / total) : 50;
    const int p =
        m_bytesSent >= m_messageLength
            ? 100
            : static_cast<int>(std::min<qint64>(99, encodedHalf + m_bytesSent * 50 / m_messageLength));
    if (p - m_lastPercent > 5 || (p == 100 && m_lastPercent != 100)) {
        m_lastPercent = p;
        if (!showState(p, QString()) || !m_running)
            return;
        if (p == 100)
            showState(-1, QStringLiteral("Ожидание подтверждения от сервера..."));
    }
}

void MailrunSession::onSendComplete()
{
    if (m_running && m_state == MessageSent && m_transfer == Transfer::Sending)
        m_transfer = Transfer::Sent;
}

void MailrunSession::finish()
{
    const qint64 length = m_messageLength;
    const qint64 sent = m_bytesSent;
    closeSocket();
    if (!showState(-1, QStringLiteral("SMTP-сессия завершена")))
        return;
    // The closing lines go first, so that a handler starting the next session finds a fresh log.
    activity(QString());
    activity(QStringLiteral("TOTAL DATA BYTES IN MESSAGE = ") + QString::number(length));
    activity(QStringLiteral("  (counting only message body and attachments - i.e. w/o headers)"));
    activity(QStringLiteral("TOTAL BYTES SENT = ") + QString::number(sent));
    emit m_agent.SessionOver();
}
