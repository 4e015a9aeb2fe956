// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "notify/notifymessage.h"

#include <QObject>
#include <QString>

// One way of reaching the owner. The notifier hands it one message at a time
// and waits for finished() before the next.
class NotifySender : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A short stable name ("mail", "webhook"): the spool files carry it.
    virtual QString name() const = 0;
    // Where it sends, for the owner's eyes: no password, token or secret part of a URL.
    virtual QString where() const = 0;
    // Starts sending; finished() follows, never inside this call.
    virtual void send(const NotifyMessage &message) = 0;

signals:
    // reason: the server's or the network's words when not sent.
    void finished(bool sent, const QString &reason);
};
