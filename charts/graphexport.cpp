// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/graphexport.h"

#include "charts/graphrenderer.h"
#include "core/numbers.h"
#include "core/textfile.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
QString field(const QString &text, QChar sep)
{
    if (!text.contains(sep) && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString row(const QStringList &fields, QChar sep)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out.append(field(f, sep));
    return out.join(sep) + QStringLiteral("\r\n");
}
} // namespace

QChar GraphExport::separator(const QLocale &locale)
{
    return locale.decimalPoint() == QStringLiteral(",") ? QChar(u';') : QChar(u',');
}

QByteArray GraphExport::csv(const RunHistory &history, const QLocale &locale)
{
    const QChar sep = separator(locale);
    const QString dp = locale.decimalPoint();
    const QChar point = dp.isEmpty() ? QChar(u'.') : dp.front();
    const RunHistory &h = history;

    QString text = row({QStringLiteral("секунды_от_старта"), QStringLiteral("время"),
                        QStringLiteral("терм.1_кег"), QStringLiteral("нагреватель"), QStringLiteral("отбор")},
                       sep);
    const qint64 startMs = h.startStamp();
    const std::int64_t from = std::max<std::int64_t>(1, h.firstIndex());
    for (std::int64_t n = from; n <= h.tickCount(); ++n) {
        // Times only from the run cycle's stamps: a tick without one gets
        // empty time fields rather than a guess.
        const std::int64_t stamp = h.stamp(n);
        QString seconds;
        QString clock;
        if (stamp != 0 && startMs != 0) {
            seconds = Numbers::formatShortest(double(stamp - startMs) / 1000.0, point);
            clock = GraphModel::timeText(
                QDateTime::fromMSecsSinceEpoch(stamp).time().msecsSinceStartOfDay() / 86400000.0, locale);
        }
        // The data, not the graph's marks: the measured boiler temperature
        // (empty when the tick had none) and the heater steps the tick logged.
        const auto number = [&](double v) {
            return std::isnan(v) ? QString() : Numbers::formatShortest(v, point);
        };
        text += row({seconds, clock, number(h.data(RunHistory::Temp, n)),
                     number(h.data(RunHistory::Heater, n + 1)),
                     Numbers::formatShortest(h.value(RunHistory::Takeoff, n), point)},
                    sep);
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

Result<void> GraphExport::writeCsv(const QString &path, const RunHistory &history, const QLocale &locale)
{
    if (const auto written = TextFile::writeAtomically(path, csv(history, locale)); !written)
        return fail(QStringLiteral("Не удалось записать файл %1: %2").arg(path, written.error()));
    return {};
}

Result<void> GraphExport::writePng(const QString &path, const GraphFrame &frame, QSize plot, QSize scale,
                                   QSize time)
{
    const QImage image = GraphRenderer::composite(frame, plot, scale, time);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const Result<void> written = image.save(&buffer, "PNG")
                                     ? TextFile::writeAtomically(path, bytes)
                                     : fail(QStringLiteral("изображение не удалось закодировать в PNG"));
    if (!written)
        return fail(QStringLiteral("Не удалось записать файл %1: %2").arg(path, written.error()));
    return {};
}

QByteArray GraphExport::png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

GraphFrame GraphExport::wholeRunFrame(const RunHistory &h, const GraphFrame &scaleFrom, const QLocale &locale,
                                      int maxPositions)
{
    GraphFrame f;
    f.top = scaleFrom.top;
    f.bottom = scaleFrom.bottom;
    f.scale = scaleFrom.scale;

    const std::int64_t from = std::max<std::int64_t>(0, h.firstIndex());
    const std::int64_t to = std::max(from, h.tickCount());
    f.timeLeft = h.timeAxis(from);
    f.timeRight = h.timeAxis(std::max(to, from + 1));
    const std::int64_t count = to - from + 1;
    const std::int64_t pairs = std::max(1, maxPositions / 2);
    const auto &series = GraphModel::series();
    if (to == from) {
        // Nothing drawn yet: an empty plot over one position.
        f.xLeft = from;
        f.xRight = from + 1;
        f.first = f.last = from;
    } else if (count <= pairs * 2) {
        f.xLeft = f.first = from;
        f.xRight = f.last = to;
        for (std::size_t s = 0; s < f.values.size(); ++s) {
            auto &dst = f.values[s];
            dst.resize(static_cast<std::size_t>(count));
            for (std::int64_t k = 0; k < count; ++k)
                dst[static_cast<std::size_t>(k)] = series[s].gaps ? h.drawn(series[s].series, from + k)
                                                                  : h.value(series[s].series, from + k);
        }
    } else {
        f.xLeft = f.first = 0;
        f.xRight = f.last = pairs * 2 - 1;
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t s = 0; s < f.values.size(); ++s) {
            auto &dst = f.values[s];
            dst.assign(static_cast<std::size_t>(pairs * 2), nan);
            for (std::int64_t b = 0; b < pairs; ++b) {
                const std::int64_t begin = from + b * count / pairs;
                const std::int64_t end = from + (b + 1) * count / pairs;
                double low = nan, high = nan;
                std::int64_t lowAt = 0, highAt = 0;
                for (std::int64_t i = begin; i < end; ++i) {
                    const double v =
                        series[s].gaps ? h.drawn(series[s].series, i) : h.value(series[s].series, i);
                    if (std::isnan(v))
                        continue;
                    if (std::isnan(low) || v < low) {
                        low = v;
                        lowAt = i;
                    }
                    if (std::isnan(high) || v > high) {
                        high = v;
                        highAt = i;
                    }
                }
                const bool lowFirst = lowAt <= highAt;
                dst[static_cast<std::size_t>(2 * b)] = lowFirst ? low : high;
                dst[static_cast<std::size_t>(2 * b + 1)] = lowFirst ? high : low;
            }
        }
    }

    // A round step in seconds that gives at most eight labels.
    const double seconds = static_cast<double>(to - from);
    double step = 2;
    for (double s : {2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0,
                     10800.0, 21600.0}) {
        step = s;
        if (seconds / s <= 8)
            break;
    }
    for (double at = 0; from + at <= to + 0.5 && f.times.size() < 64; at += step) {
        const double t = h.timeAxis(from) + at * RunHistory::TimeStep;
        f.times.push_back({t, GraphModel::timeText(t, locale)});
    }
    return f;
}
