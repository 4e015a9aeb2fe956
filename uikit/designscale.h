// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFont>
#include <QRect>

// The window designs on this screen: twips as pixels at the screen's logical
// (font) DPI, and the design face "MS Sans Serif" or its nearest stand-in.
// Without it, boxes sized for 96 dpi clip their text on a 144 dpi screen.
class DesignScale final
{
public:
    // At the primary screen's logical DPI.
    DesignScale();
    explicit DesignScale(double dpi);

    // The primary screen's logical DPI; 96 without a screen.
    static double screenDpi();

    double dpi() const { return m_dpi; }
    int px(int twips) const;
    QRect rect(int left, int top, int width, int height) const;

    // The design font at the given size, or the nearest sans-serif face when
    // the design font is not installed.
    static QFont font(double pointSize = 8.25, bool bold = false);

private:
    double m_dpi;
};
