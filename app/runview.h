// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/designnames.h"

#include <QString>

// The boxes and choices of the main window that the run cycle reads and
// writes. The window implements it over its named controls; tests use a
// plain in-memory one.
class RunView
{
public:
    // The boxes by what they hold (core/designnames.h pairs each with its
    // design name): the keg's volume and strength, heater 2's cut-off, the
    // product volume, the pulse width, the milliseconds since the last tick,
    // the time axis's start and end, the run's start, end and elapsed time.
    using Box = Design::Box;
    using enum Design::Box;

    virtual ~RunView() = default;

    virtual QString text(Box box) const = 0;
    virtual void setText(Box box, const QString &text) = 0;

    virtual bool manualMode() const = 0;    // Option3
    virtual bool bodyAutoMode() const = 0;  // Option12 "тело-авто"
    virtual bool rectification() const = 0; // Check1 "2 тена (ректификация)"
    virtual bool showGraph() const = 0;     // Check5 "показывать график"

    // A warning for the operator in the status bar.
    virtual void showStatus(const QString &message) = 0;
};
