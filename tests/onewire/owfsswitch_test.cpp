// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The valve's 1-Wire switch through owserver: writes, refusals and the
// fail-safe offs against owserver's simulated switches.

#include "owserverpeer.h"
#include "toolrun.h"

#include "core/clock.h"
#include "onewire/busexecutor.h"
#include "onewire/crc8.h"
#include "onewire/owfsadapter.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "onewire/valveoutput.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>

namespace
{
using Rom = std::array<std::uint8_t, 8>;

// A ROM of the family with its right CRC, on no bus.
Rom absentRom(std::uint8_t family)
{
    Rom rom{family, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0};
    rom[7] = CRC8(std::span<const std::uint8_t>(rom.data(), 7));
    return rom;
}

// The first device of the family the adapter finds.
std::optional<Rom> firstOfFamily(OneWireAdapter &a, std::uint8_t family)
{
    const int h = a.startSession();
    std::optional<Rom> found;
    for (int r = h > 0 ? a.first(h) : 0; r >= 1 && !found; r = a.next(h)) {
        RomCode code{};
        a.rom(h, code);
        if (code[0] == family) {
            Rom rom{};
            for (std::size_t i = 0; i < 8; ++i)
                rom[i] = static_cast<std::uint8_t>(code[i]);
            found = rom;
        }
    }
    a.endSession(h);
    return found;
}

struct FakeSwitches
{
    FakeSwitches()
    {
        started = peer.start({QStringLiteral("--fake"), QStringLiteral("3A,29,28")});
        auto parsed = OwfsAdapter::parseConnection(peer.address());
        adapter = std::make_unique<OwfsAdapter>(*parsed, clock);
    }
    Result<void> set(const Rom &rom, int channel, bool on)
    {
        const int h = adapter->startSession();
        EXPECT_GT(h, 0) << adapter->lastError().toStdString();
        Result<void> done = adapter->setSwitch(h, rom, channel, on);
        adapter->endSession(h);
        return done;
    }

