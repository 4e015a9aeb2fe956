// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Bus work asked for while a take-off pulse is open, over the serial
// DS2480B backend on the bus thread, judged by the levels the emulated chip
// recorded: the line never leaves the strong pull-up before the pulse ends,
// and the work runs right after it. And the pulse's end, timed by the bus
// thread: a blocked window's thread does not hold the valve open.

#include "core/clock.h"
#include "core/inifile.h"
#include "onewire/busexecutor.h"
#include "onewire/deviceentry.h"
#include "onewire/sensornet.h"
#include "onewire/servicepanel.h"
#include "tests/onewire/ds2480brig.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
template <class F> bool spinUntil(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct Operation
{
    const char *name;
    // Asks for the work; calls answered() when its answer is back.
    std::function<void(SensorNet &, ServicePanel &, std::function<void()> answered)> ask;
};

void PrintTo(const Operation &o, std::ostream *os)
{
    *os << o.name;
}

class DuringAPulse : public ::testing::TestWithParam<Operation>
{
protected:
    std::vector<int> levels()
    {
        return rig.bus([](SimBus &b) {
            std::vector<int> out;
            for (const auto &c : b.levelChanges())
                out.push_back(c.level);
            return out;
        });
    }

    Ds2480bRig rig;
};

TEST_P(DuringAPulse, LineStaysAtStrongPullUpUntilThePulseEnds)
{
    QTemporaryDir dir;
    SensorNet net(*rig.adapter, dir.filePath(QStringLiteral("alembix.ini")));
    const RomCode code = romCodeOf(SimBus::firstThermometerRom(SimOptions{}));
    ASSERT_TRUE(SaveDeviceLine(RomTextOf(code), true, QStringLiteral("куб"), net.iniPath()));
    net.heating = [] { return true; }; // a pass leaves the line as it is
    ThreadBusExecutor bus;
    net.setExecutor(&bus);
    ServicePanel panel(net);

    bool scanned = false;
    net.requestScan([&] { scanned = true; });
    ASSERT_TRUE(spinUntil([&] { return scanned; }));
    ASSERT_EQ(net.grid().rows(), 2);

    net.beginPulse();
    ASSERT_TRUE(spinUntil(
        [&] { return rig.bus([](SimBus &b) { return b.level() == OneWireAdapter::LevelStrongPullUp; }); }));
    ASSERT_TRUE(spinUntil([&] { return bus.idle(); }));
    rig.bus([](SimBus &b) {
        b.clearLevelChanges();
        return 0;
    });

    bool answered = false;
    GetParam().ask(net, panel, [&] { answered = true; });
    // Whatever reached the bus has run by now.
    bus.drain();
    EXPECT_EQ(levels(), std::vector<int>{}) << "the line left the strong pull-up during the pulse";
    EXPECT_FALSE(answered) << "the work ran during the pulse";

    net.endPulse();
    ASSERT_TRUE(spinUntil([&] { return answered && bus.idle(); }));
    const auto after = levels();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], OneWireAdapter::LevelNormal) << "the pulse's own end comes first";
    EXPECT_EQ(net.heldRequests(), 0u);
}

Operation servicePanel(const char *name, ServicePanel::Button button)
{
    return {name, [button](SensorNet &, ServicePanel &panel, std::function<void()> answered) {
                panel.press(button, [answered](const ServicePanel::Status &) { answered(); });
            }};
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DuringAPulse,
    ::testing::Values(Operation{"Measurement",
                                [](SensorNet &net, ServicePanel &, std::function<void()> answered) {
                                    net.requestMeasure([answered](bool) { answered(); });
                                }},
                      Operation{"Rescan", [](SensorNet &net, ServicePanel &,
                                             std::function<void()> answered) { net.requestScan(answered); }},
                      Operation{"BreakLevel",
                                [](SensorNet &net, ServicePanel &, std::function<void()> answered) {
                                    net.requestLevel(OneWireAdapter::LevelBreak, answered);
                                }},
                      servicePanel("Command3", ServicePanel::Button::MeasureOnce),
                      servicePanel("Command11", ServicePanel::Button::OpenSession),
                      servicePanel("Command12", ServicePanel::Button::CheckSession),
                      servicePanel("Command13", ServicePanel::Button::EndSession),
                      servicePanel("Command14", ServicePanel::Button::LevelNormal),
                      servicePanel("Command15", ServicePanel::Button::Poll),
                      servicePanel("Command16", ServicePanel::Button::StrongPullUp),
                      servicePanel("Command17", ServicePanel::Button::LevelBreak),
                      servicePanel("Command18", ServicePanel::Button::ForgetSession),
                      servicePanel("Command19", ServicePanel::Button::ReleaseTables),
                      servicePanel("Command20", ServicePanel::Button::ShowStatus)),
    [](const auto &info) { return std::string(info.param.name); });

