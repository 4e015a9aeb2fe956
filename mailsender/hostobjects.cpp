// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "hostobjects.h"

#include "mailrunfilelist.h"

#include <QMetaProperty>

#ifndef MAILRUN_HEADLESS
#include <QComboBox>
#include <QListWidget>
#include <QWidget>
#endif

#include <limits>

bool Mailrun::setHostProperty(QObject *object, const QString &name, const QVariant &value)
{
    if (!object || name.isEmpty())
        return false;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (QString::compare(QLatin1String(property.name()), name, Qt::CaseInsensitive) != 0)
            continue;
        if (!property.isWritable())
            return false;
        QVariant converted = value;
        if (converted.metaType() != property.metaType() && !property.isEnumType() &&
            !converted.convert(property.metaType()))
            return false;
        return property.write(object, converted);
    }
    return false;
}

void Mailrun::refreshHostObject(QObject *object)
{
    if (!object)
        return;
    if (object->metaObject()->indexOfMethod("Refresh()") >= 0) {
        QMetaObject::invokeMethod(object, "Refresh", Qt::DirectConnection);
        return;
    }
#ifndef MAILRUN_HEADLESS
    if (auto *widget = qobject_cast<QWidget *>(object))
        widget->update();
#endif
}

std::optional<qint32> Mailrun::scaledProgress(int value, qint32 max)
{
    const qint64 product = static_cast<qint64>(value) * max;
    qint64 quotient = product / 100;
    qint64 remainder = product % 100;
    if (remainder < 0) {
        remainder += 100;
        --quotient;
    }
    if (remainder > 50 || (remainder == 50 && (quotient & 1)))
        ++quotient;
    if (quotient < std::numeric_limits<qint32>::min() || quotient > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(quotient);
}

std::optional<QStringList> Mailrun::readFileList(const QObject *list)
{
    QStringList items;
    if (const auto *own = qobject_cast<const MailrunFileList *>(list)) {
        for (int i = 0; i < own->ListCount(); ++i)
            items.append(own->List(i));
#ifndef MAILRUN_HEADLESS
    } else if (const auto *box = qobject_cast<const QListWidget *>(list)) {
        for (int i = 0; i < box->count(); ++i)
            items.append(box->item(i)->text());
    } else if (const auto *combo = qobject_cast<const QComboBox *>(list)) {
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
#endif
    } else {
        return std::nullopt;
    }
    return items;
}

QString Mailrun::itemPath(const QString &item)
{
    const qsizetype tab = item.indexOf(QLatin1Char('\t'));
    return tab < 0 ? item : item.left(tab);
}
