// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// The session's login: the TLS and AUTH settings, and AUTH by SCRAM-SHA-256, PLAIN, LOGIN or
// an OAuth 2.0 token.

#include "mailrunsession.h"

#include "charset1251.h"
#include "mailrunagent.h"
#include "mailrunsessionparts.h"
#include "mailrunsocket.h"
#include "mailsenderlog.h"
#include "saslmechanisms.h"
#include "saslscram.h"

#include <QPointer>
#include <QRegularExpression>

using namespace Mailrun::SessionParts;
using namespace Mailrun::Sasl;

// The TLS and AUTH settings, before anything goes on the wire.
bool MailrunSession::checkSecurity()
{
    const auto security = m_agent.Security();
    if (security != MailrunAgent::None && security != MailrunAgent::StartTls &&
        security != MailrunAgent::ImplicitTls) {
        raiseError(Failure::BadSecurity, QString::number(security));
        return false;
    }
    const QString user = m_agent.UserName();
    const QString &password = m_agent.m_Password;
    wipeSecrets();
    if (!password.isEmpty()) {
        m_password = QString(password.constData(), password.size());
        m_secrets.append(QString(password.constData(), password.size()));
        QByteArray utf8 = password.toUtf8();
        QByteArray login = base64Line({}, utf8);
        login.chop(2);
        m_secrets.append(QString::fromLatin1(login));
        wipe(login);
        QByteArray message = plainMessage(user, password);
        QByteArray plain = base64Line({}, message);
        plain.chop(2);
        m_secrets.append(QString::fromLatin1(plain));
        wipe(plain);
        if (m_agent.AuthMethod() != MailrunAgent::Auto) {
            QByteArray oauth = oauthMessage();
            QByteArray line = base64Line({}, oauth);
            line.chop(2);
            m_secrets.append(QString::fromLatin1(line));
            wipe(line);
        }
    }
    if (!checkOAuth())
        return false;
    if (m_agent.usesAuth() && security == MailrunAgent::None) {
        raiseError(Failure::AuthWithoutTls);
        return false;
    }
    // A NUL would split the AUTH PLAIN message differently on the server.
    if (user.contains(QChar(0)) || password.contains(QChar(0)) || hasLineBreak(user)) {
        raiseError(Failure::BadCredentials);
        return false;
    }
    if (const auto failure = m_socket.setExtraCaFile(m_agent.TlsCaFile())) {
        raiseError(Failure::CaFile, *failure);
        return false;
    }
    return true;
}

// The OAuth 2.0 settings: a known method, a token that is one, and the user XOAUTH2 names.
bool MailrunSession::checkOAuth()
{
    const qint32 method = m_agent.AuthMethod();
    if (method == MailrunAgent::Auto)
        return true;
    const QByteArray mechanism = oauthMechanism(method);
    if (mechanism.isEmpty()) {
        raiseError(Failure::BadValue,
                   QStringLiteral("Неверное значение свойства AuthMethod: ") + QString::number(method));
        return false;
    }
    const QString name = QString::fromLatin1(mechanism);
    if (m_password.isEmpty()) {
        raiseError(
            Failure::BadValue,
            QStringLiteral("Для AUTH %1 нужен маркер доступа OAuth 2.0 в свойстве Password").arg(name));
        return false;
    }
    if (!isBearerToken(m_password)) {
        raiseError(
            Failure::BadValue,
            QStringLiteral("Маркер доступа в свойстве Password не похож на маркер OAuth 2.0: допустимы "
                           "латинские буквы, цифры и «-._~+/», в конце «=»"));
        return false;
    }
    if (method == MailrunAgent::XOAuth2 && m_agent.UserName().isEmpty()) {
        raiseError(Failure::BadValue, QStringLiteral("Для AUTH XOAUTH2 нужно имя пользователя (UserName)"));
        return false;
    }
    for (const QChar c : m_agent.UserName()) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            raiseError(Failure::BadCredentials);
            return false;
        }
    }
    return true;
}

// The client's first message of XOAUTH2, or of OAUTHBEARER (RFC 7628 3.1, with the user as the
// authorization identity, "=" and "," escaped as RFC 5801 asks).
QByteArray MailrunSession::oauthMessage() const
{
    QByteArray user = m_agent.UserName().toUtf8();
    QByteArray token = m_password.toUtf8();
    QByteArray message;
    // One buffer, appended to in place: no temporary copy of the token is left behind.
    message.reserve(user.size() * 3 + token.size() + m_agent.HostSMTP().size() * 3 + 64);
    if (m_agent.AuthMethod() == MailrunAgent::XOAuth2) {
        message.append("user=").append(user).append("\001auth=Bearer ").append(token).append("\001\001");
    } else {
        user.replace("=", "=3D").replace(",", "=2C");
        message.append("n,");
        if (!user.isEmpty())
            message.append("a=").append(user);
        message.append(",\001host=")
            .append(m_agent.HostSMTP().trimmed().toUtf8())
            .append("\001port=")
            .append(QByteArray::number(m_agent.PortSMTP()))
            .append("\001auth=Bearer ")
            .append(token)
            .append("\001\001");
    }
    wipe(token);
    return message;
}

