// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "control/controlview.h"
#include "control/processcontrol.h"

#include <QObject>
#include <QRect>

#include <functional>
#include <memory>

class QAction;
class QWidget;

// Process control on the main window: the ControlView over the window's
// controls, found by their design names (core/designnames.h), and the connections of those
// controls to the handlers. A control that is missing is skipped, so a
// window under construction still works.
//
// A box the operator changes (or any code other than process control) runs
// its handler through the box's change signal; changes that process control
// makes itself are silent here, because it runs the handler on its own.
class ControlBinder final : public QObject, public ControlView
{
    Q_OBJECT

public:
    struct Parts
    {
        RunHistory *history = nullptr;
        Prompter *prompter = nullptr;
        SoundSink *sound = nullptr;
        std::function<void(const QString &)> save2Log;
        // Twips of the window design as pixels on the window's client area.
        std::function<QRect(int left, int top, int width, int height)> twipsToPixels;
    };

    // window: where the named controls are looked up. The binder becomes its child.
    ControlBinder(QWidget *window, Parts parts);
    ~ControlBinder() override;

    ProcessControl &control() { return *m_control; }

    QString text(Box box) const override;
    void setText(Box box, const QString &text) override;
    bool isChecked(Check check) const override;
    void setChecked(Check check, bool on) override;
    void setTextColor(Check check, const QColor &color) override;
    bool isSelected(Option option) const override;
    void select(Option option) override;
    bool isMenuChecked(Menu item) const override;
    void setMenuChecked(Menu item, bool on) override;
    void setIndicatorLook(Indicator indicator, const IndicatorLook &look) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <typename T, typename Name> T *find(Name name) const;
    void connectControls();
    void connectButton(const char *name, void (ProcessControl::*handler)());
    void connectMenu(Menu item, void (ProcessControl::*handler)());

    QWidget *m_window;
    Parts m_parts;
    std::unique_ptr<ProcessControl> m_control;
    bool m_silent = false; // process control is changing a control itself
};
