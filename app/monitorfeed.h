// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "monitor/monitorsnapshot.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <optional>

class Clock;
class DeviceGrid;
class GraphModel;
class ProcessControl;
class PromptWatch;
class RunCycle;
class RunHistory;
class RunLog;

// The monitor's view of the running program, read from the parts that own
// the state (the run cycle, process control, the graph model, the bus, the
// run log), never from the window. Built only when asked, never by the tick.
// The graph's pictures are drawn on a thread of their own from a copy of
// what they show, and kept until the next tick.
class MonitorFeed final : public MonitorSource
{
public:
    // The parts whose state the feed reads; one left out reads as idle (no
    // run, heaters off, the graph's start settings, no log lines).
    struct Sources
    {
        const RunHistory *history = nullptr;
        const Clock *clock = nullptr;
        const RunLog *log = nullptr;
        const RunCycle *run = nullptr;
        const ProcessControl *control = nullptr;
        const GraphModel *graph = nullptr;
        const PromptWatch *questions = nullptr;
        // The bus, through whoever supervises it: the boiler's last reading
        // (°C), the thermometers as the device table lists them, and what
        // has failed (the adapter, a lost thermometer, the valve's switch).
        std::function<std::optional<double>()> boiler;
        std::function<QList<MonitorSnapshot::Device>()> devices;
        std::function<QString()> failure;
    };

    MonitorFeed();
    explicit MonitorFeed(Sources sources);
    ~MonitorFeed() override;

    const Sources &sources() const { return m_sources; }
    void setSources(Sources sources);

    MonitorSnapshot snapshot() const override;
    QByteArray graphPng(QSize size, qreal pixelRatio) const override;
    // On the window's thread: copies what the picture shows and hands the
    // drawing and the PNG to the feed's own thread.
    QFuture<QByteArray> graphPngLater(const GraphRequest &request) const override;

    static constexpr int LogLines = 20;
    // The last `lines` lines of a windows-1251 log file, oldest first.
    static QStringList logTail(const QString &path, int lines);
    // "H:mm:ss" as the run's elapsed time is written, in seconds; -1 for
    // anything else.
    static qint64 durationSeconds(const QString &text);
    // The device table's rows (the header row left out): name, ROM,
    // temperature.
    static QList<MonitorSnapshot::Device> devicesOf(const DeviceGrid &grid);

private:
    Sources m_sources;
    // The pictures of this tick, newest last, each with what it was drawn
    // for: polls between ticks share them, and a picture asked again while
    // it is being drawn waits for the same drawing.
    struct Drawn
    {
        QString key;
        QFuture<QByteArray> png;
    };
    static constexpr std::size_t KeptPictures = 4;
    mutable std::deque<Drawn> m_drawn;
    // Declared last: it finishes its drawings before the rest goes.
    mutable QThreadPool m_painter;
};
