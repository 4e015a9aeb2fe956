// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "control/processcontrol.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "qstringprinter.h"
#include "tests/support/memorycontrolview.h"
#include "tests/support/recordingsoundsink.h"
#include "tests/support/scriptedprompter.h"

#include <QStringList>

#include <vector>

// Process control on an in-memory window, with scripted answers, recorded
// sounds and log lines.
struct ControlRig
{
    using Box = ControlView::Box;
    using Check = ControlView::Check;
    using Option = ControlView::Option;

    RunHistory history;
    // The charge «start» would have set: none.
    const RunCharge charge;
    MemoryControlView view;
    ScriptedPrompter prompter;
    RecordingSoundSink sound;
    QStringList logLines;
    ProcessControl control{history, view, prompter, sound,
                           [this](const QString &line) { logLines.append(line); }};

    // TickCount at each question, in order.
    std::vector<std::int64_t> askedAtTick;

    ControlRig()
    {
        history.clear();
        prompter.whileOpen = [this](const ScriptedPrompter::Asked &) {
            askedAtTick.push_back(history.tickCount());
        };
    }

    double temp() const { return history.value(RunHistory::Temp, history.tickCount()); }
    void setTemp(double t) { history.setValue(RunHistory::Temp, history.tickCount(), t); }
    // Moves the run to tick n (the histories advance as the run cycle does).
    void goToTick(std::int64_t n)
    {
        while (history.tickCount() < n)
            history.advance();
    }
    // One tick as the run cycle runs it: the step, then the counters.
    void tick()
    {
        control.Powercontrol(charge);
        history.advance();
    }
    // The operator clicks a box: it flips, then its handler runs.
    void click(Check c)
    {
        view.setChecked(c, !view.isChecked(c));
        control.checkChanged(c);
    }
    QList<int> beepTones() const
    {
        QList<int> out;
        for (const auto &b : sound.beeps())
            out.append(b.hz);
        return out;
    }
    QStringList wavePaths() const
    {
        QStringList out;
        for (const auto &w : sound.waves())
            out.append(w.path);
        return out;
    }
    QStringList askedTexts() const
    {
        QStringList out;
        for (const auto &a : prompter.asked())
            out.append(a.text);
        return out;
    }
    static QString event(const char *word) { return RunLog::zeroPrefix() + QString::fromUtf8(word); }
};

// Sets the regional format for one test and puts it back after.
class RegionalScope final
{
public:
    explicit RegionalScope(const QLocale &locale)
        : m_saved(Regional::locale())
    {
        Regional::setLocale(locale);
    }
    ~RegionalScope() { Regional::setLocale(m_saved); }

private:
    QLocale m_saved;
};
