// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>
#include <optional>

class SensorNet;

// The service panel's buttons (Command11 … Command20, and Command3 of the
// table view): each does its action, then the status display, which itself
// ends the session and calls setup and close on the handle.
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

    explicit ServicePanel(SensorNet &net);

    // button is the number in the control's name: 3, or 11 to 20. The
    // adapter work runs on the net's bus; done gets the display when it is
    // back. false (and no done) for any other number.
    bool press(int button, std::function<void(const Status &)> done);
    // The same, for a net on the synchronous executor: the display at once.
    // nullopt for any other number.
    std::optional<Status> press(int button);

private:
    SensorNet &m_net;
};
