// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QtGlobal>

// The classes of the installed headers carry MAILRUN_EXPORT; everything else is built with
// hidden visibility and stays inside libmailrun.
#if defined(MAILRUN_LIBRARY)
#define MAILRUN_EXPORT Q_DECL_EXPORT
#else
#define MAILRUN_EXPORT Q_DECL_IMPORT
#endif
