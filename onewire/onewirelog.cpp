// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/onewirelog.h"

Q_LOGGING_CATEGORY(lcOneWire, "alembix.onewire", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDs2480b, "alembix.onewire.ds2480b", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOwfs, "alembix.onewire.owfs", QtWarningMsg)
