// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "datadir.h"

namespace
{
constexpr int Rows = 841;
constexpr double WaterDensity20 = 998.2; // kg/m3, the table's 0 % row

class SugarTables : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_gravity = committedTable(QStringLiteral("txt/plotnost.txt"), Rows);
        s_sugar = committedTable(QStringLiteral("txt/vessah.txt"), Rows);
        s_water = committedTable(QStringLiteral("txt/voda.txt"), Rows);
    }
    static std::vector<double> s_gravity, s_sugar, s_water;
};
std::vector<double> SugarTables::s_gravity;
std::vector<double> SugarTables::s_sugar;
std::vector<double> SugarTables::s_water;

TEST_F(SugarTables, DensimeterScale)
{
    EXPECT_NEAR(s_gravity.front(), 1.000, 5e-6);
    for (int n = 1; n < Rows; ++n)
        ASSERT_GT(s_gravity[n], s_gravity[n - 1]) << "line " << n;
}

TEST_F(SugarTables, ReferenceWashHoldsAbout177GramsPerLitre)
{
    EXPECT_NEAR(s_sugar.at(166), 177.0, 0.5);
}

struct PublishedRow
{
    const char *name;
    int line;
    double density;       // kg/m3 at 20 °C
    double sugarPerLitre; // g/l
};

class PublishedSucrose : public SugarTables, public ::testing::WithParamInterface<PublishedRow>
{
};

// Rows of the CRC Handbook table of sucrose solutions at 20 °C (after NBS
// Circular C440), printed to 0.1.
TEST_P(PublishedSucrose, AgreesWithTheTable)
{
    const auto row = GetParam();
    EXPECT_NEAR(s_gravity.at(row.line) * WaterDensity20, row.density, 0.15);
    EXPECT_NEAR(s_sugar.at(row.line), row.sugarPerLitre, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Rows, PublishedSucrose,
                         ::testing::Values(PublishedRow{"Percent10", 100, 1038.1, 103.8},
                                           PublishedRow{"Percent16", 160, 1063.5, 170.2},
                                           PublishedRow{"Percent50", 500, 1229.5, 614.8},
                                           PublishedRow{"Percent84", 840, 1438.3, 1208.2}),
                         [](const auto &info) { return std::string(info.param.name); });

// A litre of syrup weighs its sugar plus its water: catches swapped or
// misaligned files.
TEST_F(SugarTables, SugarAndWaterMakeUpTheLitre)
{
    EXPECT_NEAR(s_water.front(), 1000.0, 0.01);
    for (int n = 0; n < Rows; ++n) {
        const double litreMass = s_gravity[n] * WaterDensity20;
        ASSERT_NEAR(s_sugar[n] + s_water[n] * WaterDensity20 / 1000, litreMass, 0.1) << "line " << n;
        ASSERT_NEAR(s_sugar[n], n / 1000.0 * litreMass, 0.1) << "line " << n;
    }
}
} // namespace
