// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A run of the run cycle on the system clock with the 1-Wire bus on its own
// thread, over the serial DS2480B backend at 9600 baud:
//   gui_max_stall_ms_emulator:    the longest the event loop went unserved,
//                                 on ds2480b-emulator (goal: ≤ 20 ms);
//   gui_max_stall_ms_silent_port: the same on a pseudo-terminal that no one
//                                 answers (goal: ≤ 20 ms);
//   pulse_error_p99_ms_emulator:  |achieved − requested| end of the take-off
//                                 pulse (its tick's end plus its width) on the
//                                 line's side of the adapter, over at least
//                                 100 pulses; a pulse cut by the run's end is
//                                 not counted;
//   pulse_off_ms_max_emulator:    the longest the line left the strong pull-up
//                                 during any pulse (goal: 0);
//   bare_timer_error_p99_ms_emulator: a bare precise Qt timer in the same run,
//                                 the machine's own floor;
//   pulse_error_p99_ms_gui_blocked: as pulse_error_p99_ms_emulator, with the
//                                 window's thread blocked for 300 ms in every
//                                 second (a redraw, a page's graph).
// Goal for both pulse errors: within max(2 × the bare timer, bare timer +
// 2 ms). The tick is shortened to 500 ms, and some widths are longer than a
// tick, so that ticks fall inside pulses. CPU time is printed beside wall
// time. Options: --seconds S (30), the length of the silent port's run; the
// emulator's runs last until they have 100 whole pulses. --window-timer: the
// pulse's end timed on the window's thread instead, as it once was, for a
// figure to compare (names end in _window_timer).
#include "app/runcycle.h"
#include "bench/benchstats.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "onewire/busexecutor.h"
#include "onewire/deviceentry.h"
#include "onewire/ds2480badapter.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "tests/support/memoryrunview.h"
#include "tests/support/scriptedprompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Steady = std::chrono::steady_clock;

// Notes, on the bus's side, when pulses end and how long the line leaves
// the strong pull-up during one: from any other line operation to the
// pull-up set again or the pulse's end.
class LevelTimingAdapter final : public OneWireAdapter
{
public:
    explicit LevelTimingAdapter(OneWireAdapter &inner)
        : m_inner(inner)
    {
    }

    std::vector<Steady::time_point> ends()
    {
        std::lock_guard lock(m_mutex);
        return m_ends;
    }
    double offMaxMs()
    {
        std::lock_guard lock(m_mutex);
        return m_offMaxMs;
    }

    QString kind() const override { return m_inner.kind(); }
    int startSession() override { return m_inner.startSession(); }
    int setup(int h) override { return m_inner.setup(h); }
    int validSession(int h) override { return m_inner.validSession(h); }
    int endSession(int h) override { return m_inner.endSession(h); }
    int close(int h) override { return m_inner.close(h); }
    int first(int h) override
    {
        return lineWork([&] { return m_inner.first(h); });
    }
    int next(int h) override
    {
        return lineWork([&] { return m_inner.next(h); });
    }
    int rom(int h, RomCode &r) override { return m_inner.rom(h, r); }
    int access(int h) override
    {
        return lineWork([&] { return m_inner.access(h); });
    }
    int touchReset(int h) override
    {
        return lineWork([&] { return m_inner.touchReset(h); });
    }
    int touchByte(int h, int b) override
    {
        return lineWork([&] { return m_inner.touchByte(h, b); });
    }
    int oneWireLevel(int h, int op, int level, int prime) override
    {
        if (prime == PrimeNow && level == LevelBreak)
            offNow();
        const int r = m_inner.oneWireLevel(h, op, level, prime);
        if (prime != PrimeNow)
            return r;
        const auto now = Steady::now();
        std::lock_guard lock(m_mutex);
        if (level == LevelStrongPullUp) {
            endOff(now);
            m_open = true;
        } else if (level == LevelNormal && m_open) {
            endOff(now);
            m_open = false;
            m_ends.push_back(now);
        }
        return r;
    }
    QString lastError() const override { return m_inner.lastError(); }

private:
    template <class F> int lineWork(F call)
    {
        offNow();
        return call();
    }
    void offNow()
    {
        std::lock_guard lock(m_mutex);
        if (m_open && !m_off) {
            m_off = true;
            m_offStart = Steady::now();
        }
    }
    void endOff(Steady::time_point now)
    {
        if (!m_off)
            return;
        m_off = false;
        m_offMaxMs =
            std::max(m_offMaxMs, std::chrono::duration<double, std::milli>(now - m_offStart).count());
    }

    OneWireAdapter &m_inner;
    std::mutex m_mutex;
    bool m_open = false;
    bool m_off = false;
    Steady::time_point m_offStart;
    double m_offMaxMs = 0;
    std::vector<Steady::time_point> m_ends;
};

struct Figures
{
    double maxStallMs = 0;
    std::vector<double> pulseErrors;
    double pulseOffMaxMs = 0;
    int pulsesCut = 0;
    std::vector<double> timerErrors;
    double cpu = 0;
    double wall = 0;
    int ticks = 0;
};

