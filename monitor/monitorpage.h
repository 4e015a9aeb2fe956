// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "monitor/monitorsnapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The status page: one Russian page sized for a phone. Its first drawing
// comes from the snapshot, HTML-escaped; its script then polls /api/state
// and writes only text nodes, so nothing from the run becomes markup.
namespace MonitorPage
{
// pollMs: how often the script asks for the state.
QByteArray html(const MonitorSnapshot &s, const QByteArray &scriptNonce, int pollMs);

// &, <, >, " and ' as entities.
QString escape(const QString &text);

// The program's icon (SVG), the page's favicon.
QByteArray icon();

// A date and time as the page writes it, in Russian whatever the program's
// locale: "13 декабря 2026 г., 20:25:01". The script writes the same.
QString dateTime(const QDateTime &t);
} // namespace MonitorPage
