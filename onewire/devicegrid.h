// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The text grid MSFlexGrid1: one fixed header row and text cells, addressed
// by (row, column) or by the running cell index. Widgets mirror it.
class DeviceGrid final : public QObject
{
    Q_OBJECT

public:
    // Header texts separated by "|"; the blanks after each text set the
    // column's width.
    static const QString FormatString;

    explicit DeviceGrid(QObject *parent = nullptr);

    // Empties the grid to cols × rows blank cells.
    void reset(int cols, int rows);
    // Makes one column per format field, with its header text in row 0.
    void applyFormat(const QString &format);
    void addRow();

    int rows() const { return static_cast<int>(m_cells.size()); }
    int cols() const { return m_cols; }
    // Each column's format field with its blanks: the text whose width the
    // column takes.
    const QStringList &columnFields() const { return m_columnFields; }

    QString text(int row, int col) const;
    void setText(int row, int col, const QString &text);
    // By CellIndex; out of range reads empty and writes nothing.
    QString textAt(int index) const;
    void setTextAt(int index, const QString &text);

    int row() const { return m_row; }
    int col() const { return m_col; }
    void setCurrent(int row, int col);

signals:
    // Rows, columns or header changed: mirror the whole grid.
    void layoutChanged();
    void cellChanged(int row, int col);

private:
    int m_cols = 0;
    QList<QStringList> m_cells;
    QStringList m_columnFields;
    int m_row = 0;
    int m_col = 0;
};
