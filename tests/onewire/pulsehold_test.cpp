// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Bus work asked for while a take-off pulse is open, over the serial
// DS2480B backend on the bus thread, judged by the levels the emulated chip
// recorded: the line never leaves the strong pull-up before the pulse ends,
// and the work runs right after it.

#include "core/inifile.h"
#include "onewire/busexecutor.h"
#include "onewire/deviceentry.h"
#include "onewire/sensornet.h"
#include "onewire/servicepanel.h"
#include "tests/onewire/ds2480brig.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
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

Operation servicePanel(const char *name, int button)
{
    return {name, [button](SensorNet &, ServicePanel &panel, std::function<void()> answered) {
                ASSERT_TRUE(panel.press(button, [answered](const ServicePanel::Status &) { answered(); }));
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
                      servicePanel("Command3", 3), servicePanel("Command11", 11),
                      servicePanel("Command12", 12), servicePanel("Command13", 13),
                      servicePanel("Command14", 14), servicePanel("Command15", 15),
                      servicePanel("Command16", 16), servicePanel("Command17", 17),
                      servicePanel("Command18", 18), servicePanel("Command19", 19),
                      servicePanel("Command20", 20)),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
