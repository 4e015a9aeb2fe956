// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controlrig.h"
#include "core/numbers.h"
#include "onewire/still/ethanolwater.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Box = ControlView::Box;
using Check = ControlView::Check;
using Option = ControlView::Option;

// Prompt texts are compared exactly against what the rig records as asked.
const QString Heads = QStringLiteral("Подставил посуду под головы? Включить отбор голов.");
const QString Rectify = QStringLiteral("Включил режим ректификация?");
const QString Boost = QStringLiteral("Включил режим разгона?");
// Heater boxes show red text while their heater is on and black once it is cut off.
const QColor Red(250, 0, 0);
const QColor Black(0, 0, 0);

// One Powercontrol scenario: setup on a fresh rig, the number of ticks to run, queued answers,
// then the expected state after the last tick.
struct PowerRow
{
    const char *tag;
    std::function<void(ControlRig &)> setup;
    int ticks = 1;
    // Queued as yes/no replies before setup runs, then taken in order, one per question asked.
    std::vector<bool> answers = {};
    // After the ticks:
    int heater1On = 0;
    int heater2On = 0;
    QString label11 = QStringLiteral("ПРОСТОЙ");
    int heaterSteps = 0;
    bool check1 = false;
    bool check2 = false;
    QStringList asked = {};
    QStringList log = {};
    // The number of beeps recorded. Every beep must be 1200 Hz for 200 ms.
    int idleBeeps = 0;
    std::function<void(const ControlRig &)> more = nullptr;
};

class Powercontrol : public ::testing::TestWithParam<PowerRow>
{
};

// The history advances between ticks but not after the last one, so the checks read the sample the
// last tick wrote.
TEST_P(Powercontrol, Scenario)
{
    const PowerRow &row = GetParam();
    ControlRig rig;
    for (bool a : row.answers)
        rig.prompter.queueYesNo(a);
    row.setup(rig);
    for (int i = 0; i < row.ticks; ++i) {
        rig.control.Powercontrol(rig.charge);
        if (i + 1 < row.ticks)
            rig.history.advance();
    }

    EXPECT_EQ(rig.control.heater1On(), row.heater1On);
    EXPECT_EQ(rig.control.heater2On(), row.heater2On);
    EXPECT_EQ(rig.view.text(Box::HeaterStage), row.label11);
    EXPECT_EQ(rig.control.heaterSteps(), row.heaterSteps);
    // The boxes show the steps once a stage has written them.
    if (!rig.view.text(Box::HeaterPower).isEmpty()) {
        EXPECT_EQ(rig.view.text(Box::HeaterSteps), QString::number(row.heaterSteps));
        EXPECT_EQ(rig.view.text(Box::HeaterPower), QString::number(row.heaterSteps * 22));
    }
    EXPECT_EQ(rig.view.isChecked(Check::Heater1), row.check1);
    EXPECT_EQ(rig.view.isChecked(Check::Heater2), row.check2);
    EXPECT_EQ(rig.askedTexts(), row.asked);
    for (const auto &a : rig.prompter.asked())
        EXPECT_EQ(a.title, QStringLiteral("вопрос"));
    EXPECT_EQ(rig.logLines, row.log);
    EXPECT_EQ(rig.sound.beeps().size(), row.idleBeeps);
    for (const auto &b : rig.sound.beeps())
        EXPECT_EQ(b, RecordingSoundSink::tone(1200, 200));
    // After each run the previous-state fields must match the heaters' current state.
    EXPECT_EQ(rig.control.panel().Heater1Prev, rig.control.heater1On());
    EXPECT_EQ(rig.control.panel().Heater2Prev, rig.control.heater2On());
    if (row.more)
        row.more(rig);
}

// Ticks both heater boxes without touching the temperature or the tick.
void tickBoth(ControlRig &r)
{
    r.view.setChecked(Check::Heater1, true);
    r.view.setChecked(Check::Heater2, true);
}

// A run at tick 301 whose boiler read `before` 300 ticks ago and `now` now.
std::function<void(ControlRig &)> settling(double before, double now)
{
    // The two samples are 300 ticks apart, at ticks 1 and 301. The heads question depends on how
    // far the boiler moved between them.
    return [=](ControlRig &r) {
        r.view.setChecked(Check::Heater1, true);
        r.goToTick(1);
        r.setTemp(before);
        r.goToTick(301);
        r.setTemp(now);
    };
}

