// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "calc/enterstep.h"

#include <QString>

#include <array>
#include <vector>

// The alcohol dilution calculator without its window.
//
// Tables: the true-strength table (13200 entries), the water table and the
// contraction table (1001 entries each). A table of any other size counts as
// unavailable: the boxes that depend on it show the wrong-input mark.
struct DilutionTables
{
    std::vector<double> trueStrength;
    std::vector<double> water;
    std::vector<double> contraction;
};

// The input boxes' texts.
struct DilutionInputs
{
    QString text1;  // T, thermometer, °C
    QString text2;  // S, alcoholmeter, %
    QString text5;  // V, volume of spirit, ml
    QString text6;  // G, target strength, %
    QString text10; // M, wanted volume of mixture, ml
};

// What the result boxes and the two labels show.
struct DilutionResults
{
    QString text3;              // P, true strength
    QString text7;              // water to add to V
    QString text8;              // mixture made from V
    QString text11;             // water for M
    QString text12;             // spirit for M
    bool label1Visible = false; // wrong input
    bool label3Visible = false; // target above the true strength

    bool operator==(const DilutionResults &) const = default;
};

class DilutionCalc final
{
public:
    static constexpr int TrueStrengthLines = 13200;
    static constexpr int WaterLines = 1001;
    static constexpr int ContractionLines = 1001;

    // Enter moves the focus by this table, whatever has the focus now.
    static constexpr std::array<EnterStep, 5> EnterSteps{{
        {"Text2", 4},
        {"Text5", 4},
        {"Text6", 2},
        {"Text10", 5},
        {"Text1", 3},
    }};

    explicit DilutionCalc(DilutionTables tables = {});

    bool trueStrengthReady() const;
    bool waterReady() const;
    bool contractionReady() const;

    // The boxes at opening: empty, but marked where a table is missing.
    DilutionResults initial() const;

    // The check and the calculation. A result that the calculation does not
    // reach keeps its text from `shown`, as the window showed it before.
    DilutionResults evaluate(const DilutionInputs &inputs, const DilutionResults &shown) const;

private:
    DilutionResults compute(const DilutionInputs &inputs, DilutionResults out) const;
    DilutionResults markUnavailable(DilutionResults out) const;

    DilutionTables m_tables;
};
