// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

// What «start» asked and loaded for the run: the keg's volume (litres) and
// strength (% vol), and the two tables the alcohol estimate reads. The run
// cycle owns it; process control reads it on every tick.
struct RunCharge
{
    static constexpr int TableSize = 1001;

    double kegVolume = 0;
    double kegPercent = 0;
    std::vector<double> procVodaTable = std::vector<double>(TableSize, 0.0);
    std::vector<double> sjatieTable = std::vector<double>(TableSize, 0.0);
};
