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
    using B = ServicePanel::Button;
    const struct
    {
        const char *name;
        B button;
    } buttons[] = {
        {Design::Command3, B::MeasureOnce},    {Design::Command11, B::OpenSession},
        {Design::Command12, B::CheckSession},  {Design::Command13, B::EndSession},
        {Design::Command14, B::LevelNormal},   {Design::Command15, B::Poll},
        {Design::Command16, B::StrongPullUp},  {Design::Command17, B::LevelBreak},
        {Design::Command18, B::ForgetSession}, {Design::Command19, B::ReleaseTables},
        {Design::Command20, B::ShowStatus},
    };
    for (const auto &b : buttons) {
        if (auto *button = Controls::find<QAbstractButton>(m_root, b.name))
            connect(button, &QAbstractButton::clicked, this, [this, n = b.button] { press(n); });
    }
}

void ServicePanelBinder::press(ServicePanel::Button button)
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
