// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/application.h"

#include "app/calcmenu.h"
#include "app/chartswiring.h"
#include "app/dialogprompter.h"
#include "app/monitorfeed.h"
#include "app/monitorwiring.h"
#include "app/onewirewiring.h"
#include "app/runwiring.h"
#include "charts/temperaturegraph.h"
#include "control/controlbinder.h"
#include "control/qtsoundsink.h"
#include "core/apppaths.h"
#include "monitor/promptwatch.h"
#include "onewire/sensornet.h"

#include <QAction>
#include <QLineEdit>

Application::Application(StartOptions options, Form1::Seams seams)
{
    // 1. The window. The calculators open from its menu.
    auto questions = std::make_unique<PromptWatch>(std::move(seams.prompter));
    m_questions = questions.get();
    seams.prompter = std::move(questions);
    m_window = std::make_unique<Form1>(std::move(options), std::move(seams));
    Form1 &form = *m_window;
    if (!m_questions->inner())
        m_questions->setInner(std::make_unique<DialogPrompter>(&form));
    wireCalculatorMenu(&form);

    // 2. Sounds.
    m_sound = std::make_unique<QtSoundSink>(&form);

    // 3. The 1-Wire bus; the adapter is chosen now, before the settings are
    // read, so the default adapter is on the port the hidden field holds at
    // load.
    m_oneWire = std::make_unique<OneWireWiring>(form);

    // 4. Process control on the window's controls.
    ControlBinder::Parts parts;
    parts.history = &form.history();
    parts.prompter = &form.prompter();
    parts.sound = m_sound.get();
    parts.save2Log = [&form](const QString &text) { form.Save2Log(text); };
    parts.twipsToPixels = [&form](int left, int top, int width, int height) {
        return form.pxRect(left, top, width, height);
    };
    m_control = std::make_unique<ControlBinder>(&form, std::move(parts));
    // The simulated still heats as the boxes say the heaters are switched;
    // real hardware ignores this.
    m_control->control().onHeaterPower = [this](double watts) { m_oneWire->setHeaterPower(watts); };
    // A heater that is on keeps the line unbroken after a measurement pass.
    const ProcessControl *control = &m_control->control();
    m_oneWire->net().heating = [control] { return control->heater1On() || control->heater2On(); };

    // 5. The charts.
    m_charts = std::make_unique<ChartsWiring>(form);

    // 6. The run cycle: each tick measures and pulses on the bus, steps the
    // heaters and redraws the graph.
    m_run = std::make_unique<RunWiring>(form, runHooks());
    // A service button changed the level: an open pulse takes it back.
    connect(m_oneWire.get(), &OneWireWiring::lineLevelChanged, m_run.get(),
            [this](int level) { m_run->cycle().lineLevelChanged(static_cast<RunCycle::LineLevel>(level)); });
    // A pulse the valve's switch did not take is no take-off in the history.
    connect(m_oneWire.get(), &OneWireWiring::pulseNotGiven, m_run.get(),
            [this](std::int64_t tick) { m_run->cycle().pulseNotGiven(tick); });
    // Only a run's ticks count for the lost-thermometer alarm.
    const RunCycle *cycle = &m_run->cycle();
    m_oneWire->running = [cycle] { return cycle->running(); };

    // 7. Watching from elsewhere: the adapter's failure, or else the lost
    // thermometer's alarm, or else the valve's.
    m_monitor = std::make_unique<MonitorWiring>(form, m_questions, form.options().watching, [this] {
        const QString adapter = m_oneWire->adapterStatus();
        if (!adapter.isEmpty())
            return adapter;
        const QString thermometer = m_oneWire->thermometerAlarm();
        return thermometer.isEmpty() ? m_oneWire->valveAlarm() : thermometer;
    });
    m_monitor->feed().setSources({cycle, control, &m_charts->graph().model()});
}

Application::~Application() = default;

ProcessControl &Application::processControl()
{
    return m_control->control();
}

TemperatureGraph &Application::graph()
{
    return m_charts->graph();
}

RunCycle &Application::runCycle()
{
    return m_run->cycle();
}

RunCycle::Hooks Application::runHooks()
{
    RunCycle::Hooks hooks = withOneWireHooks(*m_oneWire);
    ProcessControl *control = &m_control->control();
    hooks.Powercontrol = [control](const RunCharge &charge) { control->Powercontrol(charge); };
    hooks.resetHeaters = [control] { control->startRun(); };
    hooks.heaterSteps = [control] { return control->heaterSteps(); };
    hooks.takeoffWidth = [control] { return control->takeoffWidth(); };
    TemperatureGraph *graph = &m_charts->graph();
    hooks.GraficShow = [graph] { graph->GraficShow(); };
    hooks.resetGraph = [graph] { graph->model().setStartValues(); };
    return hooks;
}

void Application::startUp()
{
    if (m_started)
        return;
    m_started = true;
    Form1 &form = *m_window;
    const ProcessControl &control = m_control->control();
    using Design::Box;

    // 1. The boxes of the steps, which process control holds at 0 until now.
    form.control<QLineEdit>(Box::PulseWidth)->setText(QString::number(control.takeoffWidth()));
    form.control<QLineEdit>(Box::TakeoffSteps)->setText(QString::number(control.takeoffSteps()));
    form.control<QLineEdit>(Box::HeaterCounter)->setText(QString::number(control.heaterCounter()));
    form.control<QLineEdit>(Box::HeaterSteps)->setText(QString::number(control.heaterSteps()));

    // 2. The settings file (the log file was fixed when the window was made).
    form.setIniPath(AppPaths::iniPath());

    // 3. Discovery, before the settings: they select an entry it lists.
    m_oneWire->ScanDevices();

    // 4.
    form.LoadSettings();

    // 5. Rectification is the mode at start-up.
    form.control<QAction>(Design::Menu::Rectification)->setChecked(true);

    // 6. The column header line.
    form.Save2Log(QStringLiteral("нагреватель ") + QStringLiteral("терм.1_кег ") +
                  QStringLiteral("отбор_A "));
}
