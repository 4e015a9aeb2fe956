// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "saslmechanisms.h"

#include "mailrunagent.h"
#include "mailrunsessionparts.h"

#include <QRegularExpression>

#include <string.h>

namespace Mailrun::Sasl
{
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

void wipe(QString &text)
{
    if (!text.isEmpty())
        explicit_bzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

QByteArray plainMessage(const QString &user, const QString &password)
{
    QByteArray userBytes = user.toUtf8();
    QByteArray passwordBytes = password.toUtf8();
    QByteArray message;
    message.reserve(userBytes.size() + passwordBytes.size() + 2);
    message.append('\0').append(userBytes).append('\0').append(passwordBytes);
    wipe(passwordBytes);
    return message;
}

QByteArray base64Line(QByteArray prefix, QByteArray &secret)
{
    QByteArray encoded = secret.toBase64();
    prefix.reserve(prefix.size() + encoded.size() + 2);
    prefix.append(encoded).append("\r\n");
    wipe(encoded);
    wipe(secret);
    return prefix;
}

QByteArray oauthMechanism(qint32 method)
{
    switch (method) {
    case MailrunAgent::XOAuth2:
        return QByteArrayLiteral("XOAUTH2");
    case MailrunAgent::OAuthBearer:
        return QByteArrayLiteral("OAUTHBEARER");
    default:
        return {};
    }
}

bool isBearerToken(const QString &token)
{
    static const QRegularExpression b64token(QStringLiteral("^[A-Za-z0-9._~+/-]+=*$"));
    return b64token.match(token).hasMatch();
}

QString oauthErrorText(const QByteArray &reply)
{
    const QList<QByteArray> lines = SessionParts::replyLines(reply);
    const QByteArray decoded =
        QByteArray::fromBase64(lines.isEmpty() ? QByteArray() : lines.first().mid(4).trimmed());
    QString text = QString::fromUtf8(decoded).left(512);
    for (QChar &c : text) {
        if (!c.isPrint())
            c = QLatin1Char(' ');
    }
    return text.simplified();
}

} // namespace Mailrun::Sasl