struct Way
{
    // The bus thread keeps the pulse's deadline; else a timer of the
    // window's thread ends it.
    bool timedOnBus = true;
    // The window's thread is blocked this long in every second.
    int blockMs = 0;
};

// One run on the serial adapter at `port`: `seconds` long, or until
// `pulses` pulses have ended when that is more than 0.
Figures run(const QString &port, int seconds, int pulses = 0, Way way = {})
{
    QCoreApplication &app = *QCoreApplication::instance();
    QTemporaryDir dir;
    SystemClock clock;
    RunHistory history;
    // Process control's part, as these hooks stand in for it.
    int heater1On = 0;
    int takeoffWidth = 0;
    ScriptedPrompter prompter;
    MemoryRunView view;
    view.check5 = false;
    RunLog log(dir.filePath(QStringLiteral("logs")), clock, Regional::locale());

    Ds2480bAdapter serial(Ds2480bAdapter::Settings{port, 9600}, clock);
    LevelTimingAdapter adapter(serial);
    const QString ini = dir.filePath(QStringLiteral("alembix.ini"));
    RomCode rom = romCodeOf(SimBus::firstThermometerRom());
    if (!SaveDeviceLine(RomTextOf(rom), true, QStringLiteral("кег"), ini))
        qFatal("settings file not written");
    SensorNet net(adapter, ini);
    net.heating = [&heater1On] { return heater1On == 1; };
    ThreadBusExecutor bus;
    net.setExecutor(&bus);

    Figures f;
    constexpr qint64 tickMs = 500;
    // Some longer than a tick: a tick then falls inside the pulse.
    const std::vector<int> widths{20, 150, 333, 450, 777, 950};
    struct Pulse
    {
        Steady::time_point due; // its tick's end plus its width
        bool cut = false;       // closed by the run's end
    };
    std::vector<Pulse> requested;
    bool ending = false;
    RunCycle *cycle = nullptr;

    RunCycle::Hooks hooks;
    if (way.timedOnBus) {
        hooks.pulseUntil = [&](qint64 endTick, std::function<void()> ended) {
            const Steady::time_point due = *clock.steadyTimeOf(endTick);
            if (!net.pulseOpen())
                requested.push_back({due});
            else if (!requested.empty())
                requested.back().due = due;
            net.beginPulse(clock, endTick, std::move(ended));
        };
    }
    hooks.setLevel = [&](RunCycle::LineLevel l) {
        switch (l) {
        case RunCycle::LineLevel::PullUp:
            // The bus keeps an open pulse at the strong pull-up itself.
            if (way.timedOnBus)
                break;
            if (!net.pulseOpen()) {
                const qint64 left = cycle->tickStart() + takeoffWidth - clock.tickMs();
                requested.push_back({Steady::now() + std::chrono::milliseconds(left)});
            }
            net.beginPulse();
            break;
        case RunCycle::LineLevel::Normal:
            if (ending && net.pulseOpen() && !requested.empty())
                requested.back().cut = true;
            net.endPulse();
            break;
        case RunCycle::LineLevel::Break:
            net.requestLevel(OneWireAdapter::LevelBreak);
            break;
        }
    };
    // As the program's wiring does: a tick inside a pulse takes the last
    // reading, and a pass runs right after the pulse.
    bool passQueued = false;
    hooks.requestMeasure = [&](std::function<void(std::optional<double>)> done) {
        if (net.pulseHoldsBus()) {
            if (!passQueued) {
                passQueued = true;
                net.requestMeasure([&](bool) { passQueued = false; });
            }
            done(net.reading(1));
            return;
        }
        net.requestMeasure([&, done](bool ok) { done(ok ? net.reading(1) : std::nullopt); });
    };
    hooks.heaterStep = [&](const RunCharge &) {
        heater1On = 1; // the pass leaves the line as it is
        takeoffWidth = widths[static_cast<std::size_t>(f.ticks++) % widths.size()];
    };
    hooks.modalOpen = [] { return false; };
    hooks.findData = [&](const QString &rel) { return dir.filePath(rel); };
    hooks.takeoffWidth = [&takeoffWidth] { return takeoffWidth; };
    RunCycle runCycle(history, clock, prompter, log, view, hooks);
    cycle = &runCycle;
    runCycle.setTickInterval(tickMs);

    // The event loop's pulse: a 1 ms precise timer and the longest gap.
    QElapsedTimer et;
    et.start();
    qint64 last = et.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 now = et.nsecsElapsed();
        f.maxStallMs = std::max(f.maxStallMs, static_cast<double>(now - last) / 1e6 - 1.0);
        last = now;
    });

    // The bare precise timer beside it, armed again and again. Its context
    // ends with this run, so a timer still pending cannot fire into the next.
    QObject armed;
    std::function<void()> arm = [&] {
        const qint64 from = et.nsecsElapsed();
        const int ms = widths[f.timerErrors.size() % widths.size()];
        QTimer::singleShot(ms, Qt::PreciseTimer, &armed, [&, from, ms] {
            f.timerErrors.push_back(std::abs(static_cast<double>(et.nsecsElapsed() - from) / 1e6 - ms));
            if (!ending)
                arm();
        });
    };

    // A window busy drawing: its thread does nothing else for a while.
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, &app,
                     [&] { std::this_thread::sleep_for(std::chrono::milliseconds(way.blockMs)); });

    const double cpu0 = BenchStats::cpuSeconds();
    const auto wall0 = Steady::now();
    net.requestScan();
    probe.start();
    if (way.blockMs > 0)
        busy.start(1000);
    arm();
    takeoffWidth = 0;
    runCycle.start();
    const auto end = [&] {
        ending = true;
        app.quit();
    };
    QTimer enough;
    if (pulses > 0) {
        // Ten times the time the pulses need at most, should the port stall.
        QTimer::singleShot(std::chrono::milliseconds(10 * pulses * (tickMs + 1000)), &app, end);
        QObject::connect(&enough, &QTimer::timeout, &app, [&] {
            if (adapter.ends().size() >= static_cast<std::size_t>(pulses))
                end();
        });
        enough.start(100);
    } else {
        QTimer::singleShot(seconds * 1000, &app, end);
    }
    last = et.nsecsElapsed(); // from the loop's first turn
    app.exec();
    enough.stop();
    busy.stop();
    probe.stop();
    runCycle.exitRun();
    bus.drain();
    f.cpu = BenchStats::cpuSeconds() - cpu0;
    f.wall = std::chrono::duration<double>(Steady::now() - wall0).count();

    const auto ends = adapter.ends();
    for (std::size_t i = 0; i < ends.size() && i < requested.size(); ++i) {
        if (requested[i].cut) {
            ++f.pulsesCut;
            continue;
        }
        f.pulseErrors.push_back(
            std::abs(std::chrono::duration<double, std::milli>(ends[i] - requested[i].due).count()));
    }
    f.pulseOffMaxMs = adapter.offMaxMs();
    return f;
}

