// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "charts/graphmodel.h"

#include <QSize>

class QPainter;
class QImage;

// Paints a GraphFrame. The literal drawing makes one call per dot and per
// segment, in the order the positions come; the reduced drawing batches by
// colour and, where more positions than pixel columns fall into the plot,
// draws each series as its minimum-to-maximum stroke per pixel column joined
// by the segments between neighbouring columns. Both look the same; the
// reduced one costs in proportion to the plot's width, not the span.
namespace GraphRenderer
{
enum class Mode { Literal, Reduced };

// Picture box sizes of the window layout, at 15 twips a pixel.
constexpr QSize PlotSize{617, 289}; // Picture2, 9255 × 4335 twips
constexpr QSize ScaleSize{57, 289}; // Picture3, 855 × 4335
constexpr QSize TimeSize{617, 25};  // Picture4, 9255 × 375

void paintPlot(QPainter &p, const GraphFrame &f, QSize size, Mode mode = Mode::Reduced);
void paintScale(QPainter &p, const GraphFrame &f, QSize size);
void paintTime(QPainter &p, const GraphFrame &f, QSize size);

// The plot with its scale panel on the right and its time panel below, as
// they stand in the window.
QImage composite(const GraphFrame &f, QSize plot, QSize scale, QSize time);

// The same at a picture's size in CSS pixels, drawn at ratio device pixels
// to one: the labels keep one size whatever the width, so they stay
// readable on a phone, and a time label that would run into the one before
// it is left out. Needs no window: any thread may draw it.
QImage picture(GraphFrame f, QSize size, qreal ratio);
} // namespace GraphRenderer
