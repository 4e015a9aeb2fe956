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
        if (Numbers::lenientValue(inputs.text1) > 444) {
            out.label3Visible = true;
            out.text3 = out.text8 = out.text10 = out.text16 = wrong;
            return markUnavailable(out);
        }
        out.label3Visible = false;
    } else if (trigger == SugarTrigger::RequiredChanged) {
        if (Numbers::lenientValue(inputs.text6) > 84) {
            out.label3Visible = true;
            out.text11 = wrong;
            return markUnavailable(out);
        }
        out.label3Visible = false;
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
    const double l = Numbers::lenientValue(inputs.text2);
    if (!(l > 0))
        return;
    if (sugarReady()) {
        const double s = at(m_tables.sugar, ReferenceRow);
        const double sugarKg = Numbers::roundHalfEven(s * l / 1000, 2);
        out.text7 = CalcTables::rounded(sugarKg, 2);
        // 15 g per kilogram of the sugar as shown, not rounded again.
        out.text14 = std::isfinite(sugarKg) ? Numbers::formatShortest(15 * sugarKg) : CalcTables::wrongMark();
        out.text15 = CalcTables::rounded(s * l / 1000 * 0.52, 2);
        out.text12 = CalcTables::rounded(s * l * 0.0008, 1);
    }
    if (waterReady())
        out.text13 = CalcTables::rounded(at(m_tables.water, ReferenceRow) * l / 1000, 2);
}

void SugarCalc::densimeter(const SugarInputs &inputs, SugarResults &out) const
{
    const double rho = 1 + Numbers::lenientValue(inputs.text1) / 1000;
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

    const double l = Numbers::lenientValue(inputs.text2);
    out.text3 = Numbers::formatShortest(static_cast<double>(row) / 10);
    const double forecast = Numbers::roundHalfEven(static_cast<double>(row) / 15.62, 1);
    out.text5 = Numbers::formatShortest(forecast);
    out.label1Visible = forecast > 12;
    if (sugarReady())
        out.text8 = CalcTables::rounded(at(m_tables.sugar, row), 0);
    if (waterReady())
        out.text10 = CalcTables::rounded(at(m_tables.water, row), 0);
    if (sugarReady() && waterReady()) {
        const double ref = at(m_tables.sugar, ReferenceRow);
        out.text16 = CalcTables::rounded(
            at(m_tables.water, ReferenceRow) * (at(m_tables.sugar, row) / ref - 1) * l / 1000, 3);
    }
}

void SugarCalc::required(const SugarInputs &inputs, SugarResults &out) const
{
    const double g = Numbers::lenientValue(inputs.text6);
    if (!(g > 0 && g <= 84) || !sugarReady())
        return;
    const std::int64_t row = Numbers::roundToWhole(g * 10);
    if (row < 0 || row >= TableLines)
        return;
    const double l = Numbers::lenientValue(inputs.text2);
    const double perLitre = Numbers::lenientValue(out.text8); // "~~~~~" reads as 0
    out.text11 = CalcTables::rounded((at(m_tables.sugar, row) - perLitre) * l / 1000, 2);
}

SugarResults SugarCalc::markUnavailable(SugarResults out) const
{
    const QString wrong = CalcTables::wrongMark();
    if (!densityReady()) {
        // Text11 subtracts the sugar per litre that only the densities give.
        out.text3 = out.text5 = out.text8 = out.text10 = out.text16 = out.text11 = wrong;
        out.label1Visible = false;
    }
    if (!sugarReady())
        out.text7 = out.text14 = out.text15 = out.text12 = out.text8 = out.text16 = out.text11 = wrong;
    if (!waterReady())
        out.text13 = out.text10 = out.text16 = wrong;
    return out;
}
