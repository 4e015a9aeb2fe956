// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/processcontrol.h"

#include "control/alcoholestimate.h"
#include "control/soundsink.h"
#include "core/numbers.h"
#include "core/prompter.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"

#include <algorithm>
#include <cmath>

namespace
{
const QString QuestionTitle = QStringLiteral("вопрос");
const QColor HeaterOnColor(250, 0, 0);
const QColor HeaterOffColor(0, 0, 0);
constexpr int IdleBeepHz = 1200;
constexpr int BeepMs = 200;
constexpr int MaxSteps = 100;
constexpr int TakeoffStepMs = 20;
constexpr int ToneStep = 20;
constexpr int CounterStep = 20;
constexpr int DisplayPerStep = 22; // Text222 shows the steps times this

// These values are 16-bit on the window; keep them there instead of wrapping.
int clamp16(int v)
{
    return std::clamp(v, -32768, 32767);
}
} // namespace

ProcessControl::ProcessControl(RunHistory &history, ControlView &view, Prompter &prompter, SoundSink &sound,
                               std::function<void(const QString &)> save2Log)
    : m_history(history)
    , m_view(view)
    , m_prompter(prompter)
    , m_sound(sound)
    , m_save2Log(std::move(save2Log))
{
}

double ProcessControl::boilerTemp() const
{
    return m_history.value(RunHistory::Temp, m_history.tickCount());
}

void ProcessControl::setBoilerTemp(double t)
{
    m_history.setMark(RunHistory::Temp, m_history.tickCount(), t);
}

void ProcessControl::log(const QString &word)
{
    if (m_save2Log)
        m_save2Log(RunLog::zeroPrefix() + word);
}

void ProcessControl::Powercontrol(const RunCharge &charge)
{
    // 1. Estimate.
    Chekprcent(charge);

    // 2. Heads question, once the boiler has settled after the first 300 ticks.
    // The absolute difference counts a slowly falling boiler as settled too.
    const std::int64_t tick = m_history.tickCount();
    if (m_view.takeoffMode() == ControlView::TakeoffMode::Off && tick > SettleTicks) {
        const double now = m_history.value(RunHistory::Temp, tick);
        const double before = m_history.value(RunHistory::Temp, tick - SettleTicks);
        if (std::fabs(now - before) < SettleBand &&
            m_prompter.askYesNo(QuestionTitle,
                                QStringLiteral("Подставил посуду под головы? Включить отбор голов.")))
            selectOption(Option::TakeoffHeads);
    }

    // 3. Heater 1.
    const double c1 = m_view.heater1Limit();
    if (boilerTemp() < c1 && m_view.isChecked(Check::Heater1)) {
        m_heater1On = 1;
        m_view.setTextColor(Check::Heater1, HeaterOnColor);
    } else {
        m_heater1On = 0;
        m_history.setMark(RunHistory::Heater, m_history.heaterIndex(), 0);
        m_view.setTextColor(Check::Heater1, HeaterOffColor);
        setCheck(Check::Heater1, false);
    }

    // 4. Heater 2; T afresh, as the heater 1 handler may have rewritten it.
    const double c2 = m_view.heater2Limit();
    if (boilerTemp() < c2 && m_view.isChecked(Check::Heater2)) {
        m_heater2On = 1;
        m_view.setTextColor(Check::Heater2, HeaterOnColor);
    } else {
        m_view.setTextColor(Check::Heater2, HeaterOffColor);
        setCheck(Check::Heater2, false);
        m_heater2On = 0;
    }

    // 5. Idle beep; the sounds box does not silence it.
    if (!m_view.isChecked(Check::Heater1) && !m_view.isChecked(Check::Heater2))
        m_sound.beep(IdleBeepHz, BeepMs);

    // 6. Rectification question.
    const double c2again = m_view.heater2Limit();
    if (m_heater1On == 0 && m_heater2On == 0 && boilerTemp() > c2again &&
        m_prompter.askYesNo(QuestionTitle, QStringLiteral("Включил режим ректификация?")))
        setCheck(Check::Heater1, true);

    // 7. Boost question, during the sixth tick only.
    if (m_heater2On == 0 && m_history.tickCount() == 5 &&
        m_prompter.askYesNo(QuestionTitle, QStringLiteral("Включил режим разгона?")))
        setCheck(Check::Heater2, true);

    // 8. Stage, from the states of steps 3 and 4; answers count next tick.
    const auto showStage = [this](Stage stage) {
        m_stage = stage;
        m_view.setText(Box::HeaterStage, stageText(stage));
    };
    if (m_heater1On == 1 && m_heater2On == 0) {
        Output1();
        showStage(Stage::Heating);
    } else if (m_heater1On == 1 && m_heater2On == 1) {
        showStage(Stage::HeatingBoost);
    } else if (m_heater1On == 0 && m_heater2On == 0) {
        Output0();
        showStage(Stage::Idle);
    }

    // 9. Announcements.
    if (m_view.isChecked(Check::Sounds))
        Sound1();

    // 10. An edge is announced in its own tick or never.
    m_panel.Heater1Prev = m_heater1On;
    m_panel.Heater2Prev = m_heater2On;
    reportPower();
}

