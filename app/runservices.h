// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class Clock;
class Prompter;
class RunHistory;
class RunLog;
class SettingsStore;

// The run's services, which the application owns and makes before anything
// that uses them; the window, the wirings and the binders are handed these.
struct RunServices
{
    Clock &clock;
    RunHistory &history;
    Prompter &prompter;
    RunLog &log;
    const SettingsStore &settings;
};
