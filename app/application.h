// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/form1.h"
#include "app/runcycle.h"
#include "app/startoptions.h"
#include "control/soundsink.h"
#include "core/clock.h"
#include "core/prompter.h"
#include "core/runhistory.h"
#include "core/settingsstore.h"
#include "onewire/busexecutor.h"

#include <QObject>

#include <functional>
#include <memory>

class BusSupervisor;
class ChartsWiring;
class ControlBinder;
class MonitorWiring;
class Notifier;
class OneWireWiring;
class ProcessControl;
class PromptWatch;
class RunJournalKeeper;
class RunLog;
class RunWiring;
class TemperatureGraph;

// The program: the run's services, the parts of the run that work without a
// window, then the main window and the binders that show them on it, made
// here in one visible order and ended in the reverse order. main() makes one;
// the window tests make one on a manual clock and scripted answers.
//
// To add a subsystem: give it a member below, after the parts it uses and
// before the parts that use it, make it in the constructor at that place,
// and connect it there. The members' order is the order of construction.
class Application final : public QObject
{
    Q_OBJECT

public:
    // Replaceable parts; what is left empty gets the real thing.
    struct Seams
    {
        std::unique_ptr<Clock> clock;                 // SystemClock
        std::unique_ptr<Prompter> prompter;           // DialogPrompter on the window
        std::unique_ptr<SoundSink> sound;             // QtSoundSink
        std::unique_ptr<BusExecutor> busExecutor;     // ThreadBusExecutor: 1-Wire work on its own thread
        std::function<bool(const QUrl &)> openUrl;    // QDesktopServices::openUrl
        std::function<void()> quit;                   // QCoreApplication::exit(0)
        std::function<QString(QWidget *)> chooseFile; // QFileDialog for "Открыть"
    };

    explicit Application(StartOptions options = {}, Seams seams = {});
    ~Application() override;

    // The start-up sequence: runs once, before the window is shown.
    void startUp();

    const StartOptions &options() const { return m_options; }
    Clock &clock() { return *m_clock; }
    // The shared read model of a run; the run cycle writes it.
    RunHistory &history() { return m_history; }
    RunLog &runLog() { return *m_runLog; }
    Prompter &prompter();
    const SettingsStore &settings() const { return m_settings; }
    SoundSink &sound() { return *m_sound; }
    BusExecutor &busExecutor() { return *m_busExecutor; }
    BusSupervisor &bus() { return *m_bus; }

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
    RunServices services();
    // Tells the notifier whether a question waits, every second, run or not.
    void watchQuestion();

    StartOptions m_options;
    // 1. The run's services: time, the histories, the settings file, the run
    // log, the operator's questions (through a watch, so the status page can
    // show the one that waits), the sounds, and the bus thread.
    std::unique_ptr<Clock> m_clock;
    RunHistory m_history;
    SettingsStore m_settings;
    std::unique_ptr<RunLog> m_runLog;
    std::unique_ptr<PromptWatch> m_questions;
    std::unique_ptr<SoundSink> m_sound;
    std::unique_ptr<BusExecutor> m_busExecutor;
    // 2. The 1-Wire bus: adapter, discovery, measurement, valve and alarms.
    std::unique_ptr<BusSupervisor> m_bus;
    // 3. The window: widgets, menus, the status bar. The calculators open
    // from its menu.
    std::unique_ptr<Form1> m_window;
    // 4. The bus on the window: grid, service panel, indicator.
    std::unique_ptr<OneWireWiring> m_oneWire;
    // 5. Process control: heater step, estimate, operator panel.
    std::unique_ptr<ControlBinder> m_control;
    // 6. The charts: graph, formula editors, thermometer table view.
    std::unique_ptr<ChartsWiring> m_charts;
    // 7. The run cycle, which drives 2, 5 and 6 on every tick.
    std::unique_ptr<RunWiring> m_run;
    // 8. Watching from elsewhere: the status page and MQTT (off unless asked
    // for), which read the parts above only when someone looks.
    std::unique_ptr<MonitorWiring> m_monitor;
    // 8b. Calling the owner by mail and web hook (off unless section Notify
    // or a --notify-* option says where), told by the bus, the questions, the
    // run cycle and, at start-up, a cut run.
    std::unique_ptr<Notifier> m_notifier;
    // 9. The run's journal, kept from the run cycle's ticks; a run cut by a
    // power failure goes on from it at start-up.
    std::unique_ptr<RunJournalKeeper> m_journal;

    bool m_started = false;
};
