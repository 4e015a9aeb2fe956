// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QImage>

// A QR code of a text (libqrencode, error correction M), black modules on
// white with the four-module quiet zone, `scale` pixels a module. A null
// image when the text does not fit.
namespace QrCode
{
QImage image(const QByteArray &text, int scale = 6);
}
