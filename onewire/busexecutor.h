// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QThread;

// Where 1-Wire work runs. Jobs run one after another in the order they were
// posted, all on the same thread, which alone talks to the adapter; each
// job's done runs afterwards on the thread that posted it. A slow or silent
// port then holds up only the bus, never the window.
class BusExecutor
{
public:
    virtual ~BusExecutor() = default;

    virtual void post(std::function<void()> job, std::function<void()> done = {}) = 0;
    // Blocks until every job posted so far has run (not their done). For
    // shutdown and for command-line use; the window never calls it.
    virtual void drain() = 0;
    // True on the bus's own thread (inside a job).
    virtual bool onBusThread() const = 0;
    // drain(), then runs the done of every job that has run. The poster's
    // way to wait for an answer where it cannot go on without one.
    virtual void flush() { drain(); }
    // True when every job posted so far has run and its done has run too.
    virtual bool idle() const = 0;
    // Runs job on the bus at the monotonic time due, as the bus thread itself
    // times it (a busy poster cannot make it late); a job in progress then
    // finishes first. Its done as post()'s. false, and nothing posted, when
    // the executor keeps no time of its own: the caller then times the job
    // on its clock and posts it.
    virtual bool postAt(std::chrono::steady_clock::time_point due, std::function<void()> job,
                        std::function<void()> done = {});
};

// Runs each job and its done at once, inside post().
class SyncBusExecutor final : public BusExecutor
{
public:
    void post(std::function<void()> job, std::function<void()> done = {}) override;
    void drain() override {}
    bool onBusThread() const override { return true; }
    bool idle() const override { return true; }
};

// One QThread of its own; done is delivered through the posting thread's
// event loop. Destroying it waits for the job in progress and drops the rest,
// and the done of every job not yet delivered.
class ThreadBusExecutor final : public QObject, public BusExecutor
{
public:
    ThreadBusExecutor();
    ~ThreadBusExecutor() override;

    void post(std::function<void()> job, std::function<void()> done = {}) override;
    void drain() override;
    bool onBusThread() const override;
    void flush() override;
    bool idle() const override { return m_pending->load() == 0; }
    bool postAt(std::chrono::steady_clock::time_point due, std::function<void()> job,
                std::function<void()> done = {}) override;

private:
    // The object on the calling thread that receives its dones.
    QObject *receiverHere();
    // The job and its done as the bus thread runs them.
    static std::function<void()> busSide(std::shared_ptr<std::atomic<int>> pending, std::function<void()> job,
                                         std::function<void()> done, QObject *back);

    QThread *m_thread;
    QObject *m_worker; // lives on m_thread
    // Posted jobs whose done has not run; shared with dones still under way.
    std::shared_ptr<std::atomic<int>> m_pending = std::make_shared<std::atomic<int>>(0);
    std::mutex m_mutex;
    std::map<QThread *, QObject *> m_receivers; // one per posting thread, living there
};
