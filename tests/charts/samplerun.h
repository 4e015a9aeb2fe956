// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "charts/graphmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// A run's histories with the graph over them, as the window holds them.
struct GraphRun
{
    RunHistory History;
    GraphModel graph{History};
};

// A long run as the still makes it, for the drawing tests and the redraw
// benchmark: the boiler warming with measurement noise, the heater switching
// between steps, the take-off pulsing, and the ten extra series at 0 as the
// run cycle leaves them. Deterministic, so both see the same picture.
inline void fillSampleRun(GraphRun &s, int ticks)
{
    s.History.clear();
    s.graph.setStartValues();
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) - 0.5;
    };
    for (int n = 1; n <= ticks; ++n) {
        s.History.advance();
        const double temp = std::min(98.5, 18 + 80 * (1 - std::exp(-n / 2500.0))) + 0.3 * noise();
        s.History.setValue(RunHistory::Temp, n, std::round(temp * 10) / 10);
        s.History.setValue(RunHistory::Heater, n + 1, (n / 700) % 2 ? 100 : 45 + (n / 50) % 10);
        s.History.setValue(RunHistory::Takeoff, n, n > 4000 ? 20 + 10 * ((n / 7) % 2) : 0);
    }
}
