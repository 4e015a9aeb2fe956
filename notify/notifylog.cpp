// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notify/notifylog.h"

Q_LOGGING_CATEGORY(lcNotify, "alembix.notify", QtInfoMsg)
