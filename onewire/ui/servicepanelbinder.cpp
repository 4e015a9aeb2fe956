// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/ui/servicepanelbinder.h"

#include "uikit/controls.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

ServicePanelBinder::ServicePanelBinder(ServicePanel &panel, QWidget *root, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_root(root)
{
    const struct
    {
        const char *name;
        int number;
    } buttons[] = {
        {Design::Command3, 3},   {Design::Command11, 11}, {Design::Command12, 12}, {Design::Command13, 13},
        {Design::Command14, 14}, {Design::Command15, 15}, {Design::Command16, 16}, {Design::Command17, 17},
        {Design::Command18, 18}, {Design::Command19, 19}, {Design::Command20, 20},
    };
    for (const auto &b : buttons) {
        if (auto *button = Controls::find<QAbstractButton>(m_root, b.name))
            connect(button, &QAbstractButton::clicked, this, [this, n = b.number] { press(n); });
    }
}

void ServicePanelBinder::press(int button)
{
    QPointer<ServicePanelBinder> self(this);
    m_panel.press(button, [self, button](const ServicePanel::Status &s) {
        if (!self)
            return;
        self->show(s);
        emit self->pressed(button);
    });
}

void ServicePanelBinder::setText(const char *name, const QString &text)
{
    if (auto *e = Controls::find<QLineEdit>(m_root, name))
        e->setText(text);
}

void ServicePanelBinder::show(const ServicePanel::Status &s)
{
    setText(Design::Text3, s.session);
    setText(Design::Text4, s.valid);
    setText(Design::Text5, s.ended);
    setText(Design::Text6, s.state);
    if (s.busy)
        setText(Design::Text7, *s.busy);
    setText(Design::Text8, s.setup);
    setText(Design::Text9, s.closed);
    if (s.result)
        setText(Design::Text37, *s.result);
}
