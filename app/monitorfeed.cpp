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
#include <QImage>
#include <QTableWidget>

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
    s.now = Regional::locale().toString(m_form.clock().now(), QLocale::ShortFormat);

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

QByteArray MonitorFeed::graphPng() const
{
    const GraphModel idle(m_form.history());
    const GraphModel &graph = m_sources.graph ? *m_sources.graph : idle;
    const bool running = m_sources.run && m_sources.run->running();
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(m_form.history().tickCount())
                            .arg(graph.span())
                            .arg(graph.top())
                            .arg(graph.bottom())
                            .arg(running ? 1 : 0);
    if (key == m_pngKey && !m_png.isEmpty())
        return m_png;
    const GraphFrame frame = graph.frame(Regional::locale());
    const QImage image = GraphRenderer::composite(frame, GraphRenderer::PlotSize, GraphRenderer::ScaleSize,
                                                  GraphRenderer::TimeSize);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    m_png = png;
    m_pngKey = key;
    return m_png;
}