// What the bus thread did on the line, in monotonic time: each level set
// and each other conversation.
class LineRecorder final : public OneWireAdapter
{
public:
    using Steady = std::chrono::steady_clock;
    struct Event
    {
        Steady::time_point at;
        int level; // -1: a conversation on the line
    };

    explicit LineRecorder(OneWireAdapter &inner)
        : m_inner(inner)
    {
    }

    // Blocks this thread, processing none of its events, until the line is
    // set to level after from; when it was, or nullopt after 20 s.
    std::optional<Steady::time_point> waitForLevel(int level, std::size_t from = 0)
    {
        std::unique_lock lock(m_mutex);
        std::optional<Steady::time_point> at;
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            for (std::size_t i = from; i < m_events.size() && !at; ++i) {
                if (m_events[i].level == level)
                    at = m_events[i].at;
            }
            return at.has_value();
        });
        return at;
    }
    std::vector<Event> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    QString kind() const override { return m_inner.kind(); }
    int startSession() override { return m_inner.startSession(); }
    int setup(int h) override { return m_inner.setup(h); }
    int validSession(int h) override { return m_inner.validSession(h); }
    int endSession(int h) override { return m_inner.endSession(h); }
    int close(int h) override { return m_inner.close(h); }
    int first(int h) override { return note(-1), m_inner.first(h); }
    int next(int h) override { return note(-1), m_inner.next(h); }
    int rom(int h, RomCode &r) override { return m_inner.rom(h, r); }
    int access(int h) override { return note(-1), m_inner.access(h); }
    int touchReset(int h) override { return note(-1), m_inner.touchReset(h); }
    int touchByte(int h, int b) override { return note(-1), m_inner.touchByte(h, b); }
    int oneWireLevel(int h, int op, int level, int prime) override
    {
        const int r = m_inner.oneWireLevel(h, op, level, prime);
        if (prime == PrimeNow)
            note(level);
        return r;
    }
    QString lastError() const override { return m_inner.lastError(); }

private:
    void note(int level)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({Steady::now(), level});
        }
        m_changed.notify_all();
    }

    OneWireAdapter &m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// The window asks for a pulse of a width and blocks its thread for longer
// than the pulse (a redraw, a page's graph): the bus thread closes the valve
// at the pulse's end all the same, the held pass runs only after that, and
// the window hears of the end once its thread is free again.
TEST(TimedPulse, ABlockedWindowThreadDoesNotLengthenIt)
{
    Ds2480bRig rig;
    ASSERT_TRUE(rig.started);
    LineRecorder line(*rig.adapter);
    QTemporaryDir dir;
    SensorNet net(line, dir.filePath(QStringLiteral("alembix.ini")));
    const RomCode code = romCodeOf(SimBus::firstThermometerRom(SimOptions{}));
    ASSERT_TRUE(SaveDeviceLine(RomTextOf(code), true, QStringLiteral("куб"), net.iniPath()));
    net.heating = [] { return true; };
    ThreadBusExecutor bus;
    net.setExecutor(&bus);
    SystemClock clock;

    bool scanned = false;
    net.requestScan([&] { scanned = true; });
    ASSERT_TRUE(spinUntil([&] { return scanned && bus.idle(); }));

    for (const int widthMs : {40, 300}) {
        SCOPED_TRACE(widthMs);
        const std::size_t from = line.events().size();
        bool ended = false;
        bool measured = false;
        const qint64 endTick = clock.tickMs() + widthMs;
        const auto due = *clock.steadyTimeOf(endTick);
        net.beginPulse(clock, endTick, [&] { ended = true; });
        net.requestMeasure([&](bool) { measured = true; });

        const auto closed = line.waitForLevel(OneWireAdapter::LevelNormal, from);
        ASSERT_TRUE(closed) << "the pulse stayed open while this thread was blocked";
        EXPECT_GE(*closed, due) << "closed before its end";
        // Generous: the claim is that the end does not wait for this thread,
        // which stays blocked for 20 s before it gives up.
        EXPECT_LT(*closed - due, std::chrono::milliseconds(1000));
        EXPECT_FALSE(ended) << "heard before this thread processed an event";
        EXPECT_TRUE(net.pulseOpen());

        ASSERT_TRUE(spinUntil([&] { return ended && measured && bus.idle(); }));
        EXPECT_FALSE(net.pulseOpen());
        const auto seen = line.events();
        ASSERT_GT(seen.size(), from + 2);
        EXPECT_EQ(seen[from].level, OneWireAdapter::LevelStrongPullUp);
        EXPECT_EQ(seen[from + 1].level, OneWireAdapter::LevelNormal) << "the line was used during the pulse";
        EXPECT_EQ(seen[from + 1].at, *closed);
    }
}
} // namespace
