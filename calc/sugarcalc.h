// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "calc/enterstep.h"

#include <QString>

#include <array>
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
    QString text2; // L, volume of syrup, litres
    QString text1; // D, the three digits after "1," of the densimeter
    QString text6; // G, required sugar content, %
};

struct SugarResults
{
    // Recipe for 16.6 %.
    QString text7;  // sugar, kg
    QString text13; // water, litres
    QString text14; // dry yeast, g
    QString text15; // water for inverting, litres
    QString text12; // citric acid, g
    // Densimeter.
    QString text3;  // sugar content, %
    QString text8;  // sugar per litre, g (read back by the required-content section)
    QString text10; // water per litre, ml
    QString text16; // water to add to reach 16.6 %, litres
    QString text5;  // forecast alcohol, %
    // Required content.
    QString text11;             // sugar to add, kg
    bool label1Visible = false; // forecast above 12 %
    bool label3Visible = false; // wrong input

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

    static constexpr std::array<EnterStep, 3> EnterSteps{{
        {"Text1", 3},
        {"Text6", 2},
        {"Text2", 4},
    }};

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
