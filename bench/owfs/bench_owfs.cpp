// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The take-off valve on a DS2413 through owserver (OWFS's own DS2480B driver
// on the emulator, started by the backend): the wall and CPU time of one on
// and off, and how far a pulse's width, as the emulated switch saw it, is
// from the width asked (beginPulse() to endPulse()): with the calls made on
// the bus itself, and through the bus thread as the program makes them.

#include "bench/benchstats.h"
#include "core/clock.h"
#include "core/regional.h"
#include "onewire/busexecutor.h"
#include "onewire/owfsadapter.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "onewire/valveoutput.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Pulses of askedMs, each begun and ended by the caller after a sleep; the
// width error of each as the emulated switch saw it. False when a pulse did
// not come out as one on and one off of the device.
bool pulse(SensorNet &net, BusExecutor *bus, Ds2480bEmulator &emulator, int device, int pulses, int askedMs,
           std::vector<double> &errors)
{
    net.setExecutor(bus);
    bool allTaken = true;
    for (int i = 0; i < pulses; ++i) {
        emulator.with([](Ds2480bChip &, SimBus &b) { b.clearSwitchChanges(); });
        const auto start = Steady::now();
        net.beginPulse();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(askedMs));
        net.endPulse();
        if (bus)
            bus->flush();
        std::vector<SimBus::SwitchChange> seen;
        emulator.with([&](Ds2480bChip &, SimBus &b) { seen = b.switchChanges(); });
        if (seen.size() != 2 || !seen[0].on || seen[1].on || seen[0].device != device) {
            allTaken = false;
            continue;
        }
        errors.push_back(double(seen[1].tickMs - seen[0].tickMs) - askedMs);
    }
    net.setExecutor(nullptr);
    return allTaken;
}

std::vector<double> absolute(const std::vector<double> &v)
{
    std::vector<double> out;
    for (double e : v)
        out.push_back(std::abs(e));
    return out;
}
} // namespace

int main(int argc, char **argv)
{
    // The bus thread delivers its answers through the event loop's queue.
    QCoreApplication app(argc, argv);
    constexpr int kSwitches = 20;
    constexpr int kPulses = 15;
    constexpr int kAskedMs = 300;
    Regional::setLocale(QLocale::c());

    QTemporaryDir dir;
    Ds2480bEmulator::Options options;
    options.sim.switches = 1;
    options.linkPath = dir.filePath(QStringLiteral("ttyDS"));
    Ds2480bEmulator emulator(options);
    if (const Result<void> up = emulator.start(); !up) {
        std::fprintf(stderr, "%s\n", up.error().toLocal8Bit().constData());
        return 1;
    }
    int device = -1;
    emulator.with([&](Ds2480bChip &, SimBus &bus) { device = bus.firstSwitch().value_or(-1); });
    const SimBus::RomBytes rom = SimBus::firstSwitchRom(options.sim);

    SystemClock clock;
    OwfsAdapter::Settings settings;
    settings.serverArgs = QStringList{QStringLiteral("-d"), emulator.path()};
    OwfsAdapter adapter(settings, clock);
    // owserver selects a device it has listed.
    const int h = adapter.startSession();
    if (h <= 0 || adapter.first(h) < 0) {
        std::fprintf(stderr, "owserver: %s\n", adapter.lastError().toLocal8Bit().constData());
        return 1;
    }
    adapter.endSession(h);

    // One on and one off, each in its own session as SensorNet gives them.
    std::vector<double> switchMs;
    bool allTaken = true;
    const auto messagesBefore = adapter.exchanges();
    const double cpuBefore = BenchStats::cpuSeconds();
    for (int i = 0; i < kSwitches; ++i) {
        const auto start = Steady::now();
        for (bool on : {true, false}) {
            const int s = adapter.startSession();
            allTaken = adapter.setSwitch(s, rom, 0, on).ok() && allTaken;
            adapter.endSession(s);
        }
        switchMs.push_back(msSince(start));
    }
    const double switchCpuMs = 1000.0 * (BenchStats::cpuSeconds() - cpuBefore) / kSwitches;
    const double messages = double(adapter.exchanges() - messagesBefore) / kSwitches;

    // Pulses timed by the caller: on the caller's thread, then through the
    // bus thread as the program gives them.
    SensorNet net(adapter, dir.filePath(QStringLiteral("alembix.ini")));
    net.setValve(*ValveOutput::parse(QStringLiteral("switch:%1.A").arg(Owserver::deviceName(rom))));
    int failedTurns = 0;
    net.onValveSwitched = [&](bool, const Result<void> &turned) { failedTurns += turned ? 0 : 1; };
    std::vector<double> errors;
    allTaken = pulse(net, nullptr, emulator, device, kPulses, kAskedMs, errors) && allTaken;
    std::vector<double> threadErrors;
    {
        ThreadBusExecutor bus;
        allTaken = pulse(net, &bus, emulator, device, kPulses, kAskedMs, threadErrors) && allTaken;
    }

    const int c = adapter.startSession();
    adapter.close(c); // stops the owserver
    emulator.stop();
    const bool ok = allTaken && failedTurns == 0 && !errors.empty() && !threadErrors.empty();
    std::printf("owfs_switch_ok=%d\n", ok ? 1 : 0);
    std::printf("owfs_switch_messages=%.1f\n", messages);
    std::printf("owfs_switch_ms=%.2f\n", BenchStats::percentile(switchMs, 0.5));
    std::printf("owfs_switch_p90_ms=%.2f\n", BenchStats::percentile(switchMs, 0.9));
    std::printf("owfs_switch_cpu_ms=%.2f\n", switchCpuMs);
    std::printf("owfs_pulse_asked_ms=%d\n", kAskedMs);
    std::printf("owfs_pulse_width_error_ms=%.1f\n", BenchStats::percentile(errors, 0.5));
    std::printf("owfs_pulse_width_abs_error_max_ms=%.1f\n", BenchStats::percentile(absolute(errors), 1.0));
    std::printf("owfs_pulse_thread_width_error_ms=%.1f\n", BenchStats::percentile(threadErrors, 0.5));
    std::printf("owfs_pulse_thread_width_abs_error_p90_ms=%.1f\n",
                BenchStats::percentile(absolute(threadErrors), 0.9));
    std::printf("owfs_pulse_thread_width_abs_error_max_ms=%.1f\n",
                BenchStats::percentile(absolute(threadErrors), 1.0));
    return ok ? 0 : 1;
}
