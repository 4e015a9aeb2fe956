// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

class DeviceGrid;
class QTableWidget;

// Mirrors the device grid in a QTableWidget: grid row 0 is the table's
// horizontal header, grid row r the table's row r − 1. A double-click is
// passed on in grid coordinates.
class GridBinder final : public QObject
{
    Q_OBJECT

public:
    GridBinder(DeviceGrid &grid, QTableWidget *table, QObject *parent = nullptr);

signals:
    void doubleClicked(int row, int col);

private:
    void mirrorAll();
    void mirrorCell(int row, int col);

    DeviceGrid &m_grid;
    QTableWidget *m_table;
};
