// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/form1.h"
#include "app/runcycle.h"

#include <QObject>

#include <memory>

class ChartsWiring;
class ControlBinder;
class MonitorWiring;
class OneWireWiring;
class ProcessControl;
class PromptWatch;
class QtSoundSink;
class RunWiring;
class TemperatureGraph;

// The program: the main window and every subsystem bound to it, made here
// in one visible order and ended in the reverse order. main() makes one;
// the window tests make one on a manual clock and scripted answers.
//
// To add a subsystem: give it a member below, after the parts it uses and
// before the parts that use it, make it in the constructor at that place,
// and connect it there. The members' order is the order of construction.
class Application final : public QObject
{
    Q_OBJECT

public:
    explicit Application(StartOptions options = {}, Form1::Seams seams = {});
    ~Application() override;

    // The start-up sequence: runs once, before the window is shown.
    void startUp();

    Form1 &window() { return *m_window; }
    OneWireWiring &oneWire() { return *m_oneWire; }
    ProcessControl &processControl();
    TemperatureGraph &graph();
    RunCycle &runCycle();
    MonitorWiring &monitor() { return *m_monitor; }
    // The parts of a tick that the subsystems own, as the run cycle has them:
    // measure and setLevel on the bus; the heater step, the heater reset and
    // the steps and width of process control; the drawing and the reset of
    // the graph.
    RunCycle::Hooks runHooks();

private:
    // 1. The window: its widgets, the run's histories, clock, prompter and log.
    // Its questions pass a watch, so the status page can show the one that waits.
    PromptWatch *m_questions = nullptr;
    std::unique_ptr<Form1> m_window;
    // 2. The sounds process control plays.
    std::unique_ptr<QtSoundSink> m_sound;
    // 3. The 1-Wire bus: adapter, discovery, grid and service panel.
    std::unique_ptr<OneWireWiring> m_oneWire;
    // 4. Process control: heater step, estimate, operator panel.
    std::unique_ptr<ControlBinder> m_control;
    // 5. The charts: graph, formula editors, thermometer table view.
    std::unique_ptr<ChartsWiring> m_charts;
    // 6. The run cycle, which drives 3, 4 and 5 on every tick.
    std::unique_ptr<RunWiring> m_run;
    // 7. Watching from elsewhere: the status page and MQTT (off unless asked
    // for), which read 1 to 6 only when someone looks.
    std::unique_ptr<MonitorWiring> m_monitor;

    bool m_started = false;
};
