// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/dilutioncalc.h"

#include "calc/calctables.h"

#include "core/numbers.h"

#include <cmath>
#include <cstdint>

namespace
{
bool holds(const std::vector<double> &table, std::int64_t index)
{
    return index >= 0 && index < static_cast<std::int64_t>(table.size());
}

// A volume for display: whole millilitres, halves to the even neighbour.
QString wholeMl(double value)
{
    return CalcTables::rounded(value, 0);
}
} // namespace

DilutionCalc::DilutionCalc(DilutionTables tables)
    : m_tables(std::move(tables))
{
}

bool DilutionCalc::trueStrengthReady() const
{
    return CalcTables::complete(m_tables.trueStrength, TrueStrengthLines);
}

bool DilutionCalc::waterReady() const
{
    return CalcTables::complete(m_tables.water, WaterLines);
}

bool DilutionCalc::contractionReady() const
{
    return CalcTables::complete(m_tables.contraction, ContractionLines);
}

DilutionResults DilutionCalc::initial() const
{
    return markUnavailable({});
}

DilutionResults DilutionCalc::evaluate(const DilutionInputs &inputs, const DilutionResults &shown) const
{
    return markUnavailable(compute(inputs, shown));
}

DilutionResults DilutionCalc::compute(const DilutionInputs &inputs, DilutionResults out) const
{
    const QString wrong = CalcTables::wrongMark();
    const double g = Numbers::lenientValue(inputs.targetStrength);
    const double v = Numbers::lenientValue(inputs.spiritVolume);
    const double t = Numbers::lenientValue(inputs.temperature);
    const double s = Numbers::lenientValue(inputs.alcoholmeter);

    if (g < 0 || v < 0 || t > 40 || t < -20 || s > 100 || s < 0.5) {
        out.wrongInputShown = true;
        out.trueStrength = out.waterToAdd = out.mixtureFromSpirit = out.waterForMixture =
            out.spiritForMixture = wrong;
        return out;
    }
    out.wrongInputShown = false;

    const std::int64_t cell = Numbers::roundToWhole((40 - t) * 200 + 200 - 2 * s);
    if (!trueStrengthReady() || !holds(m_tables.trueStrength, cell)) {
        out.trueStrength = out.waterToAdd = out.mixtureFromSpirit = out.waterForMixture =
            out.spiritForMixture = wrong;
        out.targetAboveTrueShown = false;
        return out;
    }
    const double p = m_tables.trueStrength[static_cast<std::size_t>(cell)];
    out.trueStrength = Numbers::formatShortest(p);

    if (g == 0)
        return out;

    // A true strength outside 0 … 100 (or a target beyond the table) has no
    // row in the water table: nothing below can be computed.
    const std::int64_t kP = Numbers::roundToWhole(10 * p);
    const std::int64_t kG = Numbers::roundToWhole(10 * g);
    if (!std::isfinite(p) || !waterReady() || !holds(m_tables.water, kP) || !holds(m_tables.water, kG)) {
        out.waterToAdd = out.mixtureFromSpirit = out.waterForMixture = out.spiritForMixture = wrong;
        out.targetAboveTrueShown = false;
        return out;
    }

    // Intermediate values stay unrounded; only the displayed ones are rounded.
    const double w =
        m_tables.water[static_cast<std::size_t>(kG)] * (p / g) - m_tables.water[static_cast<std::size_t>(kP)];
    const double water = w * v / 100;
    out.targetAboveTrueShown = water < 0;
    out.waterToAdd = wholeMl(water);

    if (!contractionReady()) {
        out.mixtureFromSpirit = out.waterForMixture = out.spiritForMixture = wrong;
        return out;
    }
    const double k = m_tables.contraction[static_cast<std::size_t>(kG)];
    const double shrink = k * (v / g);
    out.mixtureFromSpirit = wholeMl(v + water - shrink);

    const double m = Numbers::lenientValue(inputs.mixtureVolume);
    if (m == 0)
        return out;

    const double divisor = w / 100 + (1 - k / g);
    if (divisor == 0) {
        out.waterForMixture = out.spiritForMixture = wrong;
        return out;
    }
    const double spirit = m / divisor;
    out.spiritForMixture = wholeMl(spirit);
    out.waterForMixture = wholeMl(w * spirit / 100);
    return out;
}

DilutionResults DilutionCalc::markUnavailable(DilutionResults out) const
{
    const QString wrong = CalcTables::wrongMark();
    if (!trueStrengthReady())
        out.trueStrength = wrong;
    if (!trueStrengthReady() || !waterReady()) {
        out.waterToAdd = out.mixtureFromSpirit = out.waterForMixture = out.spiritForMixture = wrong;
        out.targetAboveTrueShown = false;
    }
    if (!contractionReady())
        out.mixtureFromSpirit = out.waterForMixture = out.spiritForMixture = wrong;
    return out;
}
