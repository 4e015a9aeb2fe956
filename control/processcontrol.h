// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "control/alcoholestimate.h"
#include "control/controlview.h"
#include "core/runcharge.h"

#include <QString>

#include <functional>
#include <optional>

class RunHistory;
class Prompter;
class SoundSink;

// The heater step of every tick with its questions, the alcohol estimate
// display, the announcements, and the handlers of the operator panel. It owns
// the heater and take-off state; others read it through the accessors.
//
// Everything runs on the window's thread. A handler runs once for every
// change of its control, whether the operator made it (the binder calls the
// handler) or this class did (it changes the view silently and then calls the
// handler itself), and it runs synchronously, before the step goes on.
class ProcessControl final
{
public:
    using Check = ControlView::Check;
    using Option = ControlView::Option;
    using Box = ControlView::Box;

    // The stage, sound and display values that belong to process control.
    struct Panel
    {
        int Heater1Prev = 0;
        int Heater2Prev = 0;
        int ButtonTone = 0;    // Hz of the click beep, kept in 16 bits
        int Indicator1Big = 0; // 0 normal, -1 enlarged
        int Indicator2Big = 0;
    };

    // save2Log receives the whole line text (zero prefix and event word).
    // The heater step reads the boiler temperature from history and marks
    // heater switchings there.
    ProcessControl(RunHistory &history, ControlView &view, Prompter &prompter, SoundSink &sound,
                   std::function<void(const QString &)> save2Log);

    // The tick's heater step (the run cycle calls it once per tick, with
    // the charge «start» set).
    void Powercontrol(const RunCharge &charge);
    void Chekprcent(const RunCharge &charge);
    // «start»: both heaters off, then Output0.
    void startRun();
    // Idle output: steps 0.
    void Output0();
    // Heating output: steps 100, but only when they are 0.
    void Output1();
    // Announcements of heater switchings.
    void Sound1();

    // Operator panel handlers, with the design names of their controls.
    void pressureControlSelected() {}    // Option1Click
    void temperatureControlSelected() {} // Option2Click
    void manualControlSelected();        // Option3Click
    void takeoffOffSelected();           // Option7Click
    void takeoffHeadsSelected();         // Option8Click
    void takeoffBodySelected();          // Option11Click
    void takeoffStepUp();                // Command21Click
    void takeoffStepDown();              // Command22Click
    void heaterStepUp();                 // Command207Click
    void heaterStepDown();               // Command208Click
    void heater1Toggled();               // Check1Click
    void heater2Toggled();               // Check2Click
    void soundsToggled();                // Check3Click
    void boilerIndicatorDoubleClicked(); // Text231DblClick
    void secondIndicatorDoubleClicked(); // Text232DblClick
    void distillationModeClicked();      // mnuSSClick
    void rectificationModeClicked();     // mnuRtClick

    // A box changed (by the operator or the program): its handler.
    void checkChanged(Check check);
    // An option became selected: its handler.
    void optionSelected(Option option);

    // Program-side changes, with the handler run as for the operator's click.
    // Nothing runs when the control is already in that state.
    void setCheck(Check check, bool on);
    void selectOption(Option option);

    const Panel &panel() const { return m_panel; }
    ControlView::TakeoffMode takeoffMode() const { return m_view.takeoffMode(); }

    // Heater steps (0 … 100), the counter box beside them, whether heater 1
    // and the boost heater 2 are on, and the take-off steps and pulse width
    // in milliseconds.
    int heaterSteps() const { return m_heaterSteps; }
    int heaterCounter() const { return m_heaterCounter; }
    bool heater1On() const { return m_heater1On != 0; }
    bool heater2On() const { return m_heater2On != 0; }
    int takeoffSteps() const { return m_takeoffSteps; }
    int takeoffWidth() const { return m_takeoffWidth; }
    // The steps and the width as they stand, without the display or the
    // power report (as a restored state would be).
    void setHeaterSteps(int steps) { m_heaterSteps = steps; }
    void setTakeoffWidth(int ms) { m_takeoffWidth = ms; }

    // What a run cut short needs back besides the controls: the values as
    // they stood. restore() shows them and reports the heaters' power.
    struct Kept
    {
        int heaterSteps = 0;
        int heaterCounter = 0;
        int heater1On = 0;
        int heater2On = 0;
        int takeoffSteps = 0;
        int takeoffWidth = 0;
        Panel panel;
    };
    Kept kept() const
    {
        return {m_heaterSteps,  m_heaterCounter, m_heater1On, m_heater2On,
                m_takeoffSteps, m_takeoffWidth,  m_panel};
    }
    void restore(const Kept &kept);

    // The power the heaters draw as the boxes say: 22 W a step while heater 1
    // is on (the "нагреватель" indicator), plus the boost heater's power
    // while heater 2 is on. A simulated still is driven by it.
    static constexpr double WattsPerStep = 22;
    static constexpr double BoostWatts = 2000;
    double heaterPowerW() const;

    // The boiling liquid's strength as the indicator shows it, with the
    // span the thermometer's tolerance allows; nullopt before any estimate.
    const std::optional<AlcoholEstimate::BoilingStrength> &boilingStrength() const { return m_boiling; }
    // The air pressure (kPa) the bubble points are taken at.
    void setAirPressure(double kPa) { m_airPressureKPa = kPa; }
    double airPressure() const { return m_airPressureKPa; }
    // Told the power after every step and every change of the heater steps.
    std::function<void(double watts)> onHeaterPower;

    // The stage the last heater step showed; nullopt before the first one.
    enum class Stage { Idle, Heating, HeatingBoost };
    std::optional<Stage> stage() const { return m_stage; }
    // "ПРОСТОЙ", "НАГРЕВ", "НАГРЕВ + РАЗГОН", as the stage caption shows it.
    static QString stageText(Stage stage);
    // The power indicator's figure: the steps times its scale.
    int shownPower() const;
    // The estimate as its boxes show it after the last Chekprcent (the
    // charge's strength as it was read then); empty before the first.
    struct EstimateShown
    {
        QString measuredStrength;      // KegStrength
        QString strengthByTemperature; // StrengthByTemperature
        QString spiritByTemperature;   // SpiritByTemperature
        QString regime;                // Regime
        QString process;               // Process
        QString water;                 // Water
        QString spirit;                // Spirit
        QString spiritLeft;            // SpiritLeft
        QString spiritTaken;           // SpiritTaken
    };
    const EstimateShown &estimateShown() const { return m_estimateShown; }

    // Boiler sample distance and difference of the heads question's settling test.
    static constexpr int SettleTicks = 300;
    static constexpr double SettleBand = 0.2;

private:
    double boilerTemp() const;
    void setBoilerTemp(double t);
    void log(const QString &word);
    void showHeater();
    void showTakeoff();
    void clickBeep();
    void reportPower();
    void toggleIndicator(ControlView::Indicator indicator, int &big);

    RunHistory &m_history;
    ControlView &m_view;
    Prompter &m_prompter;
    SoundSink &m_sound;
    std::function<void(const QString &)> m_save2Log;
    Panel m_panel;

    int m_heaterSteps = 0;
    int m_heaterCounter = 0;
    int m_heater1On = 0;
    int m_heater2On = 0;
    int m_takeoffSteps = 0;
    int m_takeoffWidth = 0;
    std::optional<Stage> m_stage;
    EstimateShown m_estimateShown;
    std::optional<AlcoholEstimate::BoilingStrength> m_boiling;
    double m_airPressureKPa = AlcoholEstimate::StandardPressureKPa;
};
