// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

// The container's store of the control's persisted values. An object value travels as a
// QVariant holding a QObject pointer.
class MAILRUN_EXPORT PropertyBag
{
public:
    virtual ~PropertyBag();
    virtual QVariant ReadProperty(const QString &name, const QVariant &defaultValue) = 0;
    virtual void WriteProperty(const QString &name, const QVariant &value, const QVariant &defaultValue) = 0;

    static QVariant objectValue(QObject *object) { return QVariant::fromValue(object); }
    static bool isObjectValue(const QVariant &value)
    {
        return value.metaType() == QMetaType::fromType<QObject *>();
    }
};

// Keeps everything as given, objects by guarded reference.
class MAILRUN_EXPORT MemoryPropertyBag final : public PropertyBag
{
public:
    QVariant ReadProperty(const QString &name, const QVariant &defaultValue) override;
    void WriteProperty(const QString &name, const QVariant &value, const QVariant &defaultValue) override;

    bool contains(const QString &name) const { return m_values.contains(name) || m_objects.contains(name); }
    // Names in the order they were last written.
    QStringList writtenNames() const { return m_order; }

private:
    QHash<QString, QVariant> m_values;
    QHash<QString, QPointer<QObject>> m_objects;
    QStringList m_order;
};

// A group of a QSettings file. A value equal to its default is not stored. An object is
// stored as its objectName and found again among the children of `objectRoot` (the host's
// form); an object without a name, or a name that cannot be found, is skipped with a warning.
class MAILRUN_EXPORT SettingsPropertyBag final : public PropertyBag
{
public:
    SettingsPropertyBag(QSettings &settings, const QString &group, QObject *objectRoot = nullptr);

    QVariant ReadProperty(const QString &name, const QVariant &defaultValue) override;
    void WriteProperty(const QString &name, const QVariant &value, const QVariant &defaultValue) override;

private:
    QString key(const QString &name) const;

    QSettings &m_settings;
    QString m_group;
    QPointer<QObject> m_root;
};
