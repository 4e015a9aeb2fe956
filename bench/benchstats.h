// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// What every benchmark prints beside its figures: the process's CPU time,
// and percentiles of its samples.
namespace BenchStats
{
// User and system CPU seconds of this process so far.
inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The sample at fraction p (0…1) of the sorted samples; ifEmpty without any.
inline double percentile(std::vector<double> v, double p, double ifEmpty = 0)
{
    if (v.empty())
        return ifEmpty;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}
} // namespace BenchStats
