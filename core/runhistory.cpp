// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/runhistory.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
}

RunHistory::RunHistory()
{
    for (auto &s : m_series)
        s.assign(static_cast<std::size_t>(Capacity), kNone);
    for (auto &s : m_data)
        s.assign(static_cast<std::size_t>(Capacity), kNone);
    m_stamps.assign(static_cast<std::size_t>(Capacity), 0);
}

void RunHistory::clear()
{
    for (auto &s : m_series)
        std::fill(s.begin(), s.end(), kNone);
    for (auto &s : m_data)
        std::fill(s.begin(), s.end(), kNone);
    std::fill(m_stamps.begin(), m_stamps.end(), 0);
    m_tickCount = 0;
    m_startStamp = 0;
}

std::int64_t RunHistory::firstIndex() const
{
    const std::int64_t first = lastIndex() - (Capacity - 1);
    return first > 0 ? first : 0;
}

std::size_t RunHistory::slot(std::int64_t index) const
{
    return static_cast<std::size_t>(index % Capacity);
}

void RunHistory::advance()
{
    ++m_tickCount;
    // The newest heater index now reuses the slot of the entry that dropped
    // out of the window; it starts empty like every entry at «start».
    if (lastIndex() >= Capacity) {
        const std::size_t s = slot(lastIndex());
        for (auto &series : m_series)
            series[s] = kNone;
        for (auto &series : m_data)
            series[s] = kNone;
        m_stamps[s] = 0;
    }
}

double RunHistory::value(Series s, std::int64_t index) const
{
    const double v = drawn(s, index);
    return std::isnan(v) ? 0.0 : v;
}

double RunHistory::drawn(Series s, std::int64_t index) const
{
    if (index < firstIndex() || index > lastIndex() || s < 0 || s >= SeriesCount)
        return kNone;
    return m_series[s][slot(index)];
}

double RunHistory::lastDrawn(Series s, std::int64_t index) const
{
    for (std::int64_t i = std::min(index, lastIndex()); i >= firstIndex(); --i) {
        if (const double v = drawn(s, i); !std::isnan(v))
            return v;
    }
    return kNone;
}

void RunHistory::setValue(Series s, std::int64_t index, double v)
{
    if (index < firstIndex() || index > lastIndex() || s < 0 || s >= SeriesCount)
        return;
    m_series[s][slot(index)] = v;
    m_data[s][slot(index)] = v;
}

void RunHistory::setMark(Series s, std::int64_t index, double v)
{
    if (index < firstIndex() || index > lastIndex() || s < 0 || s >= SeriesCount)
        return;
    m_series[s][slot(index)] = v;
}

double RunHistory::data(Series s, std::int64_t index) const
{
    if (index < firstIndex() || index > lastIndex() || s < 0 || s >= SeriesCount)
        return kNone;
    return m_data[s][slot(index)];
}

void RunHistory::setData(Series s, std::int64_t index, double v)
{
    if (index < firstIndex() || index > lastIndex() || s < 0 || s >= SeriesCount)
        return;
    m_data[s][slot(index)] = v;
}

std::int64_t RunHistory::stamp(std::int64_t index) const
{
    if (index < firstIndex() || index > lastIndex())
        return 0;
    return m_stamps[slot(index)];
}

void RunHistory::setStamp(std::int64_t index, std::int64_t msSinceEpoch)
{
    if (index < firstIndex() || index > lastIndex())
        return;
    m_stamps[slot(index)] = msSinceEpoch;
}

void RunHistory::recordBoiler(std::int64_t tick, double reading)
{
    const double shown = Numbers::roundHalfEven(reading, 1);
    const double before = lastDrawn(Temp, tick - 1);
    if ((reading != 85 && reading != 0) || tick <= 1 || std::isnan(before))
        setValue(Temp, tick, shown);
    else
        setValue(Temp, tick, before);
    setMeasured(tick, shown);
}
