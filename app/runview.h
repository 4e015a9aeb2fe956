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
    // The boxes by their design names (core/designnames.h). The run cycle
    // uses Text11 (boiler volume), Text33 (boiler per cent), Text31 (heater 2
    // cut-off), Text22 (product volume), Text47 (take-off width), Text209
    // (milliseconds since the last tick), Text218 and Text220 (time axis
    // origin and end), Label2 and Label3 (run start and end) and Label4
    // (time since start).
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
