// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/designnames.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QWidget>

#include <type_traits>

// The one lookup of a window's controls by design name (core/designnames.h).
// Only the window's own controls count: other windows parented to it (the
// formula editors have a Text15 of their own, the calculators open over it)
// are not searched. Menus are windows of their own but belong to the window
// whose menu bar holds them, and so do their actions.
namespace Controls
{
// True when `object` lies under `root` with no other window in between.
inline bool belongsTo(const QObject *object, const QObject *root)
{
    for (const QObject *o = object; o; o = o->parent()) {
        if (o == root)
            return true;
        if (const auto *w = qobject_cast<const QWidget *>(o);
            w && w->isWindow() && !qobject_cast<const QMenu *>(w))
            return false;
    }
    return false;
}

// A control, menu or menu item under `root` (a window or a part of one),
// e.g. find<QLineEdit>(form, "Text231"), find<QAction>(form, "mnuRt").
template <class T = QWidget> T *find(const QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    const auto all = root->findChildren<T *>(name);
    for (T *o : all) {
        if (belongsTo(o, root))
            return o;
    }
    return nullptr;
}

template <class T = QWidget> T *find(const QObject *root, const char *name)
{
    return find<T>(root, QString::fromLatin1(name));
}

template <class T = QWidget, class E>
requires std::is_enum_v<E> T *find(const QObject *root, E name)
{
    return find<T>(root, Design::name(name));
}

inline QAction *findAction(const QObject *root, const QString &name)
{
    return find<QAction>(root, name);
}

// Sets the text of a label, a line edit or anything with a text property.
inline void setText(QObject *w, const QString &text)
{
    if (w)
        w->setProperty("text", text);
}
} // namespace Controls
