// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/dilutioncalc.h"

#include "calctestsupport.h"
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print a DilutionResults when a comparison fails. Each text is printed under the
// number of its box, and the two flags under L1 and L3, so a mismatch shows which box differs.
void PrintTo(const DilutionResults &r, std::ostream *os)
{
    *os << "{3=" << r.trueStrength.toStdString() << " 7=" << r.waterToAdd.toStdString()
        << " 8=" << r.mixtureFromSpirit.toStdString() << " 11=" << r.waterForMixture.toStdString()
        << " 12=" << r.spiritForMixture.toStdString() << " L1=" << r.wrongInputShown
        << " L3=" << r.targetAboveTrueShown << "}";
}

namespace
{
// Every result box holds this mark when the input is refused. The boxes that need a missing or
// unsound table also hold it, as the check and fault cases below expect.
const QString Wrong = QStringLiteral("~~~~~");

// At every temperature the true strength equals the alcoholmeter reading.
std::vector<double> readingIsTrue()
{
    return CalcTest::table(DilutionCalc::TrueStrengthLines, [](int n) { return 100 - (n % 200) / 2.0; });
}
// Each line holds a value of its own, to see which line was used.
double lineMark(int n)
{
    // The value differs on every line, so the shown true strength tells which line was read. It is
    // compared after the same shortest formatting the results use.
    return n / 132.0;
}
std::vector<double> linesMarked()
{
    return CalcTest::table(DilutionCalc::TrueStrengthLines, lineMark);
}
// W(40 %) = 60, W(80 %) = 20, W(96 %) = 4 ml of water per 100 ml.
std::vector<double> waterTable()
{
    // Indexed by tenths of a percent: index 400 holds 100 − 400/10 = 60 for 40 %, and index 960
    // holds 4 for 96 %.
    return CalcTest::table(DilutionCalc::WaterLines, [](int k) { return 100 - k / 10.0; });
}
// C(40 %) = 4, C(96 %) = 9.6 ml per 100 ml.
std::vector<double> contractionTable()
{
    // Indexed by tenths of a percent, like the water table: index 960 gives 960/100 = 9.6.
    return CalcTest::table(DilutionCalc::ContractionLines, [](int k) { return k / 100.0; });
}

DilutionTables soundTables()
{
    // The order is true strength, water, contraction. These are the fields the fault cases spoil
    // by name.
    return {readingIsTrue(), waterTable(), contractionTable()};
}

// What the boxes showed before, so that kept results can be told apart.
DilutionResults before()
{
    // Both flags start true. A case that expects false therefore proves evaluate cleared the flag,
    // and one that expects true shows it was kept or set.
    return {QStringLiteral("p3"),
            QStringLiteral("p7"),
            QStringLiteral("p8"),
            QStringLiteral("p11"),
            QStringLiteral("p12"),
            true,
            true};
}

class DilutionTest : public ::testing::Test
{
protected:
    // Created anew for each test. The expected texts in these suites use a comma as the decimal
    // separator, while the locale test switches to QLocale::c() and expects a period.
    CalcTest::RussianNumbers m_russian;
};

// --- The cell of the true-strength table --------------------------------

struct CellCase
{
    const char *t;
    const char *s;
    // The index the reading should land on. The cases fit (40 − t) × 200 + (100 − s) × 2; for
    // example, t = 20 and s = 40 give 4000 + 120 = 4120.
    int line;
};

class DilutionCell : public DilutionTest, public ::testing::WithParamInterface<CellCase>
{
};

TEST_P(DilutionCell, UsesTheLineOfTheReadings)
{
    // Marked lines replace real strengths, so this test checks only which line is picked.
    const DilutionCalc calc({linesMarked(), waterTable(), contractionTable()});
    const CellCase &c = GetParam();
    // Volume, target and wanted volume stay empty, and there are no previous results. As the
    // EmptyTarget case shows, an empty target stops after the true strength, which is all this
    // test reads.
    const DilutionResults r = calc.evaluate({QString::fromUtf8(c.t), QString::fromUtf8(c.s), {}, {}, {}}, {});
    EXPECT_FALSE(r.wrongInputShown);
    // Formatted the same way the calculator formats the value it takes from the line.
    EXPECT_EQ(r.trueStrength, Numbers::formatShortest(lineMark(c.line)));
}

// −20 and 0.5 reach the last line, 60 × 200 + 199 = 12199. 40.3 gives (100 − 40.3) × 2 = 119.4,
// rounded to 119. " 2 0" shows that spaces inside a reading are dropped and it reads as 20.
INSTANTIATE_TEST_SUITE_P(Readings, DilutionCell,
                         ::testing::Values(CellCase{"40", "100", 0}, CellCase{"-20", "0.5", 12199},
                                           CellCase{"20", "40", 4120}, CellCase{"20", "40.5", 4119},
                                           // 40.3 lies nearest the cell of 40.5.
                                           CellCase{"20", "40.3", 4119},
                                           // 119.5 in the cell arithmetic goes to the even 120.
                                           CellCase{"20", "40.25", 4120}, CellCase{"0", "100", 8000},
                                           CellCase{" 2 0", "40", 4120}));

// --- The check --------------------------------------------------------------

struct CheckCase
{
    const char *name;
    DilutionInputs in;
    // True when evaluate must refuse the input and set wrongInputShown.
    bool wrong;
};

// Prints only the case name, which the generator lambda also uses as the test name.
void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class DilutionCheck : public DilutionTest, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(DilutionCheck, RefusesOnlyReadingsOutOfRange)
{
    const DilutionCalc calc(soundTables());
    // Starting from before() shows which boxes a refusal overwrites and which flags it keeps.
    const DilutionResults r = calc.evaluate(GetParam().in, before());
    EXPECT_EQ(r.wrongInputShown, GetParam().wrong);
    if (GetParam().wrong) {
        // A refusal overwrites all five boxes with the mark. The second flag's true comes from
        // before().
        DilutionResults expected{Wrong, Wrong, Wrong, Wrong, Wrong, true, true};
        EXPECT_EQ(r, expected) << "a refused input leaves Label3 as it was";
    } else {
        // An accepted input reaches at least the true strength, so that box no longer holds the
        // mark.
        EXPECT_NE(r.trueStrength, Wrong);
    }
}

// Defaults of volume 1000 and target 40, with no wanted volume, keep every case past the check.
// Only the box a case names then decides the outcome.
DilutionInputs in(const char *t, const char *s, const char *v = "1000", const char *g = "40",
                  const char *m = "")
{
    return {QString::fromUtf8(t), QString::fromUtf8(s), QString::fromUtf8(v), QString::fromUtf8(g),
            QString::fromUtf8(m)};
}

// The accepted ranges are a thermometer from −20 to 40, an alcoholmeter above 0 up to 100, and a
// volume and target that are not negative. An empty reading is refused, and so is a comma reading,
// which is read as 0. A negative wanted volume passes unchecked.
INSTANTIATE_TEST_SUITE_P(Inputs, DilutionCheck,
                         ::testing::Values(CheckCase{"EmptyAlcoholmeter", in("20", ""), true},
                                           CheckCase{"CommaReadsAsZero", in("20", "0,5"), true},
                                           CheckCase{"PeriodIsTheSeparator", in("20", "0.5"), false},
                                           CheckCase{"AlcoholmeterAbove100", in("20", "101"), true},
                                           CheckCase{"Alcoholmeter100", in("20", "100"), false},
                                           CheckCase{"Thermometer41", in("41", "40"), true},
                                           CheckCase{"Thermometer40", in("40", "40"), false},
                                           CheckCase{"ThermometerMinus21", in("-21", "40"), true},
                                           CheckCase{"ThermometerMinus20", in("-20", "40"), false},
                                           CheckCase{"NegativeVolume", in("20", "40", "-1"), true},
                                           CheckCase{"NegativeTarget", in("20", "40", "1000", "-1"), true},
                                           CheckCase{"NegativeWantedVolumeIsNotChecked",
                                                     in("20", "40", "1000", "40", "-5"), false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The calculation --------------------------------------------------------

struct CalcCase
{
    const char *name;
    DilutionInputs in;
    // The full expected results. Boxes the case leaves alone carry the p-texts of before().
    DilutionResults expected;
};

void PrintTo(const CalcCase &c, std::ostream *os)
{
    *os << c.name;
}

class DilutionCalculation : public DilutionTest, public ::testing::WithParamInterface<CalcCase>
{
};

TEST_P(DilutionCalculation, ShowsRoundedResults)
{
    const DilutionCalc calc(soundTables());
    // Starting from before() means any box evaluate leaves untouched still shows its p-text.
    EXPECT_EQ(calc.evaluate(GetParam().in, before()), GetParam().expected);
}

// Builds the results expected for an accepted input. wrongInputShown is always false here, and
// label3 is the expected target-above flag.
DilutionResults shows(const char *t3, const char *t7, const char *t8, const char *t11, const char *t12,
                      bool label3)
{
    return {QString::fromUtf8(t3),
            QString::fromUtf8(t7),
            QString::fromUtf8(t8),
            QString::fromUtf8(t11),
            QString::fromUtf8(t12),
            false,
            label3};
}

// With P = 96, G = 40: w = 60 × 96/40 − 4 = 140 ml per 100 ml, the contraction
// K = 4, so 1000 ml of spirit take 1400 ml of water and give 2300 ml, and
// 2300 ml of mixture need 1000 ml of spirit.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DilutionCalculation,
    ::testing::Values(
        CalcCase{"AllSteps", in("20", "96", "1000", "40", "2300"),
                 shows("96", "1400", "2300", "1400", "1000", false)},
        // M = 23.92 needs 10.4 ml of spirit (shown 10); its water is
        // 1.4 × 10.4 = 14.56 → 15 from the unrounded spirit, not 14.
        CalcCase{"WaterForWantedVolumeFromUnroundedSpirit", in("20", "96", "1000", "40", "23.92"),
                 shows("96", "1400", "2300", "15", "10", false)},
        CalcCase{"NegativeWantedVolume", in("20", "96", "1000", "40", "-2300"),
                 shows("96", "1400", "2300", "-1400", "-1000", false)},
        CalcCase{"NoWantedVolumeKeepsItsResults", in("20", "96", "1000", "40", ""),
                 shows("96", "1400", "2300", "p11", "p12", false)},
        // w = 4 × 40/96 − 60: water −583.3, shrink 100, mixture 316.7.
        CalcCase{"TargetAboveTrueStrength", in("20", "40", "1000", "96", ""),
                 shows("40", "-583", "317", "p11", "p12", true)},
        CalcCase{"ZeroVolume", in("20", "96", "0", "40", ""), shows("96", "0", "0", "p11", "p12", false)},
        // P = 80, G = 40: w = 100, so the water equals V; halves go to even.
        CalcCase{"HalfRoundsDown", in("20", "80", "2.5", "40", ""),
                 shows("80", "2", "5", "p11", "p12", false)},
        CalcCase{"HalfRoundsUp", in("20", "80", "3.5", "40", ""), shows("80", "4", "7", "p11", "p12", false)},
        CalcCase{"TrueStrengthWithComma", in("20", "40.5", "0", "40", ""),
                 shows("40,5", "0", "0", "p11", "p12", false)},
        // G = 0 ends after the true strength: the rest, Label3 too, stays.
        CalcCase{"ZeroTargetKeepsTheRest", in("20", "40", "1000", "0", "2300"),
                 shows("40", "p7", "p8", "p11", "p12", true)},
        CalcCase{"EmptyTargetKeepsTheRest", in("20", "40", "1000", "", "2300"),
                 shows("40", "p7", "p8", "p11", "p12", true)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DilutionTest, ZeroTargetAfterACalculationChangesOnlyTheTrueStrength)
{
    const DilutionCalc calc(soundTables());
    // The first calculation starts from empty DilutionResults and fills every box.
    const DilutionResults first = calc.evaluate(in("20", "96", "1000", "40", "2300"), DilutionResults{});
    const DilutionResults second = calc.evaluate(in("20", "90", "1000", "0", "2300"), first);
    DilutionResults expected = first;
    expected.trueStrength = QStringLiteral("90");
    // Only trueStrength changes. A zero target keeps every box and both flags from the earlier
    // calculation.
    EXPECT_EQ(second, expected);
}

TEST_F(DilutionTest, RegionalSeparatorFollowsTheLocale)
{
    const DilutionCalc calc(soundTables());
    // Switches Regional to the C locale. The same 40.5 that the comma cases show as "40,5" then
    // shows as "40.5".
    Regional::setLocale(QLocale::c());
    EXPECT_EQ(calc.evaluate(in("20", "40.5", "0", "0"), {}).trueStrength, QStringLiteral("40.5"));
}

// --- Unsound tables -----------------------------------------------------------

struct FaultCase
{
    const char *name;
    // Changes a copy of the sound tables before the calculator is built from it.
    std::function<void(DilutionTables &)> spoil;
    DilutionInputs in;
    DilutionResults opening;  // what the window shows before any input
    DilutionResults expected; // after the input
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class DilutionFaults : public DilutionTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(DilutionFaults, MarkTheResultsThatNeedTheTable)
{
    DilutionTables tables = soundTables();
    // The tables are spoiled before construction, so initial() is expected to mark the unsound
    // boxes before any input.
    GetParam().spoil(tables);
    const DilutionCalc calc(std::move(tables));
    EXPECT_EQ(calc.initial(), GetParam().opening);
    // Evaluates from initial(), as the window does on its first input.
    EXPECT_EQ(calc.evaluate(GetParam().in, calc.initial()), GetParam().expected);
}

// The opening of a calculator whose tables pass the construction check: every box is empty and
// both flags are false.
const DilutionResults nothing = shows("", "", "", "", "", false);

// With no true-strength table, every box is marked. A water table cut to 1000 lines marks box 7
// onward but still shows the true strength. With no contraction table, the water is still computed
// as −583, but the later boxes are marked. A true strength of 105 or −1 on the used line is shown,
// yet all later boxes are marked. The zero divisor marks only boxes 11 and 12. In every case
// wrongInputShown stays false, because the input itself passes.
INSTANTIATE_TEST_SUITE_P(
    Tables, DilutionFaults,
    ::testing::Values(
        FaultCase{"NoTrueStrengthTable", [](DilutionTables &t) { t.trueStrength.clear(); },
                  in("20", "96", "1000", "40", "2300"),
                  shows("~~~~~", "~~~~~", "~~~~~", "~~~~~", "~~~~~", false),
                  shows("~~~~~", "~~~~~", "~~~~~", "~~~~~", "~~~~~", false)},
        FaultCase{"ShortWaterTable", [](DilutionTables &t) { t.water.resize(1000); },
                  in("20", "40", "1000", "96", "2300"), shows("", "~~~~~", "~~~~~", "~~~~~", "~~~~~", false),
                  shows("40", "~~~~~", "~~~~~", "~~~~~", "~~~~~", false)},
        FaultCase{"NoContractionTable", [](DilutionTables &t) { t.contraction.clear(); },
                  in("20", "40", "1000", "96", "2300"), shows("", "", "~~~~~", "~~~~~", "~~~~~", false),
                  shows("40", "-583", "~~~~~", "~~~~~", "~~~~~", true)},
        FaultCase{"TrueStrengthAbove100", [](DilutionTables &t) { t.trueStrength[4120] = 105; },
                  in("20", "40", "1000", "40", "2300"), nothing,
                  shows("105", "~~~~~", "~~~~~", "~~~~~", "~~~~~", false)},
        FaultCase{"NegativeTrueStrength", [](DilutionTables &t) { t.trueStrength[4120] = -1; },
                  in("20", "40", "1000", "40", "2300"), nothing,
                  shows("-1", "~~~~~", "~~~~~", "~~~~~", "~~~~~", false)},
        // P = G = 40 makes w = 0; a contraction of 40 then zeroes the divisor.
        FaultCase{"ZeroDivisorForWantedVolume", [](DilutionTables &t) { t.contraction[400] = 40; },
                  in("20", "40", "1000", "40", "2300"), nothing,
                  shows("40", "0", "0", "~~~~~", "~~~~~", false)}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The committed table ----------------------------------------------------

TEST_F(DilutionTest, CommittedTrueStrengthTableIsUsedLineByLine)
{
    // Reads this table from data/txt, sized to TrueStrengthLines. It yields no value if the file
    // is absent or unsound.
    const auto committed = CalcTest::committedTable("temper_proc.txt", DilutionCalc::TrueStrengthLines);
    ASSERT_TRUE(committed.has_value()) << "data/txt/temper_proc.txt is missing or unsound";
    // Only the true-strength table is the committed one. The other two stay synthetic, since the
    // target of 0 below stops before they are used.
    const DilutionCalc calc({*committed, waterTable(), contractionTable()});
    const struct
    {
        const char *t, *s;
        int line;
    } cases[] = {{"40", "100", 0}, {"-20", "0.5", 12199}, {"20", "40", 4120}};
    // The first line, the last line, and the cell for 20 °C at 40 %, located with the same formula
    // as the cell cases.
    for (const auto &c : cases) {
        // A volume and target of "0" stop the calculation after the true strength.
        const DilutionResults r = calc.evaluate(in(c.t, c.s, "0", "0"), {});
        EXPECT_EQ(r.trueStrength, Numbers::formatShortest((*committed)[static_cast<std::size_t>(c.line)]))
            << c.t << " " << c.s;
    }
    // Every reachable true strength must have a row in the water table.
    for (int n = 0; n < 12200; ++n) {
        const double p = (*committed)[static_cast<std::size_t>(n)];
        // The fault cases show that 105 or −1 leaves the later boxes marked. This check keeps
        // every one of the 12200 lines inside 0 to 100 and stops at the first line that is not.
        ASSERT_TRUE(p >= 0 && p <= 100) << "line " << n << " holds " << p;
    }
}
} // namespace
