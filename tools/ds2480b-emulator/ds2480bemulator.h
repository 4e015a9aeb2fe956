// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"
#include "onewire/simoptions.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class Clock;
class ManualClock;
class SimBus;
class Ds2480bChip;

// A DS2480B adapter on a pseudo-terminal, with a simulated bus behind it.
// Its own thread answers the host, pacing every reply byte at the baud rate
// the chip is set to (a pty itself ignores rates). A new client opening the
// port powers the chip up, as a real adapter fed from DTR/RTS is.
//
// A pty does not carry a serial break: breakLine() is the way in for a
// transport that knows it talks to this emulator.
class Ds2480bEmulator final
{
public:
    struct Options
    {
        SimOptions sim;
        // A symlink kept pointing at the current pty, so a client finds the
        // port again after disconnect() and reconnect().
        QString linkPath;
        // Bus time moves only with advanceClock() (tests); otherwise real time.
        bool manualClock = false;
    };

    explicit Ds2480bEmulator(const Options &options);
    ~Ds2480bEmulator();
    Ds2480bEmulator(const Ds2480bEmulator &) = delete;
    Ds2480bEmulator &operator=(const Ds2480bEmulator &) = delete;

    Result<void> start();
    void stop();

    // The pty's slave device, and the path clients should open (the link
    // when there is one).
    QString slavePath() const { return m_slavePath; }
    QString path() const { return m_options.linkPath.isEmpty() ? m_slavePath : m_options.linkPath; }

    // The port vanishes (the pty is closed) and comes back as a new pty
    // behind the same link.
    void disconnect();
    Result<void> reconnect();

    // Applied after every byte the host wrote before it, as on a real line.
    void breakLine(bool on);
    void advanceClock(qint64 ms);

    // Runs fn with the chip and the bus, with the emulator's thread held off.
    void with(const std::function<void(Ds2480bChip &, SimBus &)> &fn);

private:
    Result<void> openPty();
    void closePty();
    void run();
    void wake();

    Options m_options;
    std::unique_ptr<Clock> m_clock;
    ManualClock *m_manual = nullptr;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<Ds2480bChip> m_chip;
    std::mutex m_mutex;

    int m_master = -1;
    int m_wakeFd = -1;
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    std::mutex m_breakMutex;
    std::condition_variable m_breakDone;
    std::optional<bool> m_breakRequest;
};