double ProcessControl::heaterPowerW() const
{
    double w = 0;
    if (m_heater1On)
        w += m_heaterSteps * WattsPerStep;
    if (m_heater2On)
        w += BoostWatts;
    return w;
}

void ProcessControl::reportPower()
{
    if (onHeaterPower)
        onHeaterPower(heaterPowerW());
}

void ProcessControl::Chekprcent(const RunCharge &charge)
{
    AlcoholEstimate::Inputs in;
    in.kegVolume = charge.kegVolume;
    in.kegPercent = charge.kegPercent;
    in.waterTable = &charge.procVodaTable;
    in.contractionTable = &charge.sjatieTable;
    in.boilerTemp = boilerTemp();
    in.airPressureKPa = m_airPressureKPa;
    in.rectification = m_view.rectificationMode();
    in.shown = m_boiling;
    in.measuredText = m_view.text(Box::KegStrength);
    in.decimalPoint = Regional::decimalPoint();

    const AlcoholEstimate::Outcome r = AlcoholEstimate::Chekprcent(in);
    m_boiling = r.boiling;
    m_view.setText(Box::Process, r.processText);
    m_view.setText(Box::Spirit, r.spiritTotalText);
    m_view.setText(Box::Water, r.waterTotalText);
    if (r.boilingText)
        m_view.setText(Box::SpiritByTemperature, *r.boilingText);
    m_view.setText(Box::StrengthByTemperature, r.tempPercentText);
    m_view.setText(Box::Regime, r.regimeText);
    if (r.spiritLeftText)
        m_view.setText(Box::SpiritLeft, *r.spiritLeftText);
    if (r.spiritOutText)
        m_view.setText(Box::SpiritTaken, *r.spiritOutText);

    EstimateShown &e = m_estimateShown;
    e.measuredStrength = in.measuredText;
    e.process = r.processText;
    e.spirit = r.spiritTotalText;
    e.water = r.waterTotalText;
    if (r.boilingText)
        e.spiritByTemperature = *r.boilingText;
    e.strengthByTemperature = r.tempPercentText;
    e.regime = r.regimeText;
    if (r.spiritLeftText)
        e.spiritLeft = *r.spiritLeftText;
    if (r.spiritOutText)
        e.spiritTaken = *r.spiritOutText;
}

QString ProcessControl::stageText(Stage stage)
{
    switch (stage) {
    case Stage::Heating:
        return QStringLiteral("НАГРЕВ");
    case Stage::HeatingBoost:
        return QStringLiteral("НАГРЕВ + РАЗГОН");
    case Stage::Idle:
        break;
    }
    return QStringLiteral("ПРОСТОЙ");
}

int ProcessControl::shownPower() const
{
    return m_heaterSteps * DisplayPerStep;
}

void ProcessControl::startRun()
{
    m_heater1On = 0;
    m_heater2On = 0;
    Output0();
}

void ProcessControl::Output0()
{
    m_heaterSteps = 0;
    showHeater();
}

