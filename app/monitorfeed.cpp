// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/monitorfeed.h"

#include "app/runcycle.h"
#include "charts/graphexport.h"
#include "charts/graphmodel.h"
#include "charts/graphrenderer.h"
#include "control/processcontrol.h"
#include "core/clock.h"
#include "core/numbers.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "monitor/promptwatch.h"
#include "onewire/devicegrid.h"

#include <QImage>
#include <QPromise>
#include <QRegularExpression>

#include <memory>

namespace
{
// The take-off mode as the window's options say it.
QString takeoffModeWord(ControlView::TakeoffMode mode)
{
    switch (mode) {
    case ControlView::TakeoffMode::Off:
        return QStringLiteral("выключено");
    case ControlView::TakeoffMode::Heads:
        return QStringLiteral("головы");
    case ControlView::TakeoffMode::Body:
        return QStringLiteral("тело");
    case ControlView::TakeoffMode::BodyAuto:
        return QStringLiteral("тело-авто");
    }
    return {};
}

// The locale's short date and its time with seconds, without a time zone.
QString dateTimeWithSeconds(const QLocale &locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(zone);
    return locale.dateFormat(QLocale::ShortFormat) + u' ' + time.trimmed();
}

// A run's time as the window's labels write it.
QString runTimeText(const QDateTime &t)
{
    return RunLog::formatLine(t, Regional::locale(), QString()).trimmed();
}
} // namespace

MonitorFeed::MonitorFeed()
    : MonitorFeed(Sources{})
{
}

MonitorFeed::MonitorFeed(Sources sources)
    : m_sources(std::move(sources))
{
    // One picture at a time: a page's pictures never take both cores.
    m_painter.setMaxThreadCount(1);
}

MonitorFeed::~MonitorFeed()
{
    m_painter.waitForDone();
}

void MonitorFeed::setSources(Sources sources)
{
    m_sources = std::move(sources);
    m_drawn.clear();
}

QStringList MonitorFeed::logTail(const QString &path, int lines)
{
    return RunLog::readTail(path, lines);
}

qint64 MonitorFeed::durationSeconds(const QString &text)
{
    static const QRegularExpression hms(QStringLiteral("^(\\d+):([0-5]\\d):([0-5]\\d)$"));
    const QRegularExpressionMatch m = hms.match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
}

QList<MonitorSnapshot::Device> MonitorFeed::devicesOf(const DeviceGrid &grid)
{
    QList<MonitorSnapshot::Device> out;
    for (int r = 1; r < grid.rows(); ++r)
        out.append({grid.text(r, 0).trimmed(), grid.text(r, 1).trimmed(), grid.text(r, 2).trimmed()});
    return out;
}

