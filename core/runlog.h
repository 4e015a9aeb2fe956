// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class Clock;

// The run log: one windows-1251 file per start-up day in logs/, a line per
// tick or event. The file is opened, appended to and closed for every line.
class RunLog final
{
public:
    // The file is fixed here: a run past midnight stays in the start-up day's file.
    RunLog(const QString &logsDir, const Clock &clock, const QLocale &locale);

    // "logs/dd-MM-yyyy.txt" under logsDir.
    static QString fileFor(const QString &logsDir, const QDate &day);
    // "25.12.2008 14:03:27 text": the locale's short date and long time
    // (without a time zone), a blank, the text.
    static QString formatLine(const QDateTime &when, const QLocale &locale, const QString &text);
    // The zero prefix that lines event lines up with the three value columns.
    static QString zeroPrefix() { return QStringLiteral("0 0 0 "); }

    // Appends one line; false when the write failed. A failure is also handed
    // to onFailure, so the window can show it without stopping the caller.
    bool Save2Log(const QString &text);

    QString path() const { return m_path; }

    // The newest lines of the file (up to TailLines, oldest first), kept in
    // memory so that watchers never read the file: those it held when this
    // was made, then every line written since.
    static constexpr int TailLines = 100;
    QStringList tail(int lines = TailLines) const;
    // The last `lines` lines of a windows-1251 log file, oldest first.
    static QStringList readTail(const QString &path, int lines);

    std::function<void(const QString &message)> onFailure;

private:
    QString m_logsDir;
    QString m_path;
    const Clock &m_clock;
    QLocale m_locale;
    std::deque<QString> m_tail;
};
