// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Prints the serial traffic and time of one measurement pass over the DS2480B
// backend at 9600 baud through the emulator, and how far it is from the least
// the line needs: every 1-Wire reset, byte or search byte costs at least one
// reply byte, 10 bits at 9600 baud (1.04 ms). Then the emulator's CPU while it
// waits for a client, before the first and after one has left. Last, the same
// pass through owserver (OWFS's own DS2480B driver on the emulator), which
// holds the bus for a whole conversion in every pass.

#include "bench/benchstats.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "onewire/deviceentry.h"
#include "onewire/ds2480badapter.h"
#include "onewire/ds2480bcodes.h"
#include "onewire/owfsadapter.h"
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
    if (const Result<void> up = emulator.start(); !up) {
        std::fprintf(stderr, "%s\n", up.error().toLocal8Bit().constData());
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
// One measurement pass through an owserver of the backend's own, started
// with -d on the emulator's pty. Returns false when no reading came.
bool printOwfsPass(int passes)
{
    QTemporaryDir dir;
    Ds2480bEmulator::Options options;
    options.linkPath = dir.filePath(QStringLiteral("ttyDS"));
    Ds2480bEmulator emulator(options);
    emulator.with([](Ds2480bChip &, SimBus &bus) { bus.setFixedTemperature(0, 25.0625); });
    if (const Result<void> up = emulator.start(); !up) {
        std::fprintf(stderr, "%s\n", up.error().toLocal8Bit().constData());
        return false;
    }
    SystemClock clock;
    OwfsAdapter::Settings settings;
    settings.serverArgs = QStringList{QStringLiteral("-d"), emulator.path()};
    OwfsAdapter adapter(settings, clock);
    SensorNet net(adapter, dir.filePath(QStringLiteral("alembix.ini")));
    const RomCode code = romCodeOf(SimBus::firstThermometerRom(SimOptions{}));
    if (!WriteIni(QStringLiteral("Devices"), RomTextOf(code), QStringLiteral("1,куб"), net.iniPath()))
        qFatal("settings file not written");
    net.heating = [] { return true; };
    net.ScanDevices();
    net.MeasureAll(); // owserver started, the thermometer converted once

    // Passes a program tick apart, so each reads the conversion the one
    // before started; only the passes themselves are timed.
    const auto messagesBefore = adapter.exchanges();
    double totalMs = 0;
    for (int i = 0; i < passes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(SimBus::ConversionMs + 50));
        const auto start = std::chrono::steady_clock::now();
        net.MeasureAll();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double ms = totalMs / passes;
    const double messages = double(adapter.exchanges() - messagesBefore) / passes;
    const QString shown = net.grid().text(1, 2);
    const bool read = shown == QStringLiteral("25.06");
    if (!read)
        std::fprintf(stderr, "owfs pass read \"%s\": %s %s\n", shown.toLocal8Bit().constData(),
                     net.failure(1).toLocal8Bit().constData(), adapter.lastError().toLocal8Bit().constData());
    const int h = adapter.startSession();
    adapter.close(h); // stops the owserver
    emulator.stop();
    std::printf("owfs_pass_read_ok=%d\n", read ? 1 : 0);
    std::printf("owfs_pass_messages=%.1f\n", messages);
    std::printf("owfs_pass_ms=%.2f\n", ms);
    return read;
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
    if (const Result<void> up = emulator.start(); !up) {
        std::fprintf(stderr, "%s\n", up.error().toLocal8Bit().constData());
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
    const bool owfs = printOwfsPass(5);
    return read && idle && owfs ? 0 : 1;
}
