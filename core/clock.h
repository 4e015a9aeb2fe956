// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

// Time as the program sees it: a monotonic millisecond tick, the wall clock,
// and single-shot timers. The run cycle schedules through it, so tests can
// replace it with a ManualClock and pass hours in milliseconds.
class Clock
{
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // Monotonic milliseconds since an arbitrary origin.
    virtual qint64 tickMs() const = 0;
    // Local wall-clock date and time.
    virtual QDateTime now() const = 0;
    // Runs fn once, delayMs from now (0 or less: as soon as possible, never
    // inside this call). Returns an id for cancel().
    virtual TimerId singleShot(qint64 delayMs, std::function<void()> fn) = 0;
    // Cancelling an id that fired or was cancelled already does nothing.
    virtual void cancel(TimerId id) = 0;
    // Blocks the calling thread for a device's settling time (a bus thread's
    // wait of a few byte times). Real time by default.
    virtual void pause(std::chrono::microseconds duration);
    // The monotonic time at which the tick falls due, for a thread that times
    // a deadline on its own. nullopt when time moves only by hand: then this
    // clock's own timers are the only ones that know when it is due.
    virtual std::optional<std::chrono::steady_clock::time_point> steadyTimeOf(qint64 tick) const;
};

// Real time on the Qt event loop, with precise (millisecond) timers.
class SystemClock final : public QObject, public Clock
{
    Q_OBJECT

public:
    explicit SystemClock(QObject *parent = nullptr);
    ~SystemClock() override;

    qint64 tickMs() const override;
    QDateTime now() const override;
    TimerId singleShot(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    std::optional<std::chrono::steady_clock::time_point> steadyTimeOf(qint64 tick) const override;

private:
    struct Impl;
    Impl *m_impl;
};

// Time that moves only when a test advances it; due timers fire in order,
// each at its own due time. The test's thread moves it and sets its timers;
// the reads of the time (tickMs(), now()) may come from any thread, as a
// bus thread's do.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2008, 12, 25), QTime(14, 3, 27)),
                         qint64 startTick = 1'000'000);

    qint64 tickMs() const override { return m_tick.load(); }
    QDateTime now() const override;
    TimerId singleShot(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    // Returns at once: time moves only when the test advances it, so a device
    // driven on this clock is not slowed by waits meant for real hardware.
    void pause(std::chrono::microseconds) override {}

    // Moves time forward by ms, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Fires what is due now without moving time.
    void runDue();
    // Moves the wall clock only (the tick is monotonic and stays).
    void setWallClock(const QDateTime &now);
    // Milliseconds to the next pending timer, or -1.
    qint64 nextDueIn() const;
    std::size_t pendingTimers() const { return m_timers.size(); }

private:
    struct Entry
    {
        qint64 due;
        std::function<void()> fn;
    };
    std::atomic<qint64> m_tick;
    std::atomic<qint64> m_wallOffsetMs; // wall clock = m_wallBase + (tick - startTick) + offset
    const QDateTime m_wallBase;
    const qint64 m_startTick;
    TimerId m_next = 1;
    std::map<TimerId, Entry> m_timers;
};
