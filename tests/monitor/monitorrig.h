#pragma once

#include "app/form1.h"
#include "app/monitorwiring.h"
#include "app/onewirewiring.h"
#include "app/runwiring.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/scriptedprompter.h"
#include "monitor/promptwatch.h"
#include "onewire/simbus.h"
#include "tests/support/scriptedseams.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QTest>
#include <QToolBar>

#include <memory>

// The main window on the simulated bus and a manual clock, with the monitor
// wired as the program wires it.
struct MonitorRig
{
    // mainKeys: keys of section Main written into the settings file first.
    MonitorRig(const QString &home, MonitorWiring::Options watching,
               const QMap<QString, QString> &mainKeys = {})
    {
        QDir().mkpath(home);
        AppPaths::setHome(home);
        OneWireWiring::writeDemoDeviceLine(AppPaths::iniPath());
        for (auto it = mainKeys.begin(); it != mainKeys.end(); ++it)
            WriteIni(QStringLiteral("Main"), it.key(), it.value(), AppPaths::iniPath());
        Form1::Seams seams = scriptedSeams(clock, prompter);
        auto watch = std::make_unique<PromptWatch>(std::move(seams.prompter));
        questions = watch.get();
        seams.prompter = std::move(watch);
        StartOptions options;
        options.adapter = QStringLiteral("sim");
        form = std::make_unique<Form1>(options, std::move(seams));
        form->startUp();
        bus = dynamic_cast<SimBus *>(&wireOneWire(*form).adapter());
        bus->setFixedTemperature(0, 25.0);
        run = std::make_unique<RunWiring>(*form);
        Form1 *window = form.get();
        monitor = std::make_unique<MonitorWiring>(*form, questions, std::move(watching),
                                                  [window] { return wireOneWire(*window).adapterStatus(); });
    }
    ~MonitorRig()
    {
        monitor.reset();
        run.reset();
        form.reset();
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
        while (form->state().TickCount() < tick) {
            clock->advance(100);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    ManualClock *clock = nullptr;
    ScriptedPrompter *prompter = nullptr;
    PromptWatch *questions = nullptr;
    std::unique_ptr<Form1> form;
    SimBus *bus = nullptr;
    std::unique_ptr<RunWiring> run;
    std::unique_ptr<MonitorWiring> monitor;
};
