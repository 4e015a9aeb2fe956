// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailruntaskmenu.h"

#include "mailsender/mailrunagent.h"

#include <QAction>

MailrunTaskMenu::MailrunTaskMenu(MailrunAgent *agent, QObject *parent)
    : QObject(parent)
    , m_agent(agent)
    , m_about(new QAction(QStringLiteral("About Mailrun..."), this))
{
    m_about->setObjectName(QStringLiteral("mailrunAbout"));
    connect(m_about, &QAction::triggered, this, [this] {
        if (m_agent)
            m_agent->About();
    });
}

QAction *MailrunTaskMenu::preferredEditAction() const
{
    return nullptr;
}

QList<QAction *> MailrunTaskMenu::taskActions() const
{
    return {m_about};
}

MailrunTaskMenuFactory::MailrunTaskMenuFactory(QExtensionManager *parent)
    : QExtensionFactory(parent)
{
}

QObject *MailrunTaskMenuFactory::createExtension(QObject *object, const QString &iid, QObject *parent) const
{
    if (iid != Q_TYPEID(QDesignerTaskMenuExtension))
        return nullptr;
    if (auto *agent = qobject_cast<MailrunAgent *>(object))
        return new MailrunTaskMenu(agent, parent);
    return nullptr;
}
