// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Watches the boiler thermometer over the ticks of a run: after FailedTicks
// failed ticks in a row it is lost, and the first good tick after that is
// its recovery. Nothing else is reported, so a single glitch stays quiet.
class ThermometerWatch final
{
public:
    static constexpr int FailedTicks = 3;

    enum class Event { None, Lost, Recovered };

    // One tick's measurement.
    Event tick(bool measured);
    // A new run: forget the count and any alarm.
    void reset();

    bool lost() const { return m_lost; }
    int failedInARow() const { return m_failed; }

private:
    int m_failed = 0;
    bool m_lost = false;
};
