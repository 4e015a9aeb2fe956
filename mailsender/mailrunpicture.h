// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QIcon>
#include <QRect>

class QPainter;

namespace Mailrun
{
// The control's picture: an envelope. The design-time box and the designer's toolbox show it.
void paintPicture(QPainter &painter, const QRect &area);
QIcon toolboxIcon();
} // namespace Mailrun
