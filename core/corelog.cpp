// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/corelog.h"

Q_LOGGING_CATEGORY(lcCore, "alembix.core", QtWarningMsg)
