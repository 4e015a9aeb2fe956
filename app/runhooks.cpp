// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/runhooks.h"

#include "control/processcontrol.h"
#include "onewire/adapter.h"
#include "onewire/bussupervisor.h"

RunCycle::Hooks engineHooks(BusSupervisor &bus, ProcessControl &control)
{
    RunCycle::Hooks hooks;
    BusSupervisor *b = &bus;
    hooks.measure = [b] { return b->measure(); };
    hooks.requestMeasure = [b](std::function<void(std::optional<double>)> done) {
        b->requestMeasure(std::move(done));
    };
    hooks.chargeSet = [b](double volume, double percent) { b->setCharge(volume, percent); };
    // The bus can time the pulse's end itself (BusSupervisor::pulseUntil,
    // pulsesJoin), but the window's wiring does not use it yet: a service
    // button during such a pulse opened it again after its end, and joined
    // pulses on a switch still broke once in a run.
    // The run cycle sets the strong pull-up only for the take-off pulse and
    // normal only to end it; the bus keeps an open pulse through other work.
    hooks.setLevel = [b](RunCycle::LineLevel level) {
        switch (level) {
        case RunCycle::LineLevel::PullUp:
            b->setPulse(true);
            break;
        case RunCycle::LineLevel::Normal:
            b->setPulse(false);
            break;
        case RunCycle::LineLevel::Break:
            b->setLevel(OneWireAdapter::LevelBreak);
            break;
        }
    };
    ProcessControl *c = &control;
    hooks.heaterStep = [c](const RunCharge &charge) { c->Powercontrol(charge); };
    hooks.resetHeaters = [c] { c->startRun(); };
    hooks.heaterSteps = [c] { return c->heaterSteps(); };
    hooks.takeoffWidth = [c] { return c->takeoffWidth(); };
    return hooks;
}
