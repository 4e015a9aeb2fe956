// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailrunpicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace Mailrun
{
void paintPicture(QPainter &painter, const QRect &area)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, QColor(0xF0, 0xF0, 0xF0));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5));

    // The envelope keeps a 4:3 shape inside whatever box it is given.
    const qreal margin = std::max<qreal>(1.0, std::min(area.width(), area.height()) / 8.0);
    QRectF inner = QRectF(area).adjusted(margin, margin, -margin, -margin);
    if (inner.width() * 3 > inner.height() * 4)
        inner.setWidth(inner.height() * 4 / 3);
    else
        inner.setHeight(inner.width() * 3 / 4);
    inner.moveCenter(QRectF(area).center());

    const qreal line = std::max<qreal>(1.0, inner.height() / 12.0);
    painter.setPen(QPen(QColor(0x1F, 0x4E, 0x9A), line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xFF, 0xF8, 0xDC));
    painter.drawRect(inner);
    QPainterPath flap;
    flap.moveTo(inner.topLeft());
    flap.lineTo(inner.center().x(), inner.top() + inner.height() * 0.55);
    flap.lineTo(inner.topRight());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    painter.restore();
}

QIcon toolboxIcon()
{
    QIcon icon;
    for (const int side : {16, 22, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintPicture(painter, pixmap.rect());
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace Mailrun
