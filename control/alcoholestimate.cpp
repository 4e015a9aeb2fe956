// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/alcoholestimate.h"

#include "core/numbers.h"
#include "onewire/still/ethanolwater.h"

#include <algorithm>
#include <cmath>

namespace
{
using EW = EthanolWater;

// Above water's bubble point by this much, no liquid boils at the reading:
// the indicator keeps what it showed.
constexpr double AboveWaterC = 1;

// Divisors this close to zero come from values that cancel exactly on paper;
// dividing by the rounding residue would show a meaningless huge number.
constexpr double TinyDivisor = 1e-9;

bool tableMissing(const std::vector<double> *table)
{
    // The run cycle leaves a table all zeros when its file cannot be read.
    return !table || table->size() < 1001 ||
           std::all_of(table->begin(), table->end(), [](double v) { return v == 0; });
}

// A table entry at strength p (index p × 10, halves to even).
std::optional<double> entry(const std::vector<double> &table, double p)
{
    if (!std::isfinite(p))
        return std::nullopt;
    const double index = std::nearbyint(p * 10);
    if (index < 0 || index > 1000)
        return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

std::optional<double> divide(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(b) < TinyDivisor)
        return std::nullopt;
    const double r = a / b;
    if (!std::isfinite(r))
        return std::nullopt;
    return r;
}

QString show(const std::optional<double> &v, int decimals, QChar dp)
{
    if (!v)
        return QString();
    return Numbers::formatShortest(Numbers::roundHalfEven(*v, decimals), dp);
}
} // namespace

std::optional<AlcoholEstimate::BoilingStrength> AlcoholEstimate::boilingStrength(double t, double pressureKPa)
{
    if (std::isnan(t) || !std::isfinite(pressureKPa) || pressureKPa <= 0)
        return std::nullopt;
    const double water = EW::bubblePoint(0, pressureKPa);
    const double azeotrope = EW::bubblePoint(EW::azeotrope(), pressureKPa);
    if (t >= water + AboveWaterC)
        return std::nullopt;
    if (t < azeotrope - ThermometerToleranceC)
        return BoilingStrength{}; // heating up
    // Within the tolerance of either end, the end itself.
    const auto percent = [&](double at) {
        const auto x = EW::liquidBoilingAt(std::clamp(at, azeotrope, water), pressureKPa);
        return x ? EW::strengthFromMole(*x) : 0.0;
    };
    return BoilingStrength{percent(t), percent(t + ThermometerToleranceC),
                           percent(t - ThermometerToleranceC)};
}

QString AlcoholEstimate::boilingText(const BoilingStrength &b, QChar decimalPoint)
{
    if (b.wide())
        return QStringLiteral("%1–%2").arg(
            Numbers::formatShortest(Numbers::roundHalfEven(b.low), decimalPoint),
            Numbers::formatShortest(Numbers::roundHalfEven(b.high), decimalPoint));
    return Numbers::formatShortest(Numbers::roundHalfEven(b.percent, 1), decimalPoint) + QStringLiteral(" %");
}

Result<double> AlcoholEstimate::airPressureSetting(const QString &text)
{
    if (text.trimmed().isEmpty())
        return StandardPressureKPa;
    // Either separator: the file may have been written under another locale.
    auto kPa = Numbers::parseRegional(text, u'.');
    if (!kPa)
        kPa = Numbers::parseRegional(text, u',');
    if (!kPa || !(*kPa >= LowestPressureKPa && *kPa <= HighestPressureKPa))
        return fail(
            QStringLiteral("Давление «%1» (раздел Main, ключ Pressure) не годится: нужно от %2 до %3 кПа")
                .arg(text.trimmed(), Numbers::formatShortest(LowestPressureKPa),
                     Numbers::formatShortest(HighestPressureKPa)));
    return *kPa;
}

AlcoholEstimate::Outcome AlcoholEstimate::Chekprcent(const Inputs &in)
{
    Outcome r;
    const QChar dp = in.decimalPoint;

    // 1. Mode.
    if (in.rectification) {
        r.targetStrength = RectificationStrength;
        r.processText = QStringLiteral(" Ректификация до 96,3% ");
    } else {
        r.targetStrength = DistillationStrength;
        r.processText = QStringLiteral(" Дистилляция до 40% ");
    }
    const double target = r.targetStrength;
    const bool tablesOk = !tableMissing(in.waterTable) && !tableMissing(in.contractionTable);

    // W(T*) for steps 2 and 7.
    std::optional<double> wTarget;
    if (tablesOk)
        wTarget = entry(*in.waterTable, target);

    // 2. Charge balance.
    const double x = in.kegPercent;
    if (tablesOk && wTarget && x > 0 && x <= 100) {
        const auto wx = entry(*in.waterTable, x);
        const auto cx = entry(*in.contractionTable, x);
        if (wx && cx) {
            const double w = *wx * target / x - *wTarget;
            r.spiritTotal = divide(in.kegVolume, w / 100 + 1 - *cx / x);
            if (r.spiritTotal) {
                const double water = w * *r.spiritTotal / 100;
                if (std::isfinite(water))
                    r.waterTotal = water;
                else
                    r.spiritTotal.reset();
            }
        }
    }
    r.spiritTotalText = show(r.spiritTotal, 1, dp);
    r.waterTotalText = show(r.waterTotal, 1, dp);

    // 3.-4. The boiling liquid's strength from the boiler temperature. The
    // number itself is compared, not the indicator's text read back, which
    // a decimal comma would cut at the comma.
    r.boiling = boilingStrength(in.boilerTemp, in.airPressureKPa);
    if (r.boiling)
        r.boilingText = boilingText(*r.boiling, dp);
    else
        r.boiling = in.shown;
    r.tempPercent = r.boiling ? Numbers::roundHalfEven(r.boiling->percent, 1) : 0.0;
    r.tempPercentText = Numbers::formatShortest(r.tempPercent, dp);

    // 5.-6. Regime. The charge's strength is shown in the regional format at
    // «start»; a typed one with a period reads as well.
    r.measuredPercent =
        Numbers::parseRegional(in.measuredText, dp).value_or(Numbers::lenientValue(in.measuredText));
    if (r.tempPercent > r.measuredPercent || r.tempPercent == 0) {
        r.regimeText = QStringLiteral("Выход на режим");
        return r;
    }
    r.inRegime = true;
    r.regimeText = QStringLiteral("Режим");

    // 7. Spirit left and taken off.
    const double y = r.tempPercent;
    if (tablesOk && wTarget && r.waterTotal && r.spiritTotal) {
        if (const auto wy = entry(*in.waterTable, y)) {
            r.spiritLeft = divide(100 * *r.waterTotal, *wy * target / y - *wTarget);
            if (r.spiritLeft)
                r.spiritOut = *r.spiritTotal - *r.spiritLeft;
        }
    }
    r.spiritLeftText = show(r.spiritLeft, 2, dp);
    r.spiritOutText = show(r.spiritOut, 2, dp);
    return r;
}