// Heads take-off is 10 steps at width 100, both in the model and in its boxes.
void headsTakeoffSet(const ControlRig &r)
{
    EXPECT_TRUE(r.view.isSelected(Option::TakeoffHeads));
    EXPECT_FALSE(r.view.isSelected(Option::TakeoffOff));
    EXPECT_EQ(r.control.takeoffSteps(), 10);
    EXPECT_EQ(r.control.takeoffWidth(), 100);
    EXPECT_EQ(r.view.text(Box::TakeoffSteps), QStringLiteral("10"));
    EXPECT_EQ(r.view.text(Box::PulseWidth), QStringLiteral("100"));
}

// The take-off stayed off, with no steps.
void takeoffOff(const ControlRig &r)
{
    EXPECT_EQ(r.control.takeoffSteps(), 0);
    EXPECT_TRUE(r.view.isSelected(Option::TakeoffOff));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Powercontrol,
    ::testing::Values(
        // The first tick reads the cleared sample 0, whatever the boiler is.
        PowerRow{.tag = "firstTickReadsZero",
                 .setup = tickBoth,
                 .heater1On = 1,
                 .heater2On = 1,
                 .label11 = "НАГРЕВ + РАЗГОН",
                 .check1 = true,
                 .check2 = true,
                 .more =
                     [](const ControlRig &r) {
                         // Both heaters are on, so both boxes show red text.
                         EXPECT_EQ(r.view.textColor(Check::Heater1), Red);
                         EXPECT_EQ(r.view.textColor(Check::Heater2), Red);
                     }},
        PowerRow{.tag = "heater1AtCutoff",
                 .setup =
                     [](ControlRig &r) {
                         r.view.setChecked(Check::Heater1, true);
                         // 99 reaches heater 1's cutoff. The heater turns off, the steps set to 60
                         // drop to 0, the sample is zeroed and the idle tick beeps once.
                         r.goToTick(10);
                         r.setTemp(99);
                         r.history.setValue(RunHistory::Heater, r.history.heaterIndex(), 60);
                         r.control.setHeaterSteps(60);
                     },
                 .log = {ControlRig::event("Тен1_выключен")},
                 .idleBeeps = 1,
                 .more =
                     [](const ControlRig &r) {
                         EXPECT_EQ(r.view.textColor(Check::Heater1), Black);
                         EXPECT_EQ(r.temp(), 0); // the handler's mark
                         EXPECT_EQ(r.history.value(RunHistory::Heater, r.history.heaterIndex()), 0);
                         EXPECT_EQ(r.view.text(Box::HeaterCounter), QStringLiteral("0"));
                     }},
        // Equal to c2 is not above it, so no rectification question either.
        PowerRow{.tag = "heater2AtCutoff",
                 .setup =
                     [](ControlRig &r) {
                         r.view.setChecked(Check::Heater2, true);
                         r.goToTick(10);
                         r.setTemp(80);
                     },
                 .log = {ControlRig::event("Тен2_выключен")},
                 .idleBeeps = 1},
        PowerRow{.tag = "cutoffNotANumber",
                 .setup =
                     [](ControlRig &r) {
                         r.view.setChecked(Check::Heater1, true);
                         // A limit text that is not a number switches heater 1 off, as if the
                         // cutoff were reached.
                         r.view.setText(Box::Heater1Limit, QStringLiteral("abc"));
                     },
                 .log = {ControlRig::event("Тен1_выключен")},
                 .idleBeeps = 1},
        PowerRow{.tag = "neitherTickedSoundsOff",
                 .setup = [](ControlRig &r) { r.view.setChecked(Check::Sounds, false); },
                 .ticks = 3,
                 .idleBeeps = 3},
        PowerRow{.tag = "onlyHeater2KeepsStage",
                 .setup =
                     [](ControlRig &r) {
                         // Heater 2 alone does not rewrite the stage label or the steps set
                         // beforehand.
                         r.view.setChecked(Check::Heater2, true);
                         r.view.setText(Box::HeaterStage, QStringLiteral("НАГРЕВ"));
                         r.control.setHeaterSteps(60);
                         r.view.setText(Box::HeaterSteps, QStringLiteral("60"));
                         r.view.setText(Box::HeaterPower, QStringLiteral("1320"));
                         r.goToTick(10);
                         r.setTemp(50);
                     },
                 .heater2On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 60,
                 .check2 = true},
        PowerRow{.tag = "heatingKeepsOperatorSteps",
                 .setup =
                     [](ControlRig &r) {
                         // Below the cutoff, heating keeps the operator's 60 steps and only sets
                         // the stage label to НАГРЕВ.
                         r.view.setChecked(Check::Heater1, true);
                         r.control.setHeaterSteps(60);
                         r.view.setText(Box::HeaterSteps, QStringLiteral("60"));
                         r.view.setText(Box::HeaterPower, QStringLiteral("1320"));
                         r.goToTick(10);
                         r.setTemp(50);
                     },
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 60,
                 .check1 = true},
        // Idle (steps 0), a Yes ticks heater 1, and the next tick heats at 100.
        PowerRow{.tag = "idleThenHeatingSets100",
                 .setup =
                     [](ControlRig &r) {
                         // The idle first tick zeroes the 60 steps. The heating second tick then
                         // finds 0 steps and raises them to 100.
                         r.control.setHeaterSteps(60);
                         r.goToTick(10);
                         r.setTemp(90);
                     },
                 .ticks = 2,
                 .answers = {true},
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 100,
                 .check1 = true,
                 .asked = {Rectify},
                 .log = {ControlRig::event("Тен1_включен")},
                 .idleBeeps = 1},
        // A Yes counts from the next tick: this tick stays idle, and the mark is 50.
        PowerRow{.tag = "rectificationAnsweredYes",
                 .setup =
                     [](ControlRig &r) {
                         r.goToTick(10);
                         // 85 lies above heater 2's cutoff of 80, so the idle tick asks the
                         // rectification question.
                         r.setTemp(85);
                     },
                 .answers = {true},
                 .check1 = true,
                 .asked = {Rectify},
                 .log = {ControlRig::event("Тен1_включен")},
                 .idleBeeps = 1,
                 .more = [](const ControlRig &r) { EXPECT_EQ(r.temp(), 50); }},
        // Clearing heater 1 at c1 writes 0, so heater 2 stays on below its c2.
        PowerRow{.tag = "heater1CutoffZeroesSample",
                 .setup =
                     [](ControlRig &r) {
                         // The stage label is preset to match what heating with both heaters would
                         // write.
                         tickBoth(r);
                         r.view.setText(Box::HeaterStage, QStringLiteral("НАГРЕВ + РАЗГОН"));
                         r.goToTick(10);
                         r.setTemp(99);
                     },
                 .heater2On = 1,
                 .label11 = "НАГРЕВ + РАЗГОН",
                 .check2 = true,
                 .log = {ControlRig::event("Тен1_выключен")}},
        PowerRow{.tag = "boostAskedAtSixthTickOnly",
                 .setup = [](ControlRig &) {},
                 .ticks = 8,
                 .answers = {true},
                 .heater2On = 1,
                 .check2 = true,
                 .asked = {Boost},
                 .log = {ControlRig::event("Тен2_включен")},
                 .idleBeeps = 6,
                 .more = [](const ControlRig &r) { EXPECT_EQ(r.askedAtTick, std::vector<std::int64_t>{5}); }},
        PowerRow{.tag = "boostNotAskedWhileOn",
                 .setup = [](ControlRig &r) { r.view.setChecked(Check::Heater2, true); },
                 .ticks = 8,
                 .heater2On = 1,
                 .label11 = "простой",
                 .check2 = true},
        PowerRow{.tag = "headsSettled",
                 .setup = settling(78.0, 78.15),
                 .answers = {true},
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 100,
                 .check1 = true,
                 .asked = {Heads},
                 .more = headsTakeoffSet},
        PowerRow{.tag = "headsSettledFalling",
                 .setup = settling(78.0, 77.85),
                 .answers = {true},
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 100,
                 .check1 = true,
                 .asked = {Heads},
                 .more = headsTakeoffSet},
        PowerRow{.tag = "headsNotSettled",
                 .setup = settling(78.0, 78.25),
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 100,
                 .check1 = true,
                 .more = takeoffOff},
        PowerRow{.tag = "headsNotSettledFalling",
                 .setup = settling(78.0, 77.75),
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 100,
                 .check1 = true,
                 .more = takeoffOff},
        PowerRow{.tag = "headsNotAtTick300",
                 .setup =
                     [](ControlRig &r) {
                         // At tick 300 the heads question is not asked, even though the take-off
                         // is off.
                         r.view.setChecked(Check::Heater1, true);
                         r.goToTick(300);
                     },
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 100,
                 .check1 = true,
                 .more = takeoffOff},
        // No leaves the take-off off and asks again at the next tick.
        PowerRow{.tag = "headsAnsweredNoAsksAgain",
                 .setup = settling(78.0, 78.0),
                 .ticks = 2,
                 .answers = {false, false},
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 100,
                 .check1 = true,
                 .asked = {Heads, Heads},
                 .more = takeoffOff},
        PowerRow{.tag = "headsOnlyWhileTakeoffOff",
                 .setup =
                     [](ControlRig &r) {
                         settling(78.0, 78.0)(r);
                         // With the body take-off selected, a settled boiler asks nothing.
                         r.view.select(Option::TakeoffBody);
                     },
                 .heater1On = 1,
                 .label11 = "НАГРЕВ",
                 .heaterSteps = 100,
                 .check1 = true}),
    [](const auto &info) { return std::string(info.param.tag); });

