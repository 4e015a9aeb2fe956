// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Announcements one after the other: a file asked for while another plays
// waits until that one has ended, so two switchings in one tick are both
// heard. The player is a function, so the order is testable without sound.
class AnnouncementQueue final
{
public:
    // start: begins playing a file and returns at once; false when it cannot
    // be played (the next one is tried then).
    explicit AnnouncementQueue(std::function<bool(const QString &path)> start, int maxWaiting = 4);

    void enqueue(const QString &path);
    // The file that was playing has ended (or failed while playing).
    void finished();

    bool playing() const { return !m_current.isEmpty(); }
    QString current() const { return m_current; }
    QStringList waiting() const { return m_waiting; }

private:
    void startNext();

    std::function<bool(const QString &)> m_start;
    int m_maxWaiting;
    QString m_current;
    QStringList m_waiting;
};
