// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs the run cycle on the system clock and the simulated bus.
//   pulse_error_*_ms: |achieved − requested| width of take-off pulses of 20 to
//                     1000 ms, one per tick (goal: p99 ≤ 1 ms);
//   bare_timer_error_*_ms: the same for a bare precise Qt timer, the
//                     machine's own floor;
//   run_cpu_percent:  CPU time of the process over a run, as a share of one
//                     core (goal: ≤ 0.5 %).
// Options: --pulses N (200), --cpu-seconds S (60), --verbose (every pulse on stderr).
#include "app/runcycle.h"
#include "bench/benchstats.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "onewire/deviceentry.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "tests/support/memoryrunview.h"
#include "tests/support/scriptedprompter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int pulseCount = 200;
    int cpuSecondsWanted = 60;
    const QStringList args = app.arguments();
    const bool verbose = args.contains(QLatin1String("--verbose"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--pulses"))
            pulseCount = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--cpu-seconds"))
            cpuSecondsWanted = args[i + 1].toInt();
    }

    QTemporaryDir dir;
    Regional::setLocale(QLocale::c());
    SystemClock clock;
    RunHistory history;
    // Process control's part, as these hooks stand in for it.
    int heater1On = 0;
    int takeoffWidth = 0;
    ScriptedPrompter prompter;
    MemoryRunView view;
    view.check5 = false; // no graph
    RunLog log(dir.filePath(QStringLiteral("logs")), clock, Regional::locale());

    SimBus bus(clock);
    const QString ini = dir.filePath(QStringLiteral("alembix.ini"));
    RomCode rom = romCodeOf(SimBus::firstThermometerRom());
    if (!SaveDeviceLine(RomTextOf(rom), true, QStringLiteral("кег"), ini))
        qFatal("settings file not written");
    SensorNet net(bus, ini);
    net.heating = [&heater1On] { return heater1On == 1; };
    net.ScanDevices();
    bus.setFixedTemperature(0, 78.4);

    // Requested widths, one per tick, spread over 20 … 1000 ms.
    std::vector<int> widths;
    for (int i = 0; i < pulseCount; ++i)
        widths.push_back(20 + static_cast<int>((static_cast<long long>(i) * 7919) % 981));

    using Steady = std::chrono::steady_clock;
    Steady::time_point pulseStart;
    bool inPulse = false;
    std::vector<double> errors;
    int requested = 0;
    int ticks = 0;

    RunCycle::Hooks hooks;
    hooks.setLevel = [&](RunCycle::LineLevel l) {
        const auto now = Steady::now();
        switch (l) {
        case RunCycle::LineLevel::PullUp:
            net.LevelPullUp();
            if (!inPulse) {
                inPulse = true;
                pulseStart = now;
                requested = takeoffWidth;
            }
            break;
        case RunCycle::LineLevel::Normal:
            net.LevelNormal();
            if (inPulse) {
                inPulse = false;
                if (static_cast<int>(errors.size()) >= pulseCount)
                    break; // the CPU phase: not counted
                const double achieved = std::chrono::duration<double, std::milli>(now - pulseStart).count();
                errors.push_back(std::abs(achieved - requested));
                if (verbose)
                    std::fprintf(stderr, "pulse %d ms: %.3f ms\n", requested, achieved);
            }
            break;
        case RunCycle::LineLevel::Break:
            net.LevelBreak();
            break;
        }
    };
    hooks.measure = [&] { return net.MeasureAll() ? net.shownReading(1) : std::nullopt; };
    hooks.heaterStep = [&](const RunCharge &) {
        heater1On = 1;
        ++ticks;
        if (ticks <= static_cast<int>(widths.size()))
            takeoffWidth = widths[static_cast<std::size_t>(ticks - 1)];
    };
    hooks.modalOpen = [] { return false; };
    hooks.findData = [&](const QString &rel) { return dir.filePath(rel); }; // no tables: a warning only
    hooks.takeoffWidth = [&takeoffWidth] { return takeoffWidth; };
    RunCycle cycle(history, clock, prompter, log, view, hooks);

    // Phase 0: what a bare precise Qt timer achieves on this machine, the
    // floor under any pulse timed on the event loop.
    std::vector<double> timerErrors;
    {
        QElapsedTimer et;
        et.start();
        std::function<void()> arm = [&] {
            const qint64 from = et.nsecsElapsed();
            const int ms = widths[timerErrors.size() % widths.size()] % 200 + 20;
            QTimer::singleShot(ms, Qt::PreciseTimer, &app, [&, from, ms] {
                timerErrors.push_back(std::abs(static_cast<double>(et.nsecsElapsed() - from) / 1e6 - ms));
                if (static_cast<int>(timerErrors.size()) < std::min(pulseCount, 100))
                    arm();
                else
                    app.quit();
            });
        };
        arm();
        app.exec();
    }

    // Phase 1: pulses. The «start» pulse is not counted (width 0 then).
    takeoffWidth = 0;
    cycle.start();
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&] {
        if (static_cast<int>(errors.size()) >= pulseCount)
            app.quit();
    });
    poll->start(500);
    app.exec();
    poll->stop();

    // Phase 2: CPU over a run with ticks and pulses going on.
    view.check1 = true;
    takeoffWidth = 200;
    const double cpu0 = BenchStats::cpuSeconds();
    const auto wall0 = Steady::now();
    QTimer::singleShot(cpuSecondsWanted * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = BenchStats::cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Steady::now() - wall0).count();
    cycle.exitRun();
    for (const QString &message : view.status)
        std::fprintf(stderr, "status: %s\n", qPrintable(message));

    std::printf("pulses=%zu\n", errors.size());
    std::printf("pulse_error_median_ms=%.3f\n", BenchStats::percentile(errors, 0.5));
    std::printf("pulse_error_p90_ms=%.3f\n", BenchStats::percentile(errors, 0.90));
    std::printf("pulse_error_p99_ms=%.3f\n", BenchStats::percentile(errors, 0.99));
    std::printf("pulse_error_max_ms=%.3f\n",
                errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end()));
    std::printf("bare_timer_error_median_ms=%.3f\n", BenchStats::percentile(timerErrors, 0.5));
    std::printf("bare_timer_error_p99_ms=%.3f\n", BenchStats::percentile(timerErrors, 0.99));
    std::printf("run_seconds=%.1f\n", wall);
    std::printf("run_cpu_percent=%.3f\n", 100.0 * cpu / wall);
    return 0;
}
