// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/application.h"

#include "app/applog.h"
#include "app/calcmenu.h"
#include "app/chartswiring.h"
#include "app/dialogprompter.h"
#include "app/monitorfeed.h"
#include "app/monitorwiring.h"
#include "app/onewirewiring.h"
#include "app/runhooks.h"
#include "app/runjournalkeeper.h"
#include "app/runwiring.h"
#include "charts/temperaturegraph.h"
#include "control/controlbinder.h"
#include "control/qtsoundsink.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "monitor/mqttpublisher.h"
#include "monitor/promptwatch.h"
#include "notify/notifier.h"
#include "notify/notifysettings.h"
#include "onewire/busexecutor.h"
#include "onewire/bussupervisor.h"
#include "onewire/sensornet.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QSysInfo>

Application::Application(StartOptions options, Seams seams)
    : m_options(std::move(options))
    , m_clock(std::move(seams.clock))
    , m_settings(AppPaths::iniPath())
{
    // 1. The run's services.
    if (!m_clock)
        m_clock = std::make_unique<SystemClock>();
    // The log file is named by today's date once, here: a run past midnight
    // stays in the start-up day's file.
    m_runLog = std::make_unique<RunLog>(AppPaths::logsDir(), *m_clock, Regional::locale());
    m_questions = std::make_unique<PromptWatch>(std::move(seams.prompter));
    m_sound = std::move(seams.sound);
    if (!m_sound)
        m_sound = std::make_unique<QtSoundSink>();
    m_busExecutor = std::move(seams.busExecutor);
    if (!m_busExecutor)
        m_busExecutor = std::make_unique<ThreadBusExecutor>();

    // 2. The 1-Wire bus; the adapter is chosen now, before the settings are
    // read into the window, so the default adapter is on the port the hidden
    // field holds at load ("1").
    BusSupervisor::Options bus;
    bus.connection = BusSupervisor::connection(m_options.adapter, m_settings.path());
    bus.simSpeed = m_options.simSpeed;
    bus.valveOption = m_options.valve;
    bus.iniPath = m_settings.path();
    m_bus = std::make_unique<BusSupervisor>(*m_clock, *m_busExecutor, m_history, std::move(bus));
    m_bus->prompter = m_questions.get();
    // The lost thermometer and the valve's switch raise the alarm tone at
    // every tick while they last, whatever the sounds box says.
    connect(m_bus.get(), &BusSupervisor::alarmTick, this,
            [this] { m_sound->beep(BusSupervisor::AlarmToneHz, BusSupervisor::AlarmToneMs); });
    connect(m_bus.get(), &BusSupervisor::thermometerLostChanged, this, [this](bool lost) {
        m_runLog->Save2Log(RunLog::zeroPrefix() +
                           (lost ? QStringLiteral("датчик_не_отвечает") : QStringLiteral("датчик_отвечает")));
    });
    connect(m_bus.get(), &BusSupervisor::valveFailedChanged, this, [this](bool failed) {
        m_runLog->Save2Log(RunLog::zeroPrefix() + (failed ? QStringLiteral("клапан_не_отвечает")
                                                          : QStringLiteral("клапан_отвечает")));
    });

    // 3. The window. Questions without a prompter of their own open over it.
    Form1::Seams windowSeams;
    windowSeams.openUrl = std::move(seams.openUrl);
    windowSeams.quit = std::move(seams.quit);
    windowSeams.chooseFile = std::move(seams.chooseFile);
    m_window = std::make_unique<Form1>(services(), std::move(windowSeams));
    Form1 &form = *m_window;
    if (!m_questions->inner())
        m_questions->setInner(std::make_unique<DialogPrompter>(&form));
    m_runLog->onFailure = [&form](const QString &message) { form.showStatus(message); };
    wireCalculatorMenu(&form);

    // 4. The bus on the window.
    m_oneWire = std::make_unique<OneWireWiring>(form, *m_bus, *m_questions);

    // 5. Process control on the window's controls.
    ControlBinder::Parts parts;
    parts.history = &m_history;
    parts.prompter = m_questions.get();
    parts.sound = m_sound.get();
    parts.save2Log = [this](const QString &text) { m_runLog->Save2Log(text); };
    parts.twipsToPixels = [&form](int left, int top, int width, int height) {
        return form.pxRect(left, top, width, height);
    };
    m_control = std::make_unique<ControlBinder>(&form, std::move(parts));
    // The air pressure the bubble points are read at; the program never writes it.
    if (const auto kPa = AlcoholEstimate::airPressureSetting(
            m_settings.read(QStringLiteral("Main"), QStringLiteral("Pressure"))))
        m_control->control().setAirPressure(*kPa);
    else {
        qCWarning(lcApp).noquote() << kPa.error();
        form.showStatus(kPa.error());
    }
    // The simulated still heats as the boxes say the heaters are switched;
    // real hardware ignores this.
    m_control->control().onHeaterPower = [this](double watts) { m_bus->setHeaterPower(watts); };
    // A heater that is on keeps the line unbroken after a measurement pass.
    const ProcessControl *control = &m_control->control();
    m_bus->heating = [control] { return control->heater1On() || control->heater2On(); };

    // 6. The charts.
    m_charts = std::make_unique<ChartsWiring>(form, services());

    // 7. The run cycle: each tick measures and pulses on the bus, steps the
    // heaters and redraws the graph.
    m_run = std::make_unique<RunWiring>(form, services(), runHooks());
    // A service button changed the level: an open pulse takes it back.
    connect(m_oneWire.get(), &OneWireWiring::lineLevelChanged, m_run.get(),
            [this](int level) { m_run->cycle().lineLevelChanged(static_cast<RunCycle::LineLevel>(level)); });
    // A pulse the valve's switch did not take is no take-off in the history.
    connect(m_bus.get(), &BusSupervisor::pulseNotGiven, m_run.get(),
            [this](std::int64_t tick) { m_run->cycle().pulseNotGiven(tick); });
    // Only a run's ticks count for the lost-thermometer alarm.
    const RunCycle *cycle = &m_run->cycle();
    m_bus->running = [cycle] { return cycle->running(); };

    // 8. Watching from elsewhere: the adapter's failure, or else the lost
    // thermometer's alarm, or else the valve's.
    m_monitor = std::make_unique<MonitorWiring>(form, m_questions.get(), m_options.watching,
                                                [this] { return m_bus->failure(); });
    MonitorFeed::Sources watched = m_monitor->feed().sources();
    watched.history = &m_history;
    watched.clock = m_clock.get();
    watched.log = m_runLog.get();
    watched.run = cycle;
    watched.control = control;
    watched.graph = &m_charts->graph().model();
    watched.boiler = [this] { return m_bus->boiler(); };
    watched.devices = [this] { return MonitorFeed::devicesOf(m_bus->net().grid()); };
    m_monitor->feed().setSources(std::move(watched));
    // Home Assistant hears of the bus's alarms as events, for automations
    // that call someone.
    connect(m_bus.get(), &BusSupervisor::thermometerLostChanged, this,
            [this](bool lost, const QString &text) {
                if (lost && m_monitor->mqtt())
                    m_monitor->mqtt()->announce(MqttPublisher::Event::ThermometerLost, text);
            });
    connect(m_bus.get(), &BusSupervisor::valveFailedChanged, this, [this](bool failed, const QString &text) {
        if (failed && m_monitor->mqtt())
            m_monitor->mqtt()->announce(MqttPublisher::Event::ValveNotAnswering, text);
    });

    // 8b. Notifications, only when asked for; a setting that cannot be used
    // is said on the status bar and nothing is sent.
    if (auto notify = loadNotifySettings(m_settings.path(), m_options.notify); !notify) {
        form.showStatus(notify.error());
    } else if (notify->enabled()) {
        QString still = ReadIni(QStringLiteral("Main"), QStringLiteral("Name"), m_settings.path()).trimmed();
        if (still.isEmpty())
            still = QSysInfo::machineHostName();
        m_notifier = std::make_unique<Notifier>(*m_clock, [this, still] {
            const MonitorSnapshot shown = m_monitor->feed().snapshot();
            NotifySnapshot s;
            s.still = still;
            if (const auto boiler = m_bus->boiler())
                s.boilerCelsius = *boiler;
            s.stage = shown.stage;
            s.elapsedMs = shown.elapsedSeconds < 0 ? -1 : shown.elapsedSeconds * 1000;
            s.logTail = m_runLog->tail(NotifyLogLines);
            // Messages are rare (one per kind in ten minutes): drawn here.
            s.graphPng = m_monitor->feed().graphPng(QSize(800, 450), 1);
            return s;
        });
        m_notifier->setSpoolDir(QDir(AppPaths::logsDir()).filePath(QStringLiteral("notify-spool")));
        addNotifySenders(*m_notifier, *notify);
        Notifier *notifier = m_notifier.get();
        connect(m_bus.get(), &BusSupervisor::thermometerLostChanged, notifier,
                [notifier](bool lost, const QString &text) {
                    notifier->post({NotifyKind::ThermometerLost, lost, text, {}});
                });
        connect(m_bus.get(), &BusSupervisor::valveFailedChanged, notifier,
                [notifier](bool failed, const QString &text) {
                    notifier->post({NotifyKind::ValveFailed, failed, text, {}});
                });
        connect(m_bus.get(), &BusSupervisor::adapterChanged, notifier, [notifier](const QString &why) {
            notifier->post({NotifyKind::AdapterGone, !why.isEmpty(), why, {}});
        });
        connect(notifier, &Notifier::failed, &form, [&form](const QString &, const QString &reason) {
            form.showStatus(QStringLiteral("Уведомление не отправлено: ") + reason);
        });
    }

    // 9. The run's journal.
    m_journal = std::make_unique<RunJournalKeeper>(RunJournalKeeper::Parts{
        m_run->cycle(), m_control->control(), *m_control, m_history, *m_clock, *m_questions, *m_runLog,
        m_settings.path(), QDir(AppPaths::logsDir()).filePath(QLatin1String(RunJournal::FileName))});

    // 8b. The run's start and end, and a question that waits, for the notifier:
    // after the journal, whose hooks stay first.
    if (m_notifier) {
        RunCycle &run = m_run->cycle();
        Notifier *notifier = m_notifier.get();
        run.onRunStarted = [notifier, before = std::move(run.onRunStarted)] {
            if (before)
                before();
            notifier->post({NotifyKind::Run, true, {}, {}});
        };
        run.onRunEnded = [notifier, before = std::move(run.onRunEnded)] {
            if (before)
                before();
            notifier->post({NotifyKind::Run, false, {}, {}});
        };
        watchQuestion();
    }
}

