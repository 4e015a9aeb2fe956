// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailrunfilelist.h"

MailrunFileList::MailrunFileList(QObject *parent)
    : QObject(parent)
{
}

QString MailrunFileList::List(int index) const
{
    return m_items.value(index);
}

void MailrunFileList::AddItem(const QString &item)
{
    m_items.append(item);
    emit ListChanged();
}

void MailrunFileList::RemoveItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items.removeAt(index);
    emit ListChanged();
}

void MailrunFileList::Clear()
{
    m_items.clear();
    emit ListChanged();
}
