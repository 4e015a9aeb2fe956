// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QDesignerTaskMenuExtension>
#include <QExtensionFactory>
#include <QPointer>

class MailrunAgent;
class QAction;

// The control's context menu in Designer: its About box.
class MailrunTaskMenu final : public QObject, public QDesignerTaskMenuExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)

public:
    MailrunTaskMenu(MailrunAgent *agent, QObject *parent);

    QAction *preferredEditAction() const override;
    QList<QAction *> taskActions() const override;

private:
    QPointer<MailrunAgent> m_agent;
    QAction *m_about;
};

class MailrunTaskMenuFactory final : public QExtensionFactory
{
    Q_OBJECT

public:
    explicit MailrunTaskMenuFactory(QExtensionManager *parent);

protected:
    QObject *createExtension(QObject *object, const QString &iid, QObject *parent) const override;
};
