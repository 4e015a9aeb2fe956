// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/graphmodel.h"

#include "samplerun.h"
#include "testmain.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const QLocale ru(QLocale::Russian, QLocale::Russia);

// A run of `ticks` ticks as the run cycle leaves it: temperature at tick n,
// heater steps one position further on.
void run(GraphRun &s, int ticks)
{
    s.History.clear();
    s.graph.setStartValues();
    for (int n = 1; n <= ticks; ++n) {
        s.History.advance();
        s.History.setValue(RunHistory::Temp, n, 20.0 + n);
        s.History.setValue(RunHistory::Heater, n + 1, 50);
    }
}

double seconds(double days)
{
    return days * 86400.0;
}

TEST(GraphWindow, FirstTicksStartAtTheLeftEdge)
{
    GraphRun s;
    run(s, 3);
    const GraphFrame f = s.graph.frame(ru);
    EXPECT_EQ(f.xLeft, 0);
    EXPECT_EQ(f.xRight, 16);
    EXPECT_EQ(f.first, 0);
    EXPECT_EQ(f.last, 3);
    // Position 0 («start») holds no reading: the trace begins at the first
    // sample instead of rising from a made-up 0.
    const std::size_t temp = 2;
    ASSERT_EQ(f.values[temp].size(), 4u);
    EXPECT_TRUE(std::isnan(f.values[temp][0]));
    EXPECT_EQ(f.values[temp][1], 21);
    EXPECT_EQ(f.values[temp][3], 23);
    // The heater of tick 3 sits at position 4, outside what is drawn.
    EXPECT_EQ(f.values[1][3], 50);
    EXPECT_DOUBLE_EQ(f.timeLeft, 0);
    EXPECT_DOUBLE_EQ(f.timeRight, 16 * RunHistory::TimeStep);
    EXPECT_EQ(f.spanText, QStringLiteral("16 сек"));
    EXPECT_EQ(f.newestTime, QStringLiteral("0:00:03"));
}

TEST(GraphWindow, NothingDrawnBeforeTheFirstTick)
{
    GraphRun s; // load-time values, no run yet
    const GraphFrame f = s.graph.frame(ru);
    EXPECT_EQ(f.drawnPositions(), 0);
    EXPECT_EQ(f.scale.size(), 9u);
    EXPECT_EQ(f.times.size(), 9u);
}

TEST(GraphWindow, ScrollsOnePositionPerTick)
{
    GraphRun s;
    run(s, 20);
    GraphModel &m = s.graph;
    const GraphFrame a = m.frame(ru);
    EXPECT_EQ(a.xLeft, 4);
    EXPECT_EQ(a.xRight, 20);
    EXPECT_EQ(a.first, 4);
    EXPECT_EQ(a.last, 20);
    EXPECT_EQ(a.values[2].front(), 24);
    EXPECT_DOUBLE_EQ(a.timeLeft, 4 * RunHistory::TimeStep);
    EXPECT_DOUBLE_EQ(a.timeRight, 20 * RunHistory::TimeStep);

    s.History.advance();
    s.History.setValue(RunHistory::Temp, 21, 41);
    const GraphFrame b = m.frame(ru);
    EXPECT_EQ(b.xLeft, 5);
    EXPECT_EQ(b.last, 21);
    EXPECT_EQ(b.values[2].back(), 41);
    // The labels move with the window: the first one is one second later.
    ASSERT_FALSE(a.times.empty());
    ASSERT_FALSE(b.times.empty());
    EXPECT_NEAR(seconds(b.times.front().at - a.times.front().at), 1.0, 0.001);
    EXPECT_EQ(a.times.front().text, QStringLiteral("0:00:04"));
    EXPECT_EQ(b.times.front().text, QStringLiteral("0:00:05"));
}

