// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/formula.h"

#include "testmain.h"

#include <gtest/gtest.h>

namespace
{
const QLocale ru(QLocale::Russian, QLocale::Russia);
const QLocale en(QLocale::English, QLocale::UnitedStates);

Formula::Taken takeBoxes(std::array<QString, 5> boxes, const QLocale &locale = ru)
{
    return Formula::take(boxes, FormulaKind::pressure().frameCaptions, locale);
}

struct LineCase
{
    const char *name;
    const FormulaKind *kind;
    double top;
    double bottom;
    int lastVerticalTick;
    std::size_t verticalTicks;
};

class StraightLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(StraightLine, PointsEveryFourHundredthsAndTicks)
{
    const LineCase &c = GetParam();
    const auto taken = Formula::take({"0", "10", "100", "0", "1"}, c.kind->frameCaptions, ru);
    QStringList problems;
    const FormulaDrawing d = Formula::draw(taken, *c.kind, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u';').toStdString();
    EXPECT_EQ(d.left, -1);
    EXPECT_EQ(d.right, 10);
    EXPECT_EQ(d.top, c.top);
    EXPECT_EQ(d.bottom, c.bottom);

    // x from 1 by 0.04 summed in single precision while x <= 10: 226 points,
    // the last at the single sum 9.99999142 (a double sum ends at 9.99999999...).
    ASSERT_EQ(d.curve.size(), 226u);
    EXPECT_DOUBLE_EQ(d.curve.front().x(), 1);
    EXPECT_DOUBLE_EQ(d.curve.front().y(), 10);
    EXPECT_EQ(d.curve.back().x(), double(9.99999142f));
    EXPECT_NEAR(d.curve.back().y(), 100, 0.4);
    for (std::size_t i = 1; i < d.curve.size(); ++i) {
        EXPECT_NEAR(d.curve[i].x() - d.curve[i - 1].x(), 0.04, 1e-4);
        EXPECT_NEAR(d.curve[i].y(), 10 * d.curve[i].x(), 1e-9);
    }

