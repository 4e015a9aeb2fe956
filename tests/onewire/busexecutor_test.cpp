// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The bus thread: jobs in order on one thread of their own, answers back on
// the poster's thread, and the window's side never calling the adapter.
#include "core/clock.h"
#include "core/inifile.h"
#include "core/runhistory.h"
#include "onewire/busexecutor.h"
#include "onewire/sensornet.h"
#include "onewire/servicepanel.h"
#include "onewire/simbus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <vector>

namespace
{
// Waits on the event loop until done() holds, at most 10 s.
template <class F> bool spinUntil(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Forwards to a simulated bus and notes the thread of every call.
class ThreadNotingAdapter final : public OneWireAdapter
{
public:
    explicit ThreadNotingAdapter(OneWireAdapter &inner)
        : m_inner(inner)
    {
    }

    std::set<QThread *> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

    QString kind() const override { return m_inner.kind(); }
    int startSession() override { return note(), m_inner.startSession(); }
    int setup(int h) override { return note(), m_inner.setup(h); }
    int validSession(int h) override { return note(), m_inner.validSession(h); }
    int endSession(int h) override { return note(), m_inner.endSession(h); }
    int close(int h) override { return note(), m_inner.close(h); }
    int first(int h) override { return note(), m_inner.first(h); }
    int next(int h) override { return note(), m_inner.next(h); }
    int rom(int h, RomCode &r) override { return note(), m_inner.rom(h, r); }
    int access(int h) override { return note(), m_inner.access(h); }
    int touchReset(int h) override { return note(), m_inner.touchReset(h); }
    int touchByte(int h, int b) override { return note(), m_inner.touchByte(h, b); }
    int oneWireLevel(int h, int op, int level, int prime) override
    {
        return note(), m_inner.oneWireLevel(h, op, level, prime);
    }
    QString lastError() const override { return m_inner.lastError(); }

private:
    void note()
    {
        std::lock_guard lock(m_mutex);
        m_threads.insert(QThread::currentThread());
    }
    OneWireAdapter &m_inner;
    mutable std::mutex m_mutex;
    std::set<QThread *> m_threads;
};

TEST(ThreadBusExecutor, RunsJobsInOrderOnItsThreadAndAnswersOnThePosters)
{
    ThreadBusExecutor bus;
    std::vector<int> ran;
    std::vector<int> answered;
    std::set<QThread *> jobThreads;
    std::mutex m;
    for (int i = 0; i < 50; ++i) {
        bus.post(
            [&, i] {
                std::lock_guard lock(m);
                ran.push_back(i);
                jobThreads.insert(QThread::currentThread());
            },
            [&, i] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                answered.push_back(i);
            });
    }
    EXPECT_TRUE(answered.empty()) << "answers come through the event loop, never inside post()";
    ASSERT_TRUE(spinUntil([&] { return answered.size() == 50; }));
    std::vector<int> inOrder(50);
    for (int i = 0; i < 50; ++i)
        inOrder[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(ran, inOrder);
    EXPECT_EQ(answered, inOrder);
    ASSERT_EQ(jobThreads.size(), 1u);
    EXPECT_NE(*jobThreads.begin(), QThread::currentThread());
}

TEST(ThreadBusExecutor, DestroyedWithJobsPendingDropsTheirAnswers)
{
    std::atomic<int> ran{0};
    int answered = 0;
    {
        ThreadBusExecutor bus;
        for (int i = 0; i < 3; ++i)
            bus.post(
                [&] {
                    QThread::msleep(20);
                    ++ran;
                },
                [&] { ++answered; });
        bus.drain();
        EXPECT_EQ(ran.load(), 3);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, 0) << "no answer reaches a poster after the bus is gone";
}

// A poster on a thread other than the one that made the executor gets its
// answers on its own thread, and the executor is idle once they have run.
TEST(ThreadBusExecutor, AnswersOnTheThreadThatPosted)
{
    QThread poster;
    QObject context;
    context.moveToThread(&poster);
    poster.start();
    ThreadBusExecutor bus;
    std::atomic<QThread *> answeredOn{nullptr};
    std::atomic<bool> wasIdle{true};
    QMetaObject::invokeMethod(
        &context,
        [&] {
            bus.post([] {}, [&] { answeredOn = QThread::currentThread(); });
            wasIdle = bus.idle();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(spinUntil([&] { return answeredOn.load() != nullptr; }));
    EXPECT_EQ(answeredOn.load(), &poster);
    EXPECT_FALSE(wasIdle.load()) << "a posted job keeps the executor busy until its answer";
    EXPECT_TRUE(spinUntil([&] { return bus.idle(); }));
    poster.quit();
    poster.wait();
}

// Discovery, passes, levels, the pulse and the service panel through the
// threaded bus: every adapter call on the bus thread, the grid written on
// this one when the answers come.
TEST(ThreadedSensorNet, EveryAdapterCallOnTheBusThread)
{
    QTemporaryDir dir;
    ManualClock clock;
    SimBus sim(clock);
    sim.setFixedTemperature(0, 25.0625);
    ThreadNotingAdapter adapter(sim);
    SensorNet net(adapter, dir.filePath(QStringLiteral("alembix.ini")));
    RomCode code = romCodeOf(sim.romOf(0));
    ASSERT_TRUE(SaveDeviceLine(RomTextOf(code), true, QStringLiteral("куб"), net.iniPath()));
    ThreadBusExecutor bus;
    net.setExecutor(&bus);
    RunHistory runHistory;
    ServicePanel panel(net);

    bool scanned = false;
    net.requestScan([&] { scanned = true; });
    EXPECT_FALSE(scanned);
    ASSERT_TRUE(spinUntil([&] { return scanned; }));
    ASSERT_EQ(net.grid().rows(), 2);

    std::vector<bool> passes;
    net.requestMeasure([&](bool ok) { passes.push_back(ok); });
    ASSERT_TRUE(spinUntil([&] { return passes.size() == 1; }));
    EXPECT_EQ(net.grid().text(1, 2), QStringLiteral("-")) << "the power-up value is no reading";
    clock.advance(1500); // the bus is idle: its conversion ends
    net.beginPulse();
    net.requestMeasure([&](bool ok) { passes.push_back(ok); });
    bus.drain();
    EXPECT_EQ(sim.level(), OneWireAdapter::LevelStrongPullUp);
    EXPECT_EQ(net.heldRequests(), 1u) << "a pass waits for the pulse's end";
    net.endPulse();
    ASSERT_TRUE(spinUntil([&] { return passes.size() == 2; }));
    EXPECT_EQ(net.grid().text(1, 2), QStringLiteral("25.06"))
        << "the second pass read the first's conversion";

    std::optional<ServicePanel::Status> shown;
    panel.press(ServicePanel::Button::StrongPullUp, [&](const ServicePanel::Status &s) { shown = s; });
    ASSERT_TRUE(spinUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(shown->state, QStringLiteral("1"));

    const auto threads = adapter.threads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), QThread::currentThread()) << "the window's thread never calls the adapter";
}

// A job timed by the bus thread runs at its deadline though the poster's
// thread is blocked meanwhile (a window busy drawing), never before it, and
// after the job in progress; jobs posted later but due sooner run first.
TEST(TimedJob, RunsOnTheBusThreadWhileThePosterIsBlocked)
{
    using Steady = std::chrono::steady_clock;
    ThreadBusExecutor bus;
    const auto due = Steady::now() + std::chrono::milliseconds(150);
    std::promise<std::pair<Steady::time_point, QThread *>> ran;
    auto seen = ran.get_future();
    std::vector<int> order;
    bool answered = false;
    ASSERT_TRUE(bus.postAt(
        due,
        [&] {
            order.push_back(2);
            ran.set_value({Steady::now(), QThread::currentThread()});
        },
        [&] { answered = true; }));
    bus.post([&] { order.push_back(1); });

    // No event of this thread is processed until the job has run.
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the deadline waited for the poster's thread";
    const auto [at, thread] = seen.get();
    EXPECT_GE(at, due) << "ran before its deadline";
    EXPECT_NE(thread, QThread::currentThread());
    EXPECT_FALSE(answered) << "the answer comes through the poster's own events";
    ASSERT_TRUE(spinUntil([&] { return answered && bus.idle(); }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The bus keeps no time of its own on a synchronous executor: the caller
// times the job on its clock.
TEST(TimedJob, SynchronousExecutorLeavesTheTimingToTheCaller)
{
    SyncBusExecutor bus;
    bool ran = false;
    EXPECT_FALSE(bus.postAt(std::chrono::steady_clock::now(), [&] { ran = true; }));
    EXPECT_FALSE(ran);
}

// A pulse's end on a clock that moves only by hand: the bus thread closes
// the valve when the test moves the clock to it, not before, however long
// the bus thread waits in real time.
TEST(ThreadedSensorNet, PulseEndsWhenAManualClockReachesIt)
{
    QTemporaryDir dir;
    ManualClock clock;
    SimBus sim(clock);
    SensorNet net(sim, dir.filePath(QStringLiteral("alembix.ini")));
    ThreadBusExecutor bus;
    net.setExecutor(&bus);

    int ended = 0;
    net.beginPulse(clock, clock.tickMs() + 300, [&] { ++ended; });
    bus.drain();
    EXPECT_EQ(sim.level(), OneWireAdapter::LevelStrongPullUp);
    // A later end replaces the first.
    clock.advance(100);
    net.beginPulse(clock, clock.tickMs() + 300, [&] { ended += 10; });
    clock.advance(299);
    bus.drain();
    QCoreApplication::processEvents();
    EXPECT_EQ(sim.level(), OneWireAdapter::LevelStrongPullUp) << "closed before the clock reached its end";
    EXPECT_TRUE(net.pulseOpen());
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return ended != 0; }));
    EXPECT_EQ(ended, 10) << "only the end that stands is heard";
    EXPECT_EQ(sim.level(), OneWireAdapter::LevelNormal);
    EXPECT_FALSE(net.pulseOpen());
    EXPECT_EQ(clock.pendingTimers(), 0u);
    net.setExecutor(nullptr);
}
} // namespace
