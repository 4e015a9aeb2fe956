// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>

// The window's small pictures, drawn in code so they look the same on every
// desktop theme.
namespace Icons
{
enum class Kind { Start, Pause, Stop, Up, Down, Left, Right, Plus, Minus };

QIcon make(Kind kind, int size = 20);
} // namespace Icons
