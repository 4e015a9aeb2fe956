// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/controllog.h"

Q_LOGGING_CATEGORY(lcControl, "alembix.control", QtWarningMsg)
