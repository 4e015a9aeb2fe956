// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The histories of a run: boiler temperature, take-off, heater steps, the ten
// extra series and the time axis, addressed by tick index as the run cycle
// and the graph use them. Tick n writes entry n of the tick series and entry
// n + 1 of the heater series.
//
// A run may last longer than the 21601 entries a history holds. The window
// then slides over the newest positions: indices keep counting from the
// run's start, the oldest entries drop out (and read as 0), and the time of
// an index stays index × one tick, so time labels stay right.
class RunHistory final
{
public:
    static constexpr std::int64_t Capacity = 21601;
    // One nominal tick on the time axis, in days (1.1575E-05, as at «start»).
    static constexpr double TimeStep = 1.1575E-05;

    enum Series : int {
        Temp,
        Takeoff,
        Heater,
        Extra1,
        Extra2,
        Extra3,
        Extra4,
        Extra5,
        Extra6,
        Extra7,
        Extra8,
        Extra9,
        Extra10,
        SeriesCount
    };

    RunHistory();

    // «start»: every entry 0, TickCount 0, HeaterIndex 1, no start stamp.
    void clear();

    std::int64_t tickCount() const { return m_tickCount; }
    std::int64_t heaterIndex() const { return m_tickCount + 1; }

    // TickCount and HeaterIndex advance by one; the window slides when the
    // heater entry would leave it, and the new entries start at 0.
    void advance();

    // Oldest and newest index the window holds (newest = HeaterIndex).
    std::int64_t firstIndex() const;
    std::int64_t lastIndex() const { return heaterIndex(); }

    // The drawn series. setValue records a value as data too; setMark only
    // draws (a heater switch's 0/50 in the temperature, its 0 in the heater).
    // value() reads 0 where nothing was drawn; drawn() reads NaN there, so
    // that the graph can leave a gap instead of a made-up 0.
    double value(Series s, std::int64_t index) const;
    double drawn(Series s, std::int64_t index) const;
    // The newest drawn entry at or before index that is no gap; NaN when the
    // window holds none.
    double lastDrawn(Series s, std::int64_t index) const;
    void setValue(Series s, std::int64_t index, double v);
    void setMark(Series s, std::int64_t index, double v);
    // An entry as a journal kept it: drawn and data apart (NaN: none).
    void restoreEntry(Series s, std::int64_t index, double drawn, double data)
    {
        setMark(s, index, drawn);
        setData(s, index, data);
    }

    // What was recorded as data at an index, without the marks: NaN where
    // nothing was (a tick whose measurement failed, say). The export writes these.
    double data(Series s, std::int64_t index) const;
    // The boiler reading a tick measured, where the drawn series repeats the
    // previous value instead.
    void setMeasured(std::int64_t index, double v) { setData(Temp, index, v); }
    // A tick's boiler reading, to one decimal. A DS18B20's power-up 85 or a
    // 0 repeats the previous entry on the graph; after a tick without a
    // reading that is the last one drawn, and with none drawn the reading
    // itself, never a gap that would hide a boiler held there. The reading
    // is recorded as data either way.
    void recordBoiler(std::int64_t tick, double reading);

    // Wall-clock time at which a tick was taken, in milliseconds since the
    // epoch; 0 where the run cycle recorded none. Used for export, where the
    // time axis (a nominal second a position) would misstate real times.
    std::int64_t stamp(std::int64_t index) const;
    void setStamp(std::int64_t index, std::int64_t msSinceEpoch);

    // Wall-clock time of the run's «start», in milliseconds since the epoch;
    // 0 before the first run.
    std::int64_t startStamp() const { return m_startStamp; }
    void setStartStamp(std::int64_t msSinceEpoch) { m_startStamp = msSinceEpoch; }

    // TimeAxisOrigin + index × TimeStep, for any index.
    double timeAxis(std::int64_t index) const { return m_timeOrigin + static_cast<double>(index) * TimeStep; }
    double timeOrigin() const { return m_timeOrigin; }
    void setTimeOrigin(double days) { m_timeOrigin = days; }

private:
    std::size_t slot(std::int64_t index) const;
    void setData(Series s, std::int64_t index, double v);

    std::array<std::vector<double>, SeriesCount> m_series;
    std::array<std::vector<double>, SeriesCount> m_data;
    std::vector<std::int64_t> m_stamps;
    std::int64_t m_tickCount = 0;
    std::int64_t m_startStamp = 0;
    double m_timeOrigin = 0;
};
