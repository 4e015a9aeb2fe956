// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/servicepanel.h"

#include "onewire/sensornet.h"

namespace
{
QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

ServicePanel::ServicePanel(SensorNet &net)
    : m_net(net)
{
}

bool ServicePanel::setsLineLevel(Button button)
{
    return button == Button::LevelNormal || button == Button::StrongPullUp || button == Button::LevelBreak;
}

// Runs the asynchronous press and keeps whatever display its callback hands over. The result is
// nullopt if the net's bus has not called show by the time press returns.
std::optional<ServicePanel::Status> ServicePanel::press(Button button)
{
    std::optional<Status> shown;
    press(button, [&shown](const Status &s) { shown = s; });
    return shown;
}

// The window-side actions for ForgetSession and ReleaseTables run here, before the adapter job is
// queued. The display that follows therefore already sees their effect.
void ServicePanel::press(Button button, std::function<void(const Status &)> done)
{
    // The window's side first: work areas and the device table.
    if (button == Button::ForgetSession) {
        m_net.forgetSession();
    } else if (button == Button::ReleaseTables) {
        m_net.releaseTables();
    }

    struct Bus
    {
        int handle = 0;
        std::optional<int> level;
        Status status;
    };
    // Both job and show hold a copy of this shared pointer, so the handle, level and status
    // outlive press when the bus runs them later.
    auto bus = std::make_shared<Bus>();
    // The handle starts as the net's current session. Buttons that do not open a session of their
    // own act on that session.
    bus->handle = m_net.snapshot().sessionHandle;
    OneWireAdapter &a = m_net.adapter();

    // Then the adapter's side, on the bus: the button's call and the status
    // display, which itself ends the session and calls setup and close.
    const auto job = [bus, button, &a] {
        // Opens a fresh session, runs setup on it and sets the line level at once with PrimeNow.
        // The level's answer is kept so that show can record it and display it.
        const auto openWithLevel = [&](int level) {
            bus->handle = a.startSession();
            a.setup(bus->handle);
            bus->level =
                a.oneWireLevel(bus->handle, OneWireAdapter::OperationSet, level, OneWireAdapter::PrimeNow);
        };
        switch (button) {
        case Button::OpenSession:
            bus->handle = a.startSession();
            break;
        case Button::CheckSession:
            a.validSession(bus->handle);
            break;
        case Button::EndSession:
            a.endSession(bus->handle);
            break;
        case Button::LevelNormal:
            openWithLevel(OneWireAdapter::LevelNormal);
            break;
        case Button::StrongPullUp:
            openWithLevel(OneWireAdapter::LevelStrongPullUp);
            break;
        case Button::LevelBreak:
            openWithLevel(OneWireAdapter::LevelBreak);
            break;
        default:
            break;
        }
        // This runs after every button, CheckSession and EndSession included. So each press also
        // ends the session, runs setup and closes the handle.
        Status &s = bus->status;
        const int h = bus->handle;
        s.session = QString::number(h);
        s.valid = QString::number(a.validSession(h));
        s.ended = QString::number(a.endSession(h));
        s.setup = QString::number(a.setup(h));
        s.closed = QString::number(a.close(h));
    };
    // State is overwritten in order: devices ready first, then the COM port for OpenSession and
    // CheckSession, then the level for the level buttons. Busy is filled in only when no level was
    // set.
    const auto show = [this, bus, button, done = std::move(done)] {
        // Stores the handle back into the net so the next press starts from it, even one that only
        // shows the display.
        m_net.setSessionHandle(bus->handle);
        const SensorNet::Snapshot work = m_net.snapshot();
        Status s = bus->status;
        s.state = boolText(work.devicesReady);
        if (button == Button::OpenSession || button == Button::CheckSession)
            s.state = m_net.comPort();
        if (bus->level) {
            m_net.recordLineLevel(*bus->level);
            s.state = QString::number(*bus->level);
        } else {
            s.busy = boolText(work.measureBusy);
        }
        if (button == Button::Poll || button == Button::ForgetSession)
            s.result = work.tmResult;
        if (done)
            done(s);
    };

    // MeasureOnce queues the bus work only after the measurement pass reports back. The pass's
    // bool result is ignored.
    if (button == Button::MeasureOnce) {
        m_net.requestMeasure([this, job, show](bool) { m_net.onBus(job, show); });
        return;
    }
    m_net.onBus(job, show);
}
