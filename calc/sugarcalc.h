// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <vector>

// The sugar wash calculator without its window.
//
// Tables of 841 entries, row n for the sugar content n/10 %: syrup density,
// sugar in g per litre of syrup, water in ml per litre of syrup. A table of
// any other size counts as unavailable: the boxes that depend on it show the
// wrong-input mark.
struct SugarTables
{
    std::vector<double> density;
    std::vector<double> sugar;
    std::vector<double> water;
};

struct SugarInputs
{
    QString volume;          // Text2: L, volume of syrup, litres
    QString densimeter;      // Text1: D, the three digits after "1," of the densimeter
    QString requiredContent; // Text6: G, required sugar content, %
};

struct SugarResults
{
    // Recipe for 16.6 %.
    QString sugarKg;              // Text7
    QString waterLitres;          // Text13
    QString yeastGrams;           // Text14: dry yeast
    QString invertingWaterLitres; // Text15: water for inverting
    QString citricAcidGrams;      // Text12
    // Densimeter.
    QString sugarContent;     // Text3: %
    QString sugarPerLitre;    // Text8: g (read back by the required-content section)
    QString waterPerLitre;    // Text10: ml
    QString waterToAddLitres; // Text16: water to add to reach 16.6 %
    QString forecastAlcohol;  // Text5: %
    // Required content.
    QString sugarToAddKg;             // Text11
    bool strongForecastShown = false; // Label1: forecast above 12 %
    bool wrongInputShown = false;     // Label3

    bool operator==(const SugarResults &) const = default;
};

// What made the calculation run: each input's change has its own check;
// Enter runs the calculation without any check.
enum class SugarTrigger { DensimeterChanged, RequiredChanged, VolumeChanged, Enter };

class SugarCalc final
{
public:
    static constexpr int TableLines = 841;
    static constexpr int ReferenceRow = 166; // 16.6 %

    explicit SugarCalc(SugarTables tables = {});

    bool densityReady() const;
    bool sugarReady() const;
    bool waterReady() const;

    // The boxes at opening: empty, but marked where a table is missing.
    SugarResults initial() const;

    // A section whose condition fails leaves its boxes as `shown` has them.
    SugarResults evaluate(SugarTrigger trigger, const SugarInputs &inputs, const SugarResults &shown) const;

private:
    void recipe(const SugarInputs &inputs, SugarResults &out) const;
    void densimeter(const SugarInputs &inputs, SugarResults &out) const;
    void required(const SugarInputs &inputs, SugarResults &out) const;
    SugarResults markUnavailable(SugarResults out) const;

    SugarTables m_tables;
};
