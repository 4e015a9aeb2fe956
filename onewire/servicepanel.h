// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>
#include <optional>

class SensorNet;

// The service panel's buttons (and the table view's one measurement): each
// does its action, then the status display, which itself ends the session
// and calls setup and close on the handle.
class ServicePanel final
{
public:
    // What the display writes (the boxes Text3 … Text9 and Text37); a field
    // left nullopt keeps its text.
    struct Status
    {
        QString session;               // the handle
        QString valid;                 // validSession's answer
        QString ended;                 // endSession's answer
        QString state;                 // devices ready, the port, or the line level
        std::optional<QString> busy;   // a measurement is running
        QString setup;                 // setup's answer
        QString closed;                // close's answer
        std::optional<QString> result; // the last measurement's result
    };

    // The buttons, with the design name of each.
    enum class Button {
        MeasureOnce,   // Command3, in the table view: one measurement pass first
        OpenSession,   // Command11
        CheckSession,  // Command12: validSession
        EndSession,    // Command13
        LevelNormal,   // Command14: a session of its own, the line at normal
        Poll,          // Command15 «опрос»: the display with the last result
        StrongPullUp,  // Command16: a session of its own, the line at strong pull-up
        LevelBreak,    // Command17: a session of its own, the line at break
        ForgetSession, // Command18: the work areas forget their session
        ReleaseTables, // Command19: the device table let go, «как unload»
        ShowStatus,    // Command20: the display only
    };
    // The buttons that leave the line at a level they set.
    static bool setsLineLevel(Button button);

    explicit ServicePanel(SensorNet &net);

    // The adapter work runs on the net's bus; done gets the display when it
    // is back.
    void press(Button button, std::function<void(const Status &)> done);
    // The same, for a net on the synchronous executor: the display at once
    // (nullopt when the bus has not answered by the return).
    std::optional<Status> press(Button button);

private:
    SensorNet &m_net;
};