MonitorSnapshot MonitorFeed::snapshot() const
{
    const Sources &src = m_sources;
    const RunCycle *run = src.run;
    const ProcessControl *control = src.control;
    MonitorSnapshot s;
    s.running = run && run->running();
    s.tick = src.history ? src.history->tickCount() : 0;
    if (src.boiler) {
        // As the boiler indicator shows it: a tenth, the regional separator.
        if (const std::optional<double> t = src.boiler())
            s.boilerTemp = Numbers::formatShortest(Numbers::roundHalfEven(*t, 1)) + QStringLiteral("°C");
    }
    // Before the first heater step the heaters are off: idle.
    s.stage = ProcessControl::stageText(control ? control->stage().value_or(ProcessControl::Stage::Idle)
                                                : ProcessControl::Stage::Idle);
    s.heaterSteps = QString::number(control ? control->heaterSteps() : 0);
    s.heaterPower = QString::number(control ? control->shownPower() : 0);
    s.heater1On = control && control->heater1On();
    s.heater2On = control && control->heater2On();
    s.takeoffMode = takeoffModeWord(control ? control->takeoffMode() : ControlView::TakeoffMode::Off);
    s.takeoffSteps = QString::number(control ? control->takeoffSteps() : 0);
    if (control) {
        // "тело-авто" gives the width scaled by the tick's factor.
        const int width = control->takeoffWidth();
        const bool scaled = run && control->takeoffMode() == ControlView::TakeoffMode::BodyAuto;
        s.takeoffWidth =
            QString::number(scaled ? Numbers::roundToWhole(width * run->takeoffFactor()) : width);
    } else {
        s.takeoffWidth = QStringLiteral("0");
    }

    s.nowAt = src.clock ? src.clock->now() : QDateTime::currentDateTime();
    s.now = Regional::locale().toString(s.nowAt, dateTimeWithSeconds(Regional::locale()));
    const bool started = run && run->runStartTime().isValid();
    if (started) {
        s.startAt = run->runStartTime();
        s.startTime = runTimeText(s.startAt);
        if (const std::optional<qint64> ms = run->runElapsedMs())
            s.elapsed = RunCycle::formatDuration(*ms);
        if (!run->running() && run->runEndTime().isValid()) {
            s.endAt = run->runEndTime();
            s.endTime = runTimeText(s.endAt);
        }
    }
    s.elapsedSeconds = durationSeconds(s.elapsed);

    const ProcessControl::EstimateShown none;
    const ProcessControl::EstimateShown &e = control ? control->estimateShown() : none;
    const QString volume = started ? Numbers::formatShortest(run->charge().kegVolume) : QString();
    // The strength the estimate read; before its first tick, «start»'s answer.
    const QString measured = !e.measuredStrength.isEmpty() ? e.measuredStrength
                             : started                     ? Numbers::formatShortest(run->charge().kegPercent)
                                                           : QString();
    const QString product = run ? run->productVolume() : QString();
    // The span the thermometer's tolerance leaves the strength by temperature.
    const auto boiling = control ? control->boilingStrength() : std::nullopt;
    const auto spanEnd = [&](double v) {
        return boiling ? Numbers::formatShortest(Numbers::roundHalfEven(v, 1)) : QString();
    };
    const QString byTempLow = spanEnd(boiling ? boiling->low : 0);
    const QString byTempHigh = spanEnd(boiling ? boiling->high : 0);
    const struct
    {
        const char *key;
        const char *label;
        const QString &value;
    } estimates[] = {
        {"percentMeasured", "Процент в кеге, измерено", measured},
        {"percentByTemp", "Процент в кеге, по температуре", e.strengthByTemperature},
        {"percentByTempLow", "Процент в кеге, по температуре, не меньше", byTempLow},
        {"percentByTempHigh", "Процент в кеге, по температуре, не больше", byTempHigh},
        {"spiritByTemp", "Спирт по температуре, %", e.spiritByTemperature},
        {"regime", "Режим", e.regime},
        {"processMode", "Процесс", e.process},
        {"charge", "Брага, л", volume},
        {"water", "Вода, л", e.water},
        {"spirit", "Спирт, л", e.spirit},
        {"spiritLeft", "Остаток спирта, л", e.spiritLeft},
        {"spiritTaken", "Выход, л", e.spiritTaken},
        {"product", "Объём продукта, л", product},
    };
    for (const auto &f : estimates)
        s.estimates.append({QString::fromLatin1(f.key), QString::fromUtf8(f.label), f.value.trimmed()});

    if (src.devices)
        s.devices = src.devices();
    if (src.questions)
        s.question = src.questions->openQuestion();
    if (src.failure)
        s.failure = src.failure();
    if (src.log)
        s.log = src.log->tail(LogLines);
    return s;
}

QByteArray MonitorFeed::graphPng(QSize size, qreal pixelRatio) const
{
    QFuture<QByteArray> png = graphPngLater({size, pixelRatio, false});
    png.waitForFinished();
    return png.result();
}

QFuture<QByteArray> MonitorFeed::graphPngLater(const GraphRequest &request) const
{
    static const RunHistory idleHistory;
    const RunHistory &history = m_sources.history ? *m_sources.history : idleHistory;
    const GraphModel idle(history);
    const GraphModel &graph = m_sources.graph ? *m_sources.graph : idle;
    const bool running = m_sources.run && m_sources.run->running();
    const QString key = QStringLiteral("%1/%2/%3/%4/%5/%6/%7x%8@%9")
                            .arg(history.tickCount())
                            .arg(request.wholeRun ? -1 : graph.span())
                            .arg(graph.top())
                            .arg(graph.bottom())
                            .arg(running ? 1 : 0)
                            .arg(history.firstIndex())
                            .arg(request.size.width())
                            .arg(request.size.height())
                            .arg(request.pixelRatio);
    for (const Drawn &d : m_drawn) {
        if (d.key == key)
            return d.png;
    }
    // A new tick: the pictures of the last one are of no more use.
    const QString tick = key.section(u'/', 0, 0);
    std::erase_if(m_drawn, [&tick](const Drawn &d) { return d.key.section(u'/', 0, 0) != tick; });

    // The copy is made here, on the owners' thread; it is small (the
    // window's span, or the whole run reduced to a few thousand positions).
    auto frame = std::make_shared<GraphFrame>(graph.frame(Regional::locale()));
    if (request.wholeRun)
        *frame = GraphExport::wholeRunFrame(history, *frame, Regional::locale());
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> png = promise->future();
    promise->start();
    m_painter.start([promise, frame, request] {
        const QImage image = request.size.isEmpty()
                                 ? GraphRenderer::composite(*frame, GraphRenderer::PlotSize,
                                                            GraphRenderer::ScaleSize, GraphRenderer::TimeSize)
                                 : GraphRenderer::picture(*frame, request.size, request.pixelRatio);
        promise->addResult(GraphExport::png(image));
        promise->finish();
    });
    m_drawn.push_back({key, png});
    while (m_drawn.size() > KeptPictures)
        m_drawn.pop_front();
    return png;
}
