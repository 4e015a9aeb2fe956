// The simulated still: its ethanol-water physics against published data, the
// column, the take-off, the mass balance, and the bus that carries it.
#include "control/alcoholestimate.h"
#include "core/clock.h"
#include "onewire/simbus.h"
#include "onewire/simoptions.h"
#include "onewire/still/ethanolwater.h"
#include "onewire/still/stillmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>

namespace
{
using EW = EthanolWater;

// Ethanol-water at 101.325 kPa, Carey and Lewis (1932) as tabulated in
// Perry's Chemical Engineers' Handbook: liquid mole fraction, bubble point.
struct Published
{
    double x;
    double tempC;
};

class BubblePoint : public ::testing::TestWithParam<Published>
{
};

TEST_P(BubblePoint, AgreesWithThePublishedData)
{
    const Published p = GetParam();
    const double strength = EW::strengthFromMole(p.x);
    ASSERT_LE(strength, 95.0);
    EXPECT_NEAR(EW::bubblePointOfStrength(strength), p.tempC, 0.5) << strength << " % vol";
    EXPECT_NEAR(EW::bubble(p.x).tempC, EW::solveBubble(p.x).tempC, 0.01) << "the table follows the model";
}

INSTANTIATE_TEST_SUITE_P(
    CareyLewis, BubblePoint,
    ::testing::Values(Published{0.0, 100.0}, Published{0.019, 95.5}, Published{0.0721, 89.0},
                      Published{0.0966, 86.7}, Published{0.1238, 85.3}, Published{0.1661, 84.1},
                      Published{0.2337, 82.7}, Published{0.2608, 82.3}, Published{0.3273, 81.5},
                      Published{0.3965, 80.7}, Published{0.5079, 79.8}, Published{0.5198, 79.7},
                      Published{0.5732, 79.3}, Published{0.6763, 78.74}, Published{0.7472, 78.41}));

TEST(BubblePointEnds, WaterEthanolAndTheAzeotrope)
{
    EXPECT_NEAR(EW::bubblePointOfStrength(0), 100.0, 0.05);
    EXPECT_NEAR(EW::bubblePointOfStrength(100), 78.3, 0.1);
    const double az = EW::azeotrope();
    EXPECT_NEAR(az, 0.8943, 0.005) << "Carey and Lewis: 0.8943 at 78.15 °C";
    EXPECT_NEAR(EW::bubble(az).tempC, 78.15, 0.1);
    EXPECT_NEAR(EW::bubblePointOfStrength(40), 84.1, 0.2);
    // Rises steadily as the liquid weakens, up to the azeotrope.
    double last = EW::bubble(az).tempC;
    for (double s = 95; s >= 0; s -= 0.5) {
        const double t = EW::bubblePointOfStrength(s);
        EXPECT_GT(t, last) << s;
        last = t;
    }
}

TEST(Conversions, RoundTripAndKnownStrengths)
{
    for (double s : {0.5, 10.0, 40.0, 96.3}) {
        EXPECT_NEAR(EW::strengthFromMass(EW::massFromStrength(s)), s, 1e-9);
        EXPECT_NEAR(EW::strengthFromMole(EW::moleFromStrength(s)), s, 1e-9);
    }
    // The International Alcoholometric Tables' formula, as the data tables'
    // generator evaluates it: 40 % vol is 33.30 % by mass, 96 % vol 93.84 %.
    EXPECT_NEAR(EW::massFromStrength(40) * 100, 33.30, 0.01);
    EXPECT_NEAR(EW::massFromStrength(96) * 100, 93.84, 0.01);
}

// The program's boiling table (the estimate's) beside the model, for the
// closing comparison; printed, not asserted beyond its sign.
TEST(BubblePoint, BesideTheProgramsTable)
{
    std::printf("%%vol  table_low  table_high  model  model-low  model-mid\n");
    double worst = 0;
    for (int p = 1; p <= 60; ++p) {
        std::optional<double> lo, hi;
        for (int i = 8100; i <= 10100; ++i) {
            const double t = i / 100.0;
            if (AlcoholEstimate::boilingPercent(t) == p) {
                if (!lo)
                    lo = t;
                hi = t + 0.01;
            }
        }
        if (!lo)
            continue;
        const double model = EW::bubblePointOfStrength(p);
        const double mid = (*lo + *hi) / 2;
        std::printf("%4d  %9.2f  %10.2f  %5.2f  %+9.2f  %+9.2f\n", p, *lo, *hi, model, model - *lo,
                    model - mid);
        worst = std::max(worst, std::abs(model - mid));
        EXPECT_GT(model, *lo - 0.5) << p;
    }
    std::printf("largest gap to a band's middle: %.2f °C\n", worst);
}

// The head of the column: near the azeotrope while the boiler is rich,
// weaker as it is stripped, and weaker with less reflux.
TEST(Column, HeadStrengthFollowsTheBoilerAndTheReflux)
{
    StillModel still({}, 0);
    const auto head = [&](double boiler, std::optional<double> r) {
        return still.headStrength(EW::moleFromStrength(boiler), r);
    };
    EXPECT_NEAR(head(10, std::nullopt), 96.5, 0.6);
    EXPECT_NEAR(head(10, 7.0), 96.0, 0.6);
    EXPECT_LT(head(2, 7.0), 90.0);
    EXPECT_LT(head(1, 7.0), head(2, 7.0));
    EXPECT_LT(head(5, 3.0), head(5, 10.0));
    EXPECT_LT(head(10, std::nullopt), EW::strengthFromMole(EW::azeotrope()));
}

constexpr std::int64_t kSecond = 1000;

// Heat-up, boiling with full reflux, and a take-off through a valve held
// open: the boiler's bubble point rises as it is stripped, and ethanol is
// conserved.
TEST(Still, BoilsStripsAndConservesEthanol)
{
    StillModel::Params p;
    StillModel still(p, 0);
    still.setHeaterPower(2200, 0);
    std::int64_t t = 0;
    while (!still.truthAt(t).boiling && t < 3 * 3600 * kSecond)
        t += 10 * kSecond;
    const auto boiling = still.truthAt(t);
    ASSERT_TRUE(boiling.boiling);
    EXPECT_NEAR(boiling.tempC, EW::bubblePointOfStrength(10), 0.01);

    t += 1800 * kSecond;
    EXPECT_NEAR(still.truthAt(t).tempC, boiling.tempC, 1e-9) << "full reflux changes nothing";
    EXPECT_EQ(still.truthAt(t).outL, 0);

    still.setValveOpen(true, t);
    double last = still.truthAt(t).tempC;
    while (still.truthAt(t).tempC < 99 && t < 40 * 3600 * kSecond) {
        t += 60 * kSecond;
        const auto now = still.truthAt(t);
        EXPECT_GE(now.tempC, last);
        last = now.tempC;
    }
    const auto end = still.truthAt(t);
    ASSERT_GE(end.tempC, 99);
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
    const double c = before.chargeL / 1000 * EW::density20(w) * EW::heatCapacity(w);
    EXPECT_NEAR(still.temperatureAt(600 * kSecond), StillModel::approach(20, 2000, 20, 8, c, 600), 1e-9);
    still.setHeaterPower(0, 600 * kSecond);
    EXPECT_LT(still.temperatureAt(1200 * kSecond), still.temperatureAt(600 * kSecond)) << "cools";
}

// The bus: the strong pull-up level opens the valve, time runs at the
// bus's speed, and the boiler thermometer reads the model.
TEST(SimBusStill, PulseAtSpeedSixtyKeepsTheValveOpenSixModelSeconds)
{
    ManualClock clock;
    SimOptions o;
    o.speed = 60;
    o.takeoffMlPerHour = 3600; // 1 ml per model second while open
    SimBus bus(clock, o);
    bus.setHeaterPower(2200);
    while (!bus.truth().boiling)
        clock.advance(10 * kSecond);
    clock.advance(3600 * kSecond); // an hour: the column settles
    const int h = bus.startSession();
    bus.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelStrongPullUp,
                     OneWireAdapter::PrimeNow);
    clock.advance(100);
    bus.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelNormal, OneWireAdapter::PrimeNow);
    bus.endSession(h);
    EXPECT_NEAR(bus.truth().outL * 1000, 6.0, 0.01);
    EXPECT_GT(bus.truth().outStrength, 95);
}

