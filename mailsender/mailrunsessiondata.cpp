// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// The session's envelope and message: MAIL FROM, RCPT TO, and the message made and sent while
// the socket drains.

#include "mailrunsession.h"

#include "charset1251.h"
#include "headerencoding.h"
#include "mailrunagent.h"
#include "mailrunsessionparts.h"
#include "mailrunsocket.h"
#include "mailsenderlog.h"
#include "messagesource.h"
#include "saslmechanisms.h"

#include <QPointer>

#include <algorithm>
#include <functional>

using namespace Mailrun::SessionParts;
using namespace Mailrun::Sasl;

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

} // namespace

void MailrunSession::sendMailFrom()
{
    m_state = MailFromSent;
    if (refuseBadValue("Sender", m_agent.Sender()))
        return;
    // The addresses may have changed since the session started.
    m_utf8Address = firstUtf8Address();
    if (!m_utf8Address.isEmpty() && !m_smtpUtf8Offered) {
        reportFailure(Failure::BadValue,
                      QStringLiteral("Сервер не поддерживает SMTPUTF8, а адрес «%1» не из ASCII; письмо не "
                                     "отправлено")
                          .arg(m_utf8Address));
        return;
    }
    if (refuseBadValue("EnvelopeFrom", m_agent.EnvelopeFrom()))
        return;
    const QString reversePath = m_agent.EnvelopeFrom().trimmed();
    QString command =
        QStringLiteral("MAIL FROM:") + envelopePath(reversePath.isEmpty() ? m_agent.Sender() : reversePath);
    // ESMTP parameters, only where EHLO offered them (RFC 1870, RFC 6152, RFC 6531).
    if (m_sizeLimit >= 0) {
        // The message as it would be made now; the files are measured again at DATA.
        const qint64 size = Mailrun::MessageSource(messageParts()).wireLength();
        if (m_sizeLimit > 0 && size > m_sizeLimit) {
            reportFailure(Failure::BadValue,
                          QStringLiteral("Письмо (%1 байт) больше предела сервера: %2 байт (SIZE); письмо не "
                                         "отправлено")
                              .arg(size)
                              .arg(m_sizeLimit));
            return;
        }
        command += QStringLiteral(" SIZE=") + QString::number(size);
    }
    // UTF-8 addresses in the headers make the message 8-bit too.
    if (m_eightBitMime && (!Mailrun::isAscii(m_agent.msgBody()) || !m_utf8Address.isEmpty()))
        command += QStringLiteral(" BODY=8BITMIME");
    if (!m_utf8Address.isEmpty())
        command += QStringLiteral(" SMTPUTF8");
    // Delivery status notifications (RFC 3461), only where offered.
    if (m_dsnOffered && !m_dsnReturn.isEmpty())
        command += QStringLiteral(" RET=") + m_dsnReturn;
    sendEnvelopeCommand(command);
}

void MailrunSession::sendRecipient()
{
    QString command = QStringLiteral("RCPT TO:") + envelopePath(m_recipients.at(m_recipientIndex));
    if (m_dsnOffered && !m_dsnNotify.isEmpty())
        command += QStringLiteral(" NOTIFY=") + m_dsnNotify;
    sendEnvelopeCommand(command);
}

// MAIL FROM and RCPT TO: in UTF-8 when the session uses SMTPUTF8, else as every command.
void MailrunSession::sendEnvelopeCommand(const QString &command)
{
    if (m_utf8Address.isEmpty())
        sendCommand(command, command);
    else
        sendWire(command.toUtf8() + "\r\n", command);
}

// The first address of Sender, msgRecipient, msgCc or msgBcc whose mailbox is not ASCII.
QString MailrunSession::firstUtf8Address() const
{
    const QStringList addresses = QStringList{m_agent.Sender(), m_agent.EnvelopeFrom()} +
                                  recipientList(m_agent.msgRecipient()) + recipientList(m_agent.msgCc()) +
                                  recipientList(m_agent.msgBcc());
    for (const QString &address : addresses) {
        const QString path = envelopePath(address);
        // Control characters are refused elsewhere, as line breaks or NULs.
        if (std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() > 0x7f; }))
            return path.mid(1, path.size() - 2);
    }
    return {};
}

