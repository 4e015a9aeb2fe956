// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// Diagnostics of the shared code (files, settings, paths). Each subsystem
// has its category, alembix.<folder>; warnings show by default, info and
// debug with QT_LOGGING_RULES="alembix.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcCore)