    bool started = false;
    ManualClock clock;
    OwserverPeer peer;
    std::unique_ptr<OwfsAdapter> adapter;
};

struct SwitchCase
{
    const char *name;
    std::uint8_t family;
    bool onBus; // the fake's device of the family, or one on no bus
    int channel;
    bool taken;
    const char *reasonHas; // a word the refusal must carry, beside the device's name
};

class OwfsSwitchWrite : public ::testing::TestWithParam<SwitchCase>
{
};

// On and off as owserver takes them, or refused with the switch named; a
// switch whose off was refused stays held for a later try.
TEST_P(OwfsSwitchWrite, TakenOrRefusedNamingTheSwitch)
{
    const SwitchCase &c = GetParam();
    FakeSwitches f;
    ASSERT_TRUE(f.started);
    std::optional<Rom> rom = c.onBus ? firstOfFamily(*f.adapter, c.family) : absentRom(c.family);
    ASSERT_TRUE(rom);
    const QString name = Owserver::deviceName(*rom);

    const Result<void> on = f.set(*rom, c.channel, true);
    const Result<void> off = f.set(*rom, c.channel, false);
    EXPECT_EQ(on.ok(), c.taken) << on.error().toStdString();
    EXPECT_EQ(off.ok(), c.taken) << off.error().toStdString();
    if (c.taken) {
        EXPECT_EQ(f.adapter->switchesHeld(), 0u);
        return;
    }
    for (const Result<void> *r : {&on, &off}) {
        EXPECT_TRUE(r->error().contains(name)) << r->error().toStdString();
        EXPECT_TRUE(r->error().contains(QString::fromUtf8(c.reasonHas))) << r->error().toStdString();
    }
    // A channel that does not exist was never written; a switch that did
    // not answer may have latched: its off waits.
    EXPECT_EQ(f.adapter->switchOffsPending(), c.onBus ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OwfsSwitchWrite,
    ::testing::Values(SwitchCase{"ds2413_a", 0x3A, true, 0, true, ""},
                      SwitchCase{"ds2413_b", 0x3A, true, 1, true, ""},
                      SwitchCase{"ds2408_0", 0x29, true, 0, true, ""},
                      SwitchCase{"ds2408_7", 0x29, true, 7, true, ""},
                      SwitchCase{"ds2413_has_no_third_output", 0x3A, true, 2, false, "выход"},
                      SwitchCase{"thermometer_is_no_switch", 0x28, true, 0, false, "DS2413"},
                      SwitchCase{"ds2413_absent", 0x3A, false, 0, false, "не отвечает"},
                      SwitchCase{"ds2408_absent", 0x29, false, 3, false, "не отвечает"}),
    [](const auto &info) { return std::string(info.param.name); });

// The fail-safe: close() turns every channel off; an off that could not be
// written (owserver gone) is written at the first session after it is back.
TEST(OwfsSwitchFailSafe, OffAtCloseAndPendingUntilOwserverIsBack)
{
    FakeSwitches f;
    ASSERT_TRUE(f.started);
    const auto rom = firstOfFamily(*f.adapter, 0x3A);
    ASSERT_TRUE(rom);

    ASSERT_TRUE(f.set(*rom, 1, true));
    EXPECT_EQ(f.adapter->switchesHeld(), 1u);
    EXPECT_EQ(f.adapter->close(0), 1);
    EXPECT_EQ(f.adapter->switchesHeld(), 0u) << "close() turned it off";

    ASSERT_TRUE(f.set(*rom, 0, true));
    f.peer.stop();
    EXPECT_EQ(f.adapter->close(0), 1);
    EXPECT_EQ(f.adapter->switchOffsPending(), 1u) << "nobody to take the off";
    EXPECT_EQ(f.adapter->startSession(), OneWireAdapter::NoAdapter);
    EXPECT_EQ(f.adapter->switchOffsPending(), 1u);

    ASSERT_TRUE(f.peer.start({QStringLiteral("--fake"), QStringLiteral("3A")}, f.peer.port()));
    f.clock.advance(OwfsAdapter::RetryDelayMs);
    const int h = f.adapter->startSession();
    ASSERT_GT(h, 0) << f.adapter->lastError().toStdString();
    EXPECT_EQ(f.adapter->switchOffsPending(), 0u) << "the pending off went out first";
    EXPECT_EQ(f.adapter->switchesHeld(), 0u);
    f.adapter->endSession(h);
}

// An owserver of the adapter's own: the channel is off before it is stopped.
TEST(OwfsSwitchFailSafe, OwnOwserverStopsOnlyAfterTheOff)
{
    ManualClock clock;
    auto parsed = OwfsAdapter::parseConnection(QStringLiteral("--fake 3A"));
    ASSERT_TRUE(parsed);
    auto adapter = std::make_unique<OwfsAdapter>(*parsed, clock);
    const auto rom = firstOfFamily(*adapter, 0x3A);
    ASSERT_TRUE(rom) << adapter->lastError().toStdString();
    const int h = adapter->startSession();
    ASSERT_GT(h, 0);
    ASSERT_TRUE(adapter->setSwitch(h, *rom, 0, true));
    EXPECT_EQ(adapter->close(h), 1);
    EXPECT_EQ(adapter->switchesHeld(), 0u);
    EXPECT_FALSE(adapter->ownServerPort());
}

volatile std::sig_atomic_t g_offsTaken = -1;
void offFromHandler(int)
{
    g_offsTaken = OwfsAdapter::emergencyOff(2000);
}

// For a crash: every channel held has its off prepared, sent from a real
// signal handler, and taken by owserver; one turned off is no longer sent.
TEST(OwfsSwitchFailSafe, EmergencyOffFromASignalHandler)
{
    FakeSwitches f;
    ASSERT_TRUE(f.started);
    const auto ds2413 = firstOfFamily(*f.adapter, 0x3A);
    const auto ds2408 = firstOfFamily(*f.adapter, 0x29);
    ASSERT_TRUE(ds2413 && ds2408);
    const int armedBefore = Owserver::Emergency::armedCount();
    ASSERT_TRUE(f.set(*ds2413, 0, true));
    ASSERT_TRUE(f.set(*ds2408, 6, true));
    ASSERT_TRUE(f.set(*ds2408, 2, true));
    ASSERT_TRUE(f.set(*ds2408, 2, false));
    EXPECT_EQ(Owserver::Emergency::armedCount(), armedBefore + 2);

    struct sigaction sa = {};
    struct sigaction previous = {};
    sa.sa_handler = offFromHandler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &previous), 0);
    ::raise(SIGUSR1);
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(g_offsTaken, 2);

    f.adapter.reset();
    EXPECT_EQ(Owserver::Emergency::armedCount(), armedBefore) << "an adapter gone leaves nothing armed";
}
} // namespace

// --- the whole stack: owserver's DS2480B driver on the emulated switch ------------

