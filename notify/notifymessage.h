// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cmath>

// What the owner is told about. A condition has a start and an end; Test and
// UncleanEnd happen once.
enum class NotifyKind {
    ThermometerLost,
    ValveFailed,
    AdapterGone,
    QuestionWaiting,
    Run,
    UncleanEnd,
    Test,
};

struct NotifyEvent
{
    NotifyKind kind = NotifyKind::Test;
    bool active = true; // the condition began (a run started); false: it ended
    QString text;       // the question, the thermometer, the way a run ended
    QDateTime at;       // filled in by the notifier
};

// The state of the still at the moment a message is written.
struct NotifySnapshot
{
    QString still;              // the Name of the still, else the host name
    double boilerCelsius = NAN; // NaN: no reading
    QString stage;              // empty: no run
    qint64 elapsedMs = -1;      // -1: no run
    QStringList logTail;        // the last lines of the run's log, oldest first
    QByteArray graphPng;        // the run's graph, or empty
};

// One message as every sender gets it.
struct NotifyMessage
{
    QString id;
    QDateTime created;
    QString title;
    QString text;     // plain text
    QString html;     // the same with the graph as <img src="cid:graph">
    int priority = 3; // 1..5 as ntfy counts
    QStringList tags;
    QByteArray graphPng;

    QJsonObject toJson() const;
    static NotifyMessage fromJson(const QJsonObject &json);
};

// How many of the log's last lines a message quotes.
constexpr int NotifyLogLines = 20;

// The headline of one event, e.g. «Потерян термометр».
QString notifyHeadline(const NotifyEvent &event);
// The message for events of one kind gathered since the last (the newest last).
NotifyMessage composeNotifyMessage(const QList<NotifyEvent> &events, const NotifySnapshot &snapshot,
                                   const QDateTime &now);
