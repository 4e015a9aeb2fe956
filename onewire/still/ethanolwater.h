// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>

// Ethanol-water mixtures at 101.325 kPa: strength, density and composition
// conversions, the bubble point and the vapour in equilibrium with a liquid,
// and the heats a still needs. Strengths are % by volume at 20 °C.
class EthanolWater final
{
public:
    static constexpr double MolarMassEthanol = 46.068; // g/mol
    static constexpr double MolarMassWater = 18.015;   // g/mol

    struct Equilibrium
    {
        double tempC; // bubble point
        double y;     // ethanol mole fraction of the vapour
    };

    // Density at 20 °C in kg/m³ of a mixture of ethanol mass fraction w.
    static double density20(double w);
    static double densityEthanol20() { return density20(1.0); }

    // % vol at 20 °C <-> mass fraction <-> mole fraction.
    static double massFromStrength(double percentVol);
    static double strengthFromMass(double w);
    static double moleFromMass(double w);
    static double massFromMole(double x);
    static double strengthFromMole(double x) { return strengthFromMass(massFromMole(x)); }
    static double moleFromStrength(double percentVol) { return moleFromMass(massFromStrength(percentVol)); }

    static constexpr double AtmosphereKPa = 101.325;

    // The activity-coefficient model solved at the liquid mole fraction x.
    static Equilibrium solveBubble(double x, double pressureKPa = AtmosphereKPa);
    // The same, from a table made once (fast, within 0.01 °C of the solution).
    static Equilibrium bubble(double x);
    static double bubblePointOfStrength(double percentVol)
    {
        return bubble(moleFromStrength(percentVol)).tempC;
    }
    // The bubble point under pressureKPa: the table at one atmosphere, where
    // the simulated still boils, and the solution elsewhere.
    static double bubblePoint(double x, double pressureKPa = AtmosphereKPa);
    // The inverse on the water side of the azeotrope: the liquid's ethanol
    // mole fraction whose bubble point under pressureKPa is tempC; nullopt
    // below the azeotrope's bubble point and above water's, where no liquid
    // of that side boils.
    static std::optional<double> liquidBoilingAt(double tempC, double pressureKPa = AtmosphereKPa);

    // Molar heat of vaporisation of a vapour of ethanol mole fraction y, J/mol.
    static double heatOfVaporisation(double y);
    // Specific heat of the liquid of mass fraction w, J/(kg·K).
    static double heatCapacity(double w);

    // The azeotrope's liquid mole fraction, where vapour and liquid agree.
    static double azeotrope();
};
