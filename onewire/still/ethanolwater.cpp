// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/still/ethanolwater.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
// Density of ethanol-water mixtures at 20 °C: the general formula of the
// International Alcoholometric Tables, OIML R 22 (1975), also section 4 of
// the annex of Council Directive 76/766/EEC; kg/m³ against the ethanol mass
// fraction. The same coefficients made the program's txt/ tables.
constexpr std::array<double, 12> kOimlA{
    9.982012300e2, -1.929769495e2, 3.891238958e2, -1.668103923e3, 1.352215441e4, -8.829278388e4,
    3.062874042e5, -6.138381234e5, 7.470172998e5, -5.478461354e5, 2.234460334e5, -3.903285426e4,
};

constexpr double kGasConstant = 8.314462618; // J/(mol·K)
constexpr double kPressureKPa = 101.325;

// Antoine equation, log10(p/mmHg) = A − B/(t/°C + C), with the constants the
// Dortmund Data Bank tabulates: ethanol boils at 78.32 °C and water at
// 99.99 °C under 760 mmHg with them.
struct Antoine
{
    double a, b, c;
    double kPa(double tC) const { return std::pow(10.0, a - b / (tC + c)) * (kPressureKPa / 760.0); }
};
constexpr Antoine kEthanol{8.20417, 1642.89, 230.300};
constexpr Antoine kWater{8.07131, 1730.63, 233.426};

// NRTL (Renon and Prausnitz, AIChE J. 14 (1968) 135), ethanol (1) and water
// (2), tau_ij = b_ij/(RT). b12, b21 (J/mol) and alpha were fitted, by the
// largest error, to three isobaric data sets: Carey and Lewis, Ind. Eng. Chem.
// 24 (1932) 882, as tabulated in Perry's Chemical Engineers' Handbook;
// Kamihama et al., J. Chem. Eng. Data 57 (2012) 339, at 101.3 kPa; and
// Kirschbaum (1939), at 740 mmHg (98.66 kPa), solved at that
// pressure. Bubble points weighed 0.5 °C against 0.015 in the vapour, with
// the azeotrope held within 0.004 of Carey and Lewis's 0.8943. Every point
// is met within 0.42 °C and 0.013, but one: Carey and Lewis's x = 0.0721 at
// 89.0 °C, which the other two sets put about 1 °C cooler (Kamihama 87.35 °C
// at 0.079); the fit is 0.84 °C below it. Azeotrope 0.891 at 78.12 °C.
constexpr double kB12 = 831.4;
constexpr double kB21 = 4566.0;
constexpr double kAlpha = 0.523;

void activity(double x1, double tC, double &g1, double &g2)
{
    const double x2 = 1.0 - x1;
    const double rt = kGasConstant * (tC + 273.15);
    const double t12 = kB12 / rt;
    const double t21 = kB21 / rt;
    const double G12 = std::exp(-kAlpha * t12);
    const double G21 = std::exp(-kAlpha * t21);
    const double d1 = x1 + x2 * G21;
    const double d2 = x2 + x1 * G12;
    g1 = std::exp(x2 * x2 * (t21 * (G21 / d1) * (G21 / d1) + t12 * G12 / (d2 * d2)));
    g2 = std::exp(x1 * x1 * (t12 * (G12 / d2) * (G12 / d2) + t21 * G21 / (d1 * d1)));
}

double totalPressure(double x, double tC)
{
    double g1 = 1, g2 = 1;
    activity(x, tC, g1, g2);
    return x * g1 * kEthanol.kPa(tC) + (1.0 - x) * g2 * kWater.kPa(tC);
}

// Molar heats of vaporisation at the normal boiling points, CRC Handbook of
// Chemistry and Physics, "Enthalpy of vaporization": ethanol 38.56 kJ/mol,
// water 40.65 kJ/mol.
constexpr double kHvapEthanol = 38'560;
constexpr double kHvapWater = 40'650;
// Specific heats of the liquids near 25 °C, CRC Handbook: ethanol 2.44,
// water 4.18 kJ/(kg·K); mixed by mass. The excess term is left out: the
// model uses the heat capacity only for how fast the charge heats up (no
// temperature it reaches, no strength and no take-off depends on it), and no
// correlation of it with checked coefficients was at hand.
constexpr double kCpEthanol = 2440;
constexpr double kCpWater = 4186;