    ASSERT_EQ(d.horizontalTicks.size(), 6u);
    EXPECT_EQ(d.horizontalTicks.front().text, QStringLiteral(" 0"));
    EXPECT_EQ(d.horizontalTicks.back().text, QStringLiteral(" 10"));
    EXPECT_EQ(d.horizontalTicks.back().at, QPointF(10, 0));
    ASSERT_EQ(d.verticalTicks.size(), c.verticalTicks);
    EXPECT_EQ(d.verticalTicks.back().at, QPointF(0, c.lastVerticalTick));
    EXPECT_EQ(*d.horizontalAxis, QLineF(0, 0, 11, 0));
    EXPECT_EQ(*d.verticalAxis, QLineF(0, 100, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Editors, StraightLine,
                         ::testing::Values(LineCase{"Pressure", &FormulaKind::pressure(), 101, -2, 100, 51},
                                           LineCase{"Temperature", &FormulaKind::temperature(), 100, -10, 100,
                                                    21}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FormulaDraw, ImZeroDrawsNoCurveAndOneTick)
{
    QStringList problems;
    const FormulaDrawing d =
        Formula::draw(takeBoxes({"-5", "0", "100", "0", "1"}), FormulaKind::pressure(), &problems);
    EXPECT_TRUE(d.curve.empty());
    ASSERT_EQ(d.horizontalTicks.size(), 1u);
    EXPECT_EQ(d.horizontalTicks.front().at, QPointF(0, 0));
    EXPECT_TRUE(problems.isEmpty());
}

struct BadCase
{
    const char *name;
    std::array<QString, 5> boxes;
    const char *problem; // part of the message
    bool axes;           // the axes can still be drawn
};

class FormulaProblems : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(FormulaProblems, AreNamedAndNothingIsWritable)
{
    const BadCase &c = GetParam();
    const auto taken = takeBoxes(c.boxes);
    QStringList problems = taken.problems;
    const FormulaDrawing d = Formula::draw(taken, FormulaKind::pressure(), &problems);
    ASSERT_FALSE(problems.isEmpty());
    EXPECT_TRUE(problems.join(u' ').contains(QString::fromUtf8(c.problem)))
        << problems.join(u';').toStdString();
    EXPECT_EQ(d.horizontalAxis.has_value(), c.axes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormulaProblems,
    ::testing::Values(
        BadCase{"NotANumber", {"0", "10", "сто", "0", "1"}, "«A»: «сто» не является числом", false},
        BadCase{"PeriodInCommaLocale", {"0", "10", "100", "0", "1.5"}, "«k»: «1.5»", true},
        BadCase{"Beyond16Bits", {"0", "10", "40000", "0", "1"}, "вне диапазона", false},
        BadCase{"ImEqualsI0", {"5", "5", "100", "0", "1"}, "im равно i0", true},
        BadCase{"NoRealPower", {"5", "10", "100", "0", "0,5"}, "действительного значения", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FormulaDraw, NoRealPowerStillDrawsTheRealPoints)
{
    QStringList problems;
    const FormulaDrawing d =
        Formula::draw(takeBoxes({"5", "10", "100", "0", "0,5"}), FormulaKind::pressure(), &problems);
    // x below i0 = 5 has no real square root; from 5 on the points are drawn.
    ASSERT_FALSE(d.curve.empty());
    EXPECT_GE(d.curve.front().x(), 5 - 1e-3);
}

struct RoundCase
{
    const char *name;
    const char *box;
    int whole;
};

class HalfToEven : public ::testing::TestWithParam<RoundCase>
{
};

TEST_P(HalfToEven, WholeValuesInACommaLocale)
{
    const auto taken = takeBoxes({"0", "10", GetParam().box, "0", "1"});
    ASSERT_TRUE(taken.params());
    EXPECT_EQ(taken.params()->A, GetParam().whole);
}

INSTANTIATE_TEST_SUITE_P(Rows, HalfToEven,
                         ::testing::Values(RoundCase{"TwoAndAHalf", "2,5", 2},
                                           RoundCase{"ThreeAndAHalf", "3,5", 4},
                                           RoundCase{"MinusTwoAndAHalf", "-2,5", -2},
                                           RoundCase{"Blanks", " 7 ", 7}),
                         [](const auto &info) { return std::string(info.param.name); });

struct FileCase
{
    const char *name;
    FormulaParams params;
    const QLocale *locale;
    QByteArray bytes;
};

class FormulaFile : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(FormulaFile, WritesBlankSignPlacesAndCrLf)
{
    EXPECT_EQ(Formula::fileBytes(GetParam().params, *GetParam().locale), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormulaFile,
    ::testing::Values(
        FileCase{"Line", {0, 10, 100, 0, 1.0f}, &ru, " 0 \r\n 10 \r\n 100 \r\n 0 \r\n 1 \r\n"},
        FileCase{"CommaK", {0, 20, 20, 2, 1.5f}, &ru, " 0 \r\n 20 \r\n 20 \r\n 2 \r\n 1,5 \r\n"},
        FileCase{"PeriodK", {0, 20, 20, 2, 1.5f}, &en, " 0 \r\n 20 \r\n 20 \r\n 2 \r\n 1.5 \r\n"},
        FileCase{"Negative", {-3, 20, 20, -2, -0.25f}, &ru, "-3 \r\n 20 \r\n 20 \r\n-2 \r\n-0,25 \r\n"},
        FileCase{"NegativeZeroK", {0, 10, 100, 0, -0.0f}, &ru, " 0 \r\n 10 \r\n 100 \r\n 0 \r\n 0 \r\n"},
        FileCase{
            "SevenDigits", {0, 1, 1, 0, 1.0f / 3.0f}, &ru, " 0 \r\n 1 \r\n 1 \r\n 0 \r\n 0,3333333 \r\n"}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