TEST(Output, IdleAndHeating)
{
    ControlRig rig;
    // Output0 zeroes the steps and both boxes. Output1 raises 0 steps to 100 (2200 W) but keeps a
    // nonzero count such as 5.
    rig.control.setHeaterSteps(37);
    rig.control.Output0();
    EXPECT_EQ(rig.control.heaterSteps(), 0);
    EXPECT_EQ(rig.view.text(ControlView::Box::HeaterSteps), QStringLiteral("0"));
    EXPECT_EQ(rig.view.text(ControlView::Box::HeaterPower), QStringLiteral("0"));
    rig.control.Output1();
    EXPECT_EQ(rig.control.heaterSteps(), 100);
    EXPECT_EQ(rig.view.text(ControlView::Box::HeaterPower), QStringLiteral("2200"));
    rig.control.setHeaterSteps(5);
    rig.control.Output1();
    EXPECT_EQ(rig.control.heaterSteps(), 5);
}

TEST(PowercontrolEstimate, RunsFirstAndFollowsTheMenu)
{
    // The Russian format uses a decimal comma, so the targets show as 96,3.
    RegionalScope comma(QLocale(QLocale::Russian, QLocale::Russia));
    ControlRig rig;
    rig.goToTick(10);
    // The estimate is empty until the first Powercontrol tick has run.
    EXPECT_FALSE(rig.control.boilingStrength()) << "no estimate before the first";
    rig.setTemp(EthanolWater::bubblePointOfStrength(10)); // where 10 % vol boils
    rig.control.Powercontrol(rig.charge);
    // With rectification checked, the process box shows the rectification target.
    EXPECT_EQ(rig.view.text(Box::Process), QStringLiteral(" Ректификация до 96,3% "));
    EXPECT_EQ(rig.view.text(Box::SpiritByTemperature), QStringLiteral("10 %"));
    EXPECT_EQ(rig.view.text(Box::StrengthByTemperature), QStringLiteral("10"));
    EXPECT_EQ(rig.view.text(Box::Regime), QStringLiteral("Режим"));
    ASSERT_TRUE(rig.control.boilingStrength());
    EXPECT_NEAR(rig.control.boilingStrength()->percent, 10, 0.05);
    // Tables never loaded: the balance cannot be computed and shows empty.
    EXPECT_EQ(rig.view.text(Box::Spirit), QString());
    EXPECT_EQ(rig.view.text(Box::SpiritLeft), QString());

    // Nothing boils at 101 °C: the indicator and the number keep theirs.
    const auto shown = rig.control.boilingStrength();
    // This unchecks rectification, as in the panel test, so the next tick shows the distillation
    // target.
    rig.control.rectificationModeClicked();
    rig.setTemp(101);
    rig.control.Powercontrol(rig.charge);
    EXPECT_EQ(rig.view.text(Box::Process), QStringLiteral(" Дистилляция до 40% "));
    EXPECT_EQ(rig.view.text(Box::SpiritByTemperature), QStringLiteral("10 %"));
    EXPECT_EQ(rig.view.text(Box::StrengthByTemperature), QStringLiteral("10"));
    EXPECT_EQ(rig.control.boilingStrength(), shown);
}

