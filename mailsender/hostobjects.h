// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>

// Reaching the host's objects by name at run time, the way a late-bound host expects.
namespace Mailrun
{
// Sets a declared property whose name matches case-insensitively ("Value" finds `value`).
// An unknown name creates nothing. Returns whether the write took.
bool setHostProperty(QObject *object, const QString &name, const QVariant &value);

// Calls the object's own `Refresh()` when it has one, otherwise repaints a widget.
void refreshHostObject(QObject *object);

// value × max / 100 to the nearest integer, halves to even; none when it leaves 32 bits.
std::optional<qint32> scaledProgress(int value, qint32 max);

// The item texts of a list box, a combo box or a MailrunFileList; none for any other object.
std::optional<QStringList> readFileList(const QObject *list);

// An item's path: its text up to the first Tab.
QString itemPath(const QString &item);
} // namespace Mailrun
