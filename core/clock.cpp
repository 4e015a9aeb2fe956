// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/clock.h"

#include <QTimer>

#include <limits>
#include <thread>
#include <unordered_map>

void Clock::pause(std::chrono::microseconds duration)
{
    std::this_thread::sleep_for(duration);
}

std::optional<std::chrono::steady_clock::time_point> Clock::steadyTimeOf(qint64) const
{
    return std::nullopt;
}

struct SystemClock::Impl
{
    // The tick counts from here, so that it converts to monotonic time
    // exactly, whichever thread does it.
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    TimerId next = 1;
    std::unordered_map<TimerId, QTimer *> timers;
};

SystemClock::SystemClock(QObject *parent)
    : QObject(parent)
    , m_impl(new Impl)
{
}

SystemClock::~SystemClock()
{
    for (auto &[id, t] : m_impl->timers)
        delete t;
    delete m_impl;
}

qint64 SystemClock::tickMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_impl->origin)
        .count();
}

std::optional<std::chrono::steady_clock::time_point> SystemClock::steadyTimeOf(qint64 tick) const
{
    return m_impl->origin + std::chrono::milliseconds(tick);
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

Clock::TimerId SystemClock::singleShot(qint64 delayMs, std::function<void()> fn)
{
    const TimerId id = m_impl->next++;
    auto *t = new QTimer(this);
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    connect(t, &QTimer::timeout, this, [this, id, fn = std::move(fn)]() {
        auto it = m_impl->timers.find(id);
        if (it == m_impl->timers.end())
            return;
        it->second->deleteLater();
        m_impl->timers.erase(it);
        fn();
    });
    m_impl->timers.emplace(id, t);
    const qint64 d = std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max());
    t->start(static_cast<int>(d));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    auto it = m_impl->timers.find(id);
    if (it == m_impl->timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_impl->timers.erase(it);
}

ManualClock::ManualClock(QDateTime start, qint64 startTick)
    : m_tick(startTick)
    , m_wallOffsetMs(0)
    , m_wallBase(std::move(start))
    , m_startTick(startTick)
{
}

QDateTime ManualClock::now() const
{
    return m_wallBase.addMSecs(m_tick - m_startTick + m_wallOffsetMs);
}

Clock::TimerId ManualClock::singleShot(qint64 delayMs, std::function<void()> fn)
{
    const TimerId id = m_next++;
    m_timers.emplace(id, Entry{m_tick + std::max<qint64>(delayMs, 0), std::move(fn)});
    return id;
}

void ManualClock::cancel(TimerId id)
{
    m_timers.erase(id);
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_tick + std::max<qint64>(ms, 0);
    for (;;) {
        // Earliest due timer, ties in the order they were set.
        auto best = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due <= target && (best == m_timers.end() || it->second.due < best->second.due))
                best = it;
        }
        if (best == m_timers.end())
            break;
        m_tick = std::max(m_tick.load(), best->second.due);
        auto fn = std::move(best->second.fn);
        m_timers.erase(best);
        fn();
    }
    // A timer may itself have advanced the clock (a test answering a question
    // later); time never runs backwards.
    m_tick = std::max(m_tick.load(), target);
}

void ManualClock::runDue()
{
    advance(0);
}

void ManualClock::setWallClock(const QDateTime &now)
{
    m_wallOffsetMs += this->now().msecsTo(now);
}

qint64 ManualClock::nextDueIn() const
{
    qint64 best = -1;
    for (const auto &[id, e] : m_timers) {
        const qint64 in = std::max<qint64>(e.due - m_tick.load(), 0);
        if (best < 0 || in < best)
            best = in;
    }
    return best;
}
