// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/clock.h"
#include "notify/notifymessage.h"
#include "notify/notifyspool.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class NotifySender;

// Turns events into messages and sees them sent. A condition is told once
// when it begins and once when it ends; at most one message per kind in ten
// minutes, what comes meanwhile gathered into the next. Whatever could not be
// sent is tried again 1, 2, 4 … 15 minutes apart until a day old, from a
// spool that outlives the program. Sending never blocks: the senders work on
// the event loop and one message at a time each.
class Notifier final : public QObject
{
    Q_OBJECT

public:
    using SnapshotSource = std::function<NotifySnapshot()>;

    static constexpr qint64 GatherMs = 10 * 60 * 1000;
    static constexpr qint64 GiveUpMs = 24 * 60 * 60 * 1000;
    static constexpr qint64 AdapterHoldMs = 60 * 1000;

    Notifier(Clock &clock, SnapshotSource snapshot, QObject *parent = nullptr);
    ~Notifier() override;

    // Takes the sender (as its parent).
    void addSender(NotifySender *sender);
    bool hasSenders() const { return !m_channels.empty(); }
    // The spool's folder; set before resume() and the first event.
    void setSpoolDir(const QString &dir);
    // How long a question waits before the owner is called (default 5 minutes).
    void setQuestionMinutes(int minutes) { m_questionMs = qint64(minutes) * 60 * 1000; }
    // Kinds the owner does not want are dropped (all are wanted by default).
    void setWanted(NotifyKind kind, bool wanted);
    // Sends what an earlier run left in the spool.
    void resume();

    void post(NotifyEvent event);
    // One test message by every sender at once, tried once; testResult() for each.
    void sendTest();

    // The wait before try number attempts + 1.
    static qint64 retryDelayMs(int attempts);

signals:
    void delivered(const QString &sender, const QString &title);
    // Once per sender and reason, not on every retry.
    void failed(const QString &sender, const QString &reason);
    void recovered(const QString &sender);
    void testResult(const QString &sender, const QString &where, bool sent, const QString &reason);

private:
    struct KindState
    {
        bool active = false;
        bool told = false; // its start went out (or is gathered)
        bool everSent = false;
        qint64 lastSentTick = 0;
        QList<NotifyEvent> gathered;
        Clock::TimerId flushTimer = 0;
        Clock::TimerId holdTimer = 0;
    };
    struct Delivery
    {
        NotifySpool::Entry entry;
        bool test = false;
    };
    struct Channel
    {
        NotifySender *sender = nullptr;
        QList<Delivery> queue;
        bool busy = false;
        Clock::TimerId retryTimer = 0;
        QString lastFailure;
    };

    qint64 holdMs(NotifyKind kind) const;
    void gather(NotifyEvent event);
    void flush(NotifyKind kind);
    void pump(Channel &channel);
    void finished(Channel &channel, bool sent, const QString &reason);
    Channel *channelNamed(const QString &name);

    Clock &m_clock;
    SnapshotSource m_snapshot;
    NotifySpool m_spool;
    qint64 m_questionMs = 5 * 60 * 1000;
    std::map<NotifyKind, KindState> m_kinds;
    std::map<NotifyKind, bool> m_wanted;
    std::vector<std::unique_ptr<Channel>> m_channels;
};
