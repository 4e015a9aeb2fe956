// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/numbers.h"

#include "core/regional.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
bool isSkipped(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0x3000);
}

int digitValue(QChar c, int base)
{
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c.unicode() - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c.unicode() - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c.unicode() - u'A' + 10;
    return v >= 0 && v < base ? v : -1;
}
} // namespace

double Numbers::lenientValue(QStringView text)
{
    // Blanks may stand anywhere, even inside the digits, so drop them first.
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (!isSkipped(c))
            s.append(c);
    }

    // &H and &O prefixes read hexadecimal and octal whole numbers.
    if (s.size() >= 2 && s[0] == u'&') {
        const QChar p = s[1].toUpper();
        const int base = p == u'H' ? 16 : (p == u'O' ? 8 : 0);
        if (base == 0)
            return 0;
        double v = 0;
        for (qsizetype i = 2; i < s.size(); ++i) {
            const int d = digitValue(s[i], base);
            if (d < 0)
                break;
            v = v * base + d;
        }
        // Hundreds of digits overflow to infinity: read as no number, as the
        // decimal branch does.
        return std::isfinite(v) ? v : 0;
    }

    qsizetype i = 0;
    QByteArray buf;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        buf.append(char(s[i++].unicode()));
    bool digits = false;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128) {
        buf.append(char(s[i++].unicode()));
        digits = true;
    }
    if (i < s.size() && s[i] == u'.') {
        buf.append('.');
        ++i;
        while (i < s.size() && s[i].unicode() < 128 && s[i].isDigit()) {
            buf.append(char(s[i++].unicode()));
            digits = true;
        }
    }
    if (!digits)
        return 0;
    if (i < s.size()) {
        const QChar e = s[i].toUpper();
        if (e == u'E' || e == u'D') {
            qsizetype j = i + 1;
            QByteArray exp("e");
            if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
                exp.append(char(s[j++].unicode()));
            bool expDigits = false;
            while (j < s.size() && s[j].unicode() < 128 && s[j].isDigit()) {
                exp.append(char(s[j++].unicode()));
                expDigits = true;
            }
            if (expDigits)
                buf.append(exp);
        }
    }
    const double v = std::strtod(buf.constData(), nullptr);
    return std::isfinite(v) ? v : 0;
}

double Numbers::roundHalfEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    if (decimals == 0)
        return std::nearbyint(value); // the default rounding mode is to-even
    // Round the decimal text, not the binary value, so that 25.25 (stored as
    // 25.2499999...) still counts as a half, as it does for the operator.
    // 15 significant digits of the scaled value keep the half exact where the
    // binary product is off by an ulp.
    const double factor = std::pow(10.0, decimals);
    // Past 2^53 a double holds no fraction at this scale, and the scaled
    // value may overflow to infinity.
    if (!std::isfinite(value * factor) || std::fabs(value * factor) >= 9007199254740992.0)
        return value;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value * factor);
    const double result = std::nearbyint(std::strtod(buf, nullptr)) / factor;
    return result == 0 ? 0.0 : result;
}

std::int64_t Numbers::roundToWhole(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);
    if (r >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::optional<std::int16_t> Numbers::toInt16(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::nearbyint(value);
    if (r < -32768.0 || r > 32767.0)
        return std::nullopt;
    return static_cast<std::int16_t>(r);
}

QString Numbers::formatShortest(double value, QChar decimalPoint)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", value);
    QString s = QString::fromLatin1(buf);
    // "%G" writes E+015 on some platforms and E+15 on others; keep two digits.
    const qsizetype e = s.indexOf(u'E');
    if (e >= 0) {
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        const QChar sign = exp.front();
        exp.remove(0, 1);
        while (exp.size() > 2 && exp.front() == u'0')
            exp.remove(0, 1);
        s = mant + u'E' + sign + exp;
    }
    s.replace(u'.', decimalPoint);
    return s;
}

QString Numbers::formatShortest(double value)
{
    return formatShortest(value, Regional::decimalPoint());
}

std::optional<double> Numbers::parseRegional(QStringView text, QChar decimalPoint)
{
    QStringView t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QByteArray buf;
    qsizetype i = 0;
    if (t[i] == u'+' || t[i] == u'-')
        buf.append(char(t[i++].unicode()));
    bool digits = false;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c.unicode() < 128 && c.isDigit()) {
            buf.append(char(c.unicode()));
            digits = true;
        } else if (c == decimalPoint && !point) {
            buf.append('.');
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return std::nullopt;
    if (i < t.size() && (t[i] == u'E' || t[i] == u'e')) {
        QByteArray exp("e");
        qsizetype j = i + 1;
        if (j < t.size() && (t[j] == u'+' || t[j] == u'-'))
            exp.append(char(t[j++].unicode()));
        bool expDigits = false;
        while (j < t.size() && t[j].unicode() < 128 && t[j].isDigit()) {
            exp.append(char(t[j++].unicode()));
            expDigits = true;
        }
        if (!expDigits)
            return std::nullopt;
        buf.append(exp);
        i = j;
    }
    if (i != t.size())
        return std::nullopt;
    const double v = std::strtod(buf.constData(), nullptr);
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<double> Numbers::parseRegional(QStringView text)
{
    return parseRegional(text, Regional::decimalPoint());
}
