// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "uikit/designscale.h"

#include "core/twips.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

DesignScale::DesignScale()
    : m_dpi(screenDpi())
{
}

DesignScale::DesignScale(double dpi)
    : m_dpi(dpi)
{
}

double DesignScale::screenDpi()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInch();
    return 96;
}

int DesignScale::px(int twips) const
{
    return Twips::toPixels(twips, m_dpi);
}

QRect DesignScale::rect(int left, int top, int width, int height) const
{
    return Twips::toPixels(left, top, width, height, m_dpi);
}

QFont DesignScale::font(double pointSize, bool bold)
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        // Closest in metrics first; DejaVu Sans is the Debian default.
        for (const char *name :
             {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"}) {
            const QString n = QString::fromLatin1(name);
            if (installed.contains(n, Qt::CaseInsensitive))
                return n;
        }
        return QString();
    }();
    QFont f;
    if (!family.isEmpty())
        f.setFamily(family);
    f.setStyleHint(QFont::SansSerif);
    // The fallback faces are wider than the design font; a condensed cut
    // keeps the captions inside their design widths.
    if (!family.startsWith(QLatin1String("M")))
        f.setStretch(QFont::SemiCondensed);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}
