// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/graphrenderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace
{
// Maps plot coordinates to pixels the way a picture box's scale does.
struct PlotMap
{
    double x0, sx, y0, sy;

    PlotMap(const GraphFrame &f, QSize size)
    {
        const double w = static_cast<double>(f.xRight - f.xLeft);
        const double h = static_cast<double>(f.top - f.bottom);
        x0 = static_cast<double>(f.xLeft);
        sx = size.width() / (w > 0 ? w : 1.0);
        y0 = f.top;
        sy = size.height() / (h != 0 ? h : 1.0);
    }
    double x(double pos) const { return (pos - x0) * sx; }
    // Far outside values are held a long way off the picture, so that pixel
    // arithmetic stays within range. A gap (NaN) is never drawn; should one
    // come here it reads as 0.
    double y(double value) const
    {
        const double py = (y0 - (value == value ? value : 0.0)) * sy;
        return std::clamp(py, -1e6, 1e6);
    }
};

bool isGap(double v)
{
    return std::isnan(v);
}

// A segment joins two positions only where both hold a value.
bool joins(const std::vector<double> &v, std::size_t k)
{
    return !isGap(v[k]) && !isGap(v[k + 1]);
}

QColor colourOf(unsigned rgb)
{
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Two-pixel dots and lines with round ends, like the picture box's pen.
QPen widePen(const QColor &c)
{
    return QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void paintLiteral(QPainter &p, const GraphFrame &f, const PlotMap &m)
{
    const auto &table = GraphModel::series();
    const QPen red = widePen(Qt::red);
    const QPen black = widePen(Qt::black);
    for (std::int64_t i = f.first; i < f.last; ++i) {
        const auto k = static_cast<std::size_t>(i - f.first);
        for (std::size_t s = 0; s < table.size(); ++s) {
            if (isGap(f.values[s][k]))
                continue;
            p.setPen(table[s].redDots ? red : black);
            p.drawPoint(QPointF(m.x(double(i)), m.y(f.values[s][k])));
        }
        for (std::size_t s = 0; s < table.size(); ++s) {
            if (!joins(f.values[s], k))
                continue;
            const double d = table[s].inset;
            p.setPen(widePen(colourOf(table[s].rgb)));
            p.drawLine(QPointF(m.x(double(i) + d), m.y(f.values[s][k])),
                       QPointF(m.x(double(i) + 1 - d), m.y(f.values[s][k + 1])));
        }
    }
}

// Every dot and segment, batched, in an order that leaves each pixel the
// colour the literal drawing leaves there: a dot lies over the end of the
// segment before it and under the start of the segment after it. So: all
// segments, then the dots (red first: most black series come after the red
// one), then the first half of every segment again.
void paintBatched(QPainter &p, const GraphFrame &f, const PlotMap &m)
{
    const auto &table = GraphModel::series();
    const auto n = static_cast<std::size_t>(f.last - f.first);
    std::array<QList<QLineF>, 13> lines;
    for (std::size_t s = 0; s < table.size(); ++s) {
        lines[s].reserve(static_cast<qsizetype>(n));
        const double d = table[s].inset;
        for (std::size_t k = 0; k < n; ++k) {
            if (!joins(f.values[s], k))
                continue;
            const double i = double(f.first + std::int64_t(k));
            lines[s].append(QLineF(m.x(i + d), m.y(f.values[s][k]), m.x(i + 1 - d), m.y(f.values[s][k + 1])));
        }
        p.setPen(widePen(colourOf(table[s].rgb)));
        p.drawLines(lines[s].constData(), int(lines[s].size()));
    }

    QList<QPointF> redDots;
    QList<QPointF> blackDots;
    blackDots.reserve(static_cast<qsizetype>(n * (table.size() - 1)));
    for (std::size_t s = 0; s < table.size(); ++s) {
        QList<QPointF> &dots = table[s].redDots ? redDots : blackDots;
        for (std::size_t k = 0; k < n; ++k) {
            if (!isGap(f.values[s][k]))
                dots.append(QPointF(m.x(double(f.first + std::int64_t(k))), m.y(f.values[s][k])));
        }
    }
    p.setPen(widePen(Qt::red));
    p.drawPoints(redDots.constData(), int(redDots.size()));
    p.setPen(widePen(Qt::black));
    p.drawPoints(blackDots.constData(), int(blackDots.size()));

    for (std::size_t s = 0; s < table.size(); ++s) {
        for (QLineF &l : lines[s])
            l.setP2(l.center());
        p.setPen(widePen(colourOf(table[s].rgb)));
        p.drawLines(lines[s].constData(), int(lines[s].size()));
    }
}

// More positions than pixel columns: per series and pixel column one
// vertical stroke from the column's minimum to its maximum, widened to reach
// the first value of the next column. At this density the dots, the segments
// inside a column and the steep segment to the next column all lie within
// that stroke. Columns that hold one level and continue it merge into one
// horizontal stroke (the ten extra series lie flat at 0). A column of gaps
// only is left empty, and a flat stroke does not cross it.
void paintReduced(QPainter &p, const GraphFrame &f, const PlotMap &m, int width)
{
    const auto &table = GraphModel::series();
    const auto n = static_cast<std::size_t>(f.last - f.first);
    const int lastColumn = std::max(width - 1, 0);
    // The column of every position, shared by all series.
    std::vector<int> columns(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double x = std::floor(m.x(double(f.first + std::int64_t(k))));
        columns[k] = x < 0 ? 0 : (x > lastColumn ? lastColumn : int(x));
    }

    QList<QLineF> lines;
    QList<QRect> rects;
    // A two-pixel round-ended vertical stroke at x from y1 down to y2, as the
    // raster engine fills it: the pixel column nearest to x from one pixel
    // above to one below, its neighbour on x's side along the body only.
    // Filling that as rectangles costs a fraction of stroking it.
    auto stroke = [&rects](double x, double y1, double y2) {
        const int near = int(std::floor(x));
        const int far = x - near < 0.5 ? near - 1 : near + 1;
        const int top = int(std::ceil(y1 - 1.5));
        const int bottom = int(std::floor(y2 + 0.5));
        rects.append(QRect(near, top, 1, bottom - top + 1));
        const int bodyTop = int(std::ceil(y1 - 0.5));
        const int bodyBottom = int(std::floor(y2 - 0.5));
        if (bodyBottom >= bodyTop)
            rects.append(QRect(far, bodyTop, 1, bodyBottom - bodyTop + 1));
    };
    for (std::size_t s = 0; s < table.size(); ++s) {
        lines.clear();
        rects.clear();
        const auto &v = f.values[s];
        // A flat stretch not yet written: from column flatFrom at level flatLevel.
        bool flat = false;
        int flatFrom = 0;
        int flatTo = 0;
        double flatLevel = 0;
        auto endFlat = [&] {
            if (flat && flatTo > flatFrom)
                lines.append(QLineF(flatFrom + 0.5, m.y(flatLevel), flatTo + 0.5, m.y(flatLevel)));
            else if (flat)
                stroke(flatFrom + 0.5, m.y(flatLevel), m.y(flatLevel));
            flat = false;
        };
        std::size_t a = 0;
        // Whether the previous column's last segment reaches this column.
        bool joined = false;
        while (a < n) {
            double lo = HUGE_VAL;
            double hi = -HUGE_VAL;
            // The stroke stands where the column's steepest segment does.
            std::size_t steepest = a;
            double rise = -1;
            std::size_t b = a;
            for (std::size_t k = a;; ++k) {
                if (!isGap(v[k])) {
                    lo = std::min(lo, v[k]);
                    hi = std::max(hi, v[k]);
                }
                if (joins(v, k)) {
                    const double r = std::abs(v[k + 1] - v[k]);
                    if (r > rise) {
                        rise = r;
                        steepest = k;
                    }
                }
                b = k;
                if (k + 1 >= n || columns[k + 1] != columns[a])
                    break;
            }
            const bool joinedBefore = joined;
            joined = joins(v, b);
            if (joined) {
                lo = std::min(lo, v[b + 1]);
                hi = std::max(hi, v[b + 1]);
            }
            if (lo > hi) {
                endFlat();
            } else if (lo == hi) {
                if (flat && (flatLevel != lo || !joinedBefore))
                    endFlat();
                if (!flat) {
                    flat = true;
                    flatFrom = columns[a];
                    flatLevel = lo;
                }
                flatTo = columns[a];
            } else {
                endFlat();
                stroke(m.x(double(f.first + std::int64_t(steepest)) + 0.5), m.y(hi), m.y(lo));
            }
            a = b + 1;
        }
        endFlat();
        const QColor c = colourOf(table[s].rgb);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRects(rects.constData(), int(rects.size()));
        p.setPen(widePen(c));
        p.drawLines(lines.constData(), int(lines.size()));
    }
}

// Prints a label with the top left of its text at the point, as a picture box
// does after setting a point there.
void printAt(QPainter &p, QPointF at, const QString &text)
{
    const QFontMetricsF fm(p.font());
    p.drawText(QPointF(at.x(), at.y() + fm.ascent()), text);
}
} // namespace

void GraphRenderer::paintPlot(QPainter &p, const GraphFrame &f, QSize size, Mode mode)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setClipRect(QRect(QPoint(0, 0), size));
    if (f.last > f.first) {
        const PlotMap m(f, size);
        if (mode == Mode::Literal)
            paintLiteral(p, f, m);
        else if (m.sx < 1.0)
            paintReduced(p, f, m, size.width());
        else
            paintBatched(p, f, m);
    }
    p.restore();
}

void GraphRenderer::paintScale(QPainter &p, const GraphFrame &f, QSize size)
{
    p.save();
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setPen(Qt::black);
    // y runs from the top value to two below the bottom one.
    const double range = double(f.top) - (double(f.bottom) - 2.0);
    const double sy = size.height() / (range != 0 ? range : 1.0);
    for (const GraphLabel &l : f.scale) {
        const QPointF at(0, (f.top - l.at) * sy);
        p.drawPoint(at);
        printAt(p, at, l.text);
    }
    p.restore();
}

void GraphRenderer::paintTime(QPainter &p, const GraphFrame &f, QSize size)
{
    p.save();
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setPen(Qt::black);
    const double range = f.timeRight - f.timeLeft;
    const double sx = size.width() / (range > 0 ? range : 1.0);
    for (const GraphLabel &l : f.times) {
        const QPointF at((l.at - f.timeLeft) * sx, 0);
        p.drawPoint(at);
        printAt(p, at, l.text);
    }
    p.restore();
}

QImage GraphRenderer::composite(const GraphFrame &f, QSize plot, QSize scale, QSize time)
{
    const QSize total(std::max(plot.width() + scale.width(), time.width()),
                      std::max(plot.height(), scale.height()) + time.height());
    QImage image(total, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    paintPlot(p, f, plot);
    p.translate(plot.width(), 0);
    paintScale(p, f, scale);
    p.translate(-plot.width(), std::max(plot.height(), scale.height()));
    paintTime(p, f, time);
    p.end();
    return image;
}

QImage GraphRenderer::picture(GraphFrame frame, QSize size, qreal ratio)
{
    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF fm(font);
    double scaleWidth = 0;
    for (const GraphLabel &l : frame.scale)
        scaleWidth = std::max(scaleWidth, fm.horizontalAdvance(l.text));
    const QSize scale(int(std::ceil(scaleWidth)) + 4, size.height() - int(std::ceil(fm.height())) - 2);
    const QSize plot(size.width() - scale.width(), scale.height());
    const QSize time(plot.width(), size.height() - plot.height());

    const double range = frame.timeRight - frame.timeLeft;
    const double sx = plot.width() / (range > 0 ? range : 1.0);
    std::vector<GraphLabel> times;
    double free = -1e9;
    for (const GraphLabel &l : frame.times) {
        const double x = (l.at - frame.timeLeft) * sx;
        const double width = fm.horizontalAdvance(l.text);
        if (x >= free && x + width <= size.width()) {
            times.push_back(l);
            free = x + width + fm.averageCharWidth();
        }
    }
    frame.times = std::move(times);

    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    paintPlot(p, frame, plot);
    p.translate(plot.width(), 0);
    paintScale(p, frame, scale);
    p.translate(-plot.width(), plot.height());
    paintTime(p, frame, time);
    p.end();
    return image;
}
