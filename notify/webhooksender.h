// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "notify/notifysender.h"

#include <QUrl>

class QNetworkAccessManager;

// An HTTP POST of the plain text with Title, Priority and Tags headers, as ntfy
// reads them (Gotify's and Home Assistant's web hooks take the same). TLS is
// verified; the URL may hold a secret, so it is shown without user, password
// and query.
class WebhookSender final : public NotifySender
{
    Q_OBJECT

public:
    explicit WebhookSender(QUrl url, QObject *parent = nullptr);

    QString name() const override { return QStringLiteral("webhook"); }
    QString where() const override;
    void send(const NotifyMessage &message) override;

    // The URL fit to show: no user information, no query, no fragment.
    static QString shownUrl(const QUrl &url);

private:
    QUrl m_url;
    QNetworkAccessManager *m_network;
};
