// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

// "Таблица термометров" (mnuTablTerm): switches the upper left of the main
// window between the process-control panel and the thermometer table (the
// device grid with its two buttons). Only visibility changes.
class ThermoTableView final : public QObject
{
    Q_OBJECT

public:
    explicit ThermoTableView(QObject *parent = nullptr);

    // Finds mnuTablTerm and the controls by name; the table starts hidden and
    // the item unchecked. False when the window has no such menu item.
    bool bind(QWidget *window);

    // The controls of the panel that give way to the table.
    static const QStringList &panelControls();
    // The table: the grid and its two buttons.
    static const QStringList &tableControls();

    QAction *action() const { return m_action; }

private slots:
    void switchView();

private:
    QPointer<QWidget> m_window;
    QPointer<QAction> m_action;
};
