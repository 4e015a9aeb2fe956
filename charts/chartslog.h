// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// Diagnostics of the graph, its export and the formula editors (alembix.charts).
Q_DECLARE_LOGGING_CATEGORY(lcCharts)
