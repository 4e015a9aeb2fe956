// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QChar>
#include <QString>

#include <optional>
#include <vector>

// The alcohol estimate of a tick: what the charge holds at the target
// strength, the strength of the boiling liquid from the boiler temperature,
// and, once in the regime, the spirit left and taken off. A pure function of
// its inputs, so the whole step is testable without a window.
//
// The boiling liquid's strength comes from the ethanol-water equilibrium of
// the simulated still (onewire/still/ethanolwater.h), so the estimate reads
// the model's boiler as the model boils it.
namespace AlcoholEstimate
{
inline constexpr double RectificationStrength = 96.3;
inline constexpr double DistillationStrength = 40;
inline constexpr double StandardPressureKPa = 101.325;
// A DS18B20's error from −10 to +85 °C.
inline constexpr double ThermometerToleranceC = 0.5;
// Wider than this (% vol), the indicator shows the span, not one number.
inline constexpr double WideSpan = 2;

// The strength (% vol at 20 °C) of the liquid boiling at the boiler's
// temperature, and the span that the thermometer's tolerance allows: `low`
// boils 0.5 °C hotter, `high` 0.5 °C cooler.
struct BoilingStrength
{
    double percent = 0;
    double low = 0;
    double high = 0;

    bool wide() const { return high - low > WideSpan; }
    bool operator==(const BoilingStrength &) const = default;
};

struct Inputs
{
    double kegVolume = 0;                                  // KegVolume, litres
    double kegPercent = 0;                                 // KegPercent, % vol
    const std::vector<double> *waterTable = nullptr;       // W(): ProcVodaTable, 1001 entries
    const std::vector<double> *contractionTable = nullptr; // C(): SjatieTable, 1001 entries
    double boilerTemp = 0;
    double airPressureKPa = StandardPressureKPa;
    bool rectification = true; // mnuRt checked
    // What the indicator shows now; kept where no liquid boils at the
    // boiler's temperature.
    std::optional<BoilingStrength> shown;
    QString measuredText; // Text33: the charge's strength as shown or typed
    QChar decimalPoint = u'.';
};

struct Outcome
{
    double targetStrength = 0;
    QString processText; // Label22
    // Values that cannot be computed are nullopt and show as an empty box.
    std::optional<double> spiritTotal;
    std::optional<double> waterTotal;
    QString spiritTotalText; // Text23
    QString waterTotalText;  // Text34
    // The estimate in effect (new, or the one kept); nullopt before any.
    std::optional<BoilingStrength> boiling;
    std::optional<QString> boilingText; // Text16; nullopt: keep what it shows
    double tempPercent = 0;             // TempPercent, to a tenth
    QString tempPercentText;            // Text32
    double measuredPercent = 0;
    bool inRegime = false;
    QString regimeText; // Label10
    // Only written in the regime; nullopt otherwise (keep what they show).
    std::optional<double> spiritLeft;
    std::optional<double> spiritOut;
    std::optional<QString> spiritLeftText; // Text35
    std::optional<QString> spiritOutText;  // Text36
};

// The strength of the liquid boiling at t under the given air pressure, on
// the water side of the azeotrope. 0 below the azeotrope's bubble point less
// the tolerance (nothing boils yet) and from water's bubble point up to 1 °C
// above it; nullopt from there on, where no liquid boils at all.
std::optional<BoilingStrength> boilingStrength(double t, double pressureKPa = StandardPressureKPa);

// The indicator's text: one number to a tenth with " %", or where it is wide
// the span in whole numbers ("37–44"; the sign would not fit beside it).
QString boilingText(const BoilingStrength &b, QChar decimalPoint);

// The `Pressure` setting (kPa) as a barometer gives it; empty is one
// standard atmosphere. A failure says the range it must lie in.
inline constexpr double LowestPressureKPa = 50;
inline constexpr double HighestPressureKPa = 110;
Result<double> airPressureSetting(const QString &text);

Outcome Chekprcent(const Inputs &in);
} // namespace AlcoholEstimate