TEST(GraphScale, NineValuesInSinglePrecision)
{
    GraphRun s;
    s.graph.setStartValues();
    s.graph.setTop(24);
    s.graph.setBottom(8);
    const GraphFrame f = s.graph.frame(ru);
    ASSERT_EQ(f.scale.size(), 9u);
    EXPECT_EQ(f.scale.front().text, QStringLiteral(" 8"));
    EXPECT_EQ(f.scale[1].text, QStringLiteral(" 10"));
    EXPECT_EQ(f.scale.back().text, QStringLiteral(" 24"));
    EXPECT_EQ(GraphModel::singleText(2.5f, ru), QStringLiteral(" 2,5"));
    EXPECT_EQ(GraphModel::singleText(-8.0f, ru), QStringLiteral("-8"));
    EXPECT_EQ(GraphModel::singleText(0.1f, QLocale::c()), QStringLiteral(" 0.1"));
}

struct ButtonCase
{
    const char *name;
    int top, bottom, span;
    bool (GraphModel::*command)();
    int wantTop, wantBottom, wantSpan;
    float secondFactor;
};

class GraphButtons : public ::testing::TestWithParam<ButtonCase>
{
};

TEST_P(GraphButtons, KeepTheirBounds)
{
    const ButtonCase &c = GetParam();
    GraphRun s;
    s.graph.setStartValues();
    s.graph.setTop(c.top);
    s.graph.setBottom(c.bottom);
    s.graph.setSpan(c.span);
    const float second = s.graph.second();
    GraphModel &m = s.graph;
    (m.*c.command)();
    EXPECT_EQ(s.graph.top(), c.wantTop);
    EXPECT_EQ(s.graph.bottom(), c.wantBottom);
    EXPECT_EQ(s.graph.span(), c.wantSpan);
    EXPECT_FLOAT_EQ(s.graph.second(), second * c.secondFactor);
    const GraphFrame f = m.frame(ru);
    EXPECT_EQ(f.top, c.wantTop);
    EXPECT_EQ(f.bottom, c.wantBottom);
    EXPECT_EQ(f.xRight - f.xLeft, c.wantSpan);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GraphButtons,
    ::testing::Values(ButtonCase{"TopUp", 104, 0, 16, &GraphModel::raiseTop, 112, 0, 16, 1},
                      ButtonCase{"TopUpAt16Bits", 32760, 0, 16, &GraphModel::raiseTop, 32760, 0, 16, 1},
                      ButtonCase{"TopDown", 104, 0, 16, &GraphModel::lowerTop, 96, 0, 16, 1},
                      ButtonCase{"TopDownStopsAbove16Over8", 16, 8, 16, &GraphModel::lowerTop, 16, 8, 16, 1},
                      ButtonCase{"TopDownAtLeast8", 8, 0, 16, &GraphModel::lowerTop, 8, 0, 16, 1},
                      ButtonCase{"BottomUp", 104, 0, 16, &GraphModel::raiseBottom, 104, 8, 16, 1},
                      ButtonCase{"BottomUpStopsBelow104", 104, 96, 16, &GraphModel::raiseBottom, 104, 96, 16,
                                 1},
                      ButtonCase{"BottomDown", 104, 16, 16, &GraphModel::lowerBottom, 104, 8, 16, 1},
                      ButtonCase{"BottomDownAtLeast0", 104, 0, 16, &GraphModel::lowerBottom, 104, 0, 16, 1},
                      ButtonCase{"SpanDoubles", 104, 0, 16, &GraphModel::widenSpan, 104, 0, 32, 2},
                      ButtonCase{"SpanAt8192Stays", 104, 0, 8192, &GraphModel::widenSpan, 104, 0, 8192, 1},
                      ButtonCase{"SpanHalves", 104, 0, 16, &GraphModel::narrowSpan, 104, 0, 8, 0.5f},
                      ButtonCase{"SpanStaysAt1", 104, 0, 1, &GraphModel::narrowSpan, 104, 0, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GraphButtons, HalvingFrom16To1GivesLabelsEveryEighthSecond)
{
    GraphRun s;
    run(s, 40);
    GraphModel &m = s.graph;
    for (int i = 0; i < 4; ++i)
        m.narrowSpan();
    EXPECT_EQ(s.graph.span(), 1);
    const GraphFrame f = m.frame(ru);
    EXPECT_EQ(f.xLeft, 39);
    EXPECT_EQ(f.xRight, 40);
    EXPECT_EQ(f.spanText, QStringLiteral("1 сек"));
    // One position (about a second) with a label every 1/8 s: nine labels.
    ASSERT_EQ(f.times.size(), 9u);
    for (std::size_t i = 1; i < f.times.size(); ++i)
        EXPECT_NEAR(seconds(f.times[i].at - f.times[i - 1].at), 0.125, 1e-4);
    EXPECT_EQ(f.times.front().text, QStringLiteral("0:00:39"));
    EXPECT_EQ(f.times.back().text, QStringLiteral("0:00:40"));
    // A fifth halving changes nothing.
    EXPECT_FALSE(m.narrowSpan());
    EXPECT_EQ(m.frame(ru).times.size(), 9u);
}

struct GapCase
{
    const char *name;
    int span;
    int before;        // ticks reading 30 before the sequence
    const char *ticks; // one token a tick: a reading, "-" for none, "mV" for a mark only
    const char *drawn; // the temperature trace's positions first .. last, "_" for a gap
};

class TemperatureGaps : public ::testing::TestWithParam<GapCase>
{
};

// A tick without a reading is a gap in the boiler's trace, never a 0; the
// heater switch's marks still draw, and the other series keep their 0.
TEST_P(TemperatureGaps, TicksWithoutAReadingAreLeftOut)
{
    const GapCase &c = GetParam();
    GraphRun s;
    s.History.clear();
    s.graph.setStartValues();
    s.graph.setSpan(c.span);
    auto tick = [&s](const QString &token) {
        s.History.advance();
        const std::int64_t n = s.History.tickCount();
        if (token.startsWith(u'm'))
            s.History.setMark(RunHistory::Temp, n, token.mid(1).toDouble());
        else if (token != QStringLiteral("-"))
            s.History.setValue(RunHistory::Temp, n, token.toDouble());
    };
    for (int n = 0; n < c.before; ++n)
        tick(QStringLiteral("30"));
    for (const QString &token : QString::fromLatin1(c.ticks).split(u' '))
        tick(token);

    const GraphFrame f = s.graph.frame(ru);
    QStringList drawn;
    for (double v : f.values[2])
        drawn << (std::isnan(v) ? QStringLiteral("_") : QString::number(v));
    EXPECT_EQ(drawn.join(u' '), QString::fromLatin1(c.drawn));
    for (std::size_t series : {3u, 10u}) // Extra1 and Takeoff
        for (double v : f.values[series])
            EXPECT_EQ(v, 0) << series;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TemperatureGaps,
    ::testing::Values(GapCase{"LostMidRun", 16, 0, "20 21 - - 24", "_ 20 21 _ _ 24"},
                      GapCase{"LostFromTheFirstTick", 16, 0, "- - 22", "_ _ _ 22"},
                      GapCase{"LostAtTheNewestTick", 16, 0, "20 21 -", "_ 20 21 _"},
                      GapCase{"OneReadingBetweenGaps", 16, 0, "- 21 - 23", "_ _ 21 _ 23"},
                      GapCase{"MarksStillDraw", 16, 0, "20 m50 - m0 24", "_ 20 50 _ 0 24"},
                      GapCase{"ScrolledWindow", 4, 0, "20 - 22 23 - 25", "_ 22 23 _ 25"},
                      // Past the histories' capacity, reused entries start empty.
                      GapCase{"AfterTheWindowSlid", 4, 21600, "- 31 -", "30 30 _ 31 _"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GraphTime, LabelsEveryTwoSecondsAsTimesOfDay)
{
    GraphRun s;
    run(s, 5);
    const GraphFrame f = s.graph.frame(ru);
    ASSERT_EQ(f.times.size(), 9u);
    EXPECT_EQ(f.times[0].text, QStringLiteral("0:00:00"));
    EXPECT_EQ(f.times[1].text, QStringLiteral("0:00:02"));
    EXPECT_EQ(f.times[8].text, QStringLiteral("0:00:16"));
    // Six hours at the end of the axis.
    EXPECT_EQ(GraphModel::timeText(s.History.timeAxis(21600), ru), QStringLiteral("6:00:02"));
}
} // namespace
