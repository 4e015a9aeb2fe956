// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "notify/notifymessage.h"

#include <QList>
#include <QString>

// Messages not yet sent, one file per message and sender, so that a restart
// finds them again. An empty folder name keeps them in memory only.
class NotifySpool
{
public:
    struct Entry
    {
        QString path; // empty: not on disk
        QString sender;
        int attempts = 0;
        NotifyMessage message;
    };

    explicit NotifySpool(QString dir = {});

    QString dir() const { return m_dir; }
    Entry add(const QString &sender, const NotifyMessage &message) const;
    void update(const Entry &entry) const;
    void remove(const Entry &entry) const;
    // Everything stored, oldest first.
    QList<Entry> load() const;

private:
    void write(const Entry &entry) const;

    QString m_dir;
};
