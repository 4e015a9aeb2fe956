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

#include <cmath>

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
