// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

// The command-line host's progress meter and state board: the control writes `Value` and
// `Text` and calls `Refresh`, which prints what changed to stderr.
class ConsoleBoard final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE setValue)
    Q_PROPERTY(QString Text READ Text WRITE setText)

public:
    explicit ConsoleBoard(QObject *parent = nullptr);

    int Value() const { return m_value; }
    void setValue(int value);
    QString Text() const { return m_text; }
    void setText(const QString &text);

    Q_INVOKABLE void Refresh();

private:
    int m_value = 0;
    QString m_text;
    bool m_valueChanged = false;
    bool m_textChanged = false;
};
