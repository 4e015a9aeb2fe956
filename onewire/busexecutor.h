#pragma once

#include <QObject>

#include <functional>
#include <memory>

class Clock;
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

    // The threaded executor on real time; the synchronous one on a clock
    // that tests move by hand, so that they stay deterministic.
    static std::unique_ptr<BusExecutor> forClock(Clock &clock);
};

// Runs each job and its done at once, inside post().
class SyncBusExecutor final : public BusExecutor
{
public:
    void post(std::function<void()> job, std::function<void()> done = {}) override;
    void drain() override {}
    bool onBusThread() const override { return true; }
};

// One QThread of its own; done is delivered through the posting thread's
// event loop. Destroying it waits for the job in progress and drops the rest.
class ThreadBusExecutor final : public QObject, public BusExecutor
{
public:
    ThreadBusExecutor();
    ~ThreadBusExecutor() override;

    void post(std::function<void()> job, std::function<void()> done = {}) override;
    void drain() override;
    bool onBusThread() const override;
    void flush() override;

private:
    QThread *m_thread;
    QObject *m_worker; // lives on m_thread
};
