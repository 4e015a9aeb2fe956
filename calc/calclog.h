// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// Diagnostics of the calculators (alembix.calc).
Q_DECLARE_LOGGING_CATEGORY(lcCalc)
