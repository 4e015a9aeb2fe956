// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/alcoholestimate.h"
#include "core/tablefile.h"
#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <cmath>

using AlcoholEstimate::Chekprcent;
using AlcoholEstimate::Inputs;
using AlcoholEstimate::Result;

namespace
{
// Tables with easy numbers: W(p) = 100 − p and C(p) = p(100 − p)/1000.
struct Tables
{
    std::vector<double> water = std::vector<double>(1001);
    std::vector<double> contraction = std::vector<double>(1001);
    Tables()
    {
        for (int i = 0; i <= 1000; ++i) {
            const double p = i / 10.0;
            water[i] = 100 - p;
            contraction[i] = p * (100 - p) / 1000;
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

// Boiler temperatures whose estimate shows a whole per cent by volume.
constexpr double T9 = 93.2;
constexpr double T12 = 91.52;
constexpr double T30 = 85.8;
constexpr double T40 = 84.1;

Inputs inputs(double t, double kegPercent = 40, QString text33 = QStringLiteral("40"), bool rect = true,
              QChar dp = u',')
{
    Inputs in;
    in.kegVolume = 20;
    in.kegPercent = kegPercent;
    in.procVodaTable = &tables().water;
    in.sjatieTable = &tables().contraction;
    in.boilerTemp = t;
    in.rectification = rect;
    in.text16 = QStringLiteral("37 %");
    in.text33 = std::move(text33);
    in.decimalPoint = dp;
    return in;
}

// --- The boiling table and its read-back -----------------------------------

struct BoilingRow
{
    const char *tag;
    double t;
    QChar dp;
    std::optional<QString> text16; // nullopt: unchanged
    double tempPercent;
};

class BoilingTable : public ::testing::TestWithParam<BoilingRow>
{
};

TEST_P(BoilingTable, IndicatorAndReadBack)
{
    const BoilingRow &row = GetParam();
    const Result r = Chekprcent(inputs(row.t, 40, QStringLiteral("40"), true, row.dp));
    EXPECT_EQ(r.text16, row.text16);
    EXPECT_DOUBLE_EQ(r.tempPercent, row.tempPercent);
    if (r.tempPercent == 0) {
        EXPECT_EQ(r.label10, QStringLiteral("Выход на режим"));
    }
}

// The table's strengths are by mass; the indicator shows % by volume, to a
// tenth, read between the rows' bounds (10 % by mass is 12.4 % vol).
INSTANTIATE_TEST_SUITE_P(
    Rows, BoilingTable,
    ::testing::Values(BoilingRow{"below81", 80.99, u',', QStringLiteral("0 %"), 0},
                      BoilingRow{"coldBoiler", 0, u',', QStringLiteral("0 %"), 0},
                      BoilingRow{"negative", -5, u',', QStringLiteral("0 %"), 0},
                      BoilingRow{"at81", 81, u',', QStringLiteral("67,7 %"), 67},
                      BoilingRow{"exactly91_3", 91.3, u',', QStringLiteral("12,4 %"), 12},
                      BoilingRow{"exactly91_3Period", 91.3, u'.', QStringLiteral("12.4 %"), 12.4},
                      // Halfway between 10 and 9 % by mass: 9.5 % by mass.
                      BoilingRow{"betweenRows", 91.6, u'.', QStringLiteral("11.8 %"), 11.8},
                      BoilingRow{"tenPercentVolume", 92.6, u'.', QStringLiteral("10 %"), 10},
                      BoilingRow{"at82_78", 82.78, u'.', QStringLiteral("49.5 %"), 49.5},
                      BoilingRow{"99_85Comma", 99.85, u',', QStringLiteral("0,1 %"), 0},
                      BoilingRow{"99_85Period", 99.85, u'.', QStringLiteral("0.1 %"), 0.1},
                      BoilingRow{"at99_9", 99.9, u',', QStringLiteral("0 %"), 0},
                      BoilingRow{"justBelow101", 100.99, u',', QStringLiteral("0 %"), 0},
                      BoilingRow{"at101Keeps", 101, u',', std::nullopt, 37},
                      BoilingRow{"above101Keeps", 150, u',', std::nullopt, 37}),
    [](const auto &info) { return std::string(info.param.tag); });

TEST(BoilingTableEdges, EmptyIndicatorAbove101ReadsZero)
{
    Inputs in = inputs(101);
    in.text16.clear();
    const Result r = Chekprcent(in);
    EXPECT_FALSE(r.text16.has_value());
    EXPECT_EQ(r.tempPercent, 0);
    EXPECT_EQ(r.text32, QStringLiteral("0"));
    EXPECT_EQ(r.label10, QStringLiteral("Выход на режим"));
}

// --- Mode, charge balance, regime and spirit left ---------------------------

struct EstimateRow
{
    const char *tag;
    Inputs in;
    QString label22;
    QString text23, text34;
    QString text32;
    QString label10;
    std::optional<QString> text35, text36; // nullopt: unchanged
};

class Estimate : public ::testing::TestWithParam<EstimateRow>
{
};

TEST_P(Estimate, Boxes)
{
    const EstimateRow &row = GetParam();
    const Result r = Chekprcent(row.in);
    EXPECT_EQ(r.label22, row.label22);
    EXPECT_EQ(r.text23, row.text23);
    EXPECT_EQ(r.text34, row.text34);
    EXPECT_EQ(r.text32, row.text32);
    EXPECT_EQ(r.label10, row.label10);
    EXPECT_EQ(r.text35, row.text35);
    EXPECT_EQ(r.text36, row.text36);
    for (const QString &box :
         {r.text23, r.text34, r.text32, r.text35.value_or(QString()), r.text36.value_or(QString())}) {
        EXPECT_FALSE(box.contains(u'n', Qt::CaseInsensitive)) << qPrintable(box); // inf, nan
        EXPECT_FALSE(box.contains(u'E')) << qPrintable(box);
    }
}

const QString Rect = QStringLiteral(" Ректификация до 96,3% ");
const QString Dist = QStringLiteral(" Дистилляция до 40% ");
const QString Coming = QStringLiteral("Выход на режим");
const QString Regime = QStringLiteral("Режим");

Inputs withTables(Inputs in, const std::vector<double> *water, const std::vector<double> *contraction)
{
    in.procVodaTable = water;
    in.sjatieTable = contraction;
    return in;
}

Inputs withVolume(Inputs in, double v)
{
    in.kegVolume = v;
    return in;
}

const std::vector<double> &zeros()
{
    static const std::vector<double> z(1001, 0.0);
    return z;
}

const std::vector<double> &shortTable()
{
    static const std::vector<double> s(tables().water.begin(), tables().water.begin() + 500);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Estimate,
    ::testing::Values(
        // 40 % charge, rectification: spirit 8.52 l, water 11.99 l.
        EstimateRow{"heatingUp", inputs(70), Rect, "8,5", "12", "0", Coming, std::nullopt, std::nullopt},
        // Estimate 30 % vol at 85.8 °C: left 5.426 l, out 3.094 l.
        EstimateRow{"inRegime", inputs(T30), Rect, "8,5", "12", "30", Regime, "5,43", "3,09"},
        EstimateRow{"periodLocale", inputs(T30, 40, "40", true, u'.'), Rect, "8.5", "12", "30", Regime,
                    "5.43", "3.09"},
        // Estimate 9 % above the measured 8 %.
        EstimateRow{"aboveMeasured", inputs(T9, 40, "8"), Rect, "8,5", "12", "9", Coming, std::nullopt,
                    std::nullopt},
        // Estimate equal to the charge's strength: all of it is still there.
        EstimateRow{"equalToCharge", inputs(T40), Rect, "8,5", "12", "40", Regime, "8,52", "0"},
        // The measured box is read by the lenient rule: "12,5" reads 12.
        EstimateRow{"lenientMeasured", inputs(T12, 12, "12,5"), Rect, "2,5", "17,7", "12", Regime, "2,52",
                    "0"},
        // Distillation: the charge is 40 % already, so there is no water to add;
        // at 30 % all of it has been taken off.
        EstimateRow{"distillation", inputs(T30, 40, "40", false), Dist, "21,3", "0", "30", Regime, "0",
                    "21,28"},
        // Distillation at exactly 40 %: the divisor of the spirit left is 0.
        EstimateRow{"zeroDivisor", inputs(T40, 40, "40", false), Dist, "21,3", "0", "40", Regime, "", ""},
        EstimateRow{"kegPercentZero", inputs(T30, 0), Rect, "", "", "30", Regime, "", ""},
        EstimateRow{"kegPercentAbove100", inputs(T30, 100.5), Rect, "", "", "30", Regime, "", ""},
        EstimateRow{"kegPercent100", inputs(70, 100), Rect, "20,8", "-0,8", "0", Coming, std::nullopt,
                    std::nullopt},
        EstimateRow{"missingTables", withTables(inputs(T30), &zeros(), &zeros()), Rect, "", "", "30", Regime,
                    "", ""},
        EstimateRow{"missingContraction", withTables(inputs(T30), &tables().water, &zeros()), Rect, "", "",
                    "30", Regime, "", ""},
        EstimateRow{"shortTable", withTables(inputs(T30), &shortTable(), &tables().contraction), Rect, "", "",
                    "30", Regime, "", ""},
        EstimateRow{"noTables", withTables(inputs(T30), nullptr, nullptr), Rect, "", "", "30", Regime, "",
                    ""},
        // Half to even on display: 8.25 l of spirit shows 8,2.
        EstimateRow{"halfToEven", withVolume(inputs(70), 8.25 * 20 / 8.519701810436636), Rect, "8,2", "11,6",
                    "0", Coming, std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.tag); });

TEST(EstimateValues, SpiritOutIsTotalMinusLeft)
{
    const Result r = Chekprcent(inputs(T30));
    ASSERT_TRUE(r.spiritTotal && r.waterTotal && r.spiritLeft && r.spiritOut);
    EXPECT_NEAR(*r.spiritTotal, 8.519701810436636, 1e-9);
    EXPECT_NEAR(*r.waterTotal, 11.991480298189565, 1e-9);
    EXPECT_NEAR(*r.spiritLeft, 5.426009184701161, 1e-9);
    EXPECT_DOUBLE_EQ(*r.spiritOut, *r.spiritTotal - *r.spiritLeft);
}

// % by mass to % by volume with the alcoholometric formula, checked against
// the program's own water table: 100 ml at the strength found hold the
// ethanol and the water (ml at 20 °C) of that mass fraction.
class MassToVolume : public ::testing::TestWithParam<double>
{
};

TEST_P(MassToVolume, AgreesWithTheWaterTable)
{
    const double mass = GetParam();
    const QString dir = qEnvironmentVariable("ALEMBIX_DATA_DIR");
    ASSERT_FALSE(dir.isEmpty());
    const TableLoad water = loadTable(dir + QStringLiteral("/txt/proc_voda.txt"), 1001);
    ASSERT_TRUE(water.ok());
    const double s = AlcoholEstimate::volumePercentOfMass(mass);
    const double pos = s * 10;
    const auto i = static_cast<std::size_t>(pos);
    const double w =
        water.values[i] + (pos - static_cast<double>(i)) * (water.values[i + 1] - water.values[i]);
    // Densities at 20 °C, kg/m³: ethanol 789.24, water 998.20.
    const double ethanolKg = s * 789.24;
    EXPECT_NEAR(100 * ethanolKg / (ethanolKg + w * 998.20), mass, 0.01) << s << " % vol";
}

INSTANTIATE_TEST_SUITE_P(MassPercents, MassToVolume,
                         ::testing::Values(0.5, 4.0, 8.0, 16.0, 33.3, 60.0, 93.84));

TEST(MassToVolumeEnds, KnownStrengths)
{
    EXPECT_EQ(AlcoholEstimate::volumePercentOfMass(0), 0);
    EXPECT_NEAR(AlcoholEstimate::volumePercentOfMass(100), 100, 1e-9);
    // International Alcoholometric Tables: 40 % vol is 33.30 % by mass.
    EXPECT_NEAR(AlcoholEstimate::volumePercentOfMass(33.30), 40.0, 0.01);
}
} // namespace
