// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

QIcon Icons::make(Kind kind, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const qreal m = s * 0.15; // margin
    auto triangle = [&](QPointF a, QPointF b, QPointF c, const QColor &colour) {
        p.setPen(QPen(colour.darker(150), 1));
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({a, b, c}));
    };
    switch (kind) {
    case Kind::Start:
        triangle({m, m}, {s - m, s / 2}, {m, s - m}, QColor(0, 160, 0));
        break;
    case Kind::Pause:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 150, 0));
        p.drawRect(QRectF(m, m, s * 0.25, s - 2 * m));
        p.drawRect(QRectF(s - m - s * 0.25, m, s * 0.25, s - 2 * m));
        break;
    case Kind::Stop:
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(200, 0, 0));
        p.drawRect(QRectF(m, m, s - 2 * m, s - 2 * m));
        break;
    case Kind::Up:
        triangle({s / 2, m}, {s - m, s - m}, {m, s - m}, QColor(40, 80, 200));
        break;
    case Kind::Down:
        triangle({m, m}, {s - m, m}, {s / 2, s - m}, QColor(40, 80, 200));
        break;
    case Kind::Left:
        triangle({m, s / 2}, {s - m, m}, {s - m, s - m}, QColor(40, 80, 200));
        break;
    case Kind::Right:
        triangle({m, m}, {s - m, s / 2}, {m, s - m}, QColor(40, 80, 200));
        break;
    case Kind::Plus:
    case Kind::Minus:
        p.setPen(QPen(QColor(200, 60, 0), s * 0.18, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(m, s / 2), QPointF(s - m, s / 2));
        if (kind == Kind::Plus)
            p.drawLine(QPointF(s / 2, m), QPointF(s / 2, s - m));
        break;
    }
    p.end();
    return QIcon(pm);
}
