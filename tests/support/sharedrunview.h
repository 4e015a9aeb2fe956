// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runview.h"
#include "control/controlview.h"

// The run cycle's view over the same controls process control uses, as the
// window is one for both. Header only: it builds on app/, and only targets
// that link the run's engine use it.
class SharedRunView final : public RunView
{
public:
    explicit SharedRunView(ControlView &v)
        : m_v(v)
    {
    }
    QString text(Box box) const override { return m_v.text(box); }
    void setText(Box box, const QString &text) override { m_v.setText(box, text); }
    bool manualMode() const override { return m_v.isSelected(ControlView::Option::HeaterByHand); }
    bool bodyAutoMode() const override { return m_v.isSelected(ControlView::Option::TakeoffBodyAuto); }
    bool rectification() const override { return m_v.isChecked(ControlView::Check::Heater1); }
    bool showGraph() const override { return false; }
    void showStatus(const QString &) override {}

private:
    ControlView &m_v;
};
