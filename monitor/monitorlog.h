// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// The status page and MQTT: what failed, once, and at debug what was served.
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)
