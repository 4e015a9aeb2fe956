// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runjournal.h"

#include <QDateTime>
#include <QString>

#include <optional>

class Clock;
class ControlView;
class ProcessControl;
class Prompter;
class RunCycle;
class RunHistory;
class RunLog;

// Keeps the run's journal from the run's engine, and puts a cut run back
// into the engine at start-up. The state is read from and given back to its
// owners: the run cycle (start, charge, time), process control (heater and
// take-off values), the controls they read (boxes, choices, modes) and the
// histories the graph draws.
class RunJournalKeeper final
{
public:
    // What start-up does with a cut run: ask the operator, go on without
    // asking (a machine that restarts by itself), or leave it.
    enum class ResumeMode { Ask, Auto, Never };
    static std::optional<ResumeMode> parseMode(const QString &text);

    struct Parts
    {
        RunCycle &cycle;
        ProcessControl &control;
        ControlView &view;
        RunHistory &history;
        Clock &clock;
        Prompter &prompter;
        RunLog &log;
        QString settingsPath;
        QString journalPath;
    };

    // Watches the run cycle from here on.
    explicit RunJournalKeeper(Parts parts);
    ~RunJournalKeeper();
    RunJournalKeeper(const RunJournalKeeper &) = delete;
    RunJournalKeeper &operator=(const RunJournalKeeper &) = delete;

    // At start-up, before any run: an unclosed journal means the last run
    // was cut. Depending on mode the run goes on (true), or the journal is
    // closed (false). A journal that cannot be used is set aside: the
    // failure says why and where it went.
    Result<bool> resumeAtStartUp(ResumeMode mode);

    // «Запуск от 14.12.2026 10:20 прерван в 13:05 (прошло 2:45). Продолжить его?»
    static QString question(const RunJournal::Run &run);

    RunJournal &journal() { return m_journal; }

private:
    RunJournal::Snapshot snapshot() const;
    void apply(const RunJournal::Run &run, std::int64_t validBytes);

    Parts m_parts;
    RunJournal m_journal;
    bool m_resuming = false;
};