void ProcessControl::Output1()
{
    if (m_heaterSteps != 0)
        return;
    m_heaterSteps = MaxSteps;
    showHeater();
}

void ProcessControl::Sound1()
{
    const auto &p = m_panel;
    if (p.Heater1Prev < m_heater1On)
        m_sound.playWave(QStringLiteral("sound/1_ON0000.wav"));
    if (m_heater1On < p.Heater1Prev)
        m_sound.playWave(QStringLiteral("sound/1_OFF0000.wav"));
    if (p.Heater2Prev < m_heater2On)
        m_sound.playWave(QStringLiteral("sound/2_ON0000.wav"));
    if (m_heater2On < p.Heater2Prev)
        m_sound.playWave(QStringLiteral("sound/2_OFF0000.wav"));
}

void ProcessControl::showHeater()
{
    m_view.setText(Box::HeaterSteps, QString::number(m_heaterSteps));
    m_view.setText(Box::HeaterPower, QString::number(shownPower()));
    reportPower();
}

void ProcessControl::showTakeoff()
{
    m_view.setText(Box::TakeoffSteps, QString::number(m_takeoffSteps));
    m_view.setText(Box::PulseWidth, QString::number(m_takeoffWidth));
}

void ProcessControl::clickBeep()
{
    m_sound.beep(m_panel.ButtonTone, BeepMs);
}

void ProcessControl::manualControlSelected()
{
    log(QStringLiteral("Управление_вручную"));
}

void ProcessControl::takeoffOffSelected()
{
    m_takeoffSteps = 0;
    m_takeoffWidth = 0;
    showTakeoff();
}

void ProcessControl::takeoffHeadsSelected()
{
    m_takeoffSteps = 10;
    m_takeoffWidth = 10 * 10;
    showTakeoff();
}

void ProcessControl::takeoffBodySelected()
{
    m_takeoffSteps = MaxSteps;
    m_takeoffWidth = 1000;
    showTakeoff();
}

void ProcessControl::takeoffStepUp()
{
    if (m_takeoffSteps >= MaxSteps)
        return;
    ++m_takeoffSteps;
    m_takeoffWidth = clamp16(m_takeoffWidth + TakeoffStepMs);
    showTakeoff();
    m_panel.ButtonTone = clamp16(m_panel.ButtonTone + ToneStep);
    clickBeep();
}

void ProcessControl::takeoffStepDown()
{
    if (m_takeoffSteps <= 0)
        return;
    --m_takeoffSteps;
    m_takeoffWidth = clamp16(m_takeoffWidth - TakeoffStepMs);
    showTakeoff();
    m_panel.ButtonTone = clamp16(m_panel.ButtonTone - ToneStep);
    clickBeep();
}

void ProcessControl::heaterStepUp()
{
    if (m_heaterSteps >= MaxSteps)
        return;
    ++m_heaterSteps;
    m_heaterCounter = clamp16(m_heaterCounter - CounterStep);
    m_view.setText(Box::HeaterCounter, QString::number(m_heaterCounter));
    showHeater();
    m_panel.ButtonTone = clamp16(m_panel.ButtonTone + ToneStep);
    clickBeep();
}

void ProcessControl::heaterStepDown()
{
    if (m_heaterSteps <= 0)
        return;
    --m_heaterSteps;
    m_heaterCounter = clamp16(m_heaterCounter + CounterStep);
    m_view.setText(Box::HeaterCounter, QString::number(m_heaterCounter));
    showHeater();
    m_panel.ButtonTone = clamp16(m_panel.ButtonTone - ToneStep);
    clickBeep();
}

void ProcessControl::heater1Toggled()
{
    m_heaterCounter = 0;
    m_view.setText(Box::HeaterCounter, QStringLiteral("0"));
    // The mark shows on the graph, and the next step reads it as the boiler.
    const bool on = m_view.isChecked(Check::Heater1);
    setBoilerTemp(on ? 50 : 0);
    log(on ? QStringLiteral("Тен1_включен") : QStringLiteral("Тен1_выключен"));
}

