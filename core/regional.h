// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QChar>
#include <QLocale>

// The regional format: the system locale unless --locale forced another.
namespace Regional
{
QLocale locale();
void setLocale(const QLocale &locale);
QChar decimalPoint();
} // namespace Regional
