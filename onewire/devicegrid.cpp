// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/devicegrid.h"

#include <algorithm>

const QString DeviceGrid::FormatString =
    QStringLiteral("Объект                     |ROM девайса      |Темпереатура девайса|Вкл/Выкл");

DeviceGrid::DeviceGrid(QObject *parent)
    : QObject(parent)
{
}

void DeviceGrid::reset(int cols, int rows)
{
    m_cols = std::max(0, cols);
    m_cells.clear();
    for (int r = 0; r < rows; ++r)
        m_cells.append(QStringList(m_cols, QString()));
    m_columnFields = QStringList(m_cols, QStringLiteral("        "));
    m_row = 0;
    m_col = 0;
    emit layoutChanged();
}

void DeviceGrid::applyFormat(const QString &format)
{
    const QStringList fields = format.split(u'|');
    m_cols = static_cast<int>(fields.size());
    for (QStringList &row : m_cells)
        row.resize(m_cols);
    if (m_cells.isEmpty())
        m_cells.append(QStringList(m_cols, QString()));
    m_columnFields.clear();
    for (int c = 0; c < m_cols; ++c) {
        m_cells[0][c] = fields[c].trimmed();
        m_columnFields.append(fields[c]);
    }
    emit layoutChanged();
}

void DeviceGrid::addRow()
{
    m_cells.append(QStringList(m_cols, QString()));
    emit layoutChanged();
}

QString DeviceGrid::text(int row, int col) const
{
    if (row < 0 || row >= rows() || col < 0 || col >= m_cols)
        return {};
    return m_cells[row][col];
}

void DeviceGrid::setText(int row, int col, const QString &text)
{
    if (row < 0 || row >= rows() || col < 0 || col >= m_cols)
        return;
    if (m_cells[row][col] == text)
        return;
    m_cells[row][col] = text;
    emit cellChanged(row, col);
}

QString DeviceGrid::textAt(int index) const
{
    return m_cols > 0 && index >= 0 ? text(index / m_cols, index % m_cols) : QString();
}

void DeviceGrid::setTextAt(int index, const QString &text)
{
    if (m_cols > 0 && index >= 0)
        setText(index / m_cols, index % m_cols, text);
}

void DeviceGrid::setCurrent(int row, int col)
{
    m_row = row;
    m_col = col;
}
