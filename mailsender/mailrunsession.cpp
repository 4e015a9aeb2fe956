// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailrunsession.h"

#include "charset1251.h"
#include "headerencoding.h"
#include "hostobjects.h"
#include "koi8.h"
#include "mailfiles.h"
#include "mailrunagent.h"
#include "mailrunsessionparts.h"
#include "mailrunsocket.h"
#include "mailsenderlog.h"
#include "messagelayout.h"
#include "messagesource.h"
#include "mimemessage.h"
#include "saslmechanisms.h"
#include "saslscram.h"
#include "smtpreply.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

using namespace Mailrun::SessionParts;
using namespace Mailrun::Sasl;

namespace
{
// A HELO argument: a domain name or an address literal (RFC 5321 4.1.3).
bool isHeloName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral(
        "^(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*"
        "|\\[[A-Za-z0-9:.]+\\])$"));
    return name.size() <= 255 && form.match(name).hasMatch();
}

QString stateName(MailrunSession::State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<MailrunSession::State>().valueToKey(state));
}

} // namespace

MailrunSession::MailrunSession(MailrunAgent &agent, MailrunSocket &socket)
    : QObject(&agent)
    , m_agent(agent)
    , m_socket(socket)
{
    connect(&m_socket, &MailrunSocket::DataArrival, this, &MailrunSession::onDataArrival);
    connect(&m_socket, &MailrunSocket::Error, this, &MailrunSession::onError);
    connect(&m_socket, &MailrunSocket::SendProgress, this, &MailrunSession::onSendProgress);
    connect(&m_socket, &MailrunSocket::SendComplete, this, &MailrunSession::onSendComplete);
    connect(&m_socket, &MailrunSocket::Encrypted, this, &MailrunSession::onEncrypted);
    connect(&m_socket, &MailrunSocket::TlsFailed, this, &MailrunSession::onTlsFailed);
    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, &MailrunSession::onReplyTimeout);
}

MailrunSession::~MailrunSession()
{
    wipeSecrets();
}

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
    case Failure::BadSecurity:
        return QStringLiteral("Неверное значение свойства Security: ") + detail;
    case Failure::CaFile:
        return detail;
    case Failure::AuthWithoutTls:
        return QStringLiteral("Авторизация (UserName) возможна только через TLS: задайте Security = StartTls "
                              "или ImplicitTls");
    case Failure::BadCredentials:
        return QStringLiteral("Недопустимый символ в UserName или Password");
    case Failure::NoStartTls:
        return QStringLiteral("Сервер не поддерживает STARTTLS; письмо не отправлено");
    case Failure::TlsInjection:
        return QStringLiteral(
            "Сервер прислал данные после ответа на STARTTLS, до начала TLS; сессия прервана");
    case Failure::TlsFailed:
        return QStringLiteral("Ошибка TLS: ") + detail;
    case Failure::NoAuthMechanism:
        return QStringLiteral("Сервер не предлагает авторизацию AUTH PLAIN или AUTH LOGIN");
    case Failure::AuthRejected:
        return QStringLiteral("Сервер отклонил авторизацию: ") + detail;
    case Failure::Timeout:
        return QStringLiteral("Нет ответа сервера за ") + detail;
    }
    return detail;
}

void MailrunSession::reportFailure(Failure failure, const QString &detail)
{
    // A server that awaits a command hears QUIT before the connection closes (RFC 5321
    // 4.1.1.10); not one inside the message, in a TLS handshake or out of step with the client.
    const bool quit = m_inTurn && m_socket.isOpen() && failure != Failure::TlsInjection &&
                      failure != Failure::TlsFailed && m_state != TlsHandshake &&
                      (m_state != MessageSent || m_transfer == Transfer::Sent);
    if (quit)
        sendCommand(QStringLiteral("QUIT"), QStringLiteral("QUIT"));
    // The session is over before the host hears of it, so a handler may start the next one.
    closeSocket();
    raiseError(failure, detail);
}

