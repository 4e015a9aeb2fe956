// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/twips.h"

#include <cmath>

int Twips::toPixels(int twips, double dpi)
{
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

QRect Twips::toPixels(int left, int top, int width, int height, double dpi)
{
    const int l = toPixels(left, dpi);
    const int t = toPixels(top, dpi);
    return QRect(l, t, toPixels(left + width, dpi) - l, toPixels(top + height, dpi) - t);
}
