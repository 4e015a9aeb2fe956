// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <optional>

// The still behind the simulated bus: a boiler charge of ethanol and water,
// heated by the heaters and cooled by the room; once it boils, a column
// above it with full reflux while the take-off valve is closed, and a
// take-off while it is open. It keeps what really was taken off and what is
// left, so a run can be checked against it.
//
// Time is the program's millisecond clock times `speed`. The model only moves
// forward; between changes of power or valve it integrates in short steps, so
// the result barely depends on how often it is asked.
class StillModel final
{
public:
    struct Params
    {
        double ambientC = 20;
        double startC = 20;
        double lossWPerK = 8;
        double speed = 1; // model seconds per program second
        double volumeL = 20;
        double strength = 10;             // % vol at 20 °C
        double takeoffMlPerHour = 1500;   // through the open valve, at 20 °C
        int plates = 12;                  // theoretical plates of the column
        double columnLagS = 300;          // how fast the column follows the take-off
        std::optional<double> fixedBoilC; // boil here instead of at the bubble point
    };

    // What really is in the boiler and in the receiver.
    struct Truth
    {
        double modelSeconds = 0;
        double tempC = 0;
        bool boiling = false;
        bool dry = false; // no liquid left: the heaters heat the empty boiler
        double chargeL = 0, chargeStrength = 0, chargeEthanolL = 0;
        double leftL = 0, leftStrength = 0, leftEthanolL = 0;
        double outL = 0, outStrength = 0, outEthanolL = 0;
        std::optional<double> distillateStrength; // what the column gives, while it boils
        std::optional<double> bubblePointC;       // of the liquid, while any is left
    };

    StillModel(const Params &params, std::int64_t nowMs);

    double temperatureAt(std::int64_t nowMs);
    void setHeaterPower(double watts, std::int64_t nowMs);
    double heaterPower() const { return m_powerW; }
    void setSpeed(double speed, std::int64_t nowMs);
    void setValveOpen(bool open, std::int64_t nowMs);
    bool valveOpen() const { return m_valveOpen; }
    // A new charge; the receiver is emptied. The liquid keeps its temperature
    // up to its bubble point.
    void setCharge(double volumeL, double strength, std::int64_t nowMs);
    Truth truthAt(std::int64_t nowMs);
    const Params &params() const { return m_params; }

    // The take-off draws the liquid to the last drop; below this (a
    // milligram) nothing liquid is left, and the heaters heat the boiler's
    // walls.
    static constexpr double DryKg = 1e-6;
    // What a dry boiler heats: about 4 kg of stainless steel (0.5 kJ/(kg·K)).
    static constexpr double DryHeatCapacityJPerK = 2000;
    // A dry boiler's temperature stops here: an element's thermal cut-out
    // trips about there (and the thermometer reads at most 125 °C).
    static constexpr double ElementLimitC = 250;

    // Ethanol strength (% vol at 20 °C) at the column's head for a boiler of
    // ethanol mole fraction xBoiler, at reflux ratio `reflux` (nullopt: full
    // reflux).
    double headStrength(double xBoiler, std::optional<double> reflux) const;

    // A lump of heat capacity c (J/K) with `watts` in and lossWPerK·(t − ambient)
    // out, after `seconds`. Exact for constant power.
    static double approach(double tempC, double watts, double ambientC, double lossWPerK, double c,
                           double seconds);

private:
    void advanceTo(std::int64_t nowMs);
    void step(double seconds);
    double moleFraction() const;
    bool dry() const;
    double boilingPoint() const;
    double headMole(double xBoiler, std::optional<double> reflux) const;
    static double litresOf(double ethanolKg, double waterKg);

    Params m_params;
    double m_ethanolKg = 0;
    double m_waterKg = 0;
    double m_outEthanolKg = 0;
    double m_outWaterKg = 0;
    double m_chargeEthanolKg = 0;
    double m_chargeWaterKg = 0;
    double m_tempC = 20;
    double m_powerW = 0;
    bool m_valveOpen = false;
    bool m_boiling = false;
    double m_takeoffMolS = 0; // the take-off as the column feels it, smoothed
    double m_headX = 0;
    double m_seconds = 0;
    std::int64_t m_lastMs;
};
