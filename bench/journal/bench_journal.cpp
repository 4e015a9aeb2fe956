// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The run journal as a run keeps it: the run's engine on a manual clock,
// heater 1 on and the take-off in the body-auto mode, for simulated hours
// of ticks, with the journal on a real file (its syncs are real).
//
//   bench_journal [--hours N]
//
// Prints journal_bytes_per_hour, journal_syncs_per_hour, the size of the
// journal after the run, the time a start-up takes to read it back, and the
// CPU beside the wall time.

#include "app/runcycle.h"
#include "app/runjournalkeeper.h"
#include "bench/benchstats.h"
#include "control/processcontrol.h"
#include "core/clock.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "tests/support/memorycontrolview.h"
#include "tests/support/recordingsoundsink.h"
#include "tests/support/scriptedprompter.h"
#include "tests/support/sharedrunview.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    double hours = 1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--hours")
            hours = std::max(0.1, QByteArray(argv[i + 1]).toDouble());
    }
    Regional::setLocale(QLocale::c());
    QTemporaryDir home;
    ManualClock clock;
    MemoryControlView view;
    SharedRunView runView(view);
    ScriptedPrompter prompter;
    RecordingSoundSink sound;
    RunHistory history;
    RunLog log(home.filePath(QStringLiteral("logs")), clock, QLocale::c());
    ProcessControl control(history, view, prompter, sound,
                           [&log](const QString &line) { log.Save2Log(line); });

    // A boiler that warms to its working temperature and wanders there.
    double boiler = 20;
    std::int64_t n = 0;
    RunCycle::Hooks hooks;
    hooks.measure = [&]() -> std::optional<double> {
        ++n;
        boiler = boiler < 78 ? boiler + 0.05 : 78 + 0.3 * std::sin(static_cast<double>(n) / 40.0);
        return boiler;
    };
    hooks.heaterStep = [&control](const RunCharge &charge) { control.Powercontrol(charge); };
    hooks.resetHeaters = [&control] { control.startRun(); };
    hooks.heaterSteps = [&control] { return control.heaterSteps(); };
    hooks.takeoffWidth = [&control] { return control.takeoffWidth(); };
    hooks.modalOpen = [] { return false; };
    hooks.findData = [](const QString &rel) { return QStringLiteral(ALEMBIX_BENCH_DATA_DIR "/") + rel; };
    RunCycle cycle(history, clock, prompter, log, runView, std::move(hooks));
    const QString journalPath = home.filePath(QStringLiteral("logs/") + RunJournal::FileName);
    RunJournalKeeper keeper({cycle, control, view, history, clock, prompter, log,
                             home.filePath(QStringLiteral("alembix.ini")), journalPath});

    prompter.queueInput(QStringLiteral("30"));
    prompter.queueInput(QStringLiteral("10"));
    prompter.queueInput(QStringLiteral("95"));
    cycle.onToolbarButton(QStringLiteral("start"));
    view.setChecked(ControlView::Check::Heater1, true);
    control.heater1Toggled();
    control.selectOption(ControlView::Option::TakeoffBodyAuto);
    control.takeoffBodySelected();

    const auto simulatedMs = static_cast<qint64>(hours * 3'600'000);
    const qint64 endTick = clock.tickMs() + simulatedMs;
    const std::int64_t bytes0 = keeper.journal().bytesWritten();
    const std::int64_t syncs0 = keeper.journal().syncs();
    const double cpu0 = BenchStats::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    while (clock.tickMs() < endTick)
        clock.advance(std::max<qint64>(1, std::min(clock.nextDueIn(), endTick - clock.tickMs())));
    const double wallS = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpuS = BenchStats::cpuSeconds() - cpu0;
    const double bytes = static_cast<double>(keeper.journal().bytesWritten() - bytes0);
    const double syncs = static_cast<double>(keeper.journal().syncs() - syncs0);

    QElapsedTimer readTime;
    readTime.start();
    const auto reading = RunJournal::read(journalPath, home.filePath(QStringLiteral("alembix.ini")));
    const double readMs = static_cast<double>(readTime.nsecsElapsed()) / 1e6;

    std::printf("simulated_hours=%.2f\n", hours);
    std::printf("ticks=%lld\n", static_cast<long long>(history.tickCount()));
    std::printf("journal_bytes_per_hour=%.0f\n", bytes / hours);
    std::printf("journal_syncs_per_hour=%.0f\n", syncs / hours);
    std::printf("journal_bytes_per_tick=%.1f\n", bytes / std::max<double>(1, static_cast<double>(n)));
    std::printf("journal_file_bytes=%lld\n", static_cast<long long>(QFileInfo(journalPath).size()));
    std::printf("journal_read_ms=%.1f\n", readMs);
    std::printf("journal_read_ok=%d\n", reading.kind == RunJournal::Reading::Cut ? 1 : 0);
    std::printf("wall_s=%.3f\n", wallS);
    std::printf("cpu_s=%.3f\n", cpuS);
    return reading.kind == RunJournal::Reading::Cut ? 0 : 1;
}