TEST(SimBusStill, ChargeAndThermometer)
{
    ManualClock clock;
    SimBus bus(clock, {});
    EXPECT_NEAR(bus.truth().chargeL, 20, 1e-9);
    EXPECT_NEAR(bus.truth().chargeStrength, 10, 1e-9);
    bus.setCharge(30, 40);
    bus.setHeaterPower(4000);
    clock.advance(4 * 3600 * kSecond);
    const auto t = bus.truth();
    EXPECT_NEAR(t.chargeEthanolL, 12, 1e-9);
    EXPECT_TRUE(t.boiling);
    EXPECT_NEAR(t.tempC, EW::bubblePointOfStrength(40), 1e-9);

    const int h = bus.startSession();
    bus.touchReset(h);
    bus.touchByte(h, 0xCC);
    bus.touchByte(h, 0x44);
    clock.advance(SimBus::ConversionMs);
    bus.endSession(h);
    const auto pad = bus.scratchpad(0);
    const int raw = static_cast<std::int16_t>((pad[1] << 8) | pad[0]);
    EXPECT_EQ(raw, std::lround(t.tempC * 16)) << "12-bit resolution";
}

TEST(SimOptionsStill, ChargeTakeoffAndPlates)
{
    QString error;
    const auto o =
        SimOptions::parse(QStringLiteral("volume=30,strength=12.5,takeoff=2000,plates=8,boil=90"), &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->volumeL, 30);
    EXPECT_EQ(o->strength, 12.5);
    EXPECT_EQ(o->takeoffMlPerHour, 2000);
    EXPECT_EQ(o->plates, 8);
    EXPECT_EQ(o->boilC, 90);
    EXPECT_FALSE(SimOptions::parse(QStringLiteral("strength=101"), &error));
    EXPECT_FALSE(SimOptions::parse(QStringLiteral("plates=2.5"), &error));
    EXPECT_FALSE(SimOptions().boilC) << "the charge's own bubble point by default";
}
} // namespace
