// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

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
    QString temperature;    // Text1: T, thermometer, °C
    QString alcoholmeter;   // Text2: S, alcoholmeter, %
    QString spiritVolume;   // Text5: V, volume of spirit, ml
    QString targetStrength; // Text6: G, target strength, %
    QString mixtureVolume;  // Text10: M, wanted volume of mixture, ml
};

// What the result boxes and the two labels show.
struct DilutionResults
{
    QString trueStrength;              // Text3: P
    QString waterToAdd;                // Text7: water to add to V
    QString mixtureFromSpirit;         // Text8: mixture made from V
    QString waterForMixture;           // Text11: water for M
    QString spiritForMixture;          // Text12: spirit for M
    bool wrongInputShown = false;      // Label1
    bool targetAboveTrueShown = false; // Label3: target above the true strength

    bool operator==(const DilutionResults &) const = default;
};

class DilutionCalc final
{
public:
    static constexpr int TrueStrengthLines = 13200;
    static constexpr int WaterLines = 1001;
    static constexpr int ContractionLines = 1001;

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
