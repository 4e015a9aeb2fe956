// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// windows-1251, the 8-bit code page of every text file the program reads or
// writes. Converted through the C library's iconv.
namespace Cp1251
{
// Characters that windows-1251 cannot hold become '?'.
QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);
} // namespace Cp1251
