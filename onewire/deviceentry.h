// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "onewire/adapter.h"

#include <QString>

// One thermometer of the device table.
struct DeviceEntry
{
    QString Rom;          // ROM text; empty when the entry holds no thermometer
    bool Enabled = false; // measured, shown "Вкл"
    ::RomCode RomCode{};  // code bytes, entry 0 the family, entry 7 the CRC, entry 8 always 0
    QString ObjectName;   // the operator's name for what it measures
};

// The settings file's key for a ROM: code bytes 7 down to 0, each of 16 or
// more as two capital hex digits, each below 16 as the single character "0".
// Stored files are keyed by exactly this form; it is not for display, since
// it loses digits.
QString RomTextOf(const RomCode &code);

// The ROM as the operator sees it, and as digitemp and owread print it: code
// bytes 0 (the family) up to 7 (the CRC), two capital hex digits each.
QString RomDisplayText(const RomCode &code);

// The grid cell index of (row, column): row × column count + column.
constexpr int CellIndex(int row, int column, int columnCount = 4)
{
    return row * columnCount + column;
}