void ProcessControl::heater2Toggled()
{
    log(m_view.isChecked(Check::Heater2) ? QStringLiteral("Тен2_включен") : QStringLiteral("Тен2_выключен"));
}

void ProcessControl::soundsToggled()
{
    // The sounds box has always logged the heads-valve words.
    log(m_view.isChecked(Check::Sounds) ? QStringLiteral("Клапан_головы_открыт")
                                        : QStringLiteral("Клапан_головы_закрыт"));
}

void ProcessControl::toggleIndicator(ControlView::Indicator indicator, int &big)
{
    const bool first = indicator == ControlView::Indicator::BoilerTemperature;
    ControlView::IndicatorLook look;
    if (big == 0) {
        look = first ? ControlView::IndicatorLook{true, 80, true, 6500, 500, 4500, 800}
                     : ControlView::IndicatorLook{true, 80, true, 4700, 7700, 4500, 800};
        big = -1;
    } else {
        look = first ? ControlView::IndicatorLook{false, 24, true, 11280, 8160, 1575, 615}
                     : ControlView::IndicatorLook{false, 24, true, 11280, 6600, 1575, 615};
        big = 0;
    }
    m_view.setIndicatorLook(indicator, look);
}

void ProcessControl::boilerIndicatorDoubleClicked()
{
    toggleIndicator(ControlView::Indicator::BoilerTemperature, m_panel.Indicator1Big);
}

void ProcessControl::secondIndicatorDoubleClicked()
{
    toggleIndicator(ControlView::Indicator::SecondTemperature, m_panel.Indicator2Big);
}

void ProcessControl::distillationModeClicked()
{
    m_view.setMenuChecked(ControlView::Menu::Distillation,
                          !m_view.isMenuChecked(ControlView::Menu::Distillation));
    m_view.setMenuChecked(ControlView::Menu::Rectification, false);
}

void ProcessControl::rectificationModeClicked()
{
    m_view.setMenuChecked(ControlView::Menu::Rectification,
                          !m_view.isMenuChecked(ControlView::Menu::Rectification));
    m_view.setMenuChecked(ControlView::Menu::Distillation, false);
}

void ProcessControl::checkChanged(Check check)
{
    switch (check) {
    case Check::Heater1:
        heater1Toggled();
        break;
    case Check::Heater2:
        heater2Toggled();
        break;
    case Check::Sounds:
        soundsToggled();
        break;
    }
}

void ProcessControl::optionSelected(Option option)
{
    switch (option) {
    case Option::HeaterByPressure:
        pressureControlSelected();
        break;
    case Option::HeaterByTemperature:
        temperatureControlSelected();
        break;
    case Option::HeaterByHand:
        manualControlSelected();
        break;
    case Option::TakeoffOff:
        takeoffOffSelected();
        break;
    case Option::TakeoffHeads:
        takeoffHeadsSelected();
        break;
    case Option::TakeoffBody:
        takeoffBodySelected();
        break;
    case Option::TakeoffBodyAuto: // no handler: the steps and width stay
        break;
    }
}

void ProcessControl::setCheck(Check check, bool on)
{
    if (m_view.isChecked(check) == on)
        return;
    m_view.setChecked(check, on);
    checkChanged(check);
}

void ProcessControl::selectOption(Option option)
{
    if (m_view.isSelected(option))
        return;
    m_view.select(option);
    optionSelected(option);
}

void ProcessControl::restore(const Kept &kept)
{
    m_heaterSteps = kept.heaterSteps;
    m_heaterCounter = kept.heaterCounter;
    m_heater1On = kept.heater1On;
    m_heater2On = kept.heater2On;
    m_takeoffSteps = kept.takeoffSteps;
    m_takeoffWidth = kept.takeoffWidth;
    // The indicators' size is the window's as it opens now.
    const Panel was = m_panel;
    m_panel = kept.panel;
    m_panel.Indicator1Big = was.Indicator1Big;
    m_panel.Indicator2Big = was.Indicator2Big;
    showHeater();
    showTakeoff();
    reportPower();
}