// The charge's strength is shown in the regional format; the estimate is
// compared with it as a number, under either separator.
class PowercontrolRegime : public ::testing::TestWithParam<QLocale::Language>
{
};

TEST_P(PowercontrolRegime, ComparesNumbersUnderEitherSeparator)
{
    // Runs under both a comma and a dot locale. The 12.5 typed into the keg box follows the
    // locale, yet it is still compared as a number.
    RegionalScope regional{QLocale(GetParam())};
    ControlRig rig;
    rig.goToTick(10);
    const QString measured = Numbers::formatShortest(12.5);
    rig.view.setText(Box::KegStrength, measured);
    rig.setTemp(EthanolWater::bubblePointOfStrength(12.3));
    rig.control.Powercontrol(rig.charge);
    EXPECT_EQ(rig.view.text(Box::StrengthByTemperature), Numbers::formatShortest(12.3));
    // An estimate of 12.3, below the measured 12.5, shows the in-regime text. An estimate of 12.7,
    // above it, shows the text for reaching the regime.
    EXPECT_EQ(rig.view.text(Box::Regime), QStringLiteral("Режим"))
        << "12.3 is below " << measured.toStdString();
    rig.setTemp(EthanolWater::bubblePointOfStrength(12.7));
    rig.control.Powercontrol(rig.charge);
    EXPECT_EQ(rig.view.text(Box::Regime), QStringLiteral("Выход на режим"));
}

