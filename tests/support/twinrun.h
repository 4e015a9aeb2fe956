// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A whole run on the simulated still, in simulated time, with no window: the
// run's engine as the program puts it together (the bus supervisor on the
// sim bus with its still model, process control, the run cycle and the run
// log), a manual clock and an operator who answers as a still's operator
// would. Shared by the end-to-end tests and the benchmark.

#include "app/runcycle.h"
#include "app/runhooks.h"
#include "control/processcontrol.h"
#include "core/clock.h"
#include "core/cp1251.h"
#include "core/inifile.h"
#include "core/numbers.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "onewire/busexecutor.h"
#include "onewire/bussupervisor.h"
#include "onewire/deviceentry.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "tests/support/memorycontrolview.h"
#include "tests/support/recordingsoundsink.h"
#include "tests/support/scriptedprompter.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class TwinRun final
{
public:
    struct Sample
    {
        std::int64_t tick;
        double measured; // TempHistory right after the measurement
        bool boiling;    // the model's ground truth then
        int heater1;
        QString stage;
    };

    static constexpr const char *Boost = "Включил режим разгона?";
    static constexpr const char *Rectification = "Включил режим ректификация?";
    static constexpr const char *Heads = "Подставил посуду под головы? Включить отбор голов.";

    // The share of the charge's ethanol taken off as heads before the body.
    double headsShare = 0.03;

    TwinRun(const QString &dataDir, const SimOptions &options = {})
        : m_dataDir(dataDir)
        , m_log(m_dir.filePath(QStringLiteral("logs")), m_clock, QLocale(QLocale::Russian, QLocale::Russia))
    {
        Regional::setLocale(QLocale::c());
        const QString ini = m_dir.filePath(QStringLiteral("alembix.ini"));
        const RomCode rom = romCodeOf(SimBus::firstThermometerRom(options));
        if (!SaveDeviceLine(RomTextOf(rom), true, QStringLiteral("куб"), ini))
            qFatal("settings file not written");
        auto bus = std::make_unique<SimBus>(m_clock, options);
        m_bus = bus.get();
        BusSupervisor::Options busOptions;
        busOptions.iniPath = ini;
        m_supervisor =
            std::make_unique<BusSupervisor>(std::move(bus), m_clock, m_executor, m_history, busOptions);
        m_supervisor->scan();

        m_control = std::make_unique<ProcessControl>(m_history, m_view, m_prompter, m_sound,
                                                     [this](const QString &line) { m_log.Save2Log(line); });
        m_control->onHeaterPower = [this](double watts) { m_supervisor->setHeaterPower(watts); };
        m_supervisor->heating = [this] { return m_control->heater1On() || m_control->heater2On(); };

        RunCycle::Hooks hooks = engineHooks(*m_supervisor, *m_control);
        // The samples see each reading before the run cycle records it.
        hooks.requestMeasure =
            [this, request = hooks.requestMeasure](std::function<void(std::optional<double>)> done) {
                request([this, done = std::move(done)](std::optional<double> reading) {
                    if (reading)
                        afterMeasure(*reading);
                    done(reading);
                });
            };
        hooks.findData = [this](const QString &rel) { return m_dataDir + u'/' + rel; };
        m_cycle =
            std::make_unique<RunCycle>(m_history, m_clock, m_prompter, m_log, m_runView, std::move(hooks));
        m_supervisor->running = [this] { return m_cycle->running(); };

        m_prompter.whileOpen = [this](const ScriptedPrompter::Asked &a) { answer(a); };
    }

    // «start» with the charge and heater 2's cut-off, then ticks until heater
    // 1 has reached its cut-off and the stage is idle again, then «stop».
    // false when the run did not get there within the histories.
    bool run(const QString &volume, const QString &percent, const QString &cutOff2)
    {
        start(volume, percent, cutOff2);
        if (!advance())
            return false;
        stop();
        return true;
    }

    // The same in steps: «start»; then time from timer to timer, so that
    // «stop» follows the last question, until the run is over (true), the
    // histories are full (false) or `pauseWhen` says to look (true, with
    // finished() still false); then «stop» with the product's volume.
    void start(const QString &volume, const QString &percent, const QString &cutOff2)
    {
        m_startAnswers = {volume, percent, cutOff2};
        m_cycle->onToolbarButton(QStringLiteral("start"));
    }
    bool advance(const std::function<bool()> &pauseWhen = {})
    {
        while (!m_finished && m_history.tickCount() < RunHistory::Capacity - 2) {
            if (pauseWhen && pauseWhen())
                return true;
            m_clock.advance(std::max<qint64>(1, m_clock.nextDueIn()));
        }
        return m_finished;
    }
    bool finished() const { return m_finished; }
    void stop()
    {
        m_productAnswer = QString::number(m_bus->truth().outL, 'f', 2);
        m_cycle->onToolbarButton(QStringLiteral("stop"));
    }

    SimBus &bus() { return *m_bus; }
    BusSupervisor &supervisor() { return *m_supervisor; }
    RunCycle &cycle() { return *m_cycle; }
    RunLog &log() { return m_log; }
    ManualClock &clock() { return m_clock; }
    const RunHistory &history() const { return m_history; }
    const ProcessControl &control() const { return *m_control; }
    MemoryControlView &view() { return m_view; }
    ScriptedPrompter &prompter() { return m_prompter; }
    const std::vector<Sample> &samples() const { return m_samples; }
    // TickCount at which each question was asked, beside its text.
    const std::vector<std::pair<std::int64_t, QString>> &questions() const { return m_questions; }
    std::int64_t bodyAtTick() const { return m_bodyAtTick; }
    StillModel::Truth truthAtBody() const { return m_truthAtBody; }

    // Where the run stands, for a failure message.
    std::string describe()
    {
        const StillModel::Truth t = m_bus->truth();
        QString d =
            QStringLiteral("tick %1, model %2 h, %3 °C (boiling %4), left %5 l at %6 %, out %7 l at %8 %, "
                           "stage %9, heaters %10/%11, width %12\n")
                .arg(m_history.tickCount())
                .arg(t.modelSeconds / 3600)
                .arg(t.tempC)
                .arg(t.boiling)
                .arg(t.leftL)
                .arg(t.leftStrength)
                .arg(t.outL)
                .arg(t.outStrength)
                .arg(m_view.text(ControlView::Box::HeaterStage))
                .arg(int(m_control->heater1On()))
                .arg(int(m_control->heater2On()))
                .arg(m_control->takeoffWidth());
        int shown = 0;
        for (const auto &[tick, text] : m_questions) {
            if (++shown < 12)
                d += QStringLiteral("  %1: %2\n").arg(tick).arg(text);
        }
        d += QStringLiteral("option7 %1 option8 %2 check1 %3 check2 %4 samples %5\n")
                 .arg(m_view.isSelected(ControlView::Option::TakeoffOff))
                 .arg(m_view.isSelected(ControlView::Option::TakeoffHeads))
                 .arg(m_view.isChecked(ControlView::Check::Heater1))
                 .arg(m_view.isChecked(ControlView::Check::Heater2))
                 .arg(m_samples.size());
        for (std::size_t i = 0; i < std::min<std::size_t>(m_samples.size(), 12); ++i)
            d += QStringLiteral(" [%1 %2 %3]")
                     .arg(m_samples[i].tick)
                     .arg(m_samples[i].measured)
                     .arg(m_samples[i].heater1);
        const QStringList log = logLines();
        for (int i = 0; i < std::min<int>(log.size(), 20); ++i)
            d += u'\n' + log[i];
        return d.toStdString();
    }

    QStringList logLines() const
    {
        QStringList lines;
        const QString path = m_dir.filePath(QStringLiteral("logs"));
        for (const QString &name : QDir(path).entryList({QStringLiteral("*.txt")})) {
            QFile f(path + u'/' + name);
            if (f.open(QIODevice::ReadOnly))
                lines += Cp1251::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    }

private:
    void answer(const ScriptedPrompter::Asked &a)
    {
        m_questions.emplace_back(m_history.tickCount(), a.text);
        if (a.kind == ScriptedPrompter::Asked::Input) {
            if (!m_startAnswers.isEmpty())
                m_prompter.queueInput(m_startAnswers.takeFirst());
            else
                m_prompter.queueInput(m_productAnswer);
            return;
        }
        if (a.text == QString::fromUtf8(Boost) || a.text == QString::fromUtf8(Heads)) {
            m_prompter.queueYesNo(true);
            m_boosted = true;
        } else if (a.text == QString::fromUtf8(Rectification)) {
            // Yes once heater 2 has done its part (it was on and is off
            // now); after heater 1's cut-off the run is over.
            const bool yes = m_boosted && !m_rectifying && !m_control->heater2On();
            m_prompter.queueYesNo(yes);
            if (m_rectifying)
                m_finished = true;
            m_rectifying = m_rectifying || yes;
        } else {
            m_prompter.queueYesNo(false);
        }
    }

    // Before the run cycle records the reading: the sample takes it as the
    // history will hold it.
    void afterMeasure(double reading)
    {
        const StillModel::Truth t = m_bus->truth();
        m_samples.push_back({m_history.tickCount(), Numbers::roundHalfEven(reading, 1), t.boiling,
                             int(m_control->heater1On()), m_view.text(ControlView::Box::HeaterStage)});
        // The operator turns to the body once the heads are in the jar.
        if (m_view.isSelected(ControlView::Option::TakeoffHeads) &&
            t.outEthanolL >= headsShare * t.chargeEthanolL) {
            m_control->selectOption(ControlView::Option::TakeoffBody);
            m_bodyAtTick = m_history.tickCount();
            m_truthAtBody = t;
        }
    }

    // The run cycle's boxes, on the same controls process control uses.
    class View final : public RunView
    {
    public:
        explicit View(MemoryControlView &v)
            : m_v(v)
        {
        }
        QString text(Box box) const override
        {
            const auto shared = controlBox(box);
            return shared ? m_v.text(*shared) : m_own.value(box);
        }
        void setText(Box box, const QString &text) override
        {
            if (const auto shared = controlBox(box))
                m_v.setText(*shared, text);
            else
                m_own[box] = text;
        }
        bool manualMode() const override { return m_v.isSelected(ControlView::Option::HeaterByHand); }
        bool bodyAutoMode() const override { return m_v.isSelected(ControlView::Option::TakeoffBodyAuto); }
        bool rectification() const override { return m_v.isChecked(ControlView::Check::Heater1); }
        bool showGraph() const override { return false; }
        void showStatus(const QString &) override {}

    private:
        static std::optional<ControlView::Box> controlBox(Box box)
        {
            switch (box) {
            case KegVolume:
                return ControlView::Box::KegVolume;
            case KegStrength:
                return ControlView::Box::KegStrength;
            case Heater2Limit:
                return ControlView::Box::Heater2Limit;
            case PulseWidth:
                return ControlView::Box::PulseWidth;
            default:
                return std::nullopt;
            }
        }
        MemoryControlView &m_v;
        QMap<Box, QString> m_own;
    };

    QString m_dataDir;
    QTemporaryDir m_dir;
    ManualClock m_clock;
    RunHistory m_history;
    MemoryControlView m_view;
    ScriptedPrompter m_prompter;
    RecordingSoundSink m_sound;
    RunLog m_log;
    View m_runView{m_view};
    SyncBusExecutor m_executor;
    SimBus *m_bus = nullptr;
    std::unique_ptr<BusSupervisor> m_supervisor;
    std::unique_ptr<ProcessControl> m_control;
    std::unique_ptr<RunCycle> m_cycle;

    QStringList m_startAnswers;
    QString m_productAnswer;
    bool m_boosted = false;
    bool m_rectifying = false;
    bool m_finished = false;
    std::vector<Sample> m_samples;
    std::vector<std::pair<std::int64_t, QString>> m_questions;
    std::int64_t m_bodyAtTick = -1;
    StillModel::Truth m_truthAtBody;
};
