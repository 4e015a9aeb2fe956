// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "monitor/watchoptions.h"
#include "notify/notifysettings.h"

#include <QString>

// How the program was started, for the parts that depend on it.
struct StartOptions
{
    QString adapter;         // --adapter; empty: the default adapter
    double simSpeed = 1;     // --sim-speed
    WatchOptions watching{}; // --monitor, --mqtt and their companions
    QString valve{};         // --valve; empty: the key Valve, else the line
    QString resume{};        // --resume; empty: the key Resume, else ask
    NotifyOptions notify{};  // --notify-*; each wins over its key in section Notify
};
