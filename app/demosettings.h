// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QString>

// Writes the settings file of the demonstration home that scripts/run
// prepares; the failure says why it could not be written.
Result<void> writeDemoSettings(const QString &file);
