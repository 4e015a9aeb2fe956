// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/application.h"
#include "app/monitorwiring.h"
#include "app/onewirewiring.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "onewire/bussupervisor.h"
#include "onewire/simbus.h"
#include "tests/support/scriptedseams.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QTest>
#include <QToolBar>

#include <memory>

// The program on the simulated bus and a manual clock, with the monitor
// wired as the program wires it.
struct MonitorRig
{
    // mainKeys: keys of section Main written into the settings file first.
    MonitorRig(const QString &home, WatchOptions watching, const QMap<QString, QString> &mainKeys = {},
               const QString &adapter = QStringLiteral("sim"))
    {
        QDir().mkpath(home);
        AppPaths::setHome(home);
        // The simulated thermometer, switched on and named.
        ok = bool(BusSupervisor::writeDemoDeviceLine(AppPaths::iniPath()));
        for (auto it = mainKeys.begin(); it != mainKeys.end(); ++it)
            ok = bool(WriteIni(QStringLiteral("Main"), it.key(), it.value(), AppPaths::iniPath())) && ok;
        Application::Seams seams = scriptedSeams(clock, prompter);
        StartOptions options;
        options.adapter = adapter;
        options.watching = std::move(watching);
        app = std::make_unique<Application>(options, std::move(seams));
        app->startUp();
        form = &app->window();
        monitor = &app->monitor();
        bus = dynamic_cast<SimBus *>(&app->bus().adapter());
        if (bus)
            bus->setFixedTemperature(0, 25.0);
    }

    void start()
    {
        auto *bar = form->control<QToolBar>(QStringLiteral("Toolbar1"));
        QTest::mouseClick(bar->widgetForAction(form->control<QAction>(QStringLiteral("start"))),
                          Qt::LeftButton);
    }

    // Time passes until the run has made `tick` ticks; events run meanwhile.
    void runTo(std::int64_t tick)
    {
        while (form->history().tickCount() < tick) {
            clock->advance(100);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    bool ok = false; // the settings file was written
    ManualClock *clock = nullptr;
    ScriptedPrompter *prompter = nullptr;
    std::unique_ptr<Application> app;
    Form1 *form = nullptr;
    MonitorWiring *monitor = nullptr;
    SimBus *bus = nullptr;
};
