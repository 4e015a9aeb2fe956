// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// Notifications: a failure once per sender and reason, its end once, and at debug what went out.
Q_DECLARE_LOGGING_CATEGORY(lcNotify)
