// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controlrig.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Box = ControlView::Box;
using Check = ControlView::Check;
using Option = ControlView::Option;
using Menu = ControlView::Menu;
using Look = ControlView::IndicatorLook;

// One scenario for the panel handlers: a fresh rig, the actions run on it, and the values expected
// afterwards. Fields left at their defaults expect the zero, empty or null state.
struct PanelRow
{
    const char *tag;
    // Some actions also check the view mid-way with their own EXPECTs, before the common checks in
    // the test body run.
    std::function<void(ControlRig &)> actions;
    // The take-off fields are compared with both the control's value and the text in the matching
    // view box.
    int takeoffSteps = 0;
    int takeoffWidth = 0;
    int heaterSteps = 0;
    int heaterCounter = 0;
    // The click tone is shared by the take-off and heater step buttons: each step up adds 20 and
    // each step down takes 20 off.
    int buttonTone = 0;
    QList<int> beeps = {}; // click beeps asked for, in Hz
    // Expected log lines, in the order they were written to rig.logLines.
    QStringList log = {};
    // Extra checks run after the common ones; when null they are skipped.
    std::function<void(const ControlRig &)> more = nullptr;
};

class OperatorPanel : public ::testing::TestWithParam<PanelRow>
{
};

// Each row gets its own ControlRig, so no state carries over from one row to the next. Model
// values and view boxes are both compared, so a handler that updates only one of them fails.
TEST_P(OperatorPanel, Handlers)
{
    const PanelRow &row = GetParam();
    ControlRig rig;
    row.actions(rig);
    EXPECT_EQ(rig.control.takeoffSteps(), row.takeoffSteps);
    EXPECT_EQ(rig.control.takeoffWidth(), row.takeoffWidth);
    EXPECT_EQ(rig.view.text(Box::TakeoffSteps), QString::number(row.takeoffSteps));
    EXPECT_EQ(rig.view.text(Box::PulseWidth), QString::number(row.takeoffWidth));
    EXPECT_EQ(rig.control.heaterSteps(), row.heaterSteps);
    EXPECT_EQ(rig.control.heaterCounter(), row.heaterCounter);
    EXPECT_EQ(rig.view.text(Box::HeaterCounter), QString::number(row.heaterCounter));
    EXPECT_EQ(rig.control.panel().ButtonTone, row.buttonTone);
    EXPECT_EQ(rig.beepTones(), row.beeps);
    // Every click beep must last 200 ms, whatever its tone.
    for (const auto &b : rig.sound.beeps())
        EXPECT_EQ(b.ms, 200);
    // None of these handlers may play a wave; only beeps are allowed.
    EXPECT_TRUE(rig.sound.waves().isEmpty());
    EXPECT_EQ(rig.logLines, row.log);
    if (row.more)
        row.more(rig);
}

// Calls f n times in order; when n is zero or negative it calls nothing.
void repeat(int n, const std::function<void()> &f)
{
    for (int i = 0; i < n; ++i)
        f();
}

// Builds an arithmetic sequence: tones(-20, -20, 10) gives -20, -40, …, -200.
QList<int> tones(int from, int step, int count)
{
    QList<int> out;
    for (int i = 0; i < count; ++i)
        out.append(from + i * step);
    return out;
}

