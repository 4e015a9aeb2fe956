// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runcycle.h"

class BusSupervisor;
class ProcessControl;

// The parts of a tick that the run's engine owns, as the run cycle has them:
// measure, requestMeasure and setLevel on the bus (the take-off pulse and the
// break level) and the «start» charge for the simulated still; the heater
// step, the heater reset and the steps and width of process control. The
// graph's hooks are the window's and stay unset.
RunCycle::Hooks engineHooks(BusSupervisor &bus, ProcessControl &control);