void print(const char *suffix, const Figures &f)
{
    std::printf("gui_max_stall_ms_%s=%.2f\n", suffix, f.maxStallMs);
    std::printf("ticks_%s=%d\n", suffix, f.ticks);
    std::printf("cpu_seconds_%s=%.2f\n", suffix, f.cpu);
    std::printf("wall_seconds_%s=%.2f\n", suffix, f.wall);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Regional::setLocale(QLocale::c());
    int seconds = 30;
    Way way;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--window-timer"))
            way.timedOnBus = false;
    }
    const char *const how = way.timedOnBus ? "" : "_window_timer";
    int failed = 0;

    for (const int blockMs : {0, 300}) {
        QTemporaryDir dir;
        QProcess emulator;
        emulator.start(QStringLiteral(ALEMBIX_DS2480B_EMULATOR),
                       {QStringLiteral("--link"), dir.filePath(QStringLiteral("ttyDS")),
                        QStringLiteral("--temperature"), QStringLiteral("25.0625")});
        if (!emulator.waitForReadyRead(10'000)) {
            std::fprintf(stderr, "ds2480b-emulator did not start\n");
            ++failed;
        } else {
            const QString port = QString::fromLocal8Bit(emulator.readLine()).trimmed();
            way.blockMs = blockMs;
            const Figures f = run(port, seconds, 101, way);
            const std::string name = std::string(blockMs > 0 ? "gui_blocked" : "emulator") + how;
            const char *n = name.c_str();
            print(n, f);
            std::printf("pulse_error_p99_ms_%s=%.3f\n", n, BenchStats::percentile(f.pulseErrors, 0.99, -1));
            std::printf("pulse_error_max_ms_%s=%.3f\n", n, BenchStats::percentile(f.pulseErrors, 1.0, -1));
            std::printf("pulses_%s=%zu\n", n, f.pulseErrors.size());
            std::printf("pulses_cut_by_the_end_%s=%d\n", n, f.pulsesCut);
            std::printf("pulse_off_ms_max_%s=%.3f\n", n, f.pulseOffMaxMs);
            // The bare timer shares the blocked thread in the second run:
            // only the first run's is the machine's floor.
            std::printf("bare_timer_error_p99_ms_%s=%.3f\n", n,
                        BenchStats::percentile(f.timerErrors, 0.99, -1));
        }
        emulator.terminate();
        if (!emulator.waitForFinished(5000))
            emulator.kill();
        emulator.waitForFinished(5000);
    }

    {
        // A pseudo-terminal whose other end nobody reads.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            std::fprintf(stderr, "no pseudo-terminal\n");
            ++failed;
        } else {
            way.blockMs = 0;
            const Figures f = run(QString::fromLocal8Bit(::ptsname(master)), seconds, 0, way);
            print((std::string("silent_port") + how).c_str(), f);
        }
        if (master >= 0)
            ::close(master);
    }
    return failed == 0 ? 0 : 1;
}
