// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notify/mailnotifysender.h"

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"

#include <QFile>

MailNotifySender::MailNotifySender(MailNotifySettings settings, QObject *parent)
    : NotifySender(parent)
    , m_settings(std::move(settings))
{
}

MailNotifySender::~MailNotifySender()
{
    delete m_agent;
    delete m_files;
}

QString MailNotifySender::where() const
{
    const QString scheme = m_settings.security == MailNotifySettings::Security::Tls ? QStringLiteral("smtps")
                                                                                    : QStringLiteral("smtp");
    return QStringLiteral("%1://%2:%3 → %4")
        .arg(scheme, m_settings.host)
        .arg(m_settings.port)
        .arg(m_settings.to.join(QStringLiteral(", ")));
}

void MailNotifySender::send(const NotifyMessage &message)
{
    delete m_agent;
    delete m_files;
    m_files = nullptr;
    m_agent = new MailrunAgent;
    MailrunAgent &agent = *m_agent;
    agent.setHostSMTP(m_settings.host);
    agent.setPortSMTP(m_settings.port);
    switch (m_settings.security) {
    case MailNotifySettings::Security::None:
        agent.setSecurity(MailrunAgent::None);
        break;
    case MailNotifySettings::Security::StartTls:
        agent.setSecurity(MailrunAgent::StartTls);
        break;
    case MailNotifySettings::Security::Tls:
        agent.setSecurity(MailrunAgent::ImplicitTls);
        break;
    }
    agent.setTlsCaFile(m_settings.caFile);
    agent.setUseEhlo(true);
    agent.setSender(m_settings.from);
    agent.setMsgRecipient(m_settings.to.join(QStringLiteral(", ")));
    if (!m_settings.user.isEmpty() || m_settings.oauth) {
        agent.setUserName(m_settings.user);
        agent.setPassword(m_settings.password);
        if (m_settings.oauth)
            agent.setAuthMethod(MailrunAgent::XOAuth2);
    }
    agent.setTimeoutSeconds(m_settings.timeoutSeconds);
    agent.setMsgBodyEncoding(MailrunAgent::UTF_8);
    agent.setEncodeHeaders(true);
    agent.setMsgSubject(message.title);
    agent.setMsgBody(message.text);
    agent.setMsgHeaders({QStringLiteral("X-Priority: %1").arg(6 - message.priority)});
    if (!message.html.isEmpty())
        agent.setMsgHtmlBody(message.html);
    if (!message.graphPng.isEmpty() && m_dir.isValid()) {
        const QString path = m_dir.filePath(QStringLiteral("graph.png"));
        QFile png(path);
        if (png.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            png.write(message.graphPng) == message.graphPng.size()) {
            png.close();
            auto *files = new MailrunFileList;
            files->AddItem(path + QStringLiteral("\tcid:graph"));
            m_files = files;
            agent.setMsgListOfFiles(files);
        }
    }
    connect(&agent, &MailrunAgent::SessionOver, this, [this] { done(true, {}); });
    connect(&agent, &MailrunAgent::SessionError, this, [this](QString &text) { done(false, text); });
    agent.SendMessage();
}

void MailNotifySender::done(bool sent, const QString &reason)
{
    // The agent is still inside its signal: it goes later, and only the first outcome counts.
    if (!m_agent)
        return;
    MailrunAgent *agent = m_agent;
    m_agent = nullptr;
    agent->disconnect(this);
    agent->deleteLater();
    if (m_files) {
        m_files->deleteLater();
        m_files = nullptr;
    }
    emit finished(sent, reason.trimmed());
}
