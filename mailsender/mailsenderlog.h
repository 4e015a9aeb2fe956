// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QLoggingCategory>

// The SMTP conversation at debug level ("mailrun.smtp.debug=true"): commands and reply lines,
// never the message and never credentials.
Q_DECLARE_LOGGING_CATEGORY(lcMailrunSmtp)