constexpr int kTableSteps = 4000;

struct Table
{
    std::vector<EthanolWater::Equilibrium> points;
    Table()
    {
        points.reserve(kTableSteps + 1);
        for (int i = 0; i <= kTableSteps; ++i)
            points.push_back(EthanolWater::solveBubble(static_cast<double>(i) / kTableSteps));
    }
};

const Table &table()
{
    static const Table t;
    return t;
}

template <typename F> double bisect(F f, double lo, double hi)
{
    // f rises from lo to hi.
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;
        (f(mid) < 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}
} // namespace

double EthanolWater::density20(double w)
{
    double rho = kOimlA[0];
    double pk = 1;
    for (std::size_t k = 1; k < kOimlA.size(); ++k) {
        pk *= w;
        rho += kOimlA[k] * pk;
    }
    return rho;
}

double EthanolWater::strengthFromMass(double w)
{
    w = std::clamp(w, 0.0, 1.0);
    return 100.0 * w * density20(w) / densityEthanol20();
}

double EthanolWater::massFromStrength(double percentVol)
{
    if (percentVol <= 0)
        return 0;
    if (percentVol >= 100)
        return 1;
    return bisect([percentVol](double w) { return strengthFromMass(w) - percentVol; }, 0.0, 1.0);
}

double EthanolWater::moleFromMass(double w)
{
    w = std::clamp(w, 0.0, 1.0);
    const double e = w / MolarMassEthanol;
    return e / (e + (1.0 - w) / MolarMassWater);
}

double EthanolWater::massFromMole(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    const double e = x * MolarMassEthanol;
    return e / (e + (1.0 - x) * MolarMassWater);
}

EthanolWater::Equilibrium EthanolWater::solveBubble(double x, double pressureKPa)
{
    x = std::clamp(x, 0.0, 1.0);
    // Newton on ln P(t): P rises nearly exponentially with t.
    double t = 90;
    for (int i = 0; i < 50; ++i) {
        const double p = totalPressure(x, t);
        const double slope = (std::log(totalPressure(x, t + 0.01)) - std::log(p)) / 0.01;
        const double dt = (std::log(pressureKPa) - std::log(p)) / slope;
        t += dt;
        if (std::abs(dt) < 1e-9)
            break;
    }
    double g1 = 1, g2 = 1;
    activity(x, t, g1, g2);
    return {t, std::clamp(x * g1 * kEthanol.kPa(t) / pressureKPa, 0.0, 1.0)};
}

EthanolWater::Equilibrium EthanolWater::bubble(double x)
{
    const auto &pts = table().points;
    const double pos = std::clamp(x, 0.0, 1.0) * kTableSteps;
    const auto i = std::min(static_cast<std::size_t>(pos), pts.size() - 2);
    const double f = pos - static_cast<double>(i);
    return {pts[i].tempC + f * (pts[i + 1].tempC - pts[i].tempC), pts[i].y + f * (pts[i + 1].y - pts[i].y)};
}

double EthanolWater::bubblePoint(double x, double pressureKPa)
{
    return pressureKPa == AtmosphereKPa ? bubble(x).tempC : solveBubble(x, pressureKPa).tempC;
}

std::optional<double> EthanolWater::liquidBoilingAt(double tempC, double pressureKPa)
{
    if (!std::isfinite(tempC) || !std::isfinite(pressureKPa) || pressureKPa <= 0)
        return std::nullopt;
    const double xAzeotrope = azeotrope();
    if (tempC > bubblePoint(0, pressureKPa) || tempC < bubblePoint(xAzeotrope, pressureKPa))
        return std::nullopt;
    // The bubble point falls from water to the azeotrope.
    return bisect([&](double x) { return tempC - bubblePoint(x, pressureKPa); }, 0.0, xAzeotrope);
}

double EthanolWater::heatOfVaporisation(double y)
{
    y = std::clamp(y, 0.0, 1.0);
    return y * kHvapEthanol + (1.0 - y) * kHvapWater;
}

double EthanolWater::heatCapacity(double w)
{
    w = std::clamp(w, 0.0, 1.0);
    return w * kCpEthanol + (1.0 - w) * kCpWater;
}

double EthanolWater::azeotrope()
{
    static const double x = bisect([](double v) { return v - bubble(v).y; }, 0.5, 0.99);
    return x;
}
