// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "notify/notifysender.h"

#include <QStringList>
#include <QTemporaryDir>

class MailrunAgent;

// Where and how mail goes.
struct MailNotifySettings
{
    enum class Security { None, StartTls, Tls };
    QString host;
    int port = 25;
    Security security = Security::StartTls;
    QString from;
    QStringList to;
    QString user;     // empty: no AUTH
    QString password; // or the OAuth 2.0 token
    bool oauth = false;
    QString caFile; // trusted beside the system's (a test CA, a private one)
    int timeoutSeconds = 60;
};

// Mail through Mailrun: an HTML body with the graph inline and the plain text
// beside it, UTF-8, encoded headers; the server's certificate is always checked.
class MailNotifySender final : public NotifySender
{
    Q_OBJECT

public:
    explicit MailNotifySender(MailNotifySettings settings, QObject *parent = nullptr);
    ~MailNotifySender() override;

    QString name() const override { return QStringLiteral("mail"); }
    QString where() const override;
    void send(const NotifyMessage &message) override;

private:
    void done(bool sent, const QString &reason);

    MailNotifySettings m_settings;
    QTemporaryDir m_dir;
    MailrunAgent *m_agent = nullptr;
    QObject *m_files = nullptr;
};
