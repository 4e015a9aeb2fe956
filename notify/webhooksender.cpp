// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notify/webhooksender.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace
{
// A header value outside ASCII as an RFC 2047 encoded word, which ntfy decodes.
QByteArray headerValue(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    bool ascii = true;
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r' || c == '\n') {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return utf8;
    return "=?UTF-8?B?" + utf8.toBase64() + "?=";
}
} // namespace

WebhookSender::WebhookSender(QUrl url, QObject *parent)
    : NotifySender(parent)
    , m_url(std::move(url))
    , m_network(new QNetworkAccessManager(this))
{
    m_network->setTransferTimeout(30000);
}

QString WebhookSender::shownUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString WebhookSender::where() const
{
    return shownUrl(m_url);
}

void WebhookSender::send(const NotifyMessage &message)
{
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    request.setRawHeader("Title", headerValue(message.title));
    request.setRawHeader("Priority", QByteArray::number(message.priority));
    request.setRawHeader("Tags", message.tags.join(QLatin1Char(',')).toLatin1());
    // Plain HTTP may not follow a redirect to elsewhere with the message.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->post(request, message.text.toUtf8());
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            emit finished(true, {});
            return;
        }
        QString reason;
        if (status != 0)
            reason = QStringLiteral("HTTP %1 %2")
                         .arg(status)
                         .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        else
            reason = reply->errorString();
        // Qt's texts name the whole URL, secret and all.
        reason.replace(m_url.toString(), shownUrl(m_url));
        reason.replace(m_url.toString(QUrl::FullyEncoded), shownUrl(m_url));
        emit finished(false, reason.trimmed());
    });
}
