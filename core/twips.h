// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRect>

// The window designs are measured in twips (1/1440 inch).
namespace Twips
{
// Pixels for a length in twips on a screen of the given logical DPI
// (15 twips a pixel at 96 dpi).
int toPixels(int twips, double dpi);
// A place and size: edges are rounded, not sizes, so neighbours that touch
// in twips touch in pixels.
QRect toPixels(int left, int top, int width, int height, double dpi);
} // namespace Twips
