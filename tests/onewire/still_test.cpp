// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The simulated still: its ethanol-water physics against published data, the
// column, the take-off, the mass balance, and the bus that carries it.
#include "control/alcoholestimate.h"
#include "core/clock.h"
#include "onewire/simbus.h"
#include "onewire/simoptions.h"
#include "onewire/still/ethanolwater.h"
#include "onewire/still/stillmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace
{
using EW = EthanolWater;

// Published isobaric ethanol-water equilibria: liquid and vapour mole
// fractions and the bubble point, at the pressure each was measured at.
struct Published
{
    // Names the data set a row comes from; the test-name generator below appends the row's index
    // to it, so rows from the same source stay distinct.
    const char *source;
    // This is passed to solveBubble as the pressure. It is also compared exactly against
    // EW::AtmosphereKPa to decide whether the row checks the table as well.
    double pressureKPa;
    double x;
    double tempC;
    double y;
    // Tolerance on the bubble temperature in °C. The vapour mole fraction always gets a fixed
    // 0.015.
    double tolC = 0.5;
};

// Turns a kelvin reading into Celsius, despite the parameter's name. For example, 368.18 gives
// 95.03 °C.
constexpr double kelvin(double k)
{
    return k - 273.15;
}

class BubblePoint : public ::testing::TestWithParam<Published>
{
};

TEST_P(BubblePoint, AgreesWithThePublishedData)
{
    const Published p = GetParam();
    // Solves the equilibrium at the row's own pressure, returning the bubble temperature and the
    // vapour mole fraction y for liquid fraction x.
    const auto e = EW::solveBubble(p.x, p.pressureKPa);
    EXPECT_NEAR(e.tempC, p.tempC, p.tolC) << p.source << " x=" << p.x;
    EXPECT_NEAR(e.y, p.y, 0.015) << p.source << " x=" << p.x;
    // The comparison is exact, so only rows whose pressure literal equals AtmosphereKPa also check
    // the fast bubble(x) path against the solver.
    if (p.pressureKPa == EW::AtmosphereKPa) {
        EXPECT_NEAR(EW::bubble(p.x).tempC, EW::solveBubble(p.x).tempC, 0.01) << "the table follows the model";
    }
}

// 740 mmHg in kPa: 740 × 101.325 / 760 = 98.6586.
constexpr double kMmHg740 = 98.6586;

INSTANTIATE_TEST_SUITE_P(Published, BubblePoint,
                         ::testing::Values(
                             // Carey and Lewis, Ind. Eng. Chem. 24 (1932) 882, as tabulated in
                             // Perry's Chemical Engineers' Handbook; 760 mmHg.
                             Published{"CareyLewis", 101.325, 0.019, 95.5, 0.170},
                             // Kamihama and Kirschbaum put this about 1 °C cooler; no one curve
                             // meets all three sets here.
                             Published{"CareyLewis", 101.325, 0.0721, 89.0, 0.389, 0.9},
                             Published{"CareyLewis", 101.325, 0.0966, 86.7, 0.438},
                             Published{"CareyLewis", 101.325, 0.1661, 84.1, 0.509},
                             Published{"CareyLewis", 101.325, 0.3273, 81.5, 0.583},
                             Published{"CareyLewis", 101.325, 0.5732, 79.3, 0.684},
                             Published{"CareyLewis", 101.325, 0.8943, 78.15, 0.894},
                             // Kamihama et al., J. Chem. Eng. Data 57 (2012) 339; 101.3 kPa.
                             Published{"Kamihama", 101.3, 0.018, kelvin(368.18), 0.18},
                             Published{"Kamihama", 101.3, 0.079, kelvin(360.50), 0.418},
                             Published{"Kamihama", 101.3, 0.090, kelvin(359.70), 0.441},
                             Published{"Kamihama", 101.3, 0.147, kelvin(357.27), 0.51},
                             Published{"Kamihama", 101.3, 0.244, kelvin(355.38), 0.567},
                             Published{"Kamihama", 101.3, 0.425, kelvin(353.45), 0.627},
                             Published{"Kamihama", 101.3, 0.670, kelvin(351.82), 0.736},
                             Published{"Kamihama", 101.3, 0.901, kelvin(351.26), 0.900},
                             // Kirschbaum (1939); 740 mmHg.
                             Published{"Kirschbaum", kMmHg740, 0.005521689, kelvin(370.82377), 0.059848453},
                             Published{"Kirschbaum", kMmHg740, 0.023091001, kelvin(366.873375), 0.209186116},
                             Published{"Kirschbaum", kMmHg740, 0.051992735, kelvin(362.523), 0.330508421},
                             Published{"Kirschbaum", kMmHg740, 0.07905307, kelvin(359.823), 0.401761933},
                             Published{"Kirschbaum", kMmHg740, 0.1291679, kelvin(357.153), 0.479487617},
                             Published{"Kirschbaum", kMmHg740, 0.317234633, kelvin(353.653), 0.578132943},
                             Published{"Kirschbaum", kMmHg740, 0.755196063, kelvin(350.42327), 0.786431104}),
                         [](const auto &info) {
                             // Test names are the source plus the running index across all rows:
                             // CareyLewis0 to CareyLewis6, Kamihama7 to Kamihama14, then
                             // Kirschbaum15 to Kirschbaum21.
                             return std::string(info.param.source) + std::to_string(info.index);
                         });

TEST(BubblePointEnds, WaterEthanolAndTheAzeotrope)
{
    // Strengths here are in percent by volume, so 0 is pure water and 100 pure ethanol.
    EXPECT_NEAR(EW::bubblePointOfStrength(0), 100.0, 0.05);
    EXPECT_NEAR(EW::bubblePointOfStrength(100), 78.3, 0.1);
    // azeotrope() returns a liquid mole fraction, so it is compared with the mole-fraction table
    // values and fed to bubble() directly.
    const double az = EW::azeotrope();
    EXPECT_NEAR(az, 0.8943, 0.005) << "Carey and Lewis: 0.8943 at 78.15 °C";
    EXPECT_NEAR(EW::bubble(az).tempC, 78.15, 0.1);
    EXPECT_NEAR(EW::bubblePointOfStrength(40), 84.1, 0.2);
    // Rises steadily as the liquid weakens, up to the azeotrope.
    double last = EW::bubble(az).tempC;
    // Steps from 95 % down to 0 in 0.5 steps, 191 points, each one strictly hotter than the last.
    // The first comparison is against the azeotrope's temperature, so 95 % must already boil above
    // it.
    for (double s = 95; s >= 0; s -= 0.5) {
        const double t = EW::bubblePointOfStrength(s);
        EXPECT_GT(t, last) << s;
        last = t;
    }
}

TEST(Conversions, RoundTripAndKnownStrengths)
{
    // Each strength must survive conversion to a mass fraction and back, and to a mole fraction
    // and back, within 1e-9.
    for (double s : {0.5, 10.0, 40.0, 96.3}) {
        EXPECT_NEAR(EW::strengthFromMass(EW::massFromStrength(s)), s, 1e-9);
        EXPECT_NEAR(EW::strengthFromMole(EW::moleFromStrength(s)), s, 1e-9);
    }
    // The International Alcoholometric Tables' formula, as the data tables'
    // generator evaluates it: 40 % vol is 33.30 % by mass, 96 % vol 93.84 %.
    EXPECT_NEAR(EW::massFromStrength(40) * 100, 33.30, 0.01);
    // massFromStrength returns a fraction, hence the ×100 before comparing with the percentages.
    EXPECT_NEAR(EW::massFromStrength(96) * 100, 93.84, 0.01);
}

// The head of the column: near the azeotrope while the boiler is rich,
// weaker as it is stripped, and weaker with less reflux.
TEST(Column, HeadStrengthFollowsTheBoilerAndTheReflux)
{
    // Default parameters, starting at model time 0 ms.
    StillModel still({}, 0);
    // headStrength takes the boiler's liquid mole fraction and an optional reflux ratio. The
    // expectations below treat no ratio as the strongest case: 96.5 against 96.0 at a ratio of 7.
    const auto head = [&](double boiler, std::optional<double> r) {
        return still.headStrength(EW::moleFromStrength(boiler), r);
    };
    EXPECT_NEAR(head(10, std::nullopt), 96.5, 0.6);
    EXPECT_NEAR(head(10, 7.0), 96.0, 0.6);
    EXPECT_LT(head(2, 7.0), 90.0);
    EXPECT_LT(head(1, 7.0), head(2, 7.0));
    EXPECT_LT(head(5, 3.0), head(5, 10.0));
    // Even then the head stays below the azeotrope's strength, which no column can pass.
    EXPECT_LT(head(10, std::nullopt), EW::strengthFromMole(EW::azeotrope()));
}

// Model times throughout are in milliseconds.
constexpr std::int64_t kSecond = 1000;

// Heat-up, boiling with full reflux, and a take-off through a valve held
// open: the boiler's bubble point rises as it is stripped, and ethanol is
// conserved.
TEST(Still, BoilsStripsAndConservesEthanol)
{
    StillModel::Params p;
    StillModel still(p, 0);
    // Heater power in watts, applied from model time 0.
    still.setHeaterPower(2200, 0);
    std::int64_t t = 0;
    // Polls in 10 s steps with a 3 h cap, so a still that never boils ends at the assertion
    // instead of looping forever.
    while (!still.truthAt(t).boiling && t < 3 * 3600 * kSecond)
        t += 10 * kSecond;
    const auto boiling = still.truthAt(t);
    ASSERT_TRUE(boiling.boiling);
    // Once boiling, the boiler sits exactly at the bubble point of the default 10 % charge.
    EXPECT_NEAR(boiling.tempC, EW::bubblePointOfStrength(10), 0.01);

    t += 1800 * kSecond;
    // With the valve shut nothing leaves, so half an hour later the temperature is unchanged to
    // 1e-9.
    EXPECT_NEAR(still.truthAt(t).tempC, boiling.tempC, 1e-9) << "full reflux changes nothing";
    EXPECT_EQ(still.truthAt(t).outL, 0);

    still.setValveOpen(true, t);
    double last = still.truthAt(t).tempC;
    // Strips until the boiler reaches 99 °C, in one-minute steps capped at 40 model hours. The
    // temperature may never fall along the way.
    while (still.truthAt(t).tempC < 99 && t < 40 * 3600 * kSecond) {
        t += 60 * kSecond;
        const auto now = still.truthAt(t);
        EXPECT_GE(now.tempC, last);
        last = now.tempC;
    }
    const auto end = still.truthAt(t);
    ASSERT_GE(end.tempC, 99);
    // The default charge holds 2.0 l of ethanol, and the conservation check allows 0.1 % of it, 2
    // ml.
    EXPECT_NEAR(end.chargeEthanolL, 2.0, 1e-9);
    EXPECT_NEAR(end.leftEthanolL + end.outEthanolL, end.chargeEthanolL, end.chargeEthanolL * 1e-3);
    // The same through volumes and strengths, as a user would reckon it.
    const double reckoned = end.leftL * end.leftStrength / 100 + end.outL * end.outStrength / 100;
    EXPECT_NEAR(reckoned, end.chargeEthanolL, end.chargeEthanolL * 1e-3);
    EXPECT_GT(end.outEthanolL, 1.7);
    EXPECT_GT(end.outStrength, 60) << "a valve held open leaves little reflux";
    std::printf("taken off %.3f l at %.1f %%, left %.3f l at %.2f %%, %.0f model minutes\n", end.outL,
                end.outStrength, end.leftL, end.leftStrength, end.modelSeconds / 60);
}

TEST(Still, HeatBalanceBeforeBoilingIsTheLumpsOne)
{
    StillModel still({}, 0);
    still.setHeaterPower(2000, 0);
    const auto before = still.truthAt(0);
    const double w = EW::massFromStrength(10);
    // Heat capacity of the charge as one lump: the volume in litres divided by 1000, times
    // density20 and heatCapacity, both taken at the charge's mass fraction.
    const double c = before.chargeL / 1000 * EW::density20(w) * EW::heatCapacity(w);
    // approach is given the start temperature, power, ambient, a loss of 8 per degree above
    // ambient, the capacity and 600 seconds. Before boiling, the model must reproduce it exactly.
    EXPECT_NEAR(still.temperatureAt(600 * kSecond), StillModel::approach(20, 2000, 20, 8, c, 600), 1e-9);
    still.setHeaterPower(0, 600 * kSecond);
    // With the heater off from 600 s, the boiler must lose heat to its surroundings by 1200 s.
    EXPECT_LT(still.temperatureAt(1200 * kSecond), still.temperatureAt(600 * kSecond)) << "cools";
}

// Without liquid nothing boils: the heaters heat the boiler itself, up to
// the element's limit, whether it was empty from the start or drawn dry.
struct DryCase
{
    const char *name;
    // Charge volume in litres; 0 gives a boiler that is empty from the start.
    double volumeL;
    double powerW;
    bool valveOpen;
};

class DryBoiler : public ::testing::TestWithParam<DryCase>
{
};

TEST_P(DryBoiler, HeatsWithoutBoiling)
{
    const DryCase c = GetParam();
    StillModel::Params p;
    p.volumeL = c.volumeL;
    // 20000 ml/h drains the 1 l case quickly once the valve is open.
    p.takeoffMlPerHour = 20000;
    StillModel still(p, 0);
    still.setHeaterPower(c.powerW, 0);
    still.setValveOpen(c.valveOpen, 0);
    std::int64_t t = 0;
    // Waits up to 10 model hours, in minute steps, for the model to report the boiler dry.
    while (!still.truthAt(t).dry && t < 10 * 3600 * kSecond)
        t += 60 * kSecond;
    ASSERT_TRUE(still.truthAt(t).dry);
    const auto before = still.truthAt(t);
    EXPECT_FALSE(before.boiling);
    // The head strength is an empty optional whenever nothing boils.
    EXPECT_FALSE(before.distillateStrength);
    EXPECT_EQ(before.leftL, 0) << "nothing liquid is left";
    EXPECT_FALSE(before.bubblePointC) << "and nothing to boil";
    // For the empty cases both sides are 0. For the 1 l case, every bit of the charge's ethanol
    // must have left through the valve.
    EXPECT_NEAR(before.outEthanolL, before.chargeEthanolL, 1e-9) << "all of it went through the valve";
    t += 60 * kSecond;
    const auto after = still.truthAt(t);
    EXPECT_FALSE(after.boiling);
    EXPECT_GT(after.tempC, before.tempC + 1) << "the rise the alarms see";
    t += 10 * 3600 * kSecond;
    // Steady temperature is ambient plus power over the loss of 8, capped at the element limit.
    // For example, 600 W gives 20 + 75 = 95 °C if that lies below ElementLimitC.
    const double limit = std::min(StillModel::ElementLimitC, 20 + c.powerW / 8);
    // Ten more hours let the exponential approach settle to within 1e-6.
    EXPECT_NEAR(still.truthAt(t).tempC, limit, 1e-6);
    EXPECT_FALSE(still.truthAt(t).boiling);
    EXPECT_EQ(still.truthAt(t).outL, before.outL) << "nothing leaves a dry boiler";
}

// Three boilers are empty from the start, at two powers and with the valve either shut or open.
// Only the last holds liquid, which the take-off then draws off.
INSTANTIATE_TEST_SUITE_P(Cases, DryBoiler,
                         ::testing::Values(DryCase{"EmptyFromTheStart", 0, 2000, false},
                                           DryCase{"EmptyWithTheValveOpen", 0, 2000, true},
                                           DryCase{"EmptyLowPower", 0, 600, false},
                                           DryCase{"DrawnDryByTheTakeoff", 1, 3000, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Still, HeadStrengthOnlyWhileBoiling)
{
    StillModel still({}, 0);
    // At 0 ms the charge is cold, so there is no head strength to report.
    EXPECT_FALSE(still.truthAt(0).distillateStrength) << "cold";
    still.setHeaterPower(3000, 0);
    std::int64_t t = 0;
    while (!still.truthAt(t).boiling && t < 3 * 3600 * kSecond)
        t += 10 * kSecond;
    ASSERT_TRUE(still.truthAt(t).boiling);
    ASSERT_TRUE(still.truthAt(t).distillateStrength);
    EXPECT_GT(*still.truthAt(t).distillateStrength, 90);
    still.setHeaterPower(0, t);
    // Ten minutes without power stops the boiling, and with it the head reading.
    EXPECT_FALSE(still.truthAt(t + 600 * kSecond).distillateStrength) << "cooling";
}

// The alcohol estimate against the model's ground truth: the strength it
// reads from the boiler temperature is the boiler's own while it boils, up
// to the strongest charges.
class EstimateOfTheBoiler : public ::testing::TestWithParam<double>
{
};

TEST_P(EstimateOfTheBoiler, WithinAThirdOfAPercentOfTheCharge)
{
    const double charge = GetParam();
    StillModel::Params p;
    p.strength = charge;
    // This take-off only matters once the valve is opened for the stripping phase below.
    p.takeoffMlPerHour = 3000;
    StillModel still(p, 0);
    still.setHeaterPower(3000, 0);
    std::int64_t t = 0;
    while (!still.truthAt(t).boiling && t < 5 * 3600 * kSecond)
        t += 10 * kSecond;
    ASSERT_TRUE(still.truthAt(t).boiling);
    // Feeds the boiler temperature to AlcoholEstimate with a measured text of "100". tempPercent
    // is the strength it derives from that temperature.
    const auto estimate = [](double tempC) {
        AlcoholEstimate::Inputs in;
        in.boilerTemp = tempC;
        in.measuredText = QStringLiteral("100");
        return AlcoholEstimate::Chekprcent(in).tempPercent;
    };
    // With the valve shut the boiler does not change, so readings at minutes 0, 10, 20 and 30 must
    // all give the charge strength within 0.3.
    for (int minute = 0; minute <= 30; minute += 10) {
        const auto now = still.truthAt(t + minute * 60 * kSecond);
        ASSERT_TRUE(now.boiling);
        EXPECT_NEAR(estimate(now.tempC), charge, 0.3) << now.tempC << " °C, minute " << minute;
    }
    // Stripped by the take-off, the boiler weakens and the estimate follows it.
    still.setValveOpen(true, t);
    // Stops once the boiler stops boiling, falls below 0.5 %, or 40 model hours pass. It checks
    // every 5 minutes against the boiler's current strength.
    while (still.truthAt(t).boiling && still.truthAt(t).leftStrength > 0.5 && t < 40 * 3600 * kSecond) {
        t += 300 * kSecond;
        const auto now = still.truthAt(t);
        EXPECT_NEAR(estimate(now.tempC), now.leftStrength, 0.3) << now.tempC << " °C";
    }
}

INSTANTIATE_TEST_SUITE_P(Charges, EstimateOfTheBoiler,
                         ::testing::Values(5.0, 10.0, 20.0, 40.0, 66.5, 80.0, 92.0));

// The bus: the strong pull-up level opens the valve, time runs at the
// bus's speed, and the boiler thermometer reads the model.
TEST(SimBusStill, PulseAtSpeedSixtyKeepsTheValveOpenSixModelSeconds)
{
    // A manual clock only moves when advanced, so model time is exactly what the test gives it,
    // scaled by the bus's speed.
    ManualClock clock;
    SimOptions o;
    o.speed = 60;
    // At speed 60, 100 ms of clock is 6 model seconds, so a 100 ms pulse should take off 6 ml.
    o.takeoffMlPerHour = 3600; // 1 ml per model second while open
    SimBus bus(clock, o);
    bus.setHeaterPower(2200);
    // This loop has no cap and relies on 2200 W bringing the default charge to the boil.
    while (!bus.truth().boiling)
        clock.advance(10 * kSecond);
    clock.advance(3600 * kSecond); // an hour: the column settles
    const int h = bus.startSession();
    // Raising the strong pull-up opens the valve until the level returns to normal 100 ms later.
    bus.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelStrongPullUp,
                     OneWireAdapter::PrimeNow);
    clock.advance(100);
    bus.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelNormal, OneWireAdapter::PrimeNow);
    bus.endSession(h);
    // outL is in litres, so ×1000 compares millilitres.
    EXPECT_NEAR(bus.truth().outL * 1000, 6.0, 0.01);
    EXPECT_GT(bus.truth().outStrength, 95);
}

TEST(SimBusStill, ChargeAndThermometer)
{
    ManualClock clock;
    SimBus bus(clock, {});
    // A default SimOptions charges 20 l at 10 %.
    EXPECT_NEAR(bus.truth().chargeL, 20, 1e-9);
    EXPECT_NEAR(bus.truth().chargeStrength, 10, 1e-9);
    // Volume in litres and strength in percent: 30 × 0.40 gives the 12 l of ethanol checked below.
    bus.setCharge(30, 40);
    bus.setHeaterPower(4000);
    clock.advance(4 * 3600 * kSecond);
    const auto t = bus.truth();
    EXPECT_NEAR(t.chargeEthanolL, 12, 1e-9);
    EXPECT_TRUE(t.boiling);
    EXPECT_NEAR(t.tempC, EW::bubblePointOfStrength(40), 1e-9);

    const int h = bus.startSession();
    bus.touchReset(h);
    // 0xCC and 0x44 are the 1-Wire Skip ROM and Convert T commands, which start a conversion on
    // every thermometer at once.
    bus.touchByte(h, 0xCC);
    bus.touchByte(h, 0x44);
    // The conversion needs this much clock time before its result reaches the scratchpad.
    clock.advance(SimBus::ConversionMs);
    bus.endSession(h);
    const auto pad = bus.scratchpad(0);
    // Scratchpad bytes 0 and 1 are the temperature's low and high bytes. The cast to int16 keeps
    // negative readings negative.
    const int raw = static_cast<std::int16_t>((pad[1] << 8) | pad[0]);
    // The thermometer reads in sixteenths of a degree. For example, 83.9 °C gives 1342.4, rounded
    // to 1342.
    EXPECT_EQ(raw, std::lround(t.tempC * 16)) << "12-bit resolution";
}

TEST(SimOptionsStill, ChargeTakeoffAndPlates)
{
    // Options are comma-separated key=value pairs; these values are all within range and clip
    // nothing.
    const auto o = SimOptions::parse(QStringLiteral("volume=30,strength=12.5,takeoff=2000,plates=8,boil=90"));
    ASSERT_TRUE(o) << o.error().toStdString();
    EXPECT_EQ(o->volumeL, 30);
    EXPECT_EQ(o->strength, 12.5);
    EXPECT_EQ(o->takeoffMlPerHour, 2000);
    EXPECT_EQ(o->plates, 8);
    EXPECT_EQ(o->boilC, 90);
    // Unset, the boiling temperature is an empty optional rather than a number.
    EXPECT_FALSE(SimOptions().boilC) << "the charge's own bubble point by default";
    EXPECT_TRUE(o->notes.isEmpty());
}

// A value refused names the range it must lie in.
struct Refusal
{
    const char *text;
    // A fragment the refusal's text must contain.
    const char *says;
};

class SimOptionsRefusal : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(SimOptionsRefusal, NamesTheRange)
{
    const auto o = SimOptions::parse(QString::fromUtf8(GetParam().text));
    ASSERT_FALSE(o);
    // Only containment is checked, so the text may say more around the quoted range.
    EXPECT_TRUE(o.error().contains(QString::fromUtf8(GetParam().says))) << o.error().toStdString();
}

// Each value is refused for being out of range, not a number, or not an integer, and the error
// must quote the accepted range.
INSTANTIATE_TEST_SUITE_P(
    Values, SimOptionsRefusal,
    ::testing::Values(
        Refusal{"strength=101", "нужно от 0 до 100"}, Refusal{"strength=nan", "нужно от 0 до 100"},
        Refusal{"plates=2.5", "нужно целое от 0 до 100"},
        Refusal{"thermometers=17", "нужно целое от 0 до 16"},
        Refusal{"switches=-1", "нужно целое от 0 до 16"}, Refusal{"speed=0", "нужно от 0.001 до 1000000"},
        Refusal{"power=x", "нужно от 0 до 100000"}, Refusal{"volume=1001", "нужно от 0 до 1000"},
        Refusal{"boil=126", "нужно от 0 до 125"}, Refusal{"temp=126", "нужно от 0 до 125"},
        Refusal{"takeoff=-1", "нужно от 0 до 1000000"}, Refusal{"seed=x", "нужно целое от 0"},
        Refusal{"parasite=2", "нужно 0 или 1"}, Refusal{"other=1FF", "от 00 до FF"},
        Refusal{"faults=vanish@5-2", "от 0 до 10000000"}));

// A start temperature the charge cannot have is lowered to its boiling
// point, and the options say so.
struct Clipped
{
    const char *text;
    // An empty note means the options must carry no notes at all.
    const char *note; // "" for none
};

class SimOptionsClipped : public ::testing::TestWithParam<Clipped>
{
};

TEST_P(SimOptionsClipped, SaysWhatItTook)
{
    const auto o = SimOptions::parse(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(o) << o.error().toStdString();
    const QString want = QString::fromUtf8(GetParam().note);
    if (want.isEmpty()) {
        EXPECT_TRUE(o->notes.isEmpty()) << o->notes.join(u'|').toStdString();
        return;
    }
    // Exactly one note is expected when one is named.
    ASSERT_EQ(o->notes.size(), 1);
    EXPECT_TRUE(o->notes.first().contains(want)) << o->notes.first().toStdString();
}

// The note reports the bubble point: 83.9 °C for a 40 % charge, 92 °C for the default 10 %, or the
// given boil temperature. A start of 80 °C at 40 % is below boiling, and an empty boiler has
// nothing to boil, so neither needs a note.
INSTANTIATE_TEST_SUITE_P(Values, SimOptionsClipped,
                         ::testing::Values(Clipped{"temp=125,strength=40",
                                                   "«temp» 125 °C выше точки кипения заряда 40 % (83.9 °C)"},
                                           Clipped{"temp=95", "заряда 10 % (92"},
                                           Clipped{"temp=95,boil=90", "(90 °C): куб начнёт с 90"},
                                           Clipped{"temp=80,strength=40", ""},
                                           Clipped{"temp=125,volume=0", ""}));

// The model's charge has no ice: a start below 0 °C is refused, saying why.
struct TempOption
{
    const char *text;
    // Whether parse must succeed.
    bool accepted;
};

class SimOptionsTemp : public ::testing::TestWithParam<TempOption>
{
};

TEST_P(SimOptionsTemp, BelowZeroRefusedWithTheReason)
{
    const auto o = SimOptions::parse(QString::fromUtf8(GetParam().text));
    const QString error = o.error();
    EXPECT_EQ(o.ok(), GetParam().accepted) << error.toStdString();
    // The reason is checked only for starts below zero. 125.5 is refused for its range, with a
    // different message.
    if (!o && QString::fromUtf8(GetParam().text).startsWith(u"temp=-")) {
        EXPECT_TRUE(error.contains(QStringLiteral("ниже 0 °C"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("льда"))) << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Values, SimOptionsTemp,
                         ::testing::Values(TempOption{"temp=-0.5", false}, TempOption{"temp=-20", false},
                                           TempOption{"temp=-55", false}, TempOption{"temp=-1e9", false},
                                           TempOption{"temp=0", true}, TempOption{"temp=125", true},
                                           TempOption{"temp=125.5", false}));
} // namespace
