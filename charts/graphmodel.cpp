// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/graphmodel.h"

#include "core/numbers.h"

#include <QRegularExpression>
#include <QTime>

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
// Upper bound of the label loops; a broken setting must not hang the window.
constexpr int MaxLabels = 4096;

constexpr int Int16Max = std::numeric_limits<std::int16_t>::max();
} // namespace

GraphModel::GraphModel(const RunHistory &history)
    : m_history(history)
{
}

const std::array<GraphSeries, 13> &GraphModel::series()
{
    static const std::array<GraphSeries, 13> table{{
        {RunHistory::Extra10, 0x0000FF, 0.1, false},
        {RunHistory::Heater, 0xFF0000, 0.2, true},
        // A tick without a reading leaves the boiler's trace open.
        {RunHistory::Temp, 0xDD137B, 0.1, false, true},
        {RunHistory::Extra1, 0xEB891B, 0.1, false},
        {RunHistory::Extra2, 0x7D7D7D, 0.1, false},
        {RunHistory::Extra3, 0xC0A062, 0.1, false},
        {RunHistory::Extra4, 0x3CE3C9, 0.1, false},
        {RunHistory::Extra5, 0x56BBED, 0.1, false},
        {RunHistory::Extra6, 0x00923F, 0.1, false},
        {RunHistory::Extra7, 0x000000, 0.1, false},
        {RunHistory::Takeoff, 0x00C864, 0.1, false},
        {RunHistory::Extra8, 0x00C8C8, 0.1, false},
        {RunHistory::Extra9, 0xC86400, 0.1, false},
    }};
    return table;
}

void GraphModel::setStartValues()
{
    m_second = 1.1574E-05f;
    m_span = 16;
    m_top = 104;
    m_bottom = 0;
}

QString GraphModel::timeText(double days, const QLocale &locale)
{
    // Qt's long time format ends with a time zone; the desktop's does not.
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    format = format.trimmed();
    // The desktop writes the hour without a leading zero (0:00:02), where
    // the common locale data has HH.
    format.replace(QStringLiteral("HH"), QStringLiteral("H"));

    double dayPart = days - std::floor(days);
    if (!std::isfinite(dayPart))
        dayPart = 0;
    std::int64_t seconds = Numbers::roundToWhole(dayPart * 86400.0);
    seconds %= 86400;
    return locale.toString(QTime(0, 0).addSecs(static_cast<int>(seconds)), format);
}

QString GraphModel::singleText(float value, const QLocale &locale)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general);
    QString s = QString::fromLatin1(buf, r.ptr - buf).toUpper();
    const QString dp = locale.decimalPoint();
    if (!dp.isEmpty())
        s.replace(u'.', dp.front());
    if (!(value < 0))
        s.prepend(u' ');
    return s;
}

GraphFrame GraphModel::frame(const QLocale &locale) const
{
    GraphFrame f;
    const RunHistory &h = m_history;
    const std::int64_t ticks = m_history.tickCount();
    const std::int64_t span = std::max(1, m_span);

    f.top = m_top;
    f.bottom = m_bottom;

    // Scale panel: nine values from the bottom up, stepped in single precision.
    const float step = static_cast<float>(f.top - f.bottom) / 8.0f;
    if (step > 0) {
        float v = static_cast<float>(f.bottom);
        for (int n = 0; v <= static_cast<float>(f.top) && n < MaxLabels; ++n, v += step)
            f.scale.push_back({v, singleText(v, locale)});
    } else {
        f.scale.push_back({double(f.bottom), singleText(static_cast<float>(f.bottom), locale)});
    }

    // The window: from the left edge while the run is shorter than the span,
    // otherwise the newest `span` positions.
    if (ticks <= span) {
        f.xLeft = 0;
        f.xRight = span;
        f.first = 0;
        f.last = ticks;
        f.timeLeft = h.timeAxis(0);
        f.timeRight = h.timeAxis(span);
    } else {
        f.xLeft = ticks - span;
        f.xRight = ticks;
        f.first = ticks - span;
        f.last = ticks;
        f.timeLeft = h.timeAxis(ticks - span);
        f.timeRight = h.timeAxis(ticks);
    }
    if (f.last > f.first) {
        const auto n = static_cast<std::size_t>(f.last - f.first + 1);
        for (std::size_t s = 0; s < f.values.size(); ++s) {
            const GraphSeries &g = series()[s];
            auto &dst = f.values[s];
            dst.resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                const std::int64_t at = f.first + static_cast<std::int64_t>(k);
                dst[k] = g.gaps ? h.drawn(g.series, at) : h.value(g.series, at);
            }
        }
    }

    // Time panel: a label every two GraphSecond.
    const double timeStep = static_cast<double>(2.0f * m_second);
    if (timeStep > 0 && std::isfinite(timeStep)) {
        double t = f.timeLeft;
        for (int n = 0; t <= f.timeRight && n < MaxLabels; ++n, t += timeStep)
            f.times.push_back({t, timeText(t, locale)});
    }

    f.spanText = QString::number(m_span) + QStringLiteral(" сек");
    f.newestTime = timeText(h.timeAxis(ticks), locale);
    return f;
}

bool GraphModel::raiseTop()
{
    // The top keeps to 16 bits.
    if (m_top + 8 > Int16Max)
        return false;
    m_top += 8;
    return true;
}

bool GraphModel::lowerTop()
{
    const int top = std::max({m_top - 8, 8, m_bottom + 8});
    const bool changed = top != m_top;
    m_top = top;
    return changed;
}

bool GraphModel::raiseBottom()
{
    int bottom = m_bottom + 8;
    if (bottom >= m_top)
        bottom = m_top - 8;
    const bool changed = bottom != m_bottom;
    m_bottom = bottom;
    return changed;
}

bool GraphModel::lowerBottom()
{
    const int bottom = std::max(m_bottom - 8, 0);
    const bool changed = bottom != m_bottom;
    m_bottom = bottom;
    return changed;
}

bool GraphModel::widenSpan()
{
    if (m_span > 8100)
        return false;
    m_span *= 2;
    m_second *= 2.0f;
    return true;
}

bool GraphModel::narrowSpan()
{
    // Half of 1 would be 0, an empty window: the span stays at 1, and the
    // label spacing with it.
    const auto half = Numbers::roundToWhole(m_span / 2.0);
    if (half < 1)
        return false;
    m_span = static_cast<int>(half);
    m_second /= 2.0f;
    return true;
}