namespace
{
// owserver -d PTY in front of the emulated DS2480B with one DS2413 on its
// bus; bus time is real time, so the switch's changes carry real times.
class SwitchStack : public ::testing::Test
{
protected:
    SwitchStack()
        : emulator(options(dir))
    {
        const Result<void> up = emulator.start();
        EXPECT_TRUE(up) << up.error().toStdString();
        started = up && peer.start({QStringLiteral("-d"), emulator.path()});
        auto parsed = OwfsAdapter::parseConnection(peer.address());
        adapter = std::make_unique<OwfsAdapter>(*parsed, clock);
        emulator.with([&](Ds2480bChip &, SimBus &b) { device = b.firstSwitch().value_or(-1); });
        rom = SimBus::firstSwitchRom(sim());
        // owserver finds a device it has not listed by a search of its own,
        // which the emulated chip does not answer as a DS2480B would; a
        // listing first lets it select the switch by its ROM.
        if (started) {
            EXPECT_EQ(firstOfFamily(*adapter, 0x3A), rom);
        }
    }
    ~SwitchStack() override
    {
        adapter.reset();
        peer.stop();
        emulator.stop();
    }
    static SimOptions sim()
    {
        SimOptions s;
        s.switches = 1;
        return s;
    }
    static Ds2480bEmulator::Options options(const QTemporaryDir &dir)
    {
        Ds2480bEmulator::Options o;
        o.sim = sim();
        o.linkPath = dir.filePath(QStringLiteral("ttyDS"));
        return o;
    }
    bool on(int channel)
    {
        bool conducts = false;
        emulator.with([&](Ds2480bChip &, SimBus &b) { conducts = b.switchOn(device, channel); });
        return conducts;
    }
    std::vector<SimBus::SwitchChange> changes()
    {
        std::vector<SimBus::SwitchChange> out;
        emulator.with([&](Ds2480bChip &, SimBus &b) { out = b.switchChanges(); });
        return out;
    }
    void setPresent(bool present)
    {
        emulator.with([&](Ds2480bChip &, SimBus &b) { b.setPresent(device, present); });
    }
    Result<void> set(int channel, bool on)
    {
        const int h = adapter->startSession();
        EXPECT_GT(h, 0) << adapter->lastError().toStdString();
        Result<void> done = adapter->setSwitch(h, rom, channel, on);
        adapter->endSession(h);
        return done;
    }

    QTemporaryDir dir;
    Ds2480bEmulator emulator;
    OwserverPeer peer;
    ManualClock clock;
    std::unique_ptr<OwfsAdapter> adapter;
    SimBus::RomBytes rom{};
    int device = -1;
    bool started = false;
};

// Each channel as written is the channel the switch turns, and only it;
// owread sees the state the emulated switch holds.
TEST_F(SwitchStack, EachChannelTurnsOnAndOffAsWritten)
{
    ASSERT_TRUE(started);
    ASSERT_GE(device, 0);
    const QString pio = QStringLiteral("/uncached/%1/PIO.").arg(Owserver::deviceName(rom));
    for (int channel : {0, 1}) {
        const int other = 1 - channel;
        const QString file = pio + QLatin1Char(channel == 0 ? 'A' : 'B');
        ASSERT_TRUE(set(channel, true));
        EXPECT_TRUE(on(channel));
        EXPECT_FALSE(on(other));
        EXPECT_EQ(runTool(tool("owread"), {QStringLiteral("-s"), peer.address(), file}).out.trimmed(),
                  QStringLiteral("1"));
        ASSERT_TRUE(set(channel, false));
        EXPECT_FALSE(on(channel));
        EXPECT_EQ(runTool(tool("owread"), {QStringLiteral("-s"), peer.address(), file}).out.trimmed(),
                  QStringLiteral("0"));
    }
    EXPECT_EQ(adapter->switchesHeld(), 0u);
}

// A channel left on is turned off by close(), by the adapter's end, and by
// the crash path's prepared off sent from a signal handler.
TEST_F(SwitchStack, AChannelLeftOnIsTurnedOffWhenLetGo)
{
    ASSERT_TRUE(started);
    ASSERT_TRUE(set(0, true));
    ASSERT_TRUE(on(0));
    EXPECT_EQ(adapter->close(0), 1);
    EXPECT_FALSE(on(0)) << "close()";

    ASSERT_TRUE(set(1, true));
    adapter.reset();
    EXPECT_FALSE(on(1)) << "destruction";

    adapter = std::make_unique<OwfsAdapter>(*OwfsAdapter::parseConnection(peer.address()), clock);
    ASSERT_TRUE(set(0, true));
    struct sigaction sa = {};
    struct sigaction previous = {};
    sa.sa_handler = offFromHandler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &previous), 0);
    g_offsTaken = -1;
    ::raise(SIGUSR1);
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(g_offsTaken, 1);
    EXPECT_FALSE(on(0)) << "emergencyOff()";
}

