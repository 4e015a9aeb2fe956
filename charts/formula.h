// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLineF>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The two heater formula editors differ only in these.
struct FormulaKind
{
    QString windowName;  // "Form2"
    QString caption;     // "Управление давлением"
    QString file;        // relative path, "txt/Fopmula_p.txt"
    QString pictureName; // "PicGraph"
    int topOverA;        // top edge of the drawing: A + topOverA
    int bottom;          // bottom edge of the drawing
    int tickStep;        // of the vertical axis
    QString redrawItem;  // "Показать кривю"
    std::array<QString, 5> frameCaptions;
    int widthTwips;
    int heightTwips;

    static const FormulaKind &pressure();
    static const FormulaKind &temperature();
};

// The five parameters: y(x) = B + (A − B) × ((x − i0) / (im − i0))^k.
struct FormulaParams
{
    std::int16_t i0 = 0;
    std::int16_t im = 0;
    std::int16_t A = 0;
    std::int16_t B = 0;
    float k = 0;
};

// What a redraw puts into the picture, in the picture's coordinates (y up).
struct FormulaDrawing
{
    struct Tick
    {
        QPointF at;
        QString text;
    };

    double left = -1;
    double right = 0;
    double top = 0;
    double bottom = 0;
    std::vector<QPointF> curve;
    std::optional<QLineF> horizontalAxis;
    std::optional<QLineF> verticalAxis;
    std::vector<Tick> horizontalTicks;
    std::vector<Tick> verticalTicks;
};

namespace Formula
{
// The five boxes as the redraw takes them: the whole ones rounded half to
// even and kept to 16 bits, k in single precision. Each value that cannot be
// taken is missing, with a Russian sentence saying why.
struct Taken
{
    std::array<std::optional<double>, 5> values;
    QStringList problems;

    // All five, when every box held a sound value.
    std::optional<FormulaParams> params() const;
};
Taken take(const std::array<QString, 5> &boxes, const std::array<QString, 5> &names, const QLocale &locale);

// Draws what the taken values allow: the axes need im and A, the curve all
// five with im ≠ i0; points without a real value are left out. Problems
// found while drawing are appended.
FormulaDrawing draw(const Taken &taken, const FormulaKind &kind, QStringList *problems);

// The file's text: i0, im, A, B whole, k with up to 7 significant digits in
// the regional format; each with a blank in the sign place when not negative
// and a blank after it; CR LF line ends.
QByteArray fileBytes(const FormulaParams &p, const QLocale &locale);

// A number with a blank in the sign place when it is not negative.
QString signPlace(const QString &number, bool negative);
// A single-precision real, up to 7 significant digits, regional separator.
QString singleText(float value, const QLocale &locale);
} // namespace Formula
