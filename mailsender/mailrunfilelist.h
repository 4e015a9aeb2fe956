// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QObject>
#include <QStringList>

// A file list for hosts without list widgets: an item count and item texts by index, as
// the control reads them from a list box.
class MAILRUN_EXPORT MailrunFileList final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int ListCount READ ListCount NOTIFY ListChanged)

public:
    explicit MailrunFileList(QObject *parent = nullptr);

    int ListCount() const { return static_cast<int>(m_items.size()); }
    Q_INVOKABLE QString List(int index) const;
    Q_INVOKABLE void AddItem(const QString &item);
    Q_INVOKABLE void RemoveItem(int index);
    Q_INVOKABLE void Clear();

signals:
    void ListChanged();

private:
    QStringList m_items;
};
