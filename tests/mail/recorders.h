// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// A host object for ProgressMeter and StateBoard that records what the control shows, in
// order: "value:N" and "text:T" entries, and "refresh" for each Refresh call.
class ShowRecorder final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE setValue)
    Q_PROPERTY(QString Text READ Text WRITE setText)

public:
    using QObject::QObject;

    int Value() const { return m_value; }
    void setValue(int value)
    {
        m_value = value;
        events.append(QStringLiteral("value:%1").arg(value));
    }
    QString Text() const { return m_text; }
    void setText(const QString &text)
    {
        m_text = text;
        events.append(QStringLiteral("text:") + text);
        if (onText)
            onText(text);
    }
    Q_INVOKABLE void Refresh()
    {
        ++refreshes;
        if (onRefresh)
            onRefresh();
    }

    QList<int> values() const
    {
        QList<int> result;
        for (const QString &e : events)
            if (e.startsWith(QLatin1String("value:")))
                result.append(e.mid(6).toInt());
        return result;
    }
    QStringList texts() const
    {
        QStringList result;
        for (const QString &e : events)
            if (e.startsWith(QLatin1String("text:")))
                result.append(e.mid(5));
        return result;
    }

    QStringList events;
    int refreshes = 0;
    std::function<void(const QString &)> onText;
    std::function<void()> onRefresh;

private:
    int m_value = 0;
    QString m_text;
};
