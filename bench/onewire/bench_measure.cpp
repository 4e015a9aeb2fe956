// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Prints the median time of one measurement pass (session, convert, select,
// read 9 bytes, CRC, cell text, break level) over the simulated bus with one
// switched-on thermometer, and of one discovery.
#include "core/clock.h"
#include "core/inifile.h"
#include "core/runhistory.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ManualClock clock;
    SimBus bus(clock);
    bus.setHeaterPower(2000);
    SensorNet net(bus, dir.filePath(QStringLiteral("alembix.ini")));

    RomCode code = romCodeOf(SimBus::firstThermometerRom());
    if (!SaveDeviceLine(RomTextOf(code), true, QStringLiteral("куб"), net.iniPath()))
        qFatal("settings file not written");

    std::vector<double> scans;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        net.ScanDevices();
        scans.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
    }

    std::vector<double> passes;
    for (int i = 0; i < 5000; ++i) {
        clock.advance(1500);
        QElapsedTimer t;
        t.start();
        net.MeasureAll();
        passes.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
    }
    if (net.grid().text(1, 2) == QStringLiteral("-")) {
        std::fprintf(stderr, "the pass failed\n");
        return 1;
    }
    std::printf("measure_pass_us=%.2f\n", median(passes));
    std::printf("scan_devices_us=%.2f\n", median(scans));
    return 0;
}
