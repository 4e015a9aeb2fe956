// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/graphview.h"

#include <QPainter>

GraphView::GraphView(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void GraphView::setFrame(std::shared_ptr<const GraphFrame> frame)
{
    m_frame = std::move(frame);
    update();
}

QSize GraphView::sizeHint() const
{
    switch (m_kind) {
    case Kind::Plot:
        return GraphRenderer::PlotSize;
    case Kind::Scale:
        return GraphRenderer::ScaleSize;
    case Kind::Time:
        return GraphRenderer::TimeSize;
    }
    return {};
}

void GraphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_frame) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    switch (m_kind) {
    case Kind::Plot:
        GraphRenderer::paintPlot(p, *m_frame, size());
        break;
    case Kind::Scale:
        GraphRenderer::paintScale(p, *m_frame, size());
        break;
    case Kind::Time:
        GraphRenderer::paintTime(p, *m_frame, size());
        break;
    }
}
