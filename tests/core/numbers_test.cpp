// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct LenientCase
{
    const char *text;
    double expected;
};

class LenientRule : public ::testing::TestWithParam<LenientCase>
{
};

TEST_P(LenientRule, ReadsLeadingNumber)
{
    EXPECT_DOUBLE_EQ(Numbers::lenientValue(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, LenientRule,
                         ::testing::Values(LenientCase{"", 0}, LenientCase{"abc", 0}, LenientCase{"12", 12},
                                           LenientCase{"  12.5  ", 12.5}, LenientCase{"1 2 3", 123},
                                           LenientCase{"\t4\n5", 45}, LenientCase{"12,5", 12},
                                           LenientCase{"-3.25x", -3.25}, LenientCase{".5", 0.5},
                                           LenientCase{"1e3", 1000}, LenientCase{"1e", 1},
                                           LenientCase{"&H1F", 31}, LenientCase{"&O17", 15},
                                           LenientCase{"+7", 7}, LenientCase{"- 7", -7},
                                           LenientCase{"0,1", 0}, LenientCase{"99.85", 99.85}));

struct RoundCase
{
    double value;
    int decimals;
    double expected;
};

class HalfEven : public ::testing::TestWithParam<RoundCase>
{
};

TEST_P(HalfEven, RoundsHalvesToEvenNeighbour)
{
    EXPECT_DOUBLE_EQ(Numbers::roundHalfEven(GetParam().value, GetParam().decimals), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, HalfEven,
                         ::testing::Values(RoundCase{25.25, 1, 25.2}, RoundCase{25.35, 1, 25.4},
                                           RoundCase{25.0625, 2, 25.06}, RoundCase{25.0625, 1, 25.1},
                                           RoundCase{2.5, 0, 2}, RoundCase{3.5, 0, 4}, RoundCase{-2.5, 0, -2},
                                           RoundCase{-0.5, 1, -0.5}, RoundCase{-0.04, 1, 0},
                                           RoundCase{0.125, 2, 0.12}, RoundCase{1.005, 2, 1.0},
                                           RoundCase{320, 0, 320}, RoundCase{32.5, 0, 32}));

TEST(Extremes, ResultsStayFinite)
{
    const QString hex = QStringLiteral("&H") + QString(400, QChar(u'F'));
    const QString oct = QStringLiteral("&O") + QString(400, QChar(u'7'));
    for (const QString &text : {hex, oct, QStringLiteral("1e999"), QStringLiteral("-1e999")}) {
        SCOPED_TRACE(text.left(20).toStdString());
        EXPECT_TRUE(std::isfinite(Numbers::lenientValue(text)));
    }
    EXPECT_DOUBLE_EQ(Numbers::lenientValue(QStringLiteral("&H") + QString(200, QChar(u'F'))),
                     std::ldexp(1.0, 800) - 1);
    for (double v : {1e308, -1e308, 1.7976931348623157e308, 9007199254740993.0, 1e20}) {
        for (int decimals : {1, 2, 15}) {
            const double r = Numbers::roundHalfEven(v, decimals);
            EXPECT_TRUE(std::isfinite(r)) << v << " " << decimals;
            EXPECT_DOUBLE_EQ(r, v);
        }
    }
}

TEST(HalfEven, WholeNumbersAndInt16Range)
{
    EXPECT_EQ(Numbers::roundToWhole(40.5), 40);
    EXPECT_EQ(Numbers::roundToWhole(41.5), 42);
    EXPECT_EQ(Numbers::toInt16(32767.4).value(), 32767);
    EXPECT_FALSE(Numbers::toInt16(32767.5).has_value());
    EXPECT_EQ(Numbers::toInt16(-32768.0).value(), -32768);
    EXPECT_FALSE(Numbers::toInt16(std::nan("")).has_value());
}

struct FormatCase
{
    double value;
    char point;
    const char *expected;
};

class Shortest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(Shortest, UsesRegionalSeparatorAndFifteenDigits)
{
    EXPECT_EQ(Numbers::formatShortest(GetParam().value, QChar(GetParam().point)),
              QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Values, Shortest,
                         ::testing::Values(FormatCase{78.4, ',', "78,4"}, FormatCase{78.4, '.', "78.4"},
                                           FormatCase{100, ',', "100"}, FormatCase{-0.5, ',', "-0,5"},
                                           FormatCase{0.1 + 0.2, '.', "0.3"},
                                           FormatCase{1.0 / 3, '.', "0.333333333333333"},
                                           FormatCase{0, ',', "0"}, FormatCase{-0.0, ',', "0"},
                                           FormatCase{123456789012345.0, '.', "123456789012345"},
                                           FormatCase{1e16, '.', "1E+16"}, FormatCase{0.00001, ',', "1E-05"},
                                           FormatCase{0.0001, ',', "0,0001"}));

struct ParseCase
{
    const char *text;
    char point;
    bool ok;
    double value;
};

class Regional : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(Regional, ParsesAnswersInRegionalFormat)
{
    const auto v = Numbers::parseRegional(QString::fromUtf8(GetParam().text), QChar(GetParam().point));
    ASSERT_EQ(v.has_value(), GetParam().ok);
    if (v) {
        EXPECT_DOUBLE_EQ(*v, GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Regional,
    ::testing::Values(ParseCase{"20", ',', true, 20}, ParseCase{" 20,5 ", ',', true, 20.5},
                      ParseCase{"20.5", ',', false, 0}, ParseCase{"20.5", '.', true, 20.5},
                      ParseCase{"20,5", '.', false, 0}, ParseCase{"-3", '.', true, -3},
                      ParseCase{"abc", ',', false, 0}, ParseCase{"", ',', false, 0},
                      ParseCase{"1,000,000", ',', false, 0}, ParseCase{"2e3", '.', true, 2000},
                      ParseCase{"12abc", '.', false, 0}));
} // namespace