INSTANTIATE_TEST_SUITE_P(Locales, PowercontrolRegime, ::testing::Values(QLocale::Russian, QLocale::English));

// A barometer reading moves the bubble point the estimate is read from.
TEST(PowercontrolEstimate, AirPressureCorrectsTheEstimate)
{
    ControlRig rig;
    rig.goToTick(10);
    const double kPa = 95;
    // This temperature is where 10 % vol boils at 95 kPa. Read as if at one atmosphere, it gives a
    // higher strength, above 12.
    rig.setTemp(EthanolWater::solveBubble(EthanolWater::moleFromStrength(10), kPa).tempC);
    rig.control.Powercontrol(rig.charge);
    ASSERT_TRUE(rig.control.boilingStrength());
    EXPECT_GT(rig.control.boilingStrength()->percent, 12) << "read at one atmosphere";
    // The pressure takes effect at the next Powercontrol tick, which brings the estimate back to
    // within 0.3 of 10.
    rig.control.setAirPressure(kPa);
    rig.control.Powercontrol(rig.charge);
    ASSERT_TRUE(rig.control.boilingStrength());
    EXPECT_NEAR(rig.control.boilingStrength()->percent, 10, 0.3);
}
} // namespace

namespace
{
// One heater-power case: which heater boxes are ticked, the steps set before a single tick, and
// the watts expected to be reported.
struct PowerOutRow
{
    const char *tag;
    bool check1;
    bool check2;
    int operatorSteps; // steps set before the tick
    double watts;
};

class HeaterPower : public ::testing::TestWithParam<PowerOutRow>
{
};

// The simulated still is driven by what the boxes say the heaters draw.
TEST_P(HeaterPower, ReportedAfterTheStep)
{
    const PowerOutRow &row = GetParam();
    ControlRig rig;
    std::optional<double> reported;
    // The callback is attached before the tick, so it must fire during Powercontrol itself.
    rig.control.onHeaterPower = [&](double w) { reported = w; };
    rig.view.setChecked(ControlView::Check::Heater1, row.check1);
    rig.view.setChecked(ControlView::Check::Heater2, row.check2);
    rig.control.setHeaterSteps(row.operatorSteps);
    rig.control.Powercontrol(rig.charge);
    ASSERT_TRUE(reported.has_value());
    EXPECT_DOUBLE_EQ(*reported, row.watts);
    EXPECT_DOUBLE_EQ(rig.control.heaterPowerW(), row.watts);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeaterPower,
                         ::testing::Values(PowerOutRow{"idle", false, false, 60, 0},
                                           PowerOutRow{"heater1OperatorSteps", true, false, 60, 60 * 22},
                                           PowerOutRow{"heater1FromIdle", true, false, 0, 2200},
                                           PowerOutRow{"boostOnly", false, true, 0, 2000},
                                           PowerOutRow{"both", true, true, 100, 4200}),
                         [](const auto &info) { return std::string(info.param.tag); });

TEST(HeaterPowerChanges, OperatorStepsReportedAtOnce)
{
    ControlRig rig;
    rig.view.setChecked(ControlView::Check::Heater1, true);
    rig.control.Powercontrol(rig.charge);
    std::optional<double> reported;
    // Attached after the tick, the callback only sees what the step down reports: 99 steps times
    // 22 W, with no further tick needed.
    rig.control.onHeaterPower = [&](double w) { reported = w; };
    rig.control.heaterStepDown();
    EXPECT_EQ(reported, 99 * 22.0);
}
} // namespace
