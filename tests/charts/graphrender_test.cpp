// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/graphrenderer.h"
#include "charts/temperaturegraph.h"

#include "samplerun.h"
#include "testmain.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>

namespace
{
// Every series moving on a band of its own, with a fast ripple, so that each
// colour shows and columns hold real minimum-to-maximum ranges.
void fillBands(GraphRun &s, int ticks)
{
    s.History.clear();
    s.graph.setStartValues();
    for (int n = 1; n <= ticks; ++n) {
        s.History.advance();
        for (int k = 0; k < RunHistory::SeriesCount; ++k) {
            const double v = 8 + 7 * k + 1.5 * std::sin(n * 0.002 * (k + 1) + k) + std::sin(n * 0.7 + k);
            s.History.setValue(RunHistory::Series(k), k == RunHistory::Heater ? n + 1 : n, v);
        }
    }
}

QImage render(const GraphFrame &f, GraphRenderer::Mode mode)
{
    QImage image(GraphRenderer::PlotSize, QImage::Format_RGB32);
    QPainter p(&image);
    GraphRenderer::paintPlot(p, f, image.size(), mode);
    return image;
}

// Whether `colour` appears in `image` within `radius` pixels of (x, y).
bool near(const QImage &image, int x, int y, QRgb colour, int radius)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int xx = x + dx;
            const int yy = y + dy;
            if (xx >= 0 && yy >= 0 && xx < image.width() && yy < image.height() &&
                image.pixel(xx, yy) == colour)
                return true;
        }
    }
    return false;
}

struct Comparison
{
    int painted = 0;   // not white in either picture
    int edges = 0;     // another colour, and the other picture has it within two pixels
    int dotPeeks = 0;  // a black dot of the literal drawing showing between dense strokes
    int elsewhere = 0; // any other difference
    std::map<QRgb, int> literalCount;
    std::map<QRgb, int> reducedCount;
};

Comparison compare(const QImage &literal, const QImage &reduced)
{
    Comparison c;
    const QRgb white = qRgb(255, 255, 255);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < literal.height(); ++y) {
        for (int x = 0; x < literal.width(); ++x) {
            const QRgb a = literal.pixel(x, y);
            const QRgb b = reduced.pixel(x, y);
            ++c.literalCount[a];
            ++c.reducedCount[b];
            if (a == white && b == white)
                continue;
            ++c.painted;
            if (a == b)
                continue;
            if (a == black && b != white)
                ++c.dotPeeks;
            else if ((b == white || near(literal, x, y, b, 2)) && (a == white || near(reduced, x, y, a, 2)))
                ++c.edges;
            else
                ++c.elsewhere;
        }
    }
    return c;
}

struct DrawCase
{
    const char *name;
    void (*fill)(GraphRun &, int);
    int span;
    bool allSeriesShow;
    double edgeLimit; // share of painted pixels
};

class LiteralAgainstReduced : public ::testing::TestWithParam<DrawCase>
{
};

