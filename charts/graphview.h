// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "charts/graphmodel.h"
#include "charts/graphrenderer.h"

#include <QWidget>

#include <memory>

// One of the graph's three picture boxes. It paints the frame it was given
// and nothing else; GraficShow hands it a new frame.
class GraphView final : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Plot, Scale, Time };

    explicit GraphView(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setFrame(std::shared_ptr<const GraphFrame> frame);
    const GraphFrame *frame() const { return m_frame.get(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    std::shared_ptr<const GraphFrame> m_frame;
};
