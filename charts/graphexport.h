// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "charts/graphmodel.h"
#include "core/result.h"
#include "core/runhistory.h"

#include <QByteArray>
#include <QLocale>
#include <QSize>
#include <QString>

class QImage;

// The graph's two exports: the picture as PNG and the run's histories as CSV.
namespace GraphExport
{
// RFC 4180 text (UTF-8 with a byte order mark, CR LF), a header row and one
// row per tick: seconds since «start», clock time, boiler temperature, heater
// steps, take-off. The heater steps of tick n stand at position n + 1 of
// their history and are written on tick n's row. Fields are separated by ";"
// where the decimal separator is a comma, by "," otherwise.
QByteArray csv(const RunHistory &history, const QLocale &locale);

// Field separator for the locale.
QChar separator(const QLocale &locale);

// Writes the file as a whole; a Russian message on failure.
Result<void> writeCsv(const QString &path, const RunHistory &history, const QLocale &locale);
Result<void> writePng(const QString &path, const GraphFrame &frame, QSize plot, QSize scale, QSize time);

// The image as PNG; empty when it could not be encoded.
QByteArray png(const QImage &image);

// The whole run, from the oldest position the histories hold to the newest,
// with the scale of `scaleFrom` (the window's frame). A run longer than
// maxPositions is carried in pairs of positions, the lowest and the highest
// value of each stretch in the order they came, so that no peak is lost.
// Time labels at a round step, at most about eight of them.
GraphFrame wholeRunFrame(const RunHistory &history, const GraphFrame &scaleFrom, const QLocale &locale,
                         int maxPositions = 2048);
} // namespace GraphExport
