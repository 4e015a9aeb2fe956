// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "monitor/monitorsnapshot.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Form1;
class GraphModel;
class ProcessControl;
class PromptWatch;
class RunCycle;

// The monitor's view of the running program: the boxes of the window as the
// operator sees them, the run, heater and graph state, the open question and
// the run log's tail. Built only when asked, never by the tick.
class MonitorFeed final : public MonitorSource
{
public:
    // failureText: the adapter's failure, the lost thermometer's alarm or
    // the valve's.
    MonitorFeed(Form1 &form, const PromptWatch *questions, std::function<QString()> failureText);

    // The parts whose state the feed reads; one left out reads as idle (no
    // run, heaters off, the graph's start settings).
    struct Sources
    {
        const RunCycle *run = nullptr;
        const ProcessControl *control = nullptr;
        const GraphModel *graph = nullptr;
    };
    void setSources(Sources sources) { m_sources = sources; }

    MonitorSnapshot snapshot() const override;
    QByteArray graphPng(QSize size, qreal pixelRatio) const override;

    static constexpr int LogLines = 20;
    // The last `lines` lines of a windows-1251 log file, oldest first.
    static QStringList logTail(const QString &path, int lines);
    // "H:mm:ss" as Label4 shows it, in seconds; -1 for anything else.
    static qint64 durationSeconds(const QString &text);

private:
    QString text(const char *name) const;

    Form1 &m_form;
    const PromptWatch *m_questions;
    std::function<QString()> m_failureText;
    Sources m_sources;
    // The last picture and what it was drawn from: polls between ticks reuse it.
    mutable QByteArray m_png;
    mutable QString m_pngKey;
};
