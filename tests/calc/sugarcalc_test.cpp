// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/sugarcalc.h"

#include "calctestsupport.h"
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <ostream>

// Prints each result text under its box number, with strongForecastShown as L1 and wrongInputShown
// as L3.
void PrintTo(const SugarResults &r, std::ostream *os)
{
    *os << "{7=" << r.sugarKg.toStdString() << " 13=" << r.waterLitres.toStdString()
        << " 14=" << r.yeastGrams.toStdString() << " 15=" << r.invertingWaterLitres.toStdString()
        << " 12=" << r.citricAcidGrams.toStdString() << " 3=" << r.sugarContent.toStdString()
        << " 8=" << r.sugarPerLitre.toStdString() << " 10=" << r.waterPerLitre.toStdString()
        << " 16=" << r.waterToAddLitres.toStdString() << " 5=" << r.forecastAlcohol.toStdString()
        << " 11=" << r.sugarToAddKg.toStdString() << " L1=" << r.strongForecastShown
        << " L3=" << r.wrongInputShown << "}";
}

namespace
{
// The mark for a refused input, or for a result whose table is unsound.
const QString Wrong = QStringLiteral("~~~~~");

// Densities chosen so that a whole densimeter reading D finds row D: row n
// (n ≥ 1) reads a hair below 1 + n/1000, and row 0 is exactly 1.000.
// Sugar n + 11 g/l (177 at row 166), water 1000 − n ml/l (834 at row 166).
SugarTables soundTables()
{
    // The fields are density, sugar and water, in that order. Setting row n a hair below 1 +
    // n/1000 puts a whole reading D above row D and below row D + 1, so the search settles on row
    // D. The expectations then fit a content of row/10 and a forecast of row/15.62 to one digit;
    // row 188, for example, gives 18.8 and 12.0.
    return {
        CalcTest::table(SugarCalc::TableLines, [](int n) { return n == 0 ? 1.0 : 1 + n / 1000.0 - 0.0001; }),
        CalcTest::table(SugarCalc::TableLines, [](int n) { return n + 11.0; }),
        CalcTest::table(SugarCalc::TableLines, [](int n) { return 1000.0 - n; })};
}

SugarResults before()
{
    // Each result box gets its own p-text. The flags are left at their defaults, and
    // beforeWithLabels sets them.
    SugarResults r;
    r.sugarKg = QStringLiteral("p7");
    r.waterLitres = QStringLiteral("p13");
    r.yeastGrams = QStringLiteral("p14");
    r.invertingWaterLitres = QStringLiteral("p15");
    r.citricAcidGrams = QStringLiteral("p12");
    r.sugarContent = QStringLiteral("p3");
    r.sugarPerLitre = QStringLiteral("p8");
    r.waterPerLitre = QStringLiteral("p10");
    r.waterToAddLitres = QStringLiteral("p16");
    r.forecastAlcohol = QStringLiteral("p5");
    r.sugarToAddKg = QStringLiteral("p11");
    return r;
}

// Changes to `before()` that a case expects.
struct Shown
{
    // A null entry, the default, leaves that box as the base holds it. A text replaces it.
    const char *recipe[5] = {};     // Text7, Text13, Text14, Text15, Text12
    const char *densimeter[5] = {}; // Text3, Text8, Text10, Text16, Text5
    const char *sugarToAddKg = nullptr;
    // The flags are not optional: expectedFrom always writes both, so each case states both.
    bool strongForecast = false;
    bool wrongInput = false;
};

// Copies base and overwrites only the boxes s names. Both flags come from s whatever base held.
// The fault cases pass a default SugarResults as base, so the boxes they leave unnamed are
// expected to be empty.
SugarResults expectedFrom(const SugarResults &base, const Shown &s)
{
    SugarResults r = base;
    QString *recipe[] = {&r.sugarKg, &r.waterLitres, &r.yeastGrams, &r.invertingWaterLitres,
                         &r.citricAcidGrams};
    QString *dens[] = {&r.sugarContent, &r.sugarPerLitre, &r.waterPerLitre, &r.waterToAddLitres,
                       &r.forecastAlcohol};
    for (int i = 0; i < 5; ++i) {
        if (s.recipe[i])
            *recipe[i] = QString::fromUtf8(s.recipe[i]);
        if (s.densimeter[i])
            *dens[i] = QString::fromUtf8(s.densimeter[i]);
    }
    if (s.sugarToAddKg)
        r.sugarToAddKg = QString::fromUtf8(s.sugarToAddKg);
    r.strongForecastShown = s.strongForecast;
    r.wrongInputShown = s.wrongInput;
    return r;
}

struct SugarCase
{
    const char *name;
    // Which box changed. This decides which sections evaluate runs.
    SugarTrigger trigger;
    // The texts of the volume in litres, the densimeter reading and the required content, in
    // SugarInputs order.
    const char *l, *d, *g;
    // Serves both as evaluate's previous results and as the base of the expectation.
    SugarResults shownBefore;
    Shown expected;
};

void PrintTo(const SugarCase &c, std::ostream *os)
{
    *os << c.name;
}

class SugarTest : public ::testing::Test
{
protected:
    // The expected texts use a comma as the decimal separator, as in "1,77".
    CalcTest::RussianNumbers m_russian;
};

class SugarCalculation : public SugarTest, public ::testing::WithParamInterface<SugarCase>
{
};

// In these cases the water to add fits L × (s − 177) × 834 / 177 / 1000 to three digits. Row 188
// with L = 10 gives 220 × 834 / 177 / 1000 = 1.037, L = −5 gives −0.518, and an empty L gives 0.
// The sugar to add is (sugar of row 10 × G − sugar per litre) × L / 1000, so (851 − 199) × 10 /
// 1000 = 6.52.
TEST_P(SugarCalculation, FollowsTheSections)
{
    const SugarCalc calc(soundTables());
    const SugarCase &c = GetParam();
    const SugarInputs in{QString::fromUtf8(c.l), QString::fromUtf8(c.d), QString::fromUtf8(c.g)};
    // Passes shownBefore as the previous results, so kept boxes compare equal to their p-texts.
    EXPECT_EQ(calc.evaluate(c.trigger, in, c.shownBefore), expectedFrom(c.shownBefore, c.expected));
}

// Sets the two flags so a case can tell whether evaluate kept or cleared them.
SugarResults beforeWithLabels(bool label1, bool label3)
{
    SugarResults r = before();
    r.strongForecastShown = label1;
    r.wrongInputShown = label3;
    return r;
}

// RequiredChanged with an empty densimeter reads the sugar per litre back from this box. "51"
// gives (851 − 51) × 10 / 1000 = 8 kg, and the mark reads as 0, which gives 8.51.
SugarResults beforeWithText8(const char *text8)
{
    SugarResults r = before();
    r.sugarPerLitre = QString::fromUtf8(text8);
    return r;
}

using T = SugarTrigger;
const char *const none[5] = {};

// The recipe uses reference row 166, which holds 177 g/l and 834 ml/l. The sugar is 177 × L /
// 1000, rounded half to even at 0.01 kg; the water is worked out the same way from 834. The yeast
// is 15 × the rounded sugar, the inversion water is the sugar × 0.52 to 0.01, and the citric acid
// is 177 × L × 0.0008 to 0.1 g. A volume of 0 or below leaves the recipe as it was.
// DensimeterChanged refuses 445 but accepts 444 and 300, while Enter skips that check. A forecast
// above 12 shows the warning.
INSTANTIATE_TEST_SUITE_P(Inputs, SugarCalculation,
                         ::testing::Values(
                             // 177 g/l × 10 l: 1.77 kg sugar, 8.34 l water, 26.55 g yeast,
                             // 0.9204 → 0.92 l inversion water, 1.416 → 1.4 g citric acid.
                             SugarCase{"RecipeForTenLitres",
                                       T::VolumeChanged,
                                       "10",
                                       "",
                                       "",
                                       before(),
                                       {{"1,77", "8,34", "26,55", "0,92", "1,4"}, {}, nullptr, false, false}},
                             // 177 × 5 / 1000 = 0.885, a half: 0.88 kg, and the yeast from it 13.2 g.
                             SugarCase{"RecipeHalfGoesToEven",
                                       T::VolumeChanged,
                                       "5",
                                       "",
                                       "",
                                       before(),
                                       {{"0,88", "4,17", "13,2", "0,46", "0,7"}, {}, nullptr, false, false}},
                             SugarCase{"NoVolumeNoRecipe",
                                       T::VolumeChanged,
                                       "0",
                                       "",
                                       "",
                                       beforeWithLabels(true, true),
                                       {{}, {}, nullptr, true, true}},
                             SugarCase{"ZeroDensimeterIsSkipped",
                                       T::DensimeterChanged,
                                       "",
                                       "0",
                                       "",
                                       beforeWithLabels(true, true),
                                       {{}, {}, nullptr, true, false}},
                             SugarCase{"EmptyDensimeterIsSkipped",
                                       T::DensimeterChanged,
                                       "",
                                       "",
                                       "",
                                       beforeWithLabels(true, false),
                                       {{}, {}, nullptr, true, false}},
                             SugarCase{"NegativeDensimeterFindsNoRow",
                                       T::DensimeterChanged,
                                       "",
                                       "-10",
                                       "",
                                       beforeWithLabels(true, false),
                                       {{}, {}, nullptr, true, false}},
                             // Row 444: 455 g/l, 556 ml/l, forecast 444/15.62 = 28.43.
                             SugarCase{"Densimeter444Passes",
                                       T::DensimeterChanged,
                                       "",
                                       "444",
                                       "",
                                       before(),
                                       {{}, {"44,4", "455", "556", "0", "28,4"}, nullptr, true, false}},
                             SugarCase{
                                 "Densimeter445IsRefused",
                                 T::DensimeterChanged,
                                 "10",
                                 "445",
                                 "84",
                                 before(),
                                 {{}, {"~~~~~", "~~~~~", "~~~~~", "~~~~~", nullptr}, nullptr, false, true}},
                             SugarCase{"EnterUsesUncheckedDensimeter",
                                       T::Enter,
                                       "10",
                                       "445",
                                       "",
                                       beforeWithLabels(false, true),
                                       {{"1,77", "8,34", "26,55", "0,92", "1,4"},
                                        {"44,5", "456", "555", "13,146", "28,5"},
                                        nullptr,
                                        true,
                                        true}},
                             SugarCase{"DensimeterBeyondItsPrintedScale",
                                       T::DensimeterChanged,
                                       "",
                                       "300",
                                       "",
                                       before(),
                                       {{}, {"30", "311", "700", "0", "19,2"}, nullptr, true, false}},
                             SugarCase{"EnterBeyondTheTableFindsTheLastRow",
                                       T::Enter,
                                       "",
                                       "999",
                                       "",
                                       before(),
                                       {{}, {"84", "851", "160", "0", "53,8"}, nullptr, true, false}},
                             // 188/15.62 = 12.04 → 12.0 keeps the warning hidden; 189 → 12.1.
                             SugarCase{"Row188NoWarning",
                                       T::DensimeterChanged,
                                       "10",
                                       "188",
                                       "",
                                       beforeWithLabels(true, false),
                                       {{"1,77", "8,34", "26,55", "0,92", "1,4"},
                                        {"18,8", "199", "812", "1,037", "12"},
                                        nullptr,
                                        false,
                                        false}},
                             SugarCase{"Row189Warning",
                                       T::DensimeterChanged,
                                       "",
                                       "189",
                                       "",
                                       before(),
                                       {{}, {"18,9", "200", "811", "0", "12,1"}, nullptr, true, false}},
                             // The compensation water computes with a negative volume too.
                             SugarCase{"NegativeVolume",
                                       T::VolumeChanged,
                                       "-5",
                                       "188",
                                       "",
                                       before(),
                                       {{}, {"18,8", "199", "812", "-0,518", "12"}, nullptr, false, false}},
                             // Row 840 holds 851 g/l; the liquid holds 199: (851 − 199) × 10 l.
                             SugarCase{"Required84",
                                       T::RequiredChanged,
                                       "10",
                                       "188",
                                       "84",
                                       before(),
                                       {{"1,77", "8,34", "26,55", "0,92", "1,4"},
                                        {"18,8", "199", "812", "1,037", "12"},
                                        "6,52",
                                        false,
                                        false}},
                             SugarCase{"Required85IsRefused",
                                       T::RequiredChanged,
                                       "10",
                                       "188",
                                       "85",
                                       before(),
                                       {{}, {}, "~~~~~", false, true}},
                             SugarCase{"Required0KeepsTheSugarToAdd",
                                       T::RequiredChanged,
                                       "",
                                       "",
                                       "0",
                                       beforeWithLabels(false, true),
                                       {{}, {}, nullptr, false, false}},
                             SugarCase{"EnterWithRequired85LeavesItsBox",
                                       T::Enter,
                                       "",
                                       "",
                                       "85",
                                       beforeWithLabels(false, true),
                                       {{}, {}, nullptr, false, true}},
                             SugarCase{"MarkedSugarPerLitreReadsAsZero",
                                       T::RequiredChanged,
                                       "10",
                                       "",
                                       "84",
                                       beforeWithText8("~~~~~"),
                                       {{"1,77", "8,34", "26,55", "0,92", "1,4"}, {}, "8,51", false, false}},
                             SugarCase{"SugarPerLitreIsReadBackFromItsBox",
                                       T::RequiredChanged,
                                       "10",
                                       "",
                                       "84",
                                       beforeWithText8("51"),
                                       {{"1,77", "8,34", "26,55", "0,92", "1,4"}, {}, "8", false, false}},
                             // The shared error label: a passing densimeter hides it although the
                             // required content is still wrong, and the calculation goes on.
                             SugarCase{"PassingCheckHidesTheSharedLabel",
                                       T::DensimeterChanged,
                                       "",
                                       "188",
                                       "85",
                                       beforeWithLabels(false, true),
                                       {{}, {"18,8", "199", "812", "0", "12"}, nullptr, false, false}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SugarTest, DensimeterTakesTheLastMatchingRowNotTheFirstRun)
{
    // A dip at row 300 below the reading: every matching row writes the
    // boxes in turn, so row 300 is what stays although rows 101 … 299 do not match.
    SugarTables tables = soundTables();
    // Drops row 300 to 1.05, below the reading of 1.100, while rows 101 … 299 stay above the
    // reading.
    tables.density[300] = 1.05;
    const SugarCalc calc(std::move(tables));
    // The volume box is empty, so only the densimeter section is compared.
    const SugarResults r =
        calc.evaluate(SugarTrigger::DensimeterChanged, {{}, QStringLiteral("100"), {}}, {});
    // Row 300 gives a content of 300/10, a sugar of 300 + 11 and a forecast of 300/15.62 = 19.2.
    // The last matching row is the one that stays.
    EXPECT_EQ(r.sugarContent, QStringLiteral("30"));
    EXPECT_EQ(r.sugarPerLitre, QStringLiteral("311"));
    EXPECT_EQ(r.forecastAlcohol, QStringLiteral("19,2"));
}

// --- Unsound tables -----------------------------------------------------------

struct SugarFaultCase
{
    const char *name;
    std::function<void(SugarTables &)> spoil;
    // The boxes initial() should mark, compared against an empty base.
    Shown opening;
    Shown afterEnter; // L = 10, D = 188, G = 84
};

void PrintTo(const SugarFaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class SugarFaults : public SugarTest, public ::testing::WithParamInterface<SugarFaultCase>
{
};

TEST_P(SugarFaults, MarkTheResultsThatNeedTheTable)
{
    SugarTables tables = soundTables();
    GetParam().spoil(tables);
    const SugarCalc calc(std::move(tables));
    const SugarResults opening = calc.initial();
    // initial() marks the boxes whose table is unsound before any input. Boxes not named are
    // expected to be empty.
    EXPECT_EQ(opening, expectedFrom({}, GetParam().opening));
    const SugarInputs in{QStringLiteral("10"), QStringLiteral("188"), QStringLiteral("84")};
    // Enter runs every section from the opening state.
    EXPECT_EQ(calc.evaluate(SugarTrigger::Enter, in, opening), expectedFrom({}, GetParam().afterEnter));
}

// No density table marks every densimeter box and the sugar to add. A sugar table cut to 840 rows,
// which lacks row 840, marks each sugar-derived box, but water, content, water per litre and
// forecast still come out. With no water table, only the water boxes are marked, and the sugar to
// add of 6.52 is still computed. A zero reference sugar marks nothing at opening; it yields zeros
// for the sugar-derived recipe and marks the water to add, which is figured relative to that
// reference sugar.
INSTANTIATE_TEST_SUITE_P(
    Tables, SugarFaults,
    ::testing::Values(
        // With no densities there is no sugar per litre to subtract: the
        // sugar to add is marked too, never computed from the mark as 0.
        SugarFaultCase{"NoDensityTable",
                       [](SugarTables &t) { t.density.clear(); },
                       {{}, {"~~~~~", "~~~~~", "~~~~~", "~~~~~", "~~~~~"}, "~~~~~", false, false},
                       {{"1,77", "8,34", "26,55", "0,92", "1,4"},
                        {"~~~~~", "~~~~~", "~~~~~", "~~~~~", "~~~~~"},
                        "~~~~~",
                        false,
                        false}},
        SugarFaultCase{"ShortSugarTable",
                       [](SugarTables &t) { t.sugar.resize(840); },
                       {{"~~~~~", nullptr, "~~~~~", "~~~~~", "~~~~~"},
                        {nullptr, "~~~~~", nullptr, "~~~~~", nullptr},
                        "~~~~~",
                        false,
                        false},
                       {{"~~~~~", "8,34", "~~~~~", "~~~~~", "~~~~~"},
                        {"18,8", "~~~~~", "812", "~~~~~", "12"},
                        "~~~~~",
                        false,
                        false}},
        SugarFaultCase{"NoWaterTable",
                       [](SugarTables &t) { t.water.clear(); },
                       {{nullptr, "~~~~~", nullptr, nullptr, nullptr},
                        {nullptr, nullptr, "~~~~~", "~~~~~", nullptr},
                        nullptr,
                        false,
                        false},
                       {{"1,77", "~~~~~", "26,55", "0,92", "1,4"},
                        {"18,8", "199", "~~~~~", "~~~~~", "12"},
                        "6,52",
                        false,
                        false}},
        SugarFaultCase{
            "ZeroReferenceSugar",
            [](SugarTables &t) { t.sugar[166] = 0; },
            {},
            {{"0", "8,34", "0", "0", "0"}, {"18,8", "199", "812", "~~~~~", "12"}, "6,52", false, false}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The committed tables ---------------------------------------------------

TEST_F(SugarTest, RecipeFromTheCommittedTables)
{
    // The committed tables for density, sugar and water, each sized to TableLines.
    const auto density = CalcTest::committedTable("plotnost.txt", SugarCalc::TableLines);
    const auto sugar = CalcTest::committedTable("vessah.txt", SugarCalc::TableLines);
    const auto water = CalcTest::committedTable("voda.txt", SugarCalc::TableLines);
    ASSERT_TRUE(density && sugar && water) << "a sugar table under data/txt is missing or unsound";
    const SugarCalc calc({*density, *sugar, *water});
    // Only the volume is given, so only the recipe is computed, which reads row 166.
    const SugarResults r = calc.evaluate(SugarTrigger::VolumeChanged, {QStringLiteral("10"), {}, {}}, {});

    // Row 166 is the reference row the recipe uses.
    const double s = (*sugar)[166];
    const double w = (*water)[166];
    // Rounds to hundredths half to even, as the result box does; for example, 0.885 gives 0.88.
    const double kg = Numbers::roundHalfEven(s * 10 / 1000, 2);
    EXPECT_EQ(r.sugarKg, Numbers::formatShortest(kg));
    EXPECT_EQ(r.waterLitres, Numbers::formatShortest(Numbers::roundHalfEven(w * 10 / 1000, 2)));
    // The yeast comes from the rounded kg, as RecipeHalfGoesToEven shows: 15 × 0.88 = 13.2, not 15
    // × 0.885.
    EXPECT_EQ(r.yeastGrams, Numbers::formatShortest(15 * kg));
    EXPECT_EQ(r.invertingWaterLitres,
              Numbers::formatShortest(Numbers::roundHalfEven(s * 10 / 1000 * 0.52, 2)));
    // Rounds s × L × 0.0008 directly rather than working from the rounded kg.
    EXPECT_EQ(r.citricAcidGrams, Numbers::formatShortest(Numbers::roundHalfEven(s * 10 * 0.0008, 1)));
}

TEST_F(SugarTest, CommittedDensityOfTheReferenceSyrupFindsItsRow)
{
    const auto density = CalcTest::committedTable("plotnost.txt", SugarCalc::TableLines);
    const auto sugar = CalcTest::committedTable("vessah.txt", SugarCalc::TableLines);
    const auto water = CalcTest::committedTable("voda.txt", SugarCalc::TableLines);
    ASSERT_TRUE(density && sugar && water);
    const SugarCalc calc({*density, *sugar, *water});
    // The densimeter's three digits for the row's density, rounded down, find
    // that row or one just below it; the densities rise with the content.
    const int digits = static_cast<int>(((*density)[166] - 1) * 1000 + 1e-9);
    const SugarResults r =
        calc.evaluate(SugarTrigger::DensimeterChanged, {{}, QString::number(digits), {}}, SugarResults{});
    // Swaps the comma decimal separator for a period before reading the content back as a number.
    const double content = Numbers::lenientValue(QString(r.sugarContent).replace(u',', u'.'));
    // 16.6 is row 166's content. The lower bound of 16.0 allows the search to land a few rows
    // below when truncation drops part of a step.
    EXPECT_LE(content, 16.6);
    EXPECT_GT(content, 16.0);
    // Sanity of what the search relies on.
    for (int n = 1; n < SugarCalc::TableLines; ++n)
        ASSERT_GT((*density)[n], (*density)[n - 1]) << "row " << n;
    // Row 0 holds exactly 1.0, as it does in the synthetic table.
    EXPECT_EQ((*density)[0], 1.0);
}
} // namespace
