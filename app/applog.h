// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// Diagnostics of start-up, the run cycle and the window (alembix.app).
Q_DECLARE_LOGGING_CATEGORY(lcApp)
