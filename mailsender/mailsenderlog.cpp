// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailsenderlog.h"

Q_LOGGING_CATEGORY(lcMailrunSmtp, "mailrun.smtp", QtWarningMsg)
