// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/alcoholestimate.h"
#include "core/numbers.h"
#include "core/tablefile.h"
#include "onewire/still/ethanolwater.h"
#include "qstringprinter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using AlcoholEstimate::BoilingStrength;
using AlcoholEstimate::Chekprcent;
using AlcoholEstimate::Inputs;
using AlcoholEstimate::Outcome;

namespace
{
using EW = EthanolWater;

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

// Where the simulated still's charge of that strength (% vol) boils.
double boilsAt(double percent, double kPa = EW::AtmosphereKPa)
{
    return EW::solveBubble(EW::moleFromStrength(percent), kPa).tempC;
}

// Boiler temperatures whose estimate shows a whole per cent by volume.
const double T9 = EW::bubblePointOfStrength(9);
const double T12 = EW::bubblePointOfStrength(12);
const double T30 = EW::bubblePointOfStrength(30);
const double T40 = EW::bubblePointOfStrength(40);

Inputs inputs(double t, double kegPercent = 40, QString measured = QStringLiteral("40"), bool rect = true,
              QChar dp = u',')
{
    Inputs in;
    in.kegVolume = 20;
    in.kegPercent = kegPercent;
    in.waterTable = &tables().water;
    in.contractionTable = &tables().contraction;
    in.boilerTemp = t;
    in.rectification = rect;
    in.shown = BoilingStrength{37, 35, 39};
    in.measuredText = std::move(measured);
    in.decimalPoint = dp;
    return in;
}

// --- The boiling liquid's strength against the simulated still --------------

// Every charge up to the azeotrope, boiling in the model, reads back as
// itself; at the azeotrope the bubble point no longer moves with the
// strength, and the estimate ends there.
TEST(BoilingStrengthOfTheModel, WithinAThirdOfAPercentUpToTheAzeotrope)
{
    const double azeotrope = EW::strengthFromMole(EW::azeotrope());
    double worst = 0;
    for (double s = 0.5; s < azeotrope; s += 0.5) {
        const auto b = AlcoholEstimate::boilingStrength(EW::bubblePointOfStrength(s));
        ASSERT_TRUE(b) << s;
        EXPECT_NEAR(b->percent, s, 0.3) << s << " % vol";
        EXPECT_LE(b->low, b->percent) << s;
        EXPECT_GE(b->high, b->percent) << s;
        worst = std::max(worst, std::abs(b->percent - s));
    }
    std::printf("estimate against the model: worst %.4f %% vol\n", worst);
    const auto top = AlcoholEstimate::boilingStrength(EW::bubble(EW::azeotrope()).tempC);
    ASSERT_TRUE(top);
    EXPECT_NEAR(top->percent, azeotrope, 0.3);
}

// The span is what the tolerance of the thermometer leaves open: the liquids
// boiling half a degree hotter and cooler.
struct SpanRow
{
    const char *tag;
    double percent;
    bool wide;
};

class BoilingSpan : public ::testing::TestWithParam<SpanRow>
{
};

TEST_P(BoilingSpan, IsTheToleranceOfTheThermometer)
{
    const SpanRow &row = GetParam();
    const double t = EW::bubblePointOfStrength(row.percent);
    const auto b = AlcoholEstimate::boilingStrength(t);
    ASSERT_TRUE(b);
    const auto hotter = EW::liquidBoilingAt(t + AlcoholEstimate::ThermometerToleranceC);
    const auto cooler = EW::liquidBoilingAt(t - AlcoholEstimate::ThermometerToleranceC);
    EXPECT_NEAR(b->low, hotter ? EW::strengthFromMole(*hotter) : 0.0, 0.05);
    EXPECT_NEAR(b->high, cooler ? EW::strengthFromMole(*cooler) : EW::strengthFromMole(EW::azeotrope()),
                0.05);
    EXPECT_EQ(b->wide(), row.wide);
    const QString text = AlcoholEstimate::boilingText(*b, u',');
    if (!row.wide) {
        EXPECT_EQ(text, Numbers::formatShortest(Numbers::roundHalfEven(row.percent, 1), u',') +
                            QStringLiteral(" %"));
        return;
    }
    // "37–44": whole numbers around the estimate.
    const QStringList ends = text.split(u'–');
    ASSERT_EQ(ends.size(), 2) << text.toStdString();
    EXPECT_NEAR(ends[0].toDouble(), b->low, 0.5) << text.toStdString();
    EXPECT_NEAR(ends[1].toDouble(), b->high, 0.5) << text.toStdString();
    EXPECT_LT(ends[0].toDouble(), row.percent) << text.toStdString();
    EXPECT_GT(ends[1].toDouble(), row.percent) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Strengths, BoilingSpan,
                         ::testing::Values(SpanRow{"weakWash", 3, false}, SpanRow{"wash", 10, false},
                                           SpanRow{"strongWash", 20, true}, SpanRow{"forty", 40, true},
                                           SpanRow{"seventy", 70, true}, SpanRow{"ninety", 90, true}),
                         [](const auto &info) { return std::string(info.param.tag); });

TEST(BoilingSpan, FortyPercentIsThirtySevenToFortyFour)
{
    // A DS18B20 alone allows this much at 40 % vol.
    const auto b = AlcoholEstimate::boilingStrength(T40);
    ASSERT_TRUE(b);
    EXPECT_EQ(AlcoholEstimate::boilingText(*b, u','), QStringLiteral("37–44"));
}

// The indicator and the number the regime compares, at the edges.
struct BoilingRow
{
    const char *tag;
    double t;
    QChar dp;
    std::optional<QString> indicator; // nullopt: unchanged
    double tempPercent;
    QString regime;
};

class BoilingIndicator : public ::testing::TestWithParam<BoilingRow>
{
};

TEST_P(BoilingIndicator, TextAndNumber)
{
    const BoilingRow &row = GetParam();
    const Outcome r = Chekprcent(inputs(row.t, 40, QStringLiteral("40"), true, row.dp));
    EXPECT_EQ(r.boilingText, row.indicator);
    EXPECT_DOUBLE_EQ(r.tempPercent, row.tempPercent);
    EXPECT_EQ(r.regimeText, row.regime);
}

const QString Coming = QStringLiteral("Выход на режим");
const QString Regime = QStringLiteral("Режим");

INSTANTIATE_TEST_SUITE_P(
    Rows, BoilingIndicator,
    ::testing::Values(
        BoilingRow{"coldBoiler", 0, u',', QStringLiteral("0 %"), 0, Coming},
        BoilingRow{"negative", -5, u',', QStringLiteral("0 %"), 0, Coming},
        BoilingRow{"belowTheAzeotrope", 77, u',', QStringLiteral("0 %"), 0, Coming},
        BoilingRow{"tenPercent", EW::bubblePointOfStrength(10), u',', QStringLiteral("10 %"), 10, Regime},
        BoilingRow{"tenPercentPeriod", EW::bubblePointOfStrength(10), u'.', QStringLiteral("10 %"), 10,
                   Regime},
        // Strong liquids boil below 81 °C: the estimate reaches the azeotrope.
        BoilingRow{"strongLiquid", EW::bubblePointOfStrength(80), u',', QStringLiteral("75–85"), 80, Coming},
        // A tenth is a tenth under either separator.
        BoilingRow{"tenthComma", EW::bubblePointOfStrength(0.1), u',', QStringLiteral("0,1 %"), 0.1, Regime},
        BoilingRow{"tenthPeriod", EW::bubblePointOfStrength(0.1), u'.', QStringLiteral("0.1 %"), 0.1, Regime},
        BoilingRow{"water", EW::bubblePoint(0), u',', QStringLiteral("0 %"), 0, Coming},
        BoilingRow{"justBelowKeeping", EW::bubblePoint(0) + 0.99, u',', QStringLiteral("0 %"), 0, Coming},
        BoilingRow{"aboveWaterKeeps", EW::bubblePoint(0) + 1, u',', std::nullopt, 37, Regime},
        BoilingRow{"farAboveKeeps", 150, u',', std::nullopt, 37, Regime},
        BoilingRow{"nanKeeps", std::nan(""), u',', std::nullopt, 37, Regime}),
    [](const auto &info) { return std::string(info.param.tag); });

TEST(BoilingIndicatorEdges, NothingShownAboveWaterReadsZero)
{
    Inputs in = inputs(101);
    in.shown.reset();
    const Outcome r = Chekprcent(in);
    EXPECT_FALSE(r.boilingText.has_value());
    EXPECT_FALSE(r.boiling.has_value());
    EXPECT_EQ(r.tempPercent, 0);
    EXPECT_EQ(r.tempPercentText, QStringLiteral("0"));
    EXPECT_EQ(r.regimeText, Coming);
}

// A barometer's reading moves every bubble point: a charge boiling on a low
// day reads as itself only when the pressure is given.
struct PressureRow
{
    const char *tag;
    double kPa;
    double percent;
};

class AirPressure : public ::testing::TestWithParam<PressureRow>
{
};

TEST_P(AirPressure, CorrectsTheBubblePoint)
{
    const PressureRow &row = GetParam();
    const double t = boilsAt(row.percent, row.kPa);
    const auto corrected = AlcoholEstimate::boilingStrength(t, row.kPa);
    ASSERT_TRUE(corrected);
    EXPECT_NEAR(corrected->percent, row.percent, 0.3);
    const auto standard = AlcoholEstimate::boilingStrength(t);
    ASSERT_TRUE(standard);
    if (row.kPa < EW::AtmosphereKPa)
        EXPECT_GT(standard->percent, row.percent + 1) << "at one atmosphere it reads too strong";
    else
        EXPECT_LT(standard->percent, row.percent - 1) << "at one atmosphere it reads too weak";
}

INSTANTIATE_TEST_SUITE_P(Days, AirPressure,
                         ::testing::Values(PressureRow{"lowWeak", 97, 5}, PressureRow{"lowWash", 97, 12},
                                           PressureRow{"mountainWash", 85, 10},
                                           PressureRow{"highWash", 104, 8}),
                         [](const auto &info) { return std::string(info.param.tag); });

struct PressureSettingRow
{
    const char *tag;
    const char *text;
    std::optional<double> kPa; // nullopt: refused
};

class PressureSetting : public ::testing::TestWithParam<PressureSettingRow>
{
};

TEST_P(PressureSetting, ReadOrRefusedWithTheRange)
{
    const PressureSettingRow &row = GetParam();
    const auto kPa = AlcoholEstimate::airPressureSetting(QString::fromUtf8(row.text));
    ASSERT_EQ(kPa.ok(), row.kPa.has_value()) << kPa.error().toStdString();
    if (row.kPa) {
        EXPECT_DOUBLE_EQ(*kPa, *row.kPa);
        return;
    }
    EXPECT_TRUE(kPa.error().contains(QStringLiteral("от 50 до 110 кПа"))) << kPa.error().toStdString();
    EXPECT_TRUE(kPa.error().contains(QStringLiteral("Pressure"))) << kPa.error().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PressureSetting,
    ::testing::Values(PressureSettingRow{"absent", "", 101.325}, PressureSettingRow{"blank", "  ", 101.325},
                      PressureSettingRow{"period", "98.6", 98.6}, PressureSettingRow{"comma", "98,6", 98.6},
                      PressureSettingRow{"whole", "96", 96}, PressureSettingRow{"lowest", "50", 50},
                      PressureSettingRow{"millimetres", "740", std::nullopt},
                      PressureSettingRow{"hectopascals", "1013", std::nullopt},
                      PressureSettingRow{"word", "высокое", std::nullopt},
                      PressureSettingRow{"nan", "nan", std::nullopt},
                      PressureSettingRow{"negative", "-100", std::nullopt}),
    [](const auto &info) { return std::string(info.param.tag); });

// --- Mode, charge balance, regime and spirit left ---------------------------

struct EstimateRow
{
    const char *tag;
    Inputs in;
    QString process;                              // Label22
    QString spiritTotal, water;                   // Text23, Text34
    QString tempPercent;                          // Text32
    QString regime;                               // Label10
    std::optional<QString> spiritLeft, spiritOut; // Text35, Text36; nullopt: unchanged
};

class Estimate : public ::testing::TestWithParam<EstimateRow>
{
};

TEST_P(Estimate, Boxes)
{
    const EstimateRow &row = GetParam();
    const Outcome r = Chekprcent(row.in);
    EXPECT_EQ(r.processText, row.process);
    EXPECT_EQ(r.spiritTotalText, row.spiritTotal);
    EXPECT_EQ(r.waterTotalText, row.water);
    EXPECT_EQ(r.tempPercentText, row.tempPercent);
    EXPECT_EQ(r.regimeText, row.regime);
    EXPECT_EQ(r.spiritLeftText, row.spiritLeft);
    EXPECT_EQ(r.spiritOutText, row.spiritOut);
    for (const QString &box : {r.spiritTotalText, r.waterTotalText, r.tempPercentText,
                               r.spiritLeftText.value_or(QString()), r.spiritOutText.value_or(QString())}) {
        EXPECT_FALSE(box.contains(u'n', Qt::CaseInsensitive)) << qPrintable(box); // inf, nan
        EXPECT_FALSE(box.contains(u'E')) << qPrintable(box);
    }
}

const QString Rect = QStringLiteral(" Ректификация до 96,3% ");
const QString Dist = QStringLiteral(" Дистилляция до 40% ");
Inputs withTables(Inputs in, const std::vector<double> *water, const std::vector<double> *contraction)
{
    in.waterTable = water;
    in.contractionTable = contraction;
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
        // The measured box reads in the regional format as «start» shows it,
        // and as typed with a period.
        EstimateRow{"regionalMeasured", inputs(T12, 12, "12,5"), Rect, "2,5", "17,7", "12", Regime, "2,52",
                    "0"},
        // 12.3 is below the box's 12.5 (and above the charge's 12: less than nothing is out).
        EstimateRow{"commaNotCutOff", inputs(EW::bubblePointOfStrength(12.3), 12, "12,5"), Rect, "2,5",
                    "17,7", "12,3", Regime, "2,59", "-0,07"},
        EstimateRow{"typedWithAPeriod", inputs(EW::bubblePointOfStrength(12.4), 12, "12.2"), Rect, "2,5",
                    "17,7", "12,4", Coming, std::nullopt, std::nullopt},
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
    const Outcome r = Chekprcent(inputs(T30));
    ASSERT_TRUE(r.spiritTotal && r.waterTotal && r.spiritLeft && r.spiritOut);
    EXPECT_NEAR(*r.spiritTotal, 8.519701810436636, 1e-9);
    EXPECT_NEAR(*r.waterTotal, 11.991480298189565, 1e-9);
    EXPECT_NEAR(*r.spiritLeft, 5.426009184701161, 1e-9);
    EXPECT_DOUBLE_EQ(*r.spiritOut, *r.spiritTotal - *r.spiritLeft);
}

// % by mass to % by volume as the simulated still converts them, checked against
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
    const double s = EW::strengthFromMass(mass / 100);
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
    EXPECT_EQ(EW::strengthFromMass(0), 0);
    EXPECT_NEAR(EW::strengthFromMass(1), 100, 1e-9);
    // International Alcoholometric Tables: 40 % vol is 33.30 % by mass.
    EXPECT_NEAR(EW::strengthFromMass(0.3330), 40.0, 0.01);
}
} // namespace