// The name generator at the end uses each tag as the test name, so tags must be unique and contain
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, OperatorPanel,
    ::testing::Values(
        PanelRow{.tag = "takeoffPlusAt100",
                 .actions =
                     [](ControlRig &r) {
                         // The body preset sets 100 steps at width 1000. A step up at 100 changes
                         // nothing and does not beep, so the expected beeps are empty and the tone
                         // stays 0.
                         r.control.selectOption(Option::TakeoffBody);
                         r.control.takeoffStepUp();
                     },
                 .takeoffSteps = 100,
                 .takeoffWidth = 1000},
        // The width has no bound of its own; the valve stays shut below 1 ms.
        PanelRow{.tag = "headsThenTenMinus",
                 .actions =
                     [](ControlRig &r) {
                         r.control.selectOption(Option::TakeoffHeads);
                         // Heads starts at 10 steps and width 100. Ten presses reach 0 steps:
                         // width 100 - 10*20 = -100 and tone -200. The eleventh press, at 0,
                         // changes nothing and does not beep, so only ten beeps are recorded.
                         repeat(11, [&] { r.control.takeoffStepDown(); });
                     },
                 .takeoffSteps = 0,
                 .takeoffWidth = -100,
                 .buttonTone = -200,
                 .beeps = tones(-20, -20, 10)},
        PanelRow{.tag = "headsThenPlus",
                 .actions =
                     [](ControlRig &r) {
                         r.control.selectOption(Option::TakeoffHeads);
                         // From heads at 10/100, one step up gives 11 steps, width 120 and a beep
                         // of 20.
                         r.control.takeoffStepUp();
                     },
                 .takeoffSteps = 11,
                 .takeoffWidth = 120,
                 .buttonTone = 20,
                 .beeps = {20}},
        PanelRow{
            .tag = "bodyThenBodyAuto",
            .actions =
                [](ControlRig &r) {
                    r.control.selectOption(Option::TakeoffBody);
                    // The auto body option keeps the body preset's values and stays selected
                    // itself.
                    r.control.selectOption(Option::TakeoffBodyAuto);
                },
            .takeoffSteps = 100,
            .takeoffWidth = 1000,
            .more = [](const ControlRig &r) { EXPECT_TRUE(r.view.isSelected(Option::TakeoffBodyAuto)); }},
        PanelRow{.tag = "offResetsTakeoff",
                 .actions =
                     [](ControlRig &r) {
                         r.control.selectOption(Option::TakeoffBody);
                         // Selecting off after body brings steps and width back to 0 and leaves
                         // the tone untouched.
                         r.control.selectOption(Option::TakeoffOff);
                     }},
        // The first "+" asks for 20 Hz, a "-" back asks for 0 Hz.
        PanelRow{.tag = "plusThenMinusTones",
                 .actions =
                     [](ControlRig &r) {
                         r.control.takeoffStepUp();
                         r.control.takeoffStepDown();
                         // The second step down, at 0 steps, neither beeps nor changes the tone.
                         r.control.takeoffStepDown();
                     },
                 .beeps = {20, 0}},
        PanelRow{.tag = "heaterPlusThreeThenCheck1",
                 .actions =
                     [](ControlRig &r) {
                         // The heater counter moves opposite to the steps, -20 per press, so three
                         // presses give -60. The power box shows 3*22 = 66.
                         repeat(3, [&] { r.control.heaterStepUp(); });
                         EXPECT_EQ(r.view.text(Box::HeaterCounter), QStringLiteral("-60"));
                         EXPECT_EQ(r.view.text(Box::HeaterPower), QStringLiteral("66"));
                         r.goToTick(4);
                         // After the click the counter reads 0, while the steps stay 3 and the
                         // power stays 66.
                         r.click(Check::Heater1);
                     },
                 .heaterSteps = 3,
                 .heaterCounter = 0,
                 .buttonTone = 60,
                 .beeps = {20, 40, 60},
                 .log = {ControlRig::event("Тен1_включен")},
                 .more =
                     [](const ControlRig &r) {
                         EXPECT_EQ(r.view.text(Box::HeaterSteps), QStringLiteral("3"));
                         EXPECT_EQ(r.view.text(Box::HeaterPower), QStringLiteral("66"));
                         // Ticking heater 1 leaves r.temp() at 50.
                         EXPECT_EQ(r.temp(), 50);
                     }},
        PanelRow{.tag = "check1ClearedMarksZero",
                 .actions =
                     [](ControlRig &r) {
                         r.click(Check::Heater1);
                         r.setTemp(77);
                         // Unticking overwrites the 77 set in between with 0, as the extra check
                         // shows.
                         r.click(Check::Heater1);
                     },
                 .log = {ControlRig::event("Тен1_включен"), ControlRig::event("Тен1_выключен")},
                 .more = [](const ControlRig &r) { EXPECT_EQ(r.temp(), 0); }},
        PanelRow{.tag = "heaterMinusAtZero", .actions = [](ControlRig &r) { r.control.heaterStepDown(); }},
        PanelRow{.tag = "heaterPlusAt100",
                 .actions =
                     [](ControlRig &r) {
                         // Output1 raises the steps to 100. The step up at 100 is then ignored,
                         // and the step down gives 99 steps, counter +20, tone -20 and power 99*22
                         // = 2178.
                         r.control.Output1();
                         r.control.heaterStepUp();
                         r.control.heaterStepDown();
                     },
                 .heaterSteps = 99,
                 .heaterCounter = 20,
                 .buttonTone = -20,
                 .beeps = {-20},
                 .more =
                     [](const ControlRig &r) {
                         EXPECT_EQ(r.view.text(Box::HeaterPower), QStringLiteral("2178"));
                     }},
        // Resets of the steps let the tone and the counter drift; they stop at the 16-bit bounds.
        PanelRow{.tag = "toneAndCounterSaturate",
                 .actions =
                     [](ControlRig &r) {
                         // Each round adds 100*20 to the tone from the take-off and another 100*20
                         // from the heater, so 4000 in total, and it takes 20*100 off the counter.
                         // Output0 zeroes the heater steps each round, but it does not zero the
                         // counter. After 16 rounds the counter is at -32000, and the 17th round
                         // would reach -34000, so it stops at -32768. The tone already stops at
                         // 32767 in the ninth round.
                         repeat(17, [&] {
                             r.control.selectOption(Option::TakeoffOff);
                             r.control.Output0();
                             repeat(100, [&] {
                                 r.control.takeoffStepUp();
                                 r.control.heaterStepUp();
                             });
                             r.control.selectOption(Option::TakeoffBody);
                         });
                         // Dropping the recorded beeps keeps the expected beep list empty, because
                         // thousands of beeps were asked for.
                         r.sound.clear();
                     },
                 .takeoffSteps = 100,
                 .takeoffWidth = 1000,
                 .heaterSteps = 100,
                 .heaterCounter = -32768,
                 .buttonTone = 32767},
        PanelRow{
            .tag = "soundsBoxLogsValveWords",
            .actions =
                [](ControlRig &r) {
                    // Unticking and then ticking the sounds box logs the two head-valve events,
                    // closed first and open second.
                    r.click(Check::Sounds);
                    r.click(Check::Sounds);
                },
            .log = {ControlRig::event("Клапан_головы_закрыт"), ControlRig::event("Клапан_головы_открыт")}},
        PanelRow{.tag = "heater2Box",
                 .actions =
                     [](ControlRig &r) {
                         // Ticking and then unticking heater 2 logs its on and off events in that
                         // order.
                         r.click(Check::Heater2);
                         r.click(Check::Heater2);
                     },
                 .log = {ControlRig::event("Тен2_включен"), ControlRig::event("Тен2_выключен")}},
        PanelRow{.tag = "heaterControlChoice",
                 .actions =
                     [](ControlRig &r) {
                         // Of the three choices, only the by-hand one writes a log line.
                         r.control.selectOption(Option::HeaterByPressure);
                         r.control.selectOption(Option::HeaterByTemperature);
                         r.control.selectOption(Option::HeaterByHand);
                     },
                 .log = {ControlRig::event("Управление_вручную")}},
        // Clicking the checked mode leaves both unchecked: distillation.
        PanelRow{.tag = "reclickRectification",
                 .actions =
                     [](ControlRig &r) {
                         // The rig starts with rectification checked, so clicking it leaves no
                         // mode checked. Chekprcent then reports the distillation target.
                         r.control.rectificationModeClicked();
                         EXPECT_FALSE(r.view.isMenuChecked(Menu::Distillation));
                         EXPECT_FALSE(r.view.isMenuChecked(Menu::Rectification));
                         r.control.Chekprcent(r.charge);
                         EXPECT_EQ(r.view.text(Box::Process), QStringLiteral(" Дистилляция до 40% "));
                         r.control.distillationModeClicked();
                         EXPECT_TRUE(r.view.isMenuChecked(Menu::Distillation));
                         // From distillation, clicking rectification checks it and unchecks
                         // distillation.
                         r.control.rectificationModeClicked();
                     },
                 .more =
                     [](const ControlRig &r) {
                         EXPECT_FALSE(r.view.isMenuChecked(Menu::Distillation));
                         EXPECT_TRUE(r.view.isMenuChecked(Menu::Rectification));
                     }},
        PanelRow{.tag = "indicatorsToggledTwice",
                 .actions =
                     [](ControlRig &r) {
                         r.control.boilerIndicatorDoubleClicked();
                         EXPECT_EQ(r.view.indicatorLook(ControlView::Indicator::BoilerTemperature),
                                   (Look{true, 80, true, 6500, 500, 4500, 800}));
                         // While the boiler indicator is enlarged its panel flag reads -1. The
                         // second double-click on each indicator restores the small look, and both
                         // flags return to 0.
                         EXPECT_EQ(r.control.panel().Indicator1Big, -1);
                         r.control.secondIndicatorDoubleClicked();
                         EXPECT_EQ(r.view.indicatorLook(ControlView::Indicator::SecondTemperature),
                                   (Look{true, 80, true, 4700, 7700, 4500, 800}));
                         r.control.boilerIndicatorDoubleClicked();
                         r.control.secondIndicatorDoubleClicked();
                     },
                 .more =
                     [](const ControlRig &r) {
                         // In the small look the two indicators differ only in the fifth field. In
                         // the enlarged look they also differ in the fourth.
                         EXPECT_EQ(r.view.indicatorLook(ControlView::Indicator::BoilerTemperature),
                                   (Look{false, 24, true, 11280, 8160, 1575, 615}));
                         EXPECT_EQ(r.view.indicatorLook(ControlView::Indicator::SecondTemperature),
                                   (Look{false, 24, true, 11280, 6600, 1575, 615}));
                         EXPECT_EQ(r.control.panel().Indicator1Big, 0);
                         EXPECT_EQ(r.control.panel().Indicator2Big, 0);
                     }}),
    [](const auto &info) { return std::string(info.param.tag); });
} // namespace
