// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "propertybag.h"

#include <QSettings>

PropertyBag::~PropertyBag() = default;

QVariant MemoryPropertyBag::ReadProperty(const QString &name, const QVariant &defaultValue)
{
    if (isObjectValue(defaultValue)) {
        const auto it = m_objects.constFind(name);
        return it == m_objects.cend() ? defaultValue : objectValue(it->data());
    }
    return m_values.value(name, defaultValue);
}

void MemoryPropertyBag::WriteProperty(const QString &name, const QVariant &value, const QVariant &)
{
    if (isObjectValue(value))
        m_objects.insert(name, value.value<QObject *>());
    else
        m_values.insert(name, value);
    m_order.removeAll(name);
    m_order.append(name);
}

SettingsPropertyBag::SettingsPropertyBag(QSettings &settings, const QString &group, QObject *objectRoot)
    : m_settings(settings)
    , m_group(group)
    , m_root(objectRoot)
{
}

QString SettingsPropertyBag::key(const QString &name) const
{
    return m_group.isEmpty() ? name : m_group + QLatin1Char('/') + name;
}

QVariant SettingsPropertyBag::ReadProperty(const QString &name, const QVariant &defaultValue)
{
    if (!m_settings.contains(key(name)))
        return defaultValue;
    const QVariant stored = m_settings.value(key(name));
    if (isObjectValue(defaultValue)) {
        const QString objectName = stored.toString();
        // An empty name would match any child.
        if (objectName.isEmpty())
            return defaultValue;
        QObject *found = nullptr;
        if (m_root)
            found =
                m_root->objectName() == objectName ? m_root.data() : m_root->findChild<QObject *>(objectName);
        if (!found) {
            qWarning("Mailrun: %s names \"%s\", which the form does not have; left empty", qPrintable(name),
                     qPrintable(objectName));
            return defaultValue;
        }
        return objectValue(found);
    }
    QVariant converted = stored;
    if (defaultValue.isValid() && !converted.convert(defaultValue.metaType()))
        return defaultValue;
    return converted;
}

void SettingsPropertyBag::WriteProperty(const QString &name, const QVariant &value,
                                        const QVariant &defaultValue)
{
    if (isObjectValue(value)) {
        QObject *object = value.value<QObject *>();
        if (object && object->objectName().isEmpty()) {
            qWarning("Mailrun: the object in %s has no name and is not stored", qPrintable(name));
            object = nullptr;
        }
        if (!object)
            m_settings.remove(key(name));
        else
            m_settings.setValue(key(name), object->objectName());
        return;
    }
    if (value == defaultValue)
        m_settings.remove(key(name));
    else
        m_settings.setValue(key(name), value);
}