void Application::watchQuestion()
{
    // The question box is modal: its loop runs this clock's timers.
    const QString open = m_questions->openQuestion();
    m_notifier->post({NotifyKind::QuestionWaiting, !open.isEmpty(), open, {}});
    m_clock->singleShot(1000, [this] { watchQuestion(); });
}

Application::~Application() = default;

RunServices Application::services()
{
    return {*m_clock, m_history, *m_questions, *m_runLog, m_settings};
}

Prompter &Application::prompter()
{
    return *m_questions;
}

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
    RunCycle::Hooks hooks = engineHooks(*m_bus, m_control->control());
    TemperatureGraph *graph = &m_charts->graph();
    hooks.drawGraph = [graph] { graph->GraficShow(); };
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

    // 2. Discovery, before the settings: they select an entry it lists.
    m_oneWire->ScanDevices();

    // 3.
    form.LoadSettings();

    // 4. Rectification is the mode at start-up.
    form.control<QAction>(Design::Menu::Rectification)->setChecked(true);

    // 5. The column header line.
    m_runLog->Save2Log(QStringLiteral("нагреватель ") + QStringLiteral("терм.1_кег ") +
                       QStringLiteral("отбор_A "));

    // 6. A run that a power failure cut goes on, as --resume or the key
    // Resume says (ask when neither does).
    const QString mode =
        OptionOrIni(m_options.resume, QStringLiteral("Main"), QStringLiteral("Resume"), m_settings.path());
    const auto resume = RunJournalKeeper::parseMode(mode).value_or(RunJournalKeeper::ResumeMode::Ask);
    if (m_notifier) {
        if (RunJournal::read(m_journal->journal().path(), m_settings.path()).kind == RunJournal::Reading::Cut)
            m_notifier->post({NotifyKind::UncleanEnd, true, {}, {}});
        m_notifier->resume();
    }
    if (const auto resumed = m_journal->resumeAtStartUp(resume); !resumed)
        form.showStatus(resumed.error());
}
