// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The whole run of the end-to-end test on the simulated still (20 l at 10 %,
// boost, rectification, heads, body, heater 1's cut-off; several simulated
// hours on a manual clock):
//   twin_run_wall_s: wall time of the run (goal: ≤ 5 s);
//   twin_run_cpu_s:  CPU time of the process over it;
//   twin_run_ticks, twin_run_model_h: how long the run was.
// Options: --sim-speed N (1): the still's time factor, as the program's option.
#include "bench/benchstats.h"
#include "tests/support/twinrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace
{
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray env = qgetenv("ALEMBIX_DATA_DIR");
    const QString data = env.isEmpty() ? QStringLiteral(ALEMBIX_BENCH_DATA_DIR) : QString::fromLocal8Bit(env);

    SimOptions options;
    const QStringList args = app.arguments();
    if (const auto i = args.indexOf(QLatin1String("--sim-speed")); i >= 0 && i + 1 < args.size())
        options.speed = args[i + 1].toDouble();

    const double cpu0 = BenchStats::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    TwinRun twin(data, options);
    const bool finished = twin.run(QStringLiteral("20"), QStringLiteral("10"), QStringLiteral("79.95"));
    const double wallS = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpuS = BenchStats::cpuSeconds() - cpu0;
    if (!finished) {
        std::fprintf(stderr, "the run did not reach heater 1's cut-off\n");
        return 1;
    }
    std::printf("twin_run_wall_s=%.3f\n", wallS);
    std::printf("twin_run_cpu_s=%.3f\n", cpuS);
    std::printf("twin_run_ticks=%lld\n", static_cast<long long>(twin.history().tickCount()));
    const StillModel::Truth t = twin.bus().truth();
    std::printf("twin_run_model_h=%.2f\n", t.modelSeconds / 3600);
    std::printf("twin_run_out_l=%.3f\ntwin_run_out_percent=%.1f\ntwin_run_spirit_out=%s\n", t.outL,
                t.outStrength, qPrintable(twin.view().text(ControlView::Box::SpiritTaken)));
    return 0;
}
