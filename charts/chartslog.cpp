// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/chartslog.h"

Q_LOGGING_CATEGORY(lcCharts, "alembix.charts", QtWarningMsg)
