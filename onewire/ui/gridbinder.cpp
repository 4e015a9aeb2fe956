// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/ui/gridbinder.h"

#include "onewire/devicegrid.h"

#include <QFontMetrics>
#include <QTableWidget>

#include <algorithm>

GridBinder::GridBinder(DeviceGrid &grid, QTableWidget *table, QObject *parent)
    : QObject(parent)
    , m_grid(grid)
    , m_table(table)
{
    connect(&m_grid, &DeviceGrid::layoutChanged, this, &GridBinder::mirrorAll);
    connect(&m_grid, &DeviceGrid::cellChanged, this, &GridBinder::mirrorCell);
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int col) { emit doubleClicked(row + 1, col); });
    mirrorAll();
}

void GridBinder::mirrorAll()
{
    m_table->setColumnCount(m_grid.cols());
    m_table->setRowCount(std::max(0, m_grid.rows() - 1));
    const QFontMetrics fm(m_table->font());
    for (int c = 0; c < m_grid.cols(); ++c) {
        const QString field = m_grid.columnFields().value(c, QStringLiteral("        "));
        m_table->setColumnWidth(c, fm.horizontalAdvance(field) + fm.averageCharWidth() * 2);
    }
    for (int r = 0; r < m_grid.rows(); ++r) {
        for (int c = 0; c < m_grid.cols(); ++c)
            mirrorCell(r, c);
    }
}

void GridBinder::mirrorCell(int row, int col)
{
    const QString text = m_grid.text(row, col);
    if (row == 0) {
        auto *item = m_table->horizontalHeaderItem(col);
        if (!item)
            m_table->setHorizontalHeaderItem(col, item = new QTableWidgetItem);
        item->setText(text);
        return;
    }
    auto *item = m_table->item(row - 1, col);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row - 1, col, item);
    }
    item->setText(text);
}
