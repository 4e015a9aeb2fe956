// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/alcoholestimate.h"

#include "core/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
struct Row
{
    double lower;
    double percent;
};

// Lower bound of each band, from the top; a band ends at the lower bound of
// the row above it. Each lower bound is the bubble point at one atmosphere of
// the row's strength in per cent BY MASS (10 % by mass, 12.4 % vol, boils at
// 91.3 °C; 10 % vol at 92.6 °C), so the strengths are converted where they
// are read. Between two bounds the strength is read on the line joining
// them: the band's own strength is off by up to 1 % by mass.
constexpr std::array<Row, 62> BoilingRows{{
    {99.9, 0},  {99.8, 0.1}, {98.75, 1},  {97.65, 2},  {96.65, 3},  {95.8, 4},  {94.95, 5},  {94.15, 6},
    {93.35, 7}, {92.6, 8},   {91.9, 9},   {91.3, 10},  {90.8, 11},  {90.5, 12}, {89.7, 13},  {89.2, 14},
    {89, 15},   {88.3, 16},  {87.9, 17},  {87.7, 18},  {87.4, 19},  {87, 20},   {86.7, 21},  {86.4, 22},
    {86.2, 23}, {85.95, 24}, {85.7, 25},  {85.4, 26},  {85.2, 27},  {85, 28},   {84.8, 29},  {84.7, 30},
    {84.5, 31}, {84.3, 32},  {84.2, 33},  {83.85, 34}, {83.75, 35}, {83.7, 36}, {83.5, 37},  {83.4, 38},
    {83.3, 39}, {83.1, 40},  {82.95, 41}, {82.78, 42}, {82.65, 43}, {82.5, 44}, {82.45, 45}, {82.35, 46},
    {82.3, 47}, {82.15, 48}, {82, 49},    {81.9, 50},  {81.8, 51},  {81.7, 52}, {81.6, 53},  {81.5, 54},
    {81.4, 55}, {81.3, 56},  {81.25, 57}, {81.2, 58},  {81.1, 59},  {81, 60},
}};
constexpr double BoilingTop = 101;

// Density of ethanol-water mixtures at 20 °C in kg/m³ against the ethanol
// mass fraction: the general formula of the International Alcoholometric
// Tables, OIML R 22 (1975), as in the annex of Council Directive 76/766/EEC.
// The program's water and contraction tables come from the same formula.
constexpr std::array<double, 12> OimlA{
    9.982012300e2, -1.929769495e2, 3.891238958e2, -1.668103923e3, 1.352215441e4, -8.829278388e4,
    3.062874042e5, -6.138381234e5, 7.470172998e5, -5.478461354e5, 2.234460334e5, -3.903285426e4,
};

double density20(double w)
{
    double rho = 0;
    for (auto a = OimlA.rbegin(); a != OimlA.rend(); ++a)
        rho = rho * w + *a;
    return rho;
}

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

double AlcoholEstimate::volumePercentOfMass(double massPercent)
{
    const double w = std::clamp(massPercent / 100, 0.0, 1.0);
    return 100 * w * density20(w) / density20(1);
}

std::optional<double> AlcoholEstimate::boilingPercent(double t)
{
    if (std::isnan(t) || t >= BoilingTop)
        return std::nullopt;
    if (t >= BoilingRows.front().lower)
        return 0.0;
    for (std::size_t i = 1; i < BoilingRows.size(); ++i) {
        const Row &row = BoilingRows[i];
        if (t >= row.lower) {
            const Row &above = BoilingRows[i - 1];
            const double f = (t - row.lower) / (above.lower - row.lower);
            return volumePercentOfMass(row.percent + f * (above.percent - row.percent));
        }
    }
    return 0.0;
}

AlcoholEstimate::Result AlcoholEstimate::Chekprcent(const Inputs &in)
{
    Result r;
    const QChar dp = in.decimalPoint;

    // 1. Mode.
    if (in.rectification) {
        r.targetStrength = RectificationStrength;
        r.label22 = QStringLiteral(" Ректификация до 96,3% ");
    } else {
        r.targetStrength = DistillationStrength;
        r.label22 = QStringLiteral(" Дистилляция до 40% ");
    }
    const double target = r.targetStrength;
    const bool tablesOk = !tableMissing(in.procVodaTable) && !tableMissing(in.sjatieTable);

    // W(T*) for steps 2 and 7.
    std::optional<double> wTarget;
    if (tablesOk)
        wTarget = entry(*in.procVodaTable, target);

    // 2. Charge balance.
    const double x = in.kegPercent;
    if (tablesOk && wTarget && x > 0 && x <= 100) {
        const auto wx = entry(*in.procVodaTable, x);
        const auto cx = entry(*in.sjatieTable, x);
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
    r.text23 = show(r.spiritTotal, 1, dp);
    r.text34 = show(r.waterTotal, 1, dp);

    // 3. Estimate from the boiler temperature, to a tenth of a per cent.
    if (const auto p = boilingPercent(in.boilerTemp))
        r.text16 = Numbers::formatShortest(Numbers::roundHalfEven(*p, 1), dp) + QStringLiteral(" %");

    // 4. Read back as the operator's boxes are read: under a comma locale
    // "0,1 %" reads 0.
    r.tempPercent = Numbers::lenientValue(r.text16.value_or(in.text16));
    r.text32 = Numbers::formatShortest(r.tempPercent, dp);

    // 5.-6. Regime.
    r.measuredPercent = Numbers::lenientValue(in.text33);
    if (r.tempPercent > r.measuredPercent || r.tempPercent == 0) {
        r.label10 = QStringLiteral("Выход на режим");
        return r;
    }
    r.inRegime = true;
    r.label10 = QStringLiteral("Режим");

    // 7. Spirit left and taken off.
    const double y = r.tempPercent;
    if (tablesOk && wTarget && r.waterTotal && r.spiritTotal) {
        if (const auto wy = entry(*in.procVodaTable, y)) {
            r.spiritLeft = divide(100 * *r.waterTotal, *wy * target / y - *wTarget);
            if (r.spiritLeft)
                r.spiritOut = *r.spiritTotal - *r.spiritLeft;
        }
    }
    r.text35 = show(r.spiritLeft, 2, dp);
    r.text36 = show(r.spiritOut, 2, dp);
    return r;
}
