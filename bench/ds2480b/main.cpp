// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Prints the serial traffic and time of one measurement pass over the DS2480B
// backend at 9600 baud through the emulator, and how far it is from the least
// the line needs: every 1-Wire reset, byte or search byte costs at least one
// reply byte, 10 bits at 9600 baud (1.04 ms). Then the emulator's CPU while it
// waits for a client, before the first and after one has left.

#include "bench/benchstats.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "onewire/deviceentry.h"
#include "onewire/ds2480badapter.h"
#include "onewire/ds2480bcodes.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
// The process's CPU share, in percent, while this thread only sleeps: the
// emulator's thread is then the only thing that could run.
double idleCpuPercent()
{
    using namespace std::chrono;
    const double cpuBefore = BenchStats::cpuSeconds();
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(seconds(2));
    const double wall = duration<double>(steady_clock::now() - start).count();
    return 100.0 * (BenchStats::cpuSeconds() - cpuBefore) / wall;
}

// A pty master reports a hang-up while no client holds the port; waiting for
// one must not spin. Returns false when the emulator could not start.
bool printIdleCpu()
{
    Ds2480bEmulator::Options options;
    options.manualClock = true;
    Ds2480bEmulator emulator(options);
    QString why;
    if (!emulator.start(&why)) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return false;
    }
    const double before = idleCpuPercent();
    {
        ManualClock clock;
        Ds2480bAdapter client(Ds2480bAdapter::Settings{emulator.path(), 9600}, clock);
        const int h = client.startSession();
        if (h > 0)
            client.endSession(h);
    }
    const double after = idleCpuPercent();
    emulator.stop();
    std::printf("emulator_idle_cpu_percent_before_client=%.2f\n", before);
    std::printf("emulator_idle_cpu_percent_after_client=%.2f\n", after);
    std::printf("emulator_idle_cpu_percent=%.2f\n", std::max(before, after));
    return true;
}
} // namespace

int main()
{
    constexpr int kPasses = 20;
    constexpr int kBaud = 9600;
    Regional::setLocale(QLocale::c());
    QTemporaryDir dir;
    Ds2480bEmulator::Options options;
    options.linkPath = dir.filePath(QStringLiteral("ttyDS"));
    Ds2480bEmulator emulator(options);
    emulator.with([](Ds2480bChip &, SimBus &bus) { bus.setFixedTemperature(0, 25.0625); });
    QString why;
    if (!emulator.start(&why)) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return 1;
    }

    ManualClock clock;
    Ds2480bAdapter adapter(Ds2480bAdapter::Settings{emulator.path(), kBaud}, clock);
    SensorNet net(adapter, dir.filePath(QStringLiteral("alembix.ini")));
    const RomCode code = [] {
        const auto rom = SimBus::firstThermometerRom(SimOptions{});
        RomCode c = romCodeOf(rom);
        return c;
    }();
    if (!WriteIni(QStringLiteral("Devices"), RomTextOf(code), QStringLiteral("1,куб"), net.iniPath()))
        qFatal("settings file not written");
    net.heating = [] { return true; }; // a heater on: the pass leaves the line as it is
    net.ScanDevices();
    net.MeasureAll(); // the port is open and calibrated from here on

    const auto before = adapter.traffic();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPasses; ++i)
        net.MeasureAll();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kPasses;
    const auto after = adapter.traffic();
    emulator.stop();

    // Passes come faster than a conversion, so the value read is the
    // power-up one; what matters is that every pass read the scratchpad.
    const bool read = net.grid().text(1, 2) != QStringLiteral("-") && !net.grid().text(1, 2).isEmpty();
    const double out = double(after.bytesOut - before.bytesOut) / kPasses;
    const double in = double(after.bytesIn - before.bytesIn) / kPasses;
    const double trips = double(after.roundTrips - before.roundTrips) / kPasses;
    const double byteMs = Ds2480b::byteMicros(kBaud) / 1000.0;
    // Every reply byte answers one 1-Wire reset, byte or search step.
    const double leastMs = in * byteMs;
    std::printf("ds2480b_pass_read_ok=%d\n", read ? 1 : 0);
    std::printf("ds2480b_pass_bytes_to_adapter=%.1f\n", out);
    std::printf("ds2480b_pass_bytes_from_adapter=%.1f\n", in);
    std::printf("ds2480b_pass_round_trips=%.1f\n", trips);
    std::printf("ds2480b_pass_ms=%.2f\n", ms);
    std::printf("ds2480b_pass_least_ms=%.2f\n", leastMs);
    std::printf("ds2480b_pass_overhead_ratio=%.3f\n", ms / leastMs);
    const bool idle = printIdleCpu();
    return read && idle ? 0 : 1;
}