TEST_P(LiteralAgainstReduced, DifferOnlyAtStrokeEdges)
{
    const DrawCase &dc = GetParam();
    GraphRun s;
    dc.fill(s, 10000);
    s.graph.setSpan(dc.span);
    const GraphFrame f = s.graph.frame(QLocale::c());
    const QImage literal = render(f, GraphRenderer::Mode::Literal);
    const QImage reduced = render(f, GraphRenderer::Mode::Reduced);
    Comparison c = compare(literal, reduced);
    ASSERT_GT(c.painted, 3000);
    const double edges = double(c.edges) / c.painted;
    const double peeks = double(c.dotPeeks) / c.painted;
    const double elsewhere = double(c.elsewhere) / c.painted;
    std::printf("%s: painted %d, edges %.2f%%, dots %.2f%%, elsewhere %.3f%%\n", dc.name, c.painted,
                100 * edges, 100 * peeks, 100 * elsewhere);
    EXPECT_LT(edges, dc.edgeLimit);
    EXPECT_LT(peeks, 0.05);
    EXPECT_LT(elsewhere, 0.005);
    // No series is missing, nor much thinner or thicker. Black is also the
    // dots' colour, so its count is left out.
    for (const GraphSeries &g : GraphModel::series()) {
        const QRgb colour = 0xFF000000u | g.rgb;
        const int lit = c.literalCount[colour];
        const int red = c.reducedCount[colour];
        if (dc.allSeriesShow) {
            EXPECT_GT(lit, 100) << std::hex << g.rgb;
        }
        if (g.rgb != 0 && lit > 0) {
            EXPECT_GE(red, lit * 0.85) << std::hex << g.rgb;
            EXPECT_LE(red, lit * 1.15 + c.dotPeeks) << std::hex << g.rgb;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Draw, LiteralAgainstReduced,
                         // Just above one position a column the columns bend thin
                         // slopes most, hence the wider edge allowance at 1024.
                         ::testing::Values(DrawCase{"Bands8192", fillBands, 8192, true, 0.04},
                                           DrawCase{"Run8192", fillSampleRun, 8192, false, 0.04},
                                           DrawCase{"Run1024", fillSampleRun, 1024, false, 0.10},
                                           DrawCase{"Bands512", fillBands, 512, true, 0.04},
                                           DrawCase{"Bands16", fillBands, 16, true, 0.04}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace

namespace
{
class WildValues : public ::testing::TestWithParam<int>
{
};

// Values far off the scale, or not numbers at all, are drawn off the picture
// or left out, without overflowing the pixel arithmetic.
TEST_P(WildValues, DrawWithoutFailing)
{
    GraphRun s;
    s.graph.setStartValues();
    s.graph.setSpan(GetParam());
    const double wild[] = {1e300, -1e300, std::nan(""), 50, HUGE_VAL, -HUGE_VAL};
    for (int n = 1; n <= 9000; ++n) {
        s.History.advance();
        s.History.setValue(RunHistory::Temp, n, wild[n % 6]);
        s.History.setValue(RunHistory::Heater, n + 1, wild[(n + 1) % 6]);
    }
    const GraphFrame f = s.graph.frame(QLocale::c());
    for (auto mode : {GraphRenderer::Mode::Literal, GraphRenderer::Mode::Reduced}) {
        const QImage image = render(f, mode);
        EXPECT_EQ(image.size(), GraphRenderer::PlotSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, WildValues, ::testing::Values(16, 8192));
} // namespace

namespace
{
struct GapDrawCase
{
    const char *name;
    GraphRenderer::Mode mode;
    int span;    // also the ticks run: the window is full
    int gapFrom; // the ticks gapFrom .. gapTo have no reading
    int gapTo;
};

class GapDrawing : public ::testing::TestWithParam<GapDrawCase>
{
};

// Pixel columns of the plot that hold the boiler trace's colour anywhere.
std::vector<bool> traceColumns(const QImage &image)
{
    const QRgb trace = 0xFF000000u | GraphModel::series()[2].rgb;
    std::vector<bool> columns(std::size_t(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() && !columns[std::size_t(x)]; ++y)
            columns[std::size_t(x)] = image.pixel(x, y) == trace;
    return columns;
}

// Every drawing mode leaves the ticks without a reading (and position 0,
// before the first tick) empty, and draws the trace on both sides.
TEST_P(GapDrawing, LeavesTheTraceOpenWhereNoReadingIs)
{
    const GapDrawCase &c = GetParam();
    GraphRun s;
    s.graph.setStartValues();
    s.graph.setSpan(c.span);
    // The other series well above from the start, so that nothing hides a
    // trace at 0.
    auto others = [&s](int n) {
        for (int k = 0; k < RunHistory::SeriesCount; ++k) {
            if (k != RunHistory::Temp)
                s.History.setValue(RunHistory::Series(k), k == RunHistory::Heater ? n + 1 : n, 100);
        }
    };
    others(0);
    for (int n = 1; n <= c.span; ++n) {
        s.History.advance();
        if (n < c.gapFrom || n > c.gapTo)
            s.History.setValue(RunHistory::Temp, n, 60);
        others(n);
    }
    const GraphFrame f = s.graph.frame(QLocale::c());
    const std::vector<bool> drawn = traceColumns(render(f, c.mode));
    const double perPosition = double(GraphRenderer::PlotSize.width()) / c.span;
    // Columns clear of the pen's reach (two pixels and a rounding) around
    // the positions from .. to.
    auto columns = [&](int from, int to) {
        std::vector<std::size_t> xs;
        for (int x = int(std::ceil(from * perPosition + 3)); x <= int(std::floor(to * perPosition - 3)); ++x)
            xs.push_back(std::size_t(x));
        EXPECT_FALSE(xs.empty());
        return xs;
    };
    if (perPosition > 6) {
        for (std::size_t x : columns(0, 1))
            EXPECT_FALSE(drawn[x]) << "before the first reading, column " << x;
    }
    for (std::size_t x : columns(c.gapFrom - 1, c.gapTo + 1))
        EXPECT_FALSE(drawn[x]) << "in the gap, column " << x;
    // Every segment between two readings shows at its middle, but for the
    // last dot before the gap, which may lie over its last pixels.
    auto middle = [&](int k) { return (k + 0.5) * perPosition; };
    for (int k = 1; middle(k) + 3 < (c.gapFrom - 1) * perPosition; ++k)
        EXPECT_TRUE(drawn[std::size_t(middle(k))]) << "before the gap, position " << k;
    for (int k = c.gapTo + 1; k < c.span; ++k)
        EXPECT_TRUE(drawn[std::size_t(middle(k))]) << "after the gap, position " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GapDrawing,
    ::testing::Values(GapDrawCase{"Literal16", GraphRenderer::Mode::Literal, 16, 5, 7},
                      GapDrawCase{"Batched16", GraphRenderer::Mode::Reduced, 16, 5, 7},
                      GapDrawCase{"Literal2048", GraphRenderer::Mode::Literal, 2048, 800, 1199},
                      GapDrawCase{"Reduced2048", GraphRenderer::Mode::Reduced, 2048, 800, 1199}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
