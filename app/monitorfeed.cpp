// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/monitorfeed.h"

#include "app/form1.h"
#include "app/runcycle.h"
#include "charts/graphmodel.h"
#include "charts/graphrenderer.h"
#include "control/processcontrol.h"
#include "core/cp1251.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "monitor/promptwatch.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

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

// The graph at the size of the page's picture. The labels keep one size in
// CSS pixels, whatever the width, so they stay readable on a phone; a label
// that would run into the one before it is left out.
QImage pagePicture(GraphFrame frame, QSize size, qreal ratio)
{
    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF fm(font);
    double scaleWidth = 0;
    for (const GraphLabel &l : frame.scale)
        scaleWidth = std::max(scaleWidth, fm.horizontalAdvance(l.text));
    const QSize scale(int(std::ceil(scaleWidth)) + 4, size.height() - int(std::ceil(fm.height())) - 2);
    const QSize plot(size.width() - scale.width(), scale.height());
    const QSize time(plot.width(), size.height() - plot.height());

    const double range = frame.timeRight - frame.timeLeft;
    const double sx = plot.width() / (range > 0 ? range : 1.0);
    std::vector<GraphLabel> times;
    double free = -1e9;
    for (const GraphLabel &l : frame.times) {
        const double x = (l.at - frame.timeLeft) * sx;
        const double width = fm.horizontalAdvance(l.text);
        if (x >= free && x + width <= size.width()) {
            times.push_back(l);
            free = x + width + fm.averageCharWidth();
        }
    }
    frame.times = std::move(times);

    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    GraphRenderer::paintPlot(p, frame, plot);
    p.translate(plot.width(), 0);
    GraphRenderer::paintScale(p, frame, scale);
    p.translate(-plot.width(), plot.height());
    GraphRenderer::paintTime(p, frame, time);
    p.end();
    return image;
}
} // namespace

MonitorFeed::MonitorFeed(Form1 &form, const PromptWatch *questions, std::function<QString()> failureText)
    : m_form(form)
    , m_questions(questions)
    , m_failureText(std::move(failureText))
{
}

QString MonitorFeed::text(const char *name) const
{
    const QWidget *w = m_form.control<QWidget>(QString::fromLatin1(name));
    return w ? w->property("text").toString().trimmed() : QString();
}

QStringList MonitorFeed::logTail(const QString &path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Log lines are short; the end of the file holds far more than enough.
    constexpr qint64 window = 16 * 1024;
    const qint64 size = f.size();
    if (size > window)
        f.seek(size - window);
    QByteArray bytes = f.read(window);
    if (size > window) {
        // The first line may be cut; drop it.
        const qsizetype nl = bytes.indexOf('\n');
        bytes = nl >= 0 ? bytes.mid(nl + 1) : QByteArray();
    }
    QStringList all = Cp1251::decode(bytes).split(u'\n');
    QStringList out;
    for (qsizetype i = all.size() - 1; i >= 0 && out.size() < lines; --i) {
        QString l = all[i];
        if (l.endsWith(u'\r'))
            l.chop(1);
        if (!l.isEmpty())
            out.prepend(l);
    }
    return out;
}

qint64 MonitorFeed::durationSeconds(const QString &text)
{
    static const QRegularExpression hms(QStringLiteral("^(\\d+):([0-5]\\d):([0-5]\\d)$"));
    const QRegularExpressionMatch m = hms.match(text);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
}

MonitorSnapshot MonitorFeed::snapshot() const
{
    const ProcessControl *control = m_sources.control;
    MonitorSnapshot s;
    s.running = m_sources.run && m_sources.run->running();
    s.tick = m_form.history().tickCount();
    s.boilerTemp = text("Text231");
    s.stage = text("Label11");
    s.heaterSteps = text("Text15");
    s.heaterPower = text("Text222");
    s.heater1On = control && control->heater1On();
    s.heater2On = control && control->heater2On();
    if (control)
        s.takeoffMode = takeoffModeWord(control->takeoffMode());
    s.takeoffSteps = text("Text46");
    s.takeoffWidth = text("Text47");
    // The labels carry their captions until a run fills them.
    auto timeText = [this](const char *name, const char *caption) {
        const QString t = text(name);
        return t == QString::fromUtf8(caption) ? QString() : t;
    };
    s.startTime = timeText("Label2", "Время начала");
    s.elapsed = timeText("Label4", "Текущее время");
    s.endTime = timeText("Label3", "Время окончания");
    s.nowAt = m_form.clock().now();
    s.now = Regional::locale().toString(s.nowAt, dateTimeWithSeconds(Regional::locale()));
    if (const RunCycle *run = m_sources.run) {
        if (!s.startTime.isEmpty())
            s.startAt = run->runStartTime();
        if (!s.endTime.isEmpty() && !run->running())
            s.endAt = run->runTimeStamp();
    }
    s.elapsedSeconds = durationSeconds(s.elapsed);

    const struct
    {
        const char *key;
        const char *box;
        const char *label;
    } estimates[] = {
        {"percentMeasured", "Text33", "Процент в кеге, измерено"},
        {"percentByTemp", "Text32", "Процент в кеге, по температуре"},
        {"spiritByTemp", "Text16", "Спирт по температуре, %"},
        {"regime", "Label10", "Режим"},
        {"processMode", "Label22", "Процесс"},
        {"charge", "Text11", "Брага, л"},
        {"water", "Text34", "Вода, л"},
        {"spirit", "Text23", "Спирт, л"},
        {"spiritLeft", "Text35", "Остаток спирта, л"},
        {"spiritTaken", "Text36", "Выход, л"},
        {"product", "Text22", "Объём продукта, л"},
    };
    for (const auto &e : estimates)
        s.estimates.append({QString::fromLatin1(e.key), QString::fromUtf8(e.label), text(e.box)});

    if (const auto *grid = m_form.control<QTableWidget>(QStringLiteral("MSFlexGrid1"))) {
        for (int r = 0; r < grid->rowCount(); ++r) {
            auto cell = [grid, r](int c) {
                const QTableWidgetItem *item = grid->item(r, c);
                return item ? item->text().trimmed() : QString();
            };
            s.devices.append({cell(0), cell(1), cell(2)});
        }
    }
    if (m_questions)
        s.question = m_questions->openQuestion();
    if (m_failureText)
        s.failure = m_failureText();
    s.log = logTail(m_form.runLog().path(), LogLines);
    return s;
}

QByteArray MonitorFeed::graphPng(QSize size, qreal pixelRatio) const
{
    const GraphModel idle(m_form.history());
    const GraphModel &graph = m_sources.graph ? *m_sources.graph : idle;
    const bool running = m_sources.run && m_sources.run->running();
    const QString key = QStringLiteral("%1/%2/%3/%4/%5/%6x%7@%8")
                            .arg(m_form.history().tickCount())
                            .arg(graph.span())
                            .arg(graph.top())
                            .arg(graph.bottom())
                            .arg(running ? 1 : 0)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(pixelRatio);
    if (key == m_pngKey && !m_png.isEmpty())
        return m_png;
    const GraphFrame frame = graph.frame(Regional::locale());
    const QImage image = size.isEmpty()
                             ? GraphRenderer::composite(frame, GraphRenderer::PlotSize,
                                                        GraphRenderer::ScaleSize, GraphRenderer::TimeSize)
                             : pagePicture(frame, size, pixelRatio);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    m_png = png;
    m_pngKey = key;
    return m_png;
}
