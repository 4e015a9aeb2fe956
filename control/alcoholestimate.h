// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QChar>
#include <QString>

#include <optional>
#include <vector>

// The alcohol estimate of a tick: what the charge holds at the target
// strength, the strength of the boiling liquid from the boiler temperature,
// and, once in the regime, the spirit left and taken off. A pure function of
// its inputs, so the whole step is testable without a window.
namespace AlcoholEstimate
{
struct Inputs
{
    double kegVolume = 0;
    double kegPercent = 0;
    const std::vector<double> *procVodaTable = nullptr; // W(), 1001 entries
    const std::vector<double> *sjatieTable = nullptr;   // C(), 1001 entries
    double boilerTemp = 0;
    bool rectification = true; // mnuRt checked
    QString text16;            // the per cent indicator as it shows now
    QString text33;            // the measured per cent as typed
    QChar decimalPoint = u'.';
};

struct Result
{
    double targetStrength = 0;
    QString label22;
    // Values that cannot be computed are nullopt and show as an empty box.
    std::optional<double> spiritTotal;
    std::optional<double> waterTotal;
    QString text23;
    QString text34;
    std::optional<QString> text16; // nullopt: keep what it shows (101 °C and above)
    double tempPercent = 0;
    QString text32;
    double measuredPercent = 0;
    bool inRegime = false;
    QString label10;
    // Only written in the regime; nullopt otherwise (keep what they show).
    std::optional<double> spiritLeft;
    std::optional<double> spiritOut;
    std::optional<QString> text35;
    std::optional<QString> text36;
};

inline constexpr double RectificationStrength = 96.3;
inline constexpr double DistillationStrength = 40;

// The strength, % by volume at 20 °C, of the liquid boiling at temperature t
// under one atmosphere, from the boiling table. 0 below 81 °C; nullopt at
// 101 °C and above, where no row applies.
std::optional<double> boilingPercent(double t);

// % by volume at 20 °C of a mixture holding massPercent % ethanol by mass.
double volumePercentOfMass(double massPercent);

Result Chekprcent(const Inputs &in);
} // namespace AlcoholEstimate
