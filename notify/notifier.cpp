// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notify/notifier.h"

#include "notify/notifylog.h"
#include "notify/notifysender.h"

#include <algorithm>

Notifier::Notifier(Clock &clock, SnapshotSource snapshot, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_snapshot(std::move(snapshot))
{
}

Notifier::~Notifier()
{
    for (auto &[kind, state] : m_kinds) {
        m_clock.cancel(state.flushTimer);
        m_clock.cancel(state.holdTimer);
    }
    for (auto &channel : m_channels)
        m_clock.cancel(channel->retryTimer);
}

void Notifier::addSender(NotifySender *sender)
{
    sender->setParent(this);
    auto channel = std::make_unique<Channel>();
    channel->sender = sender;
    Channel *raw = channel.get();
    connect(sender, &NotifySender::finished, this,
            [this, raw](bool sent, const QString &reason) { finished(*raw, sent, reason); });
    m_channels.push_back(std::move(channel));
}

void Notifier::setSpoolDir(const QString &dir)
{
    m_spool = NotifySpool(dir);
}

void Notifier::setWanted(NotifyKind kind, bool wanted)
{
    m_wanted[kind] = wanted;
}

qint64 Notifier::retryDelayMs(int attempts)
{
    const int doublings = std::clamp(attempts - 1, 0, 4);
    return std::min<qint64>(qint64(60 * 1000) << doublings, 15 * 60 * 1000);
}

qint64 Notifier::holdMs(NotifyKind kind) const
{
    switch (kind) {
    case NotifyKind::QuestionWaiting:
        return m_questionMs;
    case NotifyKind::AdapterGone:
        return AdapterHoldMs;
    default:
        return 0;
    }
}

void Notifier::resume()
{
    const QDateTime now = m_clock.now();
    for (const NotifySpool::Entry &entry : m_spool.load()) {
        if (entry.message.created.msecsTo(now) > GiveUpMs) {
            qCWarning(lcNotify).noquote()
                << "уведомление" << entry.message.title << "не отправлено за сутки и брошено";
            m_spool.remove(entry);
            continue;
        }
        // A way switched off since keeps its messages until they are a day old.
        if (Channel *channel = channelNamed(entry.sender))
            channel->queue.append(Delivery{entry, false});
    }
    for (auto &channel : m_channels)
        pump(*channel);
}

void Notifier::post(NotifyEvent event)
{
    if (!m_channels.size() || !m_wanted.emplace(event.kind, true).first->second)
        return;
    event.at = m_clock.now();
    KindState &state = m_kinds[event.kind];
    if (event.kind == NotifyKind::Test || event.kind == NotifyKind::UncleanEnd) {
        gather(std::move(event));
        return;
    }
    // The same state again (a second "lost" while lost) tells nothing new.
    if (event.active == state.active)
        return;
    state.active = event.active;
    const qint64 hold = holdMs(event.kind);
    if (event.active) {
        if (hold <= 0) {
            state.told = true;
            gather(std::move(event));
            return;
        }
        // Told only if it lasts: a question answered within N minutes calls no one.
        state.holdTimer = m_clock.singleShot(hold, [this, event, &state] {
            state.holdTimer = 0;
            state.told = true;
            gather(event);
        });
        return;
    }
    if (state.holdTimer) {
        m_clock.cancel(state.holdTimer);
        state.holdTimer = 0;
        return;
    }
    if (state.told || event.kind == NotifyKind::Run) {
        state.told = false;
        gather(std::move(event));
    }
}

void Notifier::gather(NotifyEvent event)
{
    const NotifyKind kind = event.kind;
    KindState &state = m_kinds[kind];
    state.gathered.append(std::move(event));
    if (state.flushTimer)
        return;
    const qint64 since = m_clock.tickMs() - state.lastSentTick;
    if (!state.everSent || since >= GatherMs) {
        flush(kind);
        return;
    }
    state.flushTimer = m_clock.singleShot(GatherMs - since, [this, kind] {
        m_kinds[kind].flushTimer = 0;
        flush(kind);
    });
}

void Notifier::flush(NotifyKind kind)
{
    KindState &state = m_kinds[kind];
    if (state.gathered.isEmpty())
        return;
    const QList<NotifyEvent> events = std::exchange(state.gathered, {});
    state.everSent = true;
    state.lastSentTick = m_clock.tickMs();
    const NotifyMessage message =
        composeNotifyMessage(events, m_snapshot ? m_snapshot() : NotifySnapshot{}, m_clock.now());
    const bool test = kind == NotifyKind::Test;
    for (auto &channel : m_channels) {
        // A test is tried once and never kept.
        Delivery delivery{test ? NotifySpool::Entry{{}, channel->sender->name(), 0, message}
                               : m_spool.add(channel->sender->name(), message),
                          test};
        if (test) // next, but never before the one being sent
            channel->queue.insert(channel->busy ? 1 : 0, std::move(delivery));
        else
            channel->queue.append(std::move(delivery));
        pump(*channel);
    }
}

void Notifier::sendTest()
{
    NotifyEvent event;
    event.kind = NotifyKind::Test;
    event.at = m_clock.now();
    m_kinds[NotifyKind::Test].gathered.append(event);
    flush(NotifyKind::Test);
}

void Notifier::pump(Channel &channel)
{
    if (channel.busy || channel.retryTimer || channel.queue.isEmpty())
        return;
    channel.busy = true;
    qCDebug(lcNotify).noquote() << channel.sender->name() << "отправляет"
                                << channel.queue.first().entry.message.title;
    channel.sender->send(channel.queue.first().entry.message);
}

void Notifier::finished(Channel &channel, bool sent, const QString &reason)
{
    if (!channel.busy || channel.queue.isEmpty())
        return;
    channel.busy = false;
    Delivery &head = channel.queue.first();
    const QString name = channel.sender->name();
    if (head.test) {
        emit testResult(name, channel.sender->where(), sent, reason);
        channel.queue.removeFirst();
        pump(channel);
        return;
    }
    if (sent) {
        m_spool.remove(head.entry);
        const QString title = head.entry.message.title;
        channel.queue.removeFirst();
        if (!channel.lastFailure.isEmpty()) {
            qCInfo(lcNotify).noquote() << name << "снова отправляет уведомления";
            channel.lastFailure.clear();
            emit recovered(name);
        }
        emit delivered(name, title);
        pump(channel);
        return;
    }
    const QString shown = reason.isEmpty() ? QStringLiteral("не отправлено") : reason;
    if (shown != channel.lastFailure) {
        qCWarning(lcNotify).noquote() << name << "(" + channel.sender->where() + "):" << shown;
        channel.lastFailure = shown;
        emit failed(name, shown);
    }
    ++head.entry.attempts;
    if (head.entry.message.created.msecsTo(m_clock.now()) + retryDelayMs(head.entry.attempts) > GiveUpMs) {
        qCWarning(lcNotify).noquote()
            << "уведомление" << head.entry.message.title << "не отправлено за сутки и брошено";
        m_spool.remove(head.entry);
        channel.queue.removeFirst();
        pump(channel);
        return;
    }
    m_spool.update(head.entry);
    Channel *raw = &channel;
    channel.retryTimer = m_clock.singleShot(retryDelayMs(head.entry.attempts), [this, raw] {
        raw->retryTimer = 0;
        pump(*raw);
    });
}

Notifier::Channel *Notifier::channelNamed(const QString &name)
{
    for (auto &channel : m_channels) {
        if (channel->sender->name() == name)
            return channel.get();
    }
    return nullptr;
}
