// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// Diagnostics of process control and sounds (alembix.control).
Q_DECLARE_LOGGING_CATEGORY(lcControl)
