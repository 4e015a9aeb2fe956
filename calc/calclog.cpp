// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/calclog.h"

Q_LOGGING_CATEGORY(lcCalc, "alembix.calc", QtWarningMsg)