// A switch gone when its off is due: the off is refused with the switch
// named and stays pending; the first session after it is back writes it.
TEST_F(SwitchStack, OffPendingWhileTheSwitchIsGoneWrittenWhenBack)
{
    ASSERT_TRUE(started);
    ASSERT_TRUE(set(0, true));
    setPresent(false);
    const Result<void> off = set(0, false);
    ASSERT_FALSE(off);
    EXPECT_TRUE(off.error().contains(Owserver::deviceName(rom))) << off.error().toStdString();
    EXPECT_EQ(adapter->switchOffsPending(), 1u);
    const int h = adapter->startSession();
    adapter->endSession(h);
    EXPECT_EQ(adapter->switchOffsPending(), 1u) << "still gone";

    setPresent(true);
    const std::size_t before = changes().size();
    // owserver forgot the switch when it failed; it selects it again once listed.
    EXPECT_EQ(firstOfFamily(*adapter, 0x3A), rom);
    const int h2 = adapter->startSession();
    ASSERT_GT(h2, 0);
    adapter->endSession(h2);
    EXPECT_EQ(adapter->switchOffsPending(), 0u);
    EXPECT_FALSE(on(0));
    for (std::size_t i = before; i < changes().size(); ++i)
        EXPECT_FALSE(changes()[i].on) << "nothing turned on after its return";
}

// The bus thread's own record of the jobs it ran: when each was posted (on
// the poster's thread) and when it started and ended (on the bus thread), in
// the emulated bus's time base (steady milliseconds).
class RecordingExecutor final : public BusExecutor
{
public:
    struct Job
    {
        qint64 postedMs = 0;
        qint64 startMs = 0;
        qint64 endMs = 0;
    };

    void post(std::function<void()> job, std::function<void()> done = {}) override
    {
        const std::size_t index = [&] {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back({nowMs(), 0, 0});
            return m_jobs.size() - 1;
        }();
        m_bus.post(
            [this, index, job = std::move(job)] {
                const qint64 start = nowMs();
                job();
                const qint64 end = nowMs();
                std::lock_guard lock(m_mutex);
                m_jobs[index].startMs = start;
                m_jobs[index].endMs = end;
            },
            std::move(done));
    }
    void drain() override { m_bus.drain(); }
    bool onBusThread() const override { return m_bus.onBusThread(); }
    void flush() override { m_bus.flush(); }
    bool idle() const override { return m_bus.idle(); }

    std::vector<Job> jobs()
    {
        std::lock_guard lock(m_mutex);
        return m_jobs;
    }
    void clear()
    {
        m_bus.drain();
        std::lock_guard lock(m_mutex);
        m_jobs.clear();
    }
    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    ThreadBusExecutor m_bus;
    std::mutex m_mutex;
    std::vector<Job> m_jobs;
};

// The index of the job that ran while the bus took a change at tickMs.
std::optional<std::size_t> jobAt(const std::vector<RecordingExecutor::Job> &jobs, qint64 tickMs)
{
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].startMs <= tickMs && tickMs <= jobs[i].endMs)
            return i;
    }
    return std::nullopt;
}

