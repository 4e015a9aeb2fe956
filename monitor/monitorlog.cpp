// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/monitorlog.h"

Q_LOGGING_CATEGORY(lcMonitor, "alembix.monitor", QtWarningMsg)
