// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/announcementqueue.h"

AnnouncementQueue::AnnouncementQueue(std::function<bool(const QString &)> start, int maxWaiting)
    : m_start(std::move(start))
    , m_maxWaiting(maxWaiting)
{
}

void AnnouncementQueue::enqueue(const QString &path)
{
    m_waiting.append(path);
    // A device that never reports an end must not pile announcements up:
    // the oldest waiting one is dropped, the newest state is what matters.
    while (m_waiting.size() > m_maxWaiting)
        m_waiting.removeFirst();
    if (!playing())
        startNext();
}

void AnnouncementQueue::finished()
{
    m_current.clear();
    startNext();
}

void AnnouncementQueue::startNext()
{
    while (!m_waiting.isEmpty()) {
        const QString path = m_waiting.takeFirst();
        m_current = path;
        if (m_start && m_start(path))
            return;
        m_current.clear();
    }
}
