// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/application.h"
#include "core/clock.h"
#include "onewire/busexecutor.h"
#include "tests/support/scriptedprompter.h"

#include <QtCore/qtestsupport_core.h>

#include <memory>

// Which executor the 1-Wire work of a window test runs on: at once inside
// each request, or on the bus thread as in the program. ALEMBIX_TEST_BUS=thread
// in the environment picks the bus thread, for the tests that run both ways.
enum class TestBus { Sync, Thread };
inline TestBus testBusFromEnvironment()
{
    return qEnvironmentVariable("ALEMBIX_TEST_BUS") == QLatin1String("thread") ? TestBus::Thread
                                                                               : TestBus::Sync;
}

// The application's seams for window tests: a manual clock and a scripted prompter,
// handed back through the pointers so the test can drive them, and the bus
// executor asked for. Quitting does nothing unless the test sets its own.
inline Application::Seams scriptedSeams(ManualClock *&clock, ScriptedPrompter *&prompter,
                                        TestBus bus = TestBus::Sync)
{
    Application::Seams seams;
    if (bus == TestBus::Thread)
        seams.busExecutor = std::make_unique<ThreadBusExecutor>();
    else
        seams.busExecutor = std::make_unique<SyncBusExecutor>();
    auto c = std::make_unique<ManualClock>();
    auto p = std::make_unique<ScriptedPrompter>();
    clock = c.get();
    prompter = p.get();
    seams.clock = std::move(c);
    seams.prompter = std::move(p);
    seams.quit = [] {};
    return seams;
}

// Waits until every request on the bus has been answered (at once on the
// synchronous bus). False when the answers did not come.
inline bool settleBus(const BusExecutor &executor)
{
    return QTest::qWaitFor([&executor] { return executor.idle(); });
}

// Moves the clock on by ms from timer to timer, each one's bus work answered
// before the next falls due, as on the synchronous bus.
inline bool advanceSettled(ManualClock &clock, const BusExecutor &executor, qint64 ms)
{
    bool settled = settleBus(executor);
    const qint64 end = clock.tickMs() + ms;
    for (qint64 due = clock.nextDueIn(); due >= 0 && clock.tickMs() + due <= end; due = clock.nextDueIn()) {
        clock.advance(due);
        settled = settleBus(executor) && settled;
    }
    clock.advance(end - clock.tickMs());
    return settleBus(executor) && settled;
}
