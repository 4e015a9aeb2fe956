// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/sugarcalc.h"

#include "calc/calctables.h"

#include "core/numbers.h"

#include <cmath>
#include <cstdint>

namespace
{
double at(const std::vector<double> &table, std::int64_t row)
{
    return table[static_cast<std::size_t>(row)];
}
} // namespace

SugarCalc::SugarCalc(SugarTables tables)
    : m_tables(std::move(tables))
{
}

bool SugarCalc::densityReady() const
{
    return CalcTables::complete(m_tables.density, TableLines);
}

bool SugarCalc::sugarReady() const
{
    return CalcTables::complete(m_tables.sugar, TableLines);
}

bool SugarCalc::waterReady() const
{
    return CalcTables::complete(m_tables.water, TableLines);
}

SugarResults SugarCalc::initial() const
{
    return markUnavailable({});
}

SugarResults SugarCalc::evaluate(SugarTrigger trigger, const SugarInputs &inputs,
                                 const SugarResults &shown) const
{
    SugarResults out = shown;
    const QString wrong = CalcTables::wrongMark();
    if (trigger == SugarTrigger::DensimeterChanged) {
        if (Numbers::lenientValue(inputs.densimeter) > 444) {
            out.wrongInputShown = true;
            out.sugarContent = out.sugarPerLitre = out.waterPerLitre = out.waterToAddLitres = wrong;
            return markUnavailable(out);
        }
        out.wrongInputShown = false;
    } else if (trigger == SugarTrigger::RequiredChanged) {
        if (Numbers::lenientValue(inputs.requiredContent) > 84) {
            out.wrongInputShown = true;
            out.sugarToAddKg = wrong;
            return markUnavailable(out);
        }
        out.wrongInputShown = false;
    }
    recipe(inputs, out);
    densimeter(inputs, out);
    // The last section reads Text8 back as shown, marks of a missing table included.
    out = markUnavailable(out);
    required(inputs, out);
    return markUnavailable(out);
}

void SugarCalc::recipe(const SugarInputs &inputs, SugarResults &out) const
{
    const double l = Numbers::lenientValue(inputs.volume);
    if (!(l > 0))
        return;
    if (sugarReady()) {
        const double s = at(m_tables.sugar, ReferenceRow);
        const double sugarKg = Numbers::roundHalfEven(s * l / 1000, 2);
        out.sugarKg = CalcTables::rounded(sugarKg, 2);
        // 15 g per kilogram of the sugar as shown, not rounded again.
        out.yeastGrams =
            std::isfinite(sugarKg) ? Numbers::formatShortest(15 * sugarKg) : CalcTables::wrongMark();
        out.invertingWaterLitres = CalcTables::rounded(s * l / 1000 * 0.52, 2);
        out.citricAcidGrams = CalcTables::rounded(s * l * 0.0008, 1);
    }
    if (waterReady())
        out.waterLitres = CalcTables::rounded(at(m_tables.water, ReferenceRow) * l / 1000, 2);
}

void SugarCalc::densimeter(const SugarInputs &inputs, SugarResults &out) const
{
    const double rho = 1 + Numbers::lenientValue(inputs.densimeter) / 1000;
    if (rho == 1 || !densityReady())
        return;
    // The last matching row counts, as if every match wrote the boxes in turn.
    std::int64_t row = -1;
    for (std::int64_t n = 0; n < TableLines; ++n) {
        if (at(m_tables.density, n) <= rho)
            row = n;
    }
    if (row < 0)
        return;

    const double l = Numbers::lenientValue(inputs.volume);
    out.sugarContent = Numbers::formatShortest(static_cast<double>(row) / 10);
    const double forecast = Numbers::roundHalfEven(static_cast<double>(row) / 15.62, 1);
    out.forecastAlcohol = Numbers::formatShortest(forecast);
    out.strongForecastShown = forecast > 12;
    if (sugarReady())
        out.sugarPerLitre = CalcTables::rounded(at(m_tables.sugar, row), 0);
    if (waterReady())
        out.waterPerLitre = CalcTables::rounded(at(m_tables.water, row), 0);
    if (sugarReady() && waterReady()) {
        const double ref = at(m_tables.sugar, ReferenceRow);
        out.waterToAddLitres = CalcTables::rounded(
            at(m_tables.water, ReferenceRow) * (at(m_tables.sugar, row) / ref - 1) * l / 1000, 3);
    }
}

void SugarCalc::required(const SugarInputs &inputs, SugarResults &out) const
{
    const double g = Numbers::lenientValue(inputs.requiredContent);
    if (!(g > 0 && g <= 84) || !sugarReady())
        return;
    const std::int64_t row = Numbers::roundToWhole(g * 10);
    if (row < 0 || row >= TableLines)
        return;
    const double l = Numbers::lenientValue(inputs.volume);
    const double perLitre = Numbers::lenientValue(out.sugarPerLitre); // "~~~~~" reads as 0
    out.sugarToAddKg = CalcTables::rounded((at(m_tables.sugar, row) - perLitre) * l / 1000, 2);
}

SugarResults SugarCalc::markUnavailable(SugarResults out) const
{
    const QString wrong = CalcTables::wrongMark();
    if (!densityReady()) {
        // Text11 subtracts the sugar per litre that only the densities give.
        out.sugarContent = out.forecastAlcohol = out.sugarPerLitre = out.waterPerLitre =
            out.waterToAddLitres = out.sugarToAddKg = wrong;
        out.strongForecastShown = false;
    }
    if (!sugarReady())
        out.sugarKg = out.yeastGrams = out.invertingWaterLitres = out.citricAcidGrams = out.sugarPerLitre =
            out.waterToAddLitres = out.sugarToAddKg = wrong;
    if (!waterReady())
        out.waterLitres = out.waterPerLitre = out.waterToAddLitres = wrong;
    return out;
}
