// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "datadir.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int Blocks = 66;
constexpr int PerBlock = 200;

// Density at 20 °C of pure ethanol and of water (kg/m3), the end points of
// the International Alcoholometric Tables.
constexpr double EthanolDensity20 = 789.24;
constexpr double WaterDensity20 = 998.20;

double trueStrength(const std::vector<double> &table, double temperature, double reading)
{
    const int block = static_cast<int>(40 - temperature);
    const int position = static_cast<int>(std::lround((100 - reading) * 2));
    return table.at(static_cast<std::size_t>(block * PerBlock + position));
}

class TemperProc : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_table = committedTable(QStringLiteral("txt/temper_proc.txt"), Blocks * PerBlock);
    }
    static std::vector<double> s_table;
};
std::vector<double> TemperProc::s_table;

TEST_F(TemperProc, At20DegreesTheTrueStrengthIsTheReading)
{
    for (int r = 0; r < PerBlock; ++r) {
        const double reading = 100 - r / 2.0;
        EXPECT_NEAR(trueStrength(s_table, 20, reading), reading, 0.05) << "reading " << reading;
    }
    EXPECT_NEAR(s_table.at(4120), 40.0, 0.05); // 20 °C, reading 40
}

TEST_F(TemperProc, EveryValueIsAStrength)
{
    // The last 1000 lines (-21 … -25 °C) included: present, readable, in range.
    for (std::size_t n = 0; n < s_table.size(); ++n) {
        EXPECT_GE(s_table[n], 0.0) << "line " << n;
        EXPECT_LE(s_table[n], 100.0) << "line " << n;
    }
}

// A higher reading at the same temperature never means weaker spirit, and from
// 40 down to 10 °C the same reading in a colder liquid means stronger spirit: a
// table laid out with blocks or positions swapped fails this. (Near freezing,
// weak mixtures pass a density maximum as water does at 4 °C, so no such rule
// holds there.)
TEST_F(TemperProc, FollowsTheReadingAndTheTemperature)
{
    for (int b = 0; b < Blocks; ++b) {
        for (int r = 1; r < PerBlock; ++r)
            ASSERT_LE(s_table[b * PerBlock + r], s_table[b * PerBlock + r - 1])
                << "block " << b << " position " << r;
    }
    for (int r = 0; r < PerBlock; ++r) {
        for (int b = 1; b <= 30; ++b) {
            const double colder = s_table[b * PerBlock + r];
            const double warmer = s_table[(b - 1) * PerBlock + r];
            if (colder > 0 && colder < 100 && warmer > 0 && warmer < 100) {
                ASSERT_GT(colder, warmer) << "block " << b << " position " << r;
            }
        }
    }
}

struct Correction
{
    const char *name;
    double temperature;
    double reading;
    double published; // true strength at 20 °C, to the published table's last digit
};

class PublishedCorrection : public TemperProc, public ::testing::WithParamInterface<Correction>
{
};

// Cells of published correction tables for glass alcoholmeters calibrated at
// 20 °C, printed to 0.1 % vol.
TEST_P(PublishedCorrection, AgreesToTheLastDigit)
{
    EXPECT_NEAR(trueStrength(s_table, GetParam().temperature, GetParam().reading), GetParam().published, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Cells, PublishedCorrection,
                         ::testing::Values(Correction{"Reads50At10", 10, 50, 53.7},
                                           Correction{"Reads65At30", 30, 65, 61.5}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TemperProc, ColdSpiritReadsLow)
{
    const double v = trueStrength(s_table, 10, 40);
    EXPECT_GT(v, 40.0);
    EXPECT_LT(v, 45.0);
    EXPECT_LT(trueStrength(s_table, 30, 40), 40.0);
}

class WaterAndContraction : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_water = committedTable(QStringLiteral("txt/proc_voda.txt"), 1001);
        s_contraction = committedTable(QStringLiteral("txt/sjatie_obiema.txt"), 1001);
    }
    static std::vector<double> s_water;
    static std::vector<double> s_contraction;
};
std::vector<double> WaterAndContraction::s_water;
std::vector<double> WaterAndContraction::s_contraction;

// Mass balance of 100 ml of mixture: s ml of ethanol and W ml of water, both
// at 20 °C, weigh what 100 ml of the mixture weighs.
double densityFromWater(double strength, double water)
{
    return (strength * EthanolDensity20 + water * WaterDensity20) / 100;
}

struct DensityCase
{
    const char *name;
    int index;
    double density; // kg/m3 at 20 °C
};

class WaterMatchesDensity : public WaterAndContraction, public ::testing::WithParamInterface<DensityCase>
{
};

TEST_P(WaterMatchesDensity, AtTwentyDegrees)
{
    const double s = GetParam().index / 10.0;
    EXPECT_NEAR(densityFromWater(s, s_water.at(GetParam().index)), GetParam().density, 0.06);
}

// 40 % vol: 948.05 kg/m3, the printed value of the International
// Alcoholometric Tables. 96.3 % vol: 806.20 kg/m3 from their general formula.
INSTANTIATE_TEST_SUITE_P(Strengths, WaterMatchesDensity,
                         ::testing::Values(DensityCase{"Vodka40", 400, 948.05},
                                           DensityCase{"Rectified963", 963, 806.20}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WaterAndContraction, EndsArePureLiquids)
{
    EXPECT_DOUBLE_EQ(s_water.front(), 100.0);
    EXPECT_DOUBLE_EQ(s_water.back(), 0.0);
    EXPECT_NEAR(s_contraction.front(), 0.0, 1e-9);
    EXPECT_NEAR(s_contraction.back(), 0.0, 1e-9);
    for (std::size_t n = 1; n < s_water.size(); ++n)
        ASSERT_LT(s_water[n], s_water[n - 1]) << "line " << n;
}

TEST_F(WaterAndContraction, ContractionIsStrengthPlusWaterLessHundred)
{
    for (std::size_t n = 0; n < s_contraction.size(); ++n)
        ASSERT_NEAR(s_contraction[n], n / 10.0 + s_water[n] - 100, 1e-4) << "line " << n;
}

TEST_F(WaterAndContraction, LargestContractionBetween50And60)
{
    const auto top = std::max_element(s_contraction.begin(), s_contraction.end());
    const double strength = (top - s_contraction.begin()) / 10.0;
    EXPECT_GE(strength, 50.0);
    EXPECT_LE(strength, 60.0);
    EXPECT_GE(*top, 3.5);
    EXPECT_LE(*top, 4.0);
}
} // namespace
