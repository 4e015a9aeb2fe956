// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notify/notifyspool.h"

#include "notify/notifylog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

NotifySpool::NotifySpool(QString dir)
    : m_dir(std::move(dir))
{
    if (m_dir.isEmpty())
        return;
    if (!QDir().mkpath(m_dir))
        qCWarning(lcNotify).noquote() << "папка очереди уведомлений" << m_dir << "не создаётся";
    // The messages quote the run's log: the owner's only.
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

NotifySpool::Entry NotifySpool::add(const QString &sender, const NotifyMessage &message) const
{
    Entry entry;
    entry.sender = sender;
    entry.message = message;
    if (!m_dir.isEmpty())
        entry.path = QDir(m_dir).filePath(message.id + QLatin1Char('.') + sender + QStringLiteral(".json"));
    write(entry);
    return entry;
}

void NotifySpool::update(const Entry &entry) const
{
    write(entry);
}

void NotifySpool::remove(const Entry &entry) const
{
    if (!entry.path.isEmpty())
        QFile::remove(entry.path);
}

void NotifySpool::write(const Entry &entry) const
{
    if (entry.path.isEmpty())
        return;
    QSaveFile file(entry.path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcNotify).noquote() << "очередь уведомлений не пишется:" << file.errorString();
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QJsonObject json{{QStringLiteral("sender"), entry.sender},
                           {QStringLiteral("attempts"), entry.attempts},
                           {QStringLiteral("message"), entry.message.toJson()}};
    file.write(QJsonDocument(json).toJson(QJsonDocument::Compact));
    if (!file.commit())
        qCWarning(lcNotify).noquote() << "очередь уведомлений не пишется:" << file.errorString();
}

QList<NotifySpool::Entry> NotifySpool::load() const
{
    QList<Entry> entries;
    if (m_dir.isEmpty())
        return entries;
    const QDir dir(m_dir);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject json = QJsonDocument::fromJson(file.read(16 * 1024 * 1024)).object();
        Entry entry;
        entry.path = file.fileName();
        entry.sender = json.value(QStringLiteral("sender")).toString();
        entry.attempts = json.value(QStringLiteral("attempts")).toInt();
        entry.message = NotifyMessage::fromJson(json.value(QStringLiteral("message")).toObject());
        if (entry.sender.isEmpty() || !entry.message.created.isValid()) {
            qCWarning(lcNotify).noquote() << "в очереди уведомлений испорченный файл" << name << "— удалён";
            file.remove();
            continue;
        }
        entries.append(entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.message.created < b.message.created; });
    return entries;
}