void MailrunSession::raiseError(Failure failure, const QString &detail)
{
    m_errorText = redacted(failureText(failure, detail));
    QPointer<MailrunAgent> agent(&m_agent);
    QString text = m_errorText;
    emit m_agent.SessionError(text);
    if (!agent)
        return;
    m_errorText = text;
    m_agent.WriteErrorLog(m_errorText);
    if (!m_running)
        wipeSecrets();
}

void MailrunSession::closeSocket()
{
    m_scram.reset();
    m_idle = false;
    m_running = false;
    m_inTurn = false;
    m_replyTimer->stop();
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
    m_agent.WriteActivityLog(redacted(line));
}

QString MailrunSession::redacted(QString text) const
{
    for (const QString &secret : m_secrets)
        text.replace(secret, QLatin1String("***"));
    return text;
}

void MailrunSession::wipeSecrets()
{
    for (QString &secret : m_secrets)
        wipe(secret);
    m_secrets.clear();
    wipe(m_password);
}

QStringList MailrunSession::recipientList(const QString &recipients)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QStringList list;
    for (const QString &part : recipients.split(separators)) {
        if (const QString address = part.trimmed(); !address.isEmpty())
            list.append(address);
    }
    return list;
}

// The machine's fully qualified name, or the local address literal when it has none (RFC 5321 4.1.4).
QString MailrunSession::ehloDomain() const
{
    static const QRegularExpression fqdn(QStringLiteral(
        "^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    QString name = QHostInfo::localHostName();
    if (!name.contains(QLatin1Char('.')) && !QHostInfo::localDomainName().isEmpty())
        name += QLatin1Char('.') + QHostInfo::localDomainName();
    if (fqdn.match(name).hasMatch())
        return name;
    return m_socket.localAddressLiteral();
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
        {"msgCc", m_agent.msgCc()},
        {"msgBcc", m_agent.msgBcc()},
        {"msgSubject", m_agent.msgSubject()},
        {"HeloName", m_agent.HeloName()},
        {"EnvelopeFrom", m_agent.EnvelopeFrom()},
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

// The failure text for the first character that the charset its text goes out in cannot hold:
// the body in the body's charset; header texts as encoded words in that charset, or otherwise as
// windows-1251 bytes. Nothing goes out under a charset that does not hold it, unless the host
// allowed '?' for such characters (LossyCharset).
QString MailrunSession::charsetProblem() const
{
    if (m_agent.LossyCharset())
        return {};
    const qint32 encoding = m_agent.msgBodyEncoding();
    const bool encodeHeaders = m_agent.EncodeHeaders();
    // A UTF-8 message has its header fields in UTF-8 as well, which holds every character.
    const auto headerEncoding = [&](const QString &text) {
        return encoding == MailrunAgent::UTF_8 || (encodeHeaders && !Mailrun::isAscii(text))
                   ? encoding
                   : MailrunAgent::WIN_1251;
    };
    struct Text
    {
        QString where;
        QString text;
        qint32 encoding;
        const char *cure; // besides LossyCharset
    };
    const char *const inUtf8 = "любой символ передаёт msgBodyEncoding = UTF_8, ";
    const char *const inUtf8Words = "любой символ передаёт msgBodyEncoding = UTF_8 с EncodeHeaders, ";
    QList<Text> texts{
        {QStringLiteral("свойстве msgBody"), m_agent.msgBody(), encoding, inUtf8},
        {QStringLiteral("свойстве msgHtmlBody"), m_agent.msgHtmlBody(), encoding, inUtf8},
        {QStringLiteral("свойстве msgSubject"), m_agent.msgSubject(), headerEncoding(m_agent.msgSubject()),
         inUtf8Words},
    };
    // With SMTPUTF8, or in a UTF-8 message, the addresses go in UTF-8.
    if (firstUtf8Address().isEmpty() && encoding != MailrunAgent::UTF_8) {
        texts.append({QStringLiteral("свойстве Sender"), m_agent.Sender(), MailrunAgent::WIN_1251, ""});
        texts.append(
            {QStringLiteral("свойстве msgRecipient"), m_agent.msgRecipient(), MailrunAgent::WIN_1251, ""});
        texts.append({QStringLiteral("свойстве msgCc"), m_agent.msgCc(), MailrunAgent::WIN_1251, ""});
        texts.append({QStringLiteral("свойстве msgBcc"), m_agent.msgBcc(), MailrunAgent::WIN_1251, ""});
    }
    if (firstUtf8Address().isEmpty())
        texts.append(
            {QStringLiteral("свойстве EnvelopeFrom"), m_agent.EnvelopeFrom(), MailrunAgent::WIN_1251, ""});
    for (const QString &line : m_agent.msgHeaders())
        texts.append({QStringLiteral("свойстве msgHeaders"), line, headerEncoding(line), inUtf8Words});
    if (const auto items = Mailrun::readFileList(m_agent.msgListOfFiles())) {
        for (const QString &item : *items) {
            const QString name = Mailrun::FileNameOf(Mailrun::itemPath(item));
            texts.append(
                {QStringLiteral("имени файла вложения ") + name, name, headerEncoding(name), inUtf8Words});
        }
    }
    for (const Text &t : std::as_const(texts)) {
        const qint64 c = Mailrun::firstUnmappable(t.text, t.encoding);
        if (c < 0)
            continue;
        const auto ucs4 = static_cast<char32_t>(c);
        return QStringLiteral("Символ «%1» (U+%2) в %3 нельзя передать в кодировке %4; письмо не отправлено "
                              "(%5замену на «?» разрешает LossyCharset)")
            .arg(QString::fromUcs4(&ucs4, 1),
                 QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')), t.where,
                 t.encoding == MailrunAgent::KOI8_R ? QStringLiteral("KOI8-R")
                                                    : QStringLiteral("windows-1251"),
                 QString::fromUtf8(t.cure));
    }
    return {};
}

// What keeps the host's own fields, the HELO name, the reverse path or the inline pictures from
// going out; empty when nothing does.
QString MailrunSession::headersProblem() const
{
    for (const QString &line : m_agent.msgHeaders()) {
        if (const QString problem = Mailrun::headerFieldProblem(line); !problem.isEmpty())
            return QStringLiteral("Недопустимое поле в свойстве msgHeaders «%1»: %2; письмо не отправлено")
                .arg(visibleLineBreaks(line.left(80)), problem);
    }
    if (const QString name = m_agent.HeloName().trimmed(); !name.isEmpty() && !isHeloName(name))
        return QStringLiteral("Свойство HeloName «%1» — не доменное имя и не адрес в квадратных скобках")
            .arg(visibleLineBreaks(name));
    if (const QString path = m_agent.EnvelopeFrom().trimmed();
        !path.isEmpty() && path != QLatin1String("<>") && !path.contains(QLatin1Char('@')))
        return QStringLiteral("Неверный формат адреса в свойстве EnvelopeFrom");
    static const QRegularExpression notify(
        QStringLiteral("^(?:NEVER|(?:SUCCESS|FAILURE|DELAY)(?:,(?:SUCCESS|FAILURE|DELAY))*)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (const QString value = QString(m_agent.DsnNotify()).remove(QLatin1Char(' '));
        !value.isEmpty() && !notify.match(value).hasMatch())
        return QStringLiteral(
                   "Свойство DsnNotify «%1»: допустимы NEVER или SUCCESS, FAILURE, DELAY через запятую")
            .arg(visibleLineBreaks(value));
    if (const QString value = m_agent.DsnReturn().trimmed().toUpper();
        !value.isEmpty() && value != QLatin1String("FULL") && value != QLatin1String("HDRS"))
        return QStringLiteral("Свойство DsnReturn «%1»: допустимы FULL или HDRS")
            .arg(visibleLineBreaks(value));
    if (const auto items = Mailrun::readFileList(m_agent.msgListOfFiles())) {
        Mailrun::MessageParts parts;
        if (const QString bad = appendFiles(parts, *items); !bad.isEmpty())
            return contentIdProblem(bad);
    }
    return {};
}

QString MailrunSession::contentIdProblem(const QString &id)
{
    return QStringLiteral(
               "Недопустимое имя картинки «cid:%1» в msgListOfFiles: допустимы латинские буквы, цифры, "
               "«.», «@» и «!#$%&'*+/=?^_`{|}~-»")
        .arg(visibleLineBreaks(id));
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
    if (m_running || (m_socket.isOpen() && !m_idle)) {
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
    m_utf8Address = firstUtf8Address();
    if (const QString problem = charsetProblem(); !problem.isEmpty()) {
        raiseError(Failure::BadValue, problem);
        return;
    }
    if (const QString problem = headersProblem(); !problem.isEmpty()) {
        raiseError(Failure::BadValue, problem);
        return;
    }
    // Such an address needs SMTPUTF8 (RFC 6531), which only an EHLO session can ask for.
    if (!m_utf8Address.isEmpty() && !m_agent.usesEhlo()) {
        raiseError(Failure::BadValue,
                   QStringLiteral("Адрес «%1» не из ASCII: его можно передать только серверу с SMTPUTF8, "
                                  "через EHLO (задайте UseEhlo); письмо не отправлено")
                       .arg(m_utf8Address));
        return;
    }
    if (!checkSecurity())
        return;
    // Checked above; taken now, so that a change while the session runs cannot reach a command.
    m_dsnNotify = QString(m_agent.DsnNotify()).remove(QLatin1Char(' ')).toUpper();
    m_dsnReturn = m_agent.DsnReturn().trimmed().toUpper();
    m_rejected.clear();
    m_refusals.clear();
    m_inTurn = false;
    m_recipients.clear();
    if (m_idle && m_socket.isOpen()) {
        // The next message on the open connection: its extensions, TLS and login still hold.
        m_idle = false;
        m_running = true;
        m_transfer = Transfer::None;
        m_replies.clear();
        m_state = RsetSent;
        sendCommand(QStringLiteral("RSET"), QStringLiteral("RSET"));
        return;
    }
    m_idle = false;
    m_closeRequested = false;
    m_dsnOffered = false;
    m_tokenRenewed = false;
    m_tlsActive = false;
    m_helloDomain.clear();
    m_sizeLimit = -1;
    m_eightBitMime = false;
    m_smtpUtf8Offered = false;
    const QString port = QString::number(m_agent.PortSMTP());
    activity(QStringLiteral("Connecting host ") + m_agent.HostSMTP() + QStringLiteral(", through port #") +
             port);
    if (!showState(-1, QStringLiteral("Попытка соединения с хостом ") + m_agent.HostSMTP() +
                           QStringLiteral(" (порт #") + port + QStringLiteral(")...")))
        return;
    if (m_abortRequested) {
        raiseError(Failure::Aborted);
        return;
    }
    const QString host = m_agent.HostSMTP().trimmed();
    const auto portNumber = static_cast<quint16>(m_agent.PortSMTP());
    if (const auto failure = m_agent.Security() == MailrunAgent::ImplicitTls
                                 ? m_socket.ConnectEncrypted(host, portNumber)
                                 : m_socket.Connect(host, portNumber)) {
        raiseError(Failure::ConnectFailed, *failure);
        return;
    }
    m_state = AwaitGreeting;
    m_transfer = Transfer::None;
    m_replies.clear();
    m_running = true;
    armReplyTimer();
}

void MailrunSession::closeSession()
{
    if (m_running) {
        m_closeRequested = true;
        return;
    }
    if (!m_idle)
        return;
    sendCommand(QStringLiteral("QUIT"), QStringLiteral("QUIT"));
    leaveIdle();
}

// Whatever a server says to an idle connection (a 421 before it times out) ends it.
void MailrunSession::onIdleData()
{
    const QString text = Mailrun::Charset1251::decode(m_socket.GetData());
    activity(text);
    leaveIdle();
}

void MailrunSession::leaveIdle()
{
    m_state = QuitSent;
    closeSocket();
}

void MailrunSession::armReplyTimer()
{
    const int seconds = std::min(m_agent.TimeoutSeconds(), std::numeric_limits<int>::max() / 1000);
    if (seconds <= 0 || !m_running) {
        m_replyTimer->stop();
        return;
    }
    m_replyTimer->start(seconds * 1000);
}

void MailrunSession::onReplyTimeout()
{
    if (!m_running)
        return;
    reportFailure(
        Failure::Timeout,
        QStringLiteral("%1 с (состояние %2)").arg(m_agent.TimeoutSeconds()).arg(stateName(m_state)));
}

void MailrunSession::onEncrypted()
{
    if (!m_running)
        return;
    m_tlsActive = true;
    activity(QStringLiteral("TLS: ") + m_socket.tlsDescription());
    qCDebug(lcMailrunSmtp).noquote() << "TLS:" << m_socket.tlsDescription();
    if (m_state == TlsHandshake) {
        m_state = EhloSent;
        sendCommand(QStringLiteral("EHLO ") + m_helloDomain, QStringLiteral("EHLO ") + m_helloDomain);
    }
}

void MailrunSession::onTlsFailed(const QString &reasons)
{
    if (!m_running)
        return;
    reportFailure(Failure::TlsFailed, reasons);
}

void MailrunSession::onDataArrival()
{
    if (m_idle) {
        onIdleData();
        return;
    }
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
        if (lcMailrunSmtp().isDebugEnabled()) {
            for (const QByteArray &line : replyLines(reply->text))
                qCDebug(lcMailrunSmtp).noquote() << "S:" << redacted(Mailrun::Charset1251::decode(line));
        }
        m_inTurn = reply->kind == Mailrun::SmtpReply::Kind::Valid;
        if (!handleReply(*reply))
            return;
        m_inTurn = false;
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
    sendWire(Mailrun::Charset1251::encode(command) + "\r\n", logged);
}

// `logged` is what the logs show of the command: AUTH arguments are masked by the caller.
void MailrunSession::sendWire(const QByteArray &wire, const QString &logged)
{
    m_socket.SendData(wire);
    activity(logged);
    qCDebug(lcMailrunSmtp).noquote() << "C:" << logged;
    armReplyTimer();
}

// Returns false when the session ended or the control went away.
bool MailrunSession::handleReply(const Mailrun::SmtpReply &reply)
{
    m_replyTimer->stop();
    if (m_state >= EhloSent)
        return handleExtendedReply(reply);
    if (m_state == RcptToSent)
        return handleRecipientReply(reply);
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
        const QString path = envelopePath(m_agent.Sender());
        const QString sender = path.mid(1, path.size() - 2);
        const qsizetype at = sender.indexOf(QLatin1Char('@'));
        if (at < 0) {
            reportFailure(Failure::BadSender);
            return false;
        }
        const QString heloName = m_agent.HeloName().trimmed();
        if (m_agent.usesEhlo()) {
            m_state = EhloSent;
            m_helloDomain = heloName.isEmpty() ? ehloDomain() : heloName;
            const QString ehlo = QStringLiteral("EHLO ") + m_helloDomain;
            sendCommand(ehlo, ehlo);
            return true;
        }
        const QString helo = QStringLiteral("HELO ") + (heloName.isEmpty() ? sender.left(at) : heloName);
        sendCommand(helo, helo);
        return true;
    }
    case HeloSent:
        sendMailFrom();
        return true;
    case MailFromSent: {
        m_state = RcptToSent;
        if (refuseBadValue("msgRecipient", m_agent.msgRecipient()) ||
            refuseBadValue("msgCc", m_agent.msgCc()) || refuseBadValue("msgBcc", m_agent.msgBcc()))
            return false;
        // To, then Cc, then Bcc: each gets its RCPT TO; only To and Cc are named in the message.
        m_recipients = recipientList(m_agent.msgRecipient()) + recipientList(m_agent.msgCc()) +
                       recipientList(m_agent.msgBcc());
        const bool wellFormed =
            std::all_of(m_recipients.cbegin(), m_recipients.cend(),
                        [](const QString &address) { return address.contains(QLatin1Char('@')); });
        if (!m_agent.msgRecipient().contains(QLatin1Char('@')) || m_recipients.isEmpty() || !wellFormed) {
            reportFailure(Failure::BadRecipient);
            return false;
        }
        m_recipientIndex = 0;
        sendRecipient();
        return true;
    }
    case RcptToSent:
        return handleRecipientReply(reply);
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
        if (m_agent.KeepOpen() && !m_closeRequested) {
            m_state = Idle;
        } else {
            m_state = QuitSent;
            sendCommand(QStringLiteral("QUIT"), QStringLiteral("QUIT"));
        }
        finish();
        return false;
    case QuitSent:
        closeSocket();
        return false;
    case EhloSent:
    case StartTlsSent:
    case TlsHandshake:
    case AuthPlainSent:
    case AuthLoginSent:
    case AuthUserSent:
    case AuthPasswordSent:
    case AuthOAuthSent:
    case AuthOAuthErrorSent:
    case RsetSent:
    case Idle:
    case AuthScramSent:
    case AuthScramProofSent:
    case AuthScramDoneSent:
        return handleExtendedReply(reply);
    }
    return false;
}

// EHLO, STARTTLS and AUTH: each step wants its own reply code.
bool MailrunSession::handleExtendedReply(const Mailrun::SmtpReply &reply)
{
    const QString text = Mailrun::Charset1251::decode(reply.text);
    if (reply.kind != Mailrun::SmtpReply::Kind::Valid) {
        reportFailure(Failure::SmtpReply, text);
        return false;
    }
    const int code = reply.code;
    switch (m_state) {
    case RsetSent:
        if (code / 100 != 2) {
            reportFailure(Failure::SmtpReply, text);
            return false;
        }
        sendMailFrom();
        return true;
    case EhloSent: {
        if (code / 100 == 2)
            return afterEhlo(reply);
        const bool needsExtensions =
            (m_agent.Security() == MailrunAgent::StartTls && !m_tlsActive) || m_agent.usesAuth();
        // A server that does not know EHLO gets HELO (RFC 5321 4.1.4), unless TLS or AUTH need EHLO.
        if (code / 100 == 5 && !needsExtensions) {
            m_state = HeloSent;
            const QString helo = QStringLiteral("HELO ") + m_helloDomain;
            sendCommand(helo, helo);
            return true;
        }
        reportFailure(Failure::SmtpReply, text);
        return false;
    }
    case StartTlsSent: {
        if (code != 220) {
            reportFailure(Failure::SmtpReply, text);
            return false;
        }
        // Anything behind the 220 was not protected and would be read as the server's after the
        // handshake: an injection.
        if (m_replies.pending() > 0) {
            reportFailure(Failure::TlsInjection);
            return false;
        }
        if (const auto failure = m_socket.StartTls(m_agent.HostSMTP().trimmed())) {
            reportFailure(Failure::TlsFailed, *failure);
            return false;
        }
        m_state = TlsHandshake;
        armReplyTimer();
        return true;
    }
    case AuthPlainSent:
    case AuthPasswordSent:
        if (code != 235) {
            reportFailure(Failure::AuthRejected, text);
            return false;
        }
        sendMailFrom();
        return true;
    case AuthOAuthSent:
        if (code == 235) {
            sendMailFrom();
            return true;
        }
        if (code != 334)
            return tokenRefused(text);
        // A refused token comes back as a JSON error in a 334; the client ends the exchange
        // (XOAUTH2 with an empty line, OAUTHBEARER with a lone %x01 per RFC 7628 3.2.3) and the
        // server then fails it.
        m_oauthError = oauthErrorText(reply.text);
        m_state = AuthOAuthErrorSent;
        if (m_agent.AuthMethod() == MailrunAgent::OAuthBearer)
            sendCommand(QStringLiteral("AQ=="), QStringLiteral("AQ=="));
        else
            sendCommand(QString(), QString());
        return true;
    case AuthScramSent:
    case AuthScramProofSent:
    case AuthScramDoneSent:
        return handleScramReply(reply);
    case AuthOAuthErrorSent:
        // Whatever the server says now, it has refused the token.
        return tokenRefused(m_oauthError.isEmpty()
                                ? text
                                : text.trimmed() + QStringLiteral(" (") + m_oauthError + QLatin1Char(')'));
    case AuthLoginSent:
    case AuthUserSent: {
        if (code != 334) {
            reportFailure(Failure::AuthRejected, text);
            return false;
        }
        const bool user = m_state == AuthLoginSent;
        m_state = user ? AuthUserSent : AuthPasswordSent;
        QByteArray value = user ? m_agent.UserName().toUtf8() : m_password.toUtf8();
        QByteArray wire = base64Line({}, value);
        sendWire(wire, QStringLiteral("***"));
        wipe(wire);
        if (!user)
            wipe(m_password);
        return true;
    }
    default:
        // Nothing may arrive while the handshake runs.
        reportFailure(Failure::TlsInjection);
        return false;
    }
}

bool MailrunSession::afterEhlo(const Mailrun::SmtpReply &reply)
{
    // What the server offers now; after STARTTLS only the second EHLO counts.
    const QList<QByteArray> size = ehloExtension(reply.text, "SIZE");
    bool numeric = false;
    const qint64 limit = size.size() > 1 ? size.at(1).toLongLong(&numeric) : 0;
    m_sizeLimit = size.isEmpty() ? -1 : (numeric && limit > 0 ? limit : 0);
    m_eightBitMime = !ehloExtension(reply.text, "8BITMIME").isEmpty();
    m_smtpUtf8Offered = !ehloExtension(reply.text, "SMTPUTF8").isEmpty();
    m_dsnOffered = !ehloExtension(reply.text, "DSN").isEmpty();
    if (m_agent.Security() == MailrunAgent::StartTls && !m_tlsActive) {
        if (ehloExtension(reply.text, "STARTTLS").isEmpty()) {
            reportFailure(Failure::NoStartTls);
            return false;
        }
        m_state = StartTlsSent;
        sendCommand(QStringLiteral("STARTTLS"), QStringLiteral("STARTTLS"));
        return true;
    }
    if (m_agent.usesAuth())
        return startAuth(reply);
    sendMailFrom();
    return true;
}

void MailrunSession::onError(int number, const QString &description)
{
    // A connection kept open that the server closed is simply gone; the next message connects anew.
    if (m_idle) {
        leaveIdle();
        return;
    }
    if (!m_running)
        return;
    reportFailure(Failure::SocketError, QString::number(number) + QStringLiteral(":  ") + description);
}

void MailrunSession::finish()
{
    const qint64 length = m_messageLength;
    const qint64 sent = m_bytesSent;
    if (m_state == Idle) {
        m_running = false;
        m_inTurn = false;
        m_replyTimer->stop();
        m_transfer = Transfer::None;
        m_source.reset();
        m_replies.clear();
        m_idle = true;
    } else {
        closeSocket();
    }
    QString over = QStringLiteral("SMTP-сессия завершена");
    if (!m_rejected.isEmpty())
        over += QStringLiteral(" (не принят: ") + m_rejected.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (!showState(-1, over))
        return;
    // The closing lines go first, so that a handler starting the next session finds a fresh log.
    activity(QString());
    activity(QStringLiteral("TOTAL DATA BYTES IN MESSAGE = ") + QString::number(length));
    activity(QStringLiteral("  (counting only message body and attachments - i.e. w/o headers)"));
    activity(QStringLiteral("TOTAL BYTES SENT = ") + QString::number(sent));
    wipeSecrets();
    emit m_agent.SessionOver();
}
