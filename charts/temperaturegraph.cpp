// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/temperaturegraph.h"

#include "charts/chartslog.h"
#include "charts/graphexport.h"
#include "core/prompter.h"
#include "core/regional.h"
#include "uikit/controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
GraphView *attachView(QWidget *window, const QString &name, GraphView::Kind kind)
{
    QWidget *picture = Controls::find<QWidget>(window, name);
    if (!picture)
        return nullptr;
    if (auto *view = qobject_cast<GraphView *>(picture))
        return view;
    auto *view = new GraphView(kind, picture);
    view->setObjectName(name + QStringLiteral("View"));
    QLayout *layout = picture->layout();
    if (!layout) {
        layout = new QVBoxLayout(picture);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(view);
    return view;
}

// A name typed without an extension gets the format's.
QString withSuffix(const QString &path, const QString &suffix)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + u'.' + suffix;
}

QSize usable(const QWidget *w, QSize fallback)
{
    if (!w || w->width() < 2 || w->height() < 2)
        return fallback;
    return w->size();
}
} // namespace

TemperatureGraph::TemperatureGraph(const RunHistory &history, QObject *parent)
    : QObject(parent)
    , m_model(history)
{
    chooseSaveFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
    };
}

void TemperatureGraph::bind(QWidget *window)
{
    m_window = window;
    m_plot = attachView(window, QString::fromLatin1(Design::Picture2), GraphView::Kind::Plot);
    m_scale = attachView(window, QString::fromLatin1(Design::Picture3), GraphView::Kind::Scale);
    m_time = attachView(window, QString::fromLatin1(Design::Picture4), GraphView::Kind::Time);
    m_showGraph = Controls::find<QCheckBox>(window, QString::fromLatin1(Design::Check5));
    m_spanLabel = Controls::find<QWidget>(window, QString::fromLatin1(Design::Label5));
    m_newestTimeBox = Controls::find<QWidget>(window, QString::fromLatin1(Design::Text221));

    struct Button
    {
        const char *name;
        bool (GraphModel::*command)();
        QStyle::StandardPixmap icon;
        const char *tip;
    };
    static const Button buttons[] = {
        {Design::Command201, &GraphModel::raiseTop, QStyle::SP_ArrowUp, "Верх шкалы выше на 8"},
        {Design::Command202, &GraphModel::lowerTop, QStyle::SP_ArrowDown, "Верх шкалы ниже на 8"},
        {Design::Command203, &GraphModel::raiseBottom, QStyle::SP_ArrowUp, "Низ шкалы выше на 8"},
        {Design::Command204, &GraphModel::lowerBottom, QStyle::SP_ArrowDown, "Низ шкалы ниже на 8"},
        {Design::Command205, &GraphModel::widenSpan, QStyle::SP_ArrowBack, "Окно времени вдвое шире"},
        {Design::Command206, &GraphModel::narrowSpan, QStyle::SP_ArrowForward, "Окно времени вдвое уже"},
    };
    for (const Button &b : buttons) {
        auto *button = Controls::find<QAbstractButton>(window, QString::fromLatin1(b.name));
        if (!button)
            continue;
        if (button->icon().isNull() && button->text().isEmpty())
            button->setIcon(button->style()->standardIcon(b.icon));
        if (button->toolTip().isEmpty())
            button->setToolTip(QString::fromUtf8(b.tip));
        const auto command = b.command;
        connect(button, &QAbstractButton::clicked, this, [this, command] { press(command); });
    }
    GraficShow();
}

GraphView *TemperatureGraph::view(GraphView::Kind kind) const
{
    switch (kind) {
    case GraphView::Kind::Plot:
        return m_plot;
    case GraphView::Kind::Scale:
        return m_scale;
    case GraphView::Kind::Time:
        return m_time;
    }
    return nullptr;
}

QSize TemperatureGraph::plotSize() const
{
    return usable(m_plot, GraphRenderer::PlotSize);
}

QSize TemperatureGraph::scaleSize() const
{
    return usable(m_scale, GraphRenderer::ScaleSize);
}

QSize TemperatureGraph::timeSize() const
{
    return usable(m_time, GraphRenderer::TimeSize);
}

void TemperatureGraph::press(bool (GraphModel::*command)())
{
    (m_model.*command)();
    // The buttons redraw whatever Check5 says.
    GraficShow();
}

void TemperatureGraph::GraficShow()
{
    m_frame = std::make_shared<const GraphFrame>(m_model.frame(Regional::locale()));
    for (GraphView *v : {m_plot.data(), m_scale.data(), m_time.data()}) {
        if (v)
            v->setFrame(m_frame);
    }
    Controls::setText(m_spanLabel, m_frame->spanText);
    Controls::setText(m_newestTimeBox, m_frame->newestTime);
}

void TemperatureGraph::tickDrawn()
{
    if (!m_showGraph || m_showGraph->isChecked())
        GraficShow();
}

bool TemperatureGraph::saveGraphAs()
{
    const QString path = withSuffix(chooseSaveFile(m_window, QStringLiteral("Сохранить график"),
                                                   QStringLiteral("Изображение PNG (*.png)")),
                                    QStringLiteral("png"));
    if (path.isEmpty())
        return false;
    if (!m_frame)
        GraficShow();
    const auto result = GraphExport::writePng(path, *m_frame, plotSize(), scaleSize(), timeSize());
    const bool written = result.ok();
    const QString error = result.error();
    qCInfo(lcCharts).noquote() << "graph picture" << path << (written ? QStringLiteral("written") : error);
    if (written)
        return true;
    if (m_prompter)
        m_prompter->message(QStringLiteral("Сохранить график"), error);
    else
        QMessageBox::warning(m_window, QStringLiteral("Сохранить график"), error);
    return false;
}

bool TemperatureGraph::exportCsvAs()
{
    const QString path = withSuffix(
        chooseSaveFile(m_window, QStringLiteral("Экспорт в CSV"), QStringLiteral("Таблица CSV (*.csv)")),
        QStringLiteral("csv"));
    if (path.isEmpty())
        return false;
    const auto result = GraphExport::writeCsv(path, m_model.history(), Regional::locale());
    const bool written = result.ok();
    const QString error = result.error();
    qCInfo(lcCharts).noquote() << "graph table" << path << (written ? QStringLiteral("written") : error);
    if (written)
        return true;
    if (m_prompter)
        m_prompter->message(QStringLiteral("Экспорт в CSV"), error);
    else
        QMessageBox::warning(m_window, QStringLiteral("Экспорт в CSV"), error);
    return false;
}
