// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class Clock;

// The journal of the run that is on, so that a power cut, a reboot or a
// killed program does not end the run: what the engine needs to go on as if
// it had not stopped, and nothing it can work out again.
//
// One text file, appended record by record; each record is one line that
// ends in its own CRC-32, so a cut at any byte leaves the records before it
// whole and the torn one recognisable. Every record reaches the kernel at
// once (a killed program loses nothing); it reaches the disk with
// fdatasync at most every SyncIntervalMs, so a power cut loses at most that
// much of the run, and an SD card sees few writes.
//
// Records: a header (format, «start», settings file), then one update per
// tick with what changed since the record before (state values by key and
// history rows), and a closing record when the run ends.
class RunJournal final
{
public:
    static constexpr int FormatVersion = 1;
    static constexpr std::int64_t SyncIntervalMs = 15000;
    // Hidden: the logs folder lists the run logs the operator reads.
    static constexpr const char *FileName = ".run.journal";

    // One position of the histories the graph draws: what is drawn and what
    // was recorded as data (NaN where nothing was) of the boiler
    // temperature, the take-off and the heater steps, and the tick's time.
    struct Row
    {
        std::int64_t index = 0;
        double tempDrawn = 0;
        double tempData = 0;
        double takeoffDrawn = 0;
        double takeoffData = 0;
        double heaterDrawn = 0;
        double heaterData = 0;
        std::int64_t stamp = 0;

        // NaN equals NaN here: a row is rewritten only when it changed.
        bool sameAs(const Row &other) const;
    };

    // The run as a record leaves it.
    struct Snapshot
    {
        std::int64_t savedMs = 0;   // wall clock, ms since the epoch
        std::int64_t elapsedMs = 0; // the run's time since «start»
        std::int64_t tickCount = 0;
        // The engine's state by key ([A-Za-z][A-Za-z0-9_.]*); any text.
        std::map<QString, QString> values;
        // Rows that may have changed; unchanged ones are not written again.
        std::vector<Row> rows;
    };

    // A run read back: the header and every whole record up to the last.
    struct Run
    {
        QString settingsPath;
        std::int64_t startMs = 0;
        std::int64_t savedMs = 0;
        std::int64_t elapsedMs = 0;
        std::int64_t tickCount = 0;
        std::map<QString, QString> values;
        std::map<std::int64_t, Row> rows;
        int records = 0;   // whole records after the header
        bool torn = false; // a torn or foreign tail was left out
    };

    struct Reading
    {
        enum Kind {
            Nothing, // no journal
            Closed,  // the last run ended as runs end
            Cut,     // the last run was cut: run holds it
            Refused, // unusable: message says why
        };
        Kind kind = Nothing;
        Run run;
        QString message;
    };

    RunJournal(QString path, Clock &clock);
    ~RunJournal();
    RunJournal(const RunJournal &) = delete;
    RunJournal &operator=(const RunJournal &) = delete;

    const QString &path() const { return m_path; }

    // «start»: a new journal in place of the old one, with the run's first
    // state. Synced at once, as is the folder that holds it.
    Result<void> begin(const QString &settingsPath, std::int64_t startMs, const Snapshot &first);
    // A resumed run goes on in the journal it was read from: the file is
    // truncated after its last whole record and appended to.
    Result<void> resume(const Run &run, std::int64_t validBytes);
    // What changed since the last record; synced when SyncIntervalMs have
    // passed since the last sync.
    void record(const Snapshot &now);
    // The run ended («stop», exit, a signal): the closing record, synced.
    void close(std::int64_t savedMs);
    // Sync now what is written (before a risky moment).
    void sync();

    bool isOpen() const { return m_file.isOpen(); }
    // For the benchmark: what the journal has cost so far.
    std::int64_t bytesWritten() const { return m_bytes; }
    std::int64_t syncs() const { return m_syncs; }

    // Reads the journal at path, for the settings file settingsPath (empty:
    // any). validBytes gets the length of its whole records.
    static Reading read(const QString &path, const QString &settingsPath, std::int64_t *validBytes = nullptr);
    // Marks a journal closed without touching the rest (the operator chose
    // not to go on with a cut run).
    static Result<void> closeFile(const QString &path, std::int64_t savedMs);
    // Moves a refused journal aside, beside it with the moment in its name;
    // the new name, or empty when it could not be moved (then it is removed,
    // so that it is not offered again).
    static QString setAside(const QString &path, std::int64_t nowMs);

    // CRC-32 (IEEE 802.3), over a record's text.
    static std::uint32_t crc32(const char *data, std::size_t size);

private:
    void append(const QByteArray &payload, bool syncNow);
    void syncFile();
    QByteArray updatePayload(const Snapshot &now);

    QString m_path;
    Clock &m_clock;
    QFile m_file;
    std::int64_t m_lastSyncTick = 0;
    bool m_dirty = false;
    std::int64_t m_bytes = 0;
    std::int64_t m_syncs = 0;
    std::map<QString, QString> m_writtenValues;
    std::map<std::int64_t, Row> m_writtenRows;
};
