// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// Diagnostics of the 1-Wire bus: alembix.onewire for discovery, sessions
// and measurements, alembix.onewire.ds2480b for the serial backend, whose
// debug level hexdumps every exchange with the chip.
Q_DECLARE_LOGGING_CATEGORY(lcOneWire)
Q_DECLARE_LOGGING_CATEGORY(lcDs2480b)
// alembix.onewire.owfs: the owserver backend; debug hexdumps every message.
Q_DECLARE_LOGGING_CATEGORY(lcOwfs)
