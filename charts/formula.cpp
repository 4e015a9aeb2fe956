// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/formula.h"

#include "core/numbers.h"
#include "core/textfile.h"

#include <cmath>
#include <cstdio>

const FormulaKind &FormulaKind::pressure()
{
    static const FormulaKind k{QStringLiteral("Form2"),
                               QStringLiteral("Управление давлением"),
                               QStringLiteral("txt/Fopmula_p.txt"),
                               QStringLiteral("PicGraph"),
                               1,
                               -2,
                               2,
                               QStringLiteral("Показать кривю"),
                               {QStringLiteral("i0"), QStringLiteral("im"), QStringLiteral("A"),
                                QStringLiteral("B"), QStringLiteral("k")},
                               4800,
                               4035};
    return k;
}

const FormulaKind &FormulaKind::temperature()
{
    static const FormulaKind k{QStringLiteral("Form3"),
                               QStringLiteral("Управление температурой"),
                               QStringLiteral("txt/Fopmula_t.txt"),
                               QStringLiteral("PicGrapht"),
                               0,
                               -10,
                               5,
                               QStringLiteral("Показать кривую"),
                               {QStringLiteral("i0 temp"), QStringLiteral("im temp"),
                                QStringLiteral("A temp"), QStringLiteral("B temp"), QStringLiteral("k temp")},
                               4875,
                               7590};
    return k;
}

QString Formula::signPlace(const QString &number, bool negative)
{
    return negative ? number : u' ' + number;
}

QString Formula::singleText(float value, const QLocale &locale)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(value));
    QString s = QString::fromLatin1(buf);
    // %G keeps trailing zeros of the mantissa out already; keep two exponent
    // digits as the platform writes them.
    const QString dp = locale.decimalPoint();
    if (!dp.isEmpty())
        s.replace(u'.', dp.front());
    return s;
}

std::optional<FormulaParams> Formula::Taken::params() const
{
    for (const auto &v : values) {
        if (!v)
            return std::nullopt;
    }
    FormulaParams p;
    p.i0 = static_cast<std::int16_t>(*values[0]);
    p.im = static_cast<std::int16_t>(*values[1]);
    p.A = static_cast<std::int16_t>(*values[2]);
    p.B = static_cast<std::int16_t>(*values[3]);
    p.k = static_cast<float>(*values[4]);
    return p;
}

Formula::Taken Formula::take(const std::array<QString, 5> &boxes, const std::array<QString, 5> &names,
                             const QLocale &locale)
{
    Taken t;
    const QString dp = locale.decimalPoint();
    const QChar point = dp.isEmpty() ? QChar(u'.') : dp.front();
    for (std::size_t i = 0; i < 5; ++i) {
        const auto v = Numbers::parseRegional(boxes[i], point);
        if (!v || !std::isfinite(*v)) {
            t.problems.append(
                QStringLiteral("«%1»: «%2» не является числом").arg(names[i], boxes[i].trimmed()));
            continue;
        }
        if (i < 4) {
            const auto whole = Numbers::toInt16(*v);
            if (!whole) {
                t.problems.append(QStringLiteral("«%1»: %2 вне диапазона от -32768 до 32767")
                                      .arg(names[i], boxes[i].trimmed()));
                continue;
            }
            t.values[i] = *whole;
        } else {
            const float k = static_cast<float>(*v);
            if (!std::isfinite(k)) {
                t.problems.append(
                    QStringLiteral("«%1»: %2 слишком велико").arg(names[i], boxes[i].trimmed()));
                continue;
            }
            t.values[i] = k;
        }
    }
    if (t.values[0] && t.values[1] && *t.values[0] == *t.values[1])
        t.problems.append(QStringLiteral("im равно i0: кривую построить нельзя"));
    return t;
}

FormulaDrawing Formula::draw(const Taken &taken, const FormulaKind &kind, QStringList *problems)
{
    FormulaDrawing d;
    const auto &v = taken.values;
    const auto im = v[1];
    const auto A = v[2];
    if (!im || !A)
        return d;

    d.left = -1;
    d.right = *im;
    d.top = *A + kind.topOverA;
    d.bottom = kind.bottom;

    // The curve, only from 1 up to im, x summed in single precision.
    if (const auto p = taken.params(); p && p->im != p->i0 && p->im >= 1) {
        const double span = double(p->im) - double(p->i0);
        const double k = p->k;
        bool unreal = false;
        for (float x = 1.0f; x <= static_cast<float>(p->im); x += 0.04f) {
            const double r = (double(x) - p->i0) / span;
            const double y = p->B + (double(p->A) - p->B) * std::pow(r, k);
            if (!std::isfinite(y)) {
                unreal = true;
                continue;
            }
            d.curve.emplace_back(double(x), y);
        }
        if (unreal && problems)
            problems->append(
                QStringLiteral("Степень k = %1 не имеет действительного значения для части точек; "
                               "они не нарисованы")
                    .arg(k));
    }

    // Horizontal axis with a tick every 2 up to im + 1.
    d.horizontalAxis = QLineF(0, 0, *im + 1, 0);
    for (int t = 0; t <= *im + 1; t += 2)
        d.horizontalTicks.push_back({QPointF(t, 0), signPlace(QString::number(t), t < 0)});
    // Vertical axis from A down to 0, ticks from 0 up to A + 1.
    d.verticalAxis = QLineF(0, *A, 0, 0);
    for (int t = 0; t <= *A + 1; t += kind.tickStep)
        d.verticalTicks.push_back({QPointF(0, t), signPlace(QString::number(t), t < 0)});
    return d;
}

QByteArray Formula::fileBytes(const FormulaParams &p, const QLocale &locale)
{
    QStringList lines;
    for (int whole : {int(p.i0), int(p.im), int(p.A), int(p.B)})
        lines.append(signPlace(QString::number(whole), whole < 0) + u' ');
    // A negative zero is written as 0, with its blank sign place.
    const float k = p.k == 0 ? 0.0f : p.k;
    lines.append(signPlace(singleText(k, locale), k < 0) + u' ');
    return TextFile::encodeLines(lines);
}
