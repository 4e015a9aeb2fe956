// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/runhistory.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// One series of the graph: which history, its segment colour, the horizontal
// inset of its segments, whether its dots are red, and whether a position
// where nothing was drawn is left out (a gap) rather than drawn at 0.
struct GraphSeries
{
    RunHistory::Series series;
    unsigned rgb; // 0xRRGGBB of the segments
    double inset;
    bool redDots;
    bool gaps = false;
};

// A label of the scale or the time panel: where it stands and what it says.
struct GraphLabel
{
    double at;
    QString text;
};

// Everything one drawing of the graph (GraficShow) shows, taken from the histories and the
// graph settings at that moment. The widgets paint this and nothing else, so the picture keeps its
// last drawing while the graph is switched off.
struct GraphFrame
{
    // Plot coordinates: x from xLeft to xRight, y from top (upper edge) to
    // bottom (lower edge).
    std::int64_t xLeft = 0;
    std::int64_t xRight = 16;
    int top = 104;
    int bottom = 0;

    // Dots and segments start at the positions first .. last - 1; the last
    // segment ends at `last`. values[s][k] belongs to position first + k,
    // k = 0 .. last - first (empty when nothing is drawn). NaN is a gap: no
    // dot there, and no segment to or from it.
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::array<std::vector<double>, 13> values;

    std::int64_t drawnPositions() const { return last - first; }

    // Scale panel: y from top to bottom - 2, labels at their values.
    std::vector<GraphLabel> scale;
    // Time panel: x from timeLeft to timeRight (days), labels at their times.
    double timeLeft = 0;
    double timeRight = 0;
    std::vector<GraphLabel> times;

    QString spanText;   // Label5: the span, "16 сек"
    QString newestTime; // Text221: time of day of the newest position
};

// The graph's data side: its settings (span, top, bottom, label spacing), the
// window rule, the scale and time labels and the six buttons' arithmetic,
// over the run's histories. No widgets.
class GraphModel final
{
public:
    explicit GraphModel(const RunHistory &history);

    // The 13 series in drawing order.
    static const std::array<GraphSeries, 13> &series();

    // The values «start» gives the graph settings (also the load-time values,
    // so the buttons work before the first run).
    void setStartValues();

    // The settings: positions in the window, the scale's top and bottom,
    // and the label spacing in days.
    int span() const { return m_span; }
    int top() const { return m_top; }
    int bottom() const { return m_bottom; }
    float second() const { return m_second; }
    // The settings as they stand, without the buttons' limits.
    void setSpan(int span) { m_span = span; }
    void setTop(int top) { m_top = top; }
    void setBottom(int bottom) { m_bottom = bottom; }

    // What a drawing shows now.
    GraphFrame frame(const QLocale &locale) const;

    // The six buttons. Each returns whether a setting changed; the caller
    // redraws either way.
    bool raiseTop();    // Command201: top + 8
    bool lowerTop();    // Command202: top - 8
    bool raiseBottom(); // Command203: bottom + 8
    bool lowerBottom(); // Command204: bottom - 8
    bool widenSpan();   // Command205: span × 2
    bool narrowSpan();  // Command206: span / 2

    // A time value (days) as a time of day in the locale's long format, as the
    // desktop writes it (no time zone); rounded to the whole second.
    static QString timeText(double days, const QLocale &locale);
    // A single-precision number in general format with a blank in the sign
    // place when it is not negative.
    static QString singleText(float value, const QLocale &locale);

    const RunHistory &history() const { return m_history; }

private:
    const RunHistory &m_history;
    int m_span = 16;
    int m_top = 104;
    int m_bottom = 0;
    float m_second = 1.1574E-05f;
};