// The SCRAM-SHA-256 exchange (RFC 5802 over RFC 4954): the server's first message, then its proof.
bool MailrunSession::handleScramReply(const Mailrun::SmtpReply &reply)
{
    const QString text = Mailrun::Charset1251::decode(reply.text);
    const QList<QByteArray> lines = replyLines(reply.text);
    const QByteArray challenge =
        QByteArray::fromBase64(lines.isEmpty() ? QByteArray() : lines.first().mid(4).trimmed());
    // A failure of the client's own checks cancels the exchange ("*") before the QUIT.
    const auto cancel = [this](const QString &why) {
        sendWire("*\r\n", QStringLiteral("*"));
        reportFailure(Failure::AuthRejected, why);
        return false;
    };
    switch (m_state) {
    case AuthScramSent: {
        if (reply.code != 334) {
            reportFailure(Failure::AuthRejected, text);
            return false;
        }
        QByteArray password = m_password.toUtf8();
        std::optional<QByteArray> final = m_scram->clientFinal(challenge, password);
        wipe(password);
        wipe(m_password);
        if (!final)
            return cancel(m_scram->failure());
        m_state = AuthScramProofSent;
        QByteArray wire = base64Line({}, *final);
        sendWire(wire, QStringLiteral("***"));
        wipe(wire);
        return true;
    }
    case AuthScramProofSent:
        // Success without the server's proof is not trusted either.
        if (reply.code != 334) {
            reportFailure(Failure::AuthRejected, text);
            return false;
        }
        if (!m_scram->serverVerified(challenge))
            return cancel(m_scram->failure());
        m_state = AuthScramDoneSent;
        sendCommand(QString(), QString());
        return true;
    default:
        if (reply.code != 235) {
            reportFailure(Failure::AuthRejected, text);
            return false;
        }
        m_scram.reset();
        sendMailFrom();
        return true;
    }
}

void MailrunSession::sendOAuth()
{
    const QByteArray mechanism = oauthMechanism(m_agent.AuthMethod());
    m_state = AuthOAuthSent;
    m_oauthError.clear();
    QByteArray message = oauthMessage();
    QByteArray wire = base64Line("AUTH " + mechanism + ' ', message);
    sendWire(wire, QStringLiteral("AUTH ") + QString::fromLatin1(mechanism) + QStringLiteral(" ***"));
    wipe(wire);
    wipe(m_password);
}

// The server refused the token: the host may give a fresh one (TokenRefused), once a session,
// before the session fails with `refusal`.
bool MailrunSession::tokenRefused(const QString &refusal)
{
    if (!m_tokenRenewed) {
        m_tokenRenewed = true;
        QString token;
        QPointer<MailrunSession> self(this);
        emit m_agent.TokenRefused(token);
        if (!self || !m_running) {
            wipe(token);
            return false;
        }
        if (!token.isEmpty() && isBearerToken(token)) {
            m_password = QString(token.constData(), token.size());
            wipe(token);
            // Its forms are masked in every log like the first token's.
            m_secrets.append(QString(m_password.constData(), m_password.size()));
            QByteArray utf8 = m_password.toUtf8();
            QByteArray alone = base64Line({}, utf8);
            alone.chop(2);
            m_secrets.append(QString::fromLatin1(alone));
            wipe(alone);
            QByteArray message = oauthMessage();
            QByteArray line = base64Line({}, message);
            line.chop(2);
            m_secrets.append(QString::fromLatin1(line));
            wipe(line);
            activity(QStringLiteral("(new token from the host)"));
            sendOAuth();
            return true;
        }
        wipe(token);
    }
    reportFailure(Failure::AuthRejected, refusal);
    return false;
}

bool MailrunSession::startAuth(const Mailrun::SmtpReply &reply)
{
    // The credentials go only into an encrypted connection.
    if (!m_tlsActive || !m_socket.isEncrypted()) {
        reportFailure(Failure::AuthWithoutTls);
        return false;
    }
    const QList<QByteArray> auth = ehloExtension(reply.text, "AUTH");
    if (const QByteArray mechanism = oauthMechanism(m_agent.AuthMethod()); !mechanism.isEmpty()) {
        // The token is no password: there is no falling back to PLAIN or LOGIN.
        if (!auth.contains(mechanism)) {
            const QByteArrayList offered = auth.mid(1);
            reportFailure(
                Failure::BadValue,
                QStringLiteral("Сервер не предлагает авторизацию AUTH %1 (предлагает: %2); письмо не "
                               "отправлено")
                    .arg(QString::fromLatin1(mechanism), offered.isEmpty()
                                                             ? QStringLiteral("ничего")
                                                             : QString::fromLatin1(offered.join(' '))));
            return false;
        }
        sendOAuth();
        return true;
    }
    // SCRAM first: the password does not cross the wire and the server proves it knows it.
    if (auth.contains("SCRAM-SHA-256")) {
        m_scram = std::make_unique<Mailrun::ScramSha256>(m_agent.UserName());
        m_state = AuthScramSent;
        QByteArray first = m_scram->clientFirst();
        QByteArray wire = base64Line("AUTH SCRAM-SHA-256 ", first);
        sendWire(wire, QStringLiteral("AUTH SCRAM-SHA-256 ***"));
        return true;
    }
    if (auth.contains("PLAIN")) {
        m_state = AuthPlainSent;
        QByteArray message = plainMessage(m_agent.UserName(), m_password);
        QByteArray wire = base64Line("AUTH PLAIN ", message);
        sendWire(wire, QStringLiteral("AUTH PLAIN ***"));
        wipe(wire);
        wipe(m_password);
        return true;
    }
    if (auth.contains("LOGIN")) {
        m_state = AuthLoginSent;
        sendCommand(QStringLiteral("AUTH LOGIN"), QStringLiteral("AUTH LOGIN"));
        return true;
    }
    reportFailure(Failure::NoAuthMechanism);
    return false;
}