// One reply per RCPT TO; the session goes on when the server took at least one address.
bool MailrunSession::handleRecipientReply(const Mailrun::SmtpReply &reply)
{
    if (reply.kind != Mailrun::SmtpReply::Kind::Valid || !Mailrun::isAcceptedCode(reply.code)) {
        const QString address = m_recipients.value(m_recipientIndex);
        m_rejected.append(address);
        QString text = Mailrun::Charset1251::decode(reply.text);
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        m_refusals.append(
            {address, reply.kind == Mailrun::SmtpReply::Kind::Valid ? reply.code : 0, text.simplified()});
        if (m_recipients.size() > 1)
            activity(QStringLiteral("Recipient rejected: ") + address);
        QPointer<MailrunSession> self(this);
        emit m_agent.RecipientRefused(address, m_refusals.last().code, m_refusals.last().text);
        if (!self || !m_running)
            return false;
    }
    if (++m_recipientIndex < m_recipients.size()) {
        sendRecipient();
        return true;
    }
    if (m_rejected.size() >= m_recipients.size()) {
        if (m_refusals.size() == 1) {
            reportFailure(Failure::SmtpReply, Mailrun::Charset1251::decode(reply.text));
            return false;
        }
        // Every address with what the server said of it.
        QStringList each;
        for (const Refusal &refusal : std::as_const(m_refusals))
            each.append(refusal.address + QStringLiteral(": ") + refusal.text);
        reportFailure(Failure::SmtpReply, each.join(QStringLiteral("; ")));
        return false;
    }
    m_state = DataSent;
    sendCommand(QStringLiteral("DATA"), QStringLiteral("DATA"));
    return true;
}

// What the message is made of, from the properties as they are now.
Mailrun::MessageParts MailrunSession::messageParts() const
{
    Mailrun::MessageParts parts;
    parts.sender = m_agent.Sender();
    // Several addresses go into To as one list; a single one as the host wrote it.
    const QStringList to = recipientList(m_agent.msgRecipient());
    parts.recipient = to.size() > 1 ? to.join(QStringLiteral(", ")) : m_agent.msgRecipient();
    parts.cc = recipientList(m_agent.msgCc()).join(QStringLiteral(", "));
    parts.utf8Addresses = !m_utf8Address.isEmpty();
    parts.encodeHeaders = m_agent.EncodeHeaders();
    parts.helloDomain = !m_helloDomain.isEmpty()                  ? m_helloDomain
                        : !m_agent.HeloName().trimmed().isEmpty() ? m_agent.HeloName().trimmed()
                                                                  : ehloDomain();
    parts.subject = m_agent.msgSubject();
    parts.body = m_agent.msgBody();
    parts.encoding = m_agent.msgBodyEncoding();
    parts.htmlBody = m_agent.msgHtmlBody();
    parts.extraHeaders = m_agent.msgHeaders();
    if (const auto items = Mailrun::readFileList(m_agent.msgListOfFiles()); items && !items->isEmpty())
        appendFiles(parts, *items);
    return parts;
}

void MailrunSession::startMessage()
{
    m_transfer = Transfer::Composing;
    Mailrun::MessageParts parts = messageParts();
    parts.withAttachments = false;
    parts.paths.clear();
    parts.contentIds.clear();
    if (const QString problem = headersProblem(); !problem.isEmpty()) {
        reportFailure(Failure::BadValue, problem);
        return;
    }
    if (refuseBadValue("Sender", parts.sender) || refuseBadValue("msgRecipient", parts.recipient) ||
        refuseBadValue("msgSubject", parts.subject) || refuseBadValue("msgCc", m_agent.msgCc()) ||
        refuseBadValue("msgBcc", m_agent.msgBcc()))
        return;
    // The host may have changed the texts since the session started.
    if (const QString problem = charsetProblem(); !problem.isEmpty()) {
        reportFailure(Failure::BadValue, problem);
        return;
    }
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
        if (const QString bad = appendFiles(parts, *items); !bad.isEmpty()) {
            reportFailure(Failure::BadValue, contentIdProblem(bad));
            return;
        }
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
    qCDebug(lcMailrunSmtp).noquote() << "C: (message," << m_messageLength << "bytes)";
    armReplyTimer();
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
    // The message is moving: the server is not silent.
    armReplyTimer();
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