// The pulse as the program gives it: SensorNet on the bus thread, the valve
// on channel A, a measurement asked for in the middle of the pulse. The
// switch's on and off are written by the jobs the bus thread ran for
// beginPulse() and endPulse(), and the bus thread held the switch on as long
// as it was asked: no measurement pass cuts the pulse or holds its off back.
// How wide the pulses come out through owserver is bench_owfs's figure.
TEST_F(SwitchStack, PulseThroughSensorNetIsNeitherCutNorLengthened)
{
    ASSERT_TRUE(started);
    const auto valve = ValveOutput::parse(QStringLiteral("switch:%1.A").arg(Owserver::deviceName(rom)));
    ASSERT_TRUE(valve) << valve.error().toStdString();
    SensorNet net(*adapter, dir.filePath(QStringLiteral("alembix.ini")));
    net.setValve(*valve);
    std::vector<std::pair<bool, QString>> turns;
    net.onValveSwitched = [&](bool open, const Result<void> &turned) {
        turns.emplace_back(open, turned.error());
    };
    RecordingExecutor bus;
    net.setExecutor(&bus);

    constexpr int kAskedMs = 300;
    // A measurement pass (a conversion, 750 ms) inside the pulse, or an off
    // held back to a program tick (500 ms or more), is off by more than this.
    constexpr qint64 kToleranceMs = 200;
    for (int pulse = 0; pulse < 2; ++pulse) {
        SCOPED_TRACE(pulse);
        bus.clear();
        emulator.with([](Ds2480bChip &, SimBus &b) { b.clearSwitchChanges(); });
        turns.clear();
        const qint64 begunMs = RecordingExecutor::nowMs();
        net.beginPulse();
        bool measured = false;
        net.requestMeasure([&](bool) { measured = true; });
        qint64 endedMs = 0;
        // The run cycle's timer closes the pulse.
        QTimer::singleShot(kAskedMs, Qt::PreciseTimer, [&] {
            endedMs = RecordingExecutor::nowMs();
            net.endPulse();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return turns.size() == 2 && measured; }, 20'000));
        bus.drain();
        EXPECT_TRUE(turns[0].first && turns[0].second.isEmpty()) << turns[0].second.toStdString();
        EXPECT_TRUE(!turns[1].first && turns[1].second.isEmpty()) << turns[1].second.toStdString();
        const auto seen = changes();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0].on && seen[0].channel == 0);
        EXPECT_TRUE(!seen[1].on && seen[1].channel == 0);

        const auto jobs = bus.jobs();
        const auto onJob = jobAt(jobs, seen[0].tickMs);
        const auto offJob = jobAt(jobs, seen[1].tickMs);
        ASSERT_TRUE(onJob && offJob) << "each change was written by a job of the bus thread";
        EXPECT_GE(jobs[*onJob].postedMs, begunMs);
        EXPECT_GE(jobs[*offJob].postedMs, endedMs) << "the off was asked by endPulse(), not before";

        // The pulse as the bus thread gave it, against the pulse as asked.
        const qint64 askedMs = endedMs - begunMs;
        const qint64 busMs = jobs[*offJob].startMs - jobs[*onJob].startMs;
        EXPECT_NEAR(double(busMs), double(askedMs), double(kToleranceMs))
            << "asked " << askedMs << " ms, the bus thread held the switch on for " << busMs << " ms";
        // And the switch saw what the bus thread did.
        const qint64 switchMs = seen[1].tickMs - seen[0].tickMs;
        EXPECT_GE(switchMs, jobs[*offJob].startMs - jobs[*onJob].endMs);
        EXPECT_LE(switchMs, jobs[*offJob].endMs - jobs[*onJob].startMs);
    }
    EXPECT_EQ(adapter->switchesHeld(), 0u);
    net.setExecutor(nullptr);
}

// The switch vanishes in the middle of the pulse: the off is reported as
// failed, stays pending, and is written once the switch is back.
TEST_F(SwitchStack, SwitchVanishingMidPulseReportsTheOffAndKeepsItPending)
{
    ASSERT_TRUE(started);
    SensorNet net(*adapter, dir.filePath(QStringLiteral("alembix.ini")));
    net.setValve(*ValveOutput::parse(QStringLiteral("switch:%1.A").arg(Owserver::deviceName(rom))));
    std::vector<std::pair<bool, QString>> turns;
    net.onValveSwitched = [&](bool open, const Result<void> &turned) {
        turns.emplace_back(open, turned.error());
    };
    ThreadBusExecutor bus;
    net.setExecutor(&bus);

    net.beginPulse();
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns.size() == 1; }, 20'000));
    EXPECT_TRUE(turns[0].first && turns[0].second.isEmpty()) << turns[0].second.toStdString();
    setPresent(false);
    net.endPulse();
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns.size() == 2; }, 20'000));
    EXPECT_FALSE(turns[1].first);
    EXPECT_TRUE(turns[1].second.contains(Owserver::deviceName(rom))) << turns[1].second.toStdString();
    std::size_t pending = 0;
    net.onBus([&] { pending = adapter->switchOffsPending(); });
    bus.flush();
    EXPECT_EQ(pending, 1u);

    setPresent(true);
    bool scanned = false;
    net.requestScan([&] { scanned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanned; }, 20'000));
    // The pass after the scan that listed the switch again.
    bool measured = false;
    net.requestMeasure([&](bool) { measured = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return measured; }, 20'000));
    net.onBus([&] { pending = adapter->switchOffsPending(); });
    bus.flush();
    EXPECT_EQ(pending, 0u);
    EXPECT_FALSE(on(0));
    net.setExecutor(nullptr);
}
} // namespace
