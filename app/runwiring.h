// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runcycle.h"
#include "app/runservices.h"

#include <QObject>

#include <memory>

class Form1;

// The run cycle on the main window: Form1's named boxes are its view, the
// toolbar's clicks go to it, and the exit and close paths end the run
// through it (closing an open take-off pulse). Controls the cycle reads poke
// it at once, so a change needs no wait for the next refresh.
//
// It uses the run's services and the window, so it must end before either.
class RunWiring final : public QObject
{
    Q_OBJECT

public:
    // hooks: the other subsystems' parts of a tick (app/application fills
    // them). Without a modal-window check, the one used sees Qt's own modal
    // widgets too.
    RunWiring(Form1 &form, RunServices services, RunCycle::Hooks hooks);
    ~RunWiring() override;

    RunCycle &cycle() { return *m_cycle; }

private:
    class View;

    void endClick();

    std::unique_ptr<View> m_view;
    std::unique_ptr<RunCycle> m_cycle;
    bool m_inClick = false;
    bool m_passAfterClick = false;
};
