// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/still/stillmodel.h"

#include "onewire/still/ethanolwater.h"

#include <algorithm>
#include <cmath>

namespace
{
using EW = EthanolWater;

// Longest integration step, model seconds: the boiler's strength moves
// little in it even at the fastest take-off.
constexpr double kMaxStepS = 2;

// Splits moles at ethanol mole fraction x into kilograms: ethanol through the out-parameter, water
// as the result. For example, 10 mol at x = 0.5 gives 0.230 kg ethanol and 0.090 kg water.
double molesToKg(double moles, double x, double &ethanolKg)
{
    ethanolKg = moles * x * EW::MolarMassEthanol / 1000.0;
    return moles * (1.0 - x) * EW::MolarMassWater / 1000.0;
}
} // namespace

// m_tempC must be set before setCharge, which caps it at the charge's bubble point; the advanceTo
// inside setCharge does nothing, as m_lastMs already equals nowMs.
StillModel::StillModel(const Params &params, std::int64_t nowMs)
    : m_params(params)
    , m_lastMs(nowMs)
{
    m_params.speed = std::max(0.0, m_params.speed);
    m_params.plates = std::max(0, m_params.plates);
    m_tempC = m_params.startC;
    setCharge(m_params.volumeL, m_params.strength, nowMs);
}

// Exact solution of c·dT/dt = W − k·(T − ambient): T moves exponentially towards ambient + W/k,
// with time constant c/k. With ambient 20, 1000 W and k = 10 W/K it heads for 120 °C. The floors
// keep the divisions finite.
double StillModel::approach(double tempC, double watts, double ambientC, double lossWPerK, double c,
                            double seconds)
{
    const double k = std::max(lossWPerK, 1e-9);
    const double equilibrium = ambientC + watts / k;
    return equilibrium + (tempC - equilibrium) * std::exp(-k * seconds / std::max(c, 1e-9));
}

void StillModel::setCharge(double volumeL, double strength, std::int64_t nowMs)
{
    // Runs the old charge up to now first, so the time before the change is spent in the old
    // state.
    advanceTo(nowMs);
    const double w = EW::massFromStrength(std::clamp(strength, 0.0, 100.0));
    const double kg = std::max(0.0, volumeL) / 1000.0 * EW::density20(w);
    m_ethanolKg = m_chargeEthanolKg = w * kg;
    m_waterKg = m_chargeWaterKg = (1.0 - w) * kg;
    m_outEthanolKg = m_outWaterKg = 0;
    m_takeoffMolS = 0;
    m_params.volumeL = volumeL;
    m_params.strength = strength;
    // The temperature only falls to the new charge's bubble point, never rises to it; the totals
    // taken off and the flow start again from zero.
    if (!dry())
        m_tempC = std::min(m_tempC, boilingPoint());
    m_boiling = false;
    m_headX = headMole(moleFraction(), std::nullopt);
}

double StillModel::moleFraction() const
{
    const double kg = m_ethanolKg + m_waterKg;
    return kg > 0 ? EW::moleFromMass(m_ethanolKg / kg) : 0.0;
}

bool StillModel::dry() const
{
    return m_ethanolKg + m_waterKg <= DryKg;
}

// A fixed boiling point, when set, overrides the composition.
double StillModel::boilingPoint() const
{
    return m_params.fixedBoilC ? *m_params.fixedBoilC : EW::bubble(moleFraction()).tempC;
}

double StillModel::headMole(double xBoiler, std::optional<double> reflux) const
{
    // The boiler and the plates as equilibrium stages. Full reflux: each
    // plate's liquid is the vapour from below. Otherwise the rectifying
    // operating line y = R/(R+1)·x + xD/(R+1) links them, and the head's
    // strength xD is the one for which the top plate's vapour is xD itself.
    const int plates = m_params.plates;
    // Full reflux: each plate boils the vapour from below as its liquid; with 0 plates the head is
    // the boiler's own vapour.
    if (!reflux) {
        double y = EW::bubble(xBoiler).y;
        for (int i = 0; i < plates; ++i)
            y = EW::bubble(y).y;
        return y;
    }
    const double r = *reflux;
    const double yBoiler = EW::bubble(xBoiler).y;
    // miss(xd) climbs the operating line from the boiler's vapour: −1 when xd is too strong to
    // reach, otherwise the top vapour minus xd. The bisection raises lo while the top comes out
    // stronger than xd.
    const auto miss = [&](double xd) {
        double y = yBoiler;
        for (int i = 0; i < plates; ++i) {
            // Plate liquid from the operating line; R is above zero because step floors the reflux
            // at 0.05.
            const double x = (y * (r + 1.0) - xd) / r;
            if (x <= 0)
                return -1.0; // the head cannot be that strong
            y = EW::bubble(std::min(x, 1.0)).y;
        }
        return y - xd;
    };
    double lo = yBoiler;
    double hi = std::max(lo, EW::azeotrope());
    for (int i = 0; i < 50; ++i) {
        const double mid = 0.5 * (lo + hi);
        (miss(mid) > 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

double StillModel::headStrength(double xBoiler, std::optional<double> reflux) const
{
    return EW::strengthFromMole(headMole(xBoiler, reflux));
}

void StillModel::advanceTo(std::int64_t nowMs)
{
    if (nowMs <= m_lastMs)
        return;
    // Real milliseconds times speed give model seconds; a clock that stands still or goes back
    // does nothing. Each step is at most kMaxStepS, so 5 s at speed 1 runs 2, 2 and 1.
    double seconds = static_cast<double>(nowMs - m_lastMs) / 1000.0 * m_params.speed;
    m_lastMs = nowMs;
    while (seconds > 0) {
        const double dt = std::min(seconds, kMaxStepS);
        step(dt);
        seconds -= dt;
    }
}

void StillModel::step(double seconds)
{
    m_seconds += seconds;
    const double kg = m_ethanolKg + m_waterKg;
    const double heatCapacity = kg * EW::heatCapacity(kg > 0 ? m_ethanolKg / kg : 0.0);
    const double k = std::max(m_params.lossWPerK, 1e-9);
    const double boil = boilingPoint();
    // Heat left over at the boil after losses; at zero or below, the heaters cannot keep it
    // boiling.
    const double surplusW = m_powerW - k * (boil - m_params.ambientC);
    const double lag = std::max(m_params.columnLagS, 1e-9);
    const auto relax = [&](double dt, double molS) {
        // A first-order lag with time constant columnLagS, so the take-off flow follows a valve
        // change gradually.
        m_takeoffMolS += (molS - m_takeoffMolS) * (1.0 - std::exp(-dt / lag));
    };

    // Dry: the heaters heat the boiler's walls, up to the element's limit.
    if (dry()) {
        m_boiling = false;
        // The dry walls heat with their own heat capacity, capped at ElementLimitC, or at the
        // current temperature if that is already higher.
        m_tempC = std::min(approach(m_tempC, m_powerW, m_params.ambientC, k, DryHeatCapacityJPerK, seconds),
                           std::max(m_tempC, ElementLimitC));
        relax(seconds, 0);
        return;
    }

    // Below the bubble point, or losing more than the heaters give: the heat
    // balance of a lump of liquid.
    if (m_tempC < boil || surplusW <= 0) {
        const double equilibrium = m_params.ambientC + m_powerW / k;
        double toBoil = seconds;
        // The time at which the approach reaches the boil: with equilibrium 120, T 20 and boil 90,
        // it is (c/k)·ln(100/30) ≈ 1.2·c/k. When surplusW ≤ 0, equilibrium ≤ boil, so this branch
        // cools.
        if (equilibrium > boil && m_tempC < boil)
            toBoil = -(heatCapacity / k) * std::log((equilibrium - boil) / (equilibrium - m_tempC));
        if (equilibrium <= boil || toBoil >= seconds) {
            m_boiling = false;
            m_tempC =
                std::min(approach(m_tempC, m_powerW, m_params.ambientC, k, heatCapacity, seconds), boil);
            relax(seconds, 0);
            return;
        }
        // The rest of the step after reaching the boil falls through to boiling.
        relax(toBoil, 0);
        seconds -= toBoil;
    }

    // Boiling: the surplus evaporates liquid; the column condenses it all and
    // sends back what the take-off leaves.
    m_boiling = true;
    const double x = moleFraction();
    const double vapourMolS = surplusW / EW::heatOfVaporisation(EW::bubble(x).y);
    std::optional<double> reflux;
    // Reflux is based on the lagged take-off, not the valve; with no take-off the column is at
    // full reflux.
    if (m_takeoffMolS > 1e-12)
        reflux = std::max((vapourMolS - m_takeoffMolS) / m_takeoffMolS, 0.05);
    m_headX = headMole(x, reflux);

    double takeoffMolS = 0;
    if (m_valveOpen) {
        const double w = EW::massFromMole(m_headX);
        // ml/h to kg/s: dividing by 3.6e9 (3600 s times 1e6 ml per m³), then times kg/m³. The flow
        // is capped at the vapour rate.
        const double kgPerS = m_params.takeoffMlPerHour / 3.6e9 * EW::density20(w);
        const double gPerMol = m_headX * EW::MolarMassEthanol + (1.0 - m_headX) * EW::MolarMassWater;
        takeoffMolS = std::min(kgPerS * 1000.0 / gPerMol, vapourMolS);
    }
    double ethanolKg = 0;
    double waterKg = molesToKg(takeoffMolS * seconds, m_headX, ethanolKg);
    // No more of either is taken than the boiler holds.
    ethanolKg = std::min(ethanolKg, m_ethanolKg);
    waterKg = std::min(waterKg, m_waterKg);
    m_ethanolKg -= ethanolKg;
    m_waterKg -= waterKg;
    // The last drop goes whole: what is left below the dry limit is no liquid.
    if (dry()) {
        m_outEthanolKg += m_ethanolKg;
        m_outWaterKg += m_waterKg;
        m_ethanolKg = m_waterKg = 0;
    }
    m_outEthanolKg += ethanolKg;
    m_outWaterKg += waterKg;
    relax(seconds, takeoffMolS);
    // While boiling, the temperature is the bubble point of what is left; an emptied boiler reads
    // at x = 0, water's, unless a fixed point is set.
    m_tempC = boilingPoint();
}

double StillModel::temperatureAt(std::int64_t nowMs)
{
    advanceTo(nowMs);
    return m_tempC;
}

void StillModel::setHeaterPower(double watts, std::int64_t nowMs)
{
    advanceTo(nowMs);
    m_powerW = std::max(0.0, watts);
}

void StillModel::setSpeed(double speed, std::int64_t nowMs)
{
    advanceTo(nowMs);
    m_params.speed = std::max(0.0, speed);
}

void StillModel::setValveOpen(bool open, std::int64_t nowMs)
{
    advanceTo(nowMs);
    m_valveOpen = open;
}

double StillModel::litresOf(double ethanolKg, double waterKg)
{
    const double kg = ethanolKg + waterKg;
    // The volume at 20 °C from the mixture's density; ethanolKg/kg is its mass fraction.
    return kg > 0 ? kg / EW::density20(ethanolKg / kg) * 1000.0 : 0.0;
}

StillModel::Truth StillModel::truthAt(std::int64_t nowMs)
{
    advanceTo(nowMs);
    const auto strength = [](double e, double w) {
        return e + w > 0 ? EW::strengthFromMass(e / (e + w)) : 0.0;
    };
    // Litres per kilogram of pure ethanol, so the ethanol figures are litres of absolute alcohol
    // at 20 °C.
    const double ethanolL = 1000.0 / EW::densityEthanol20();
    Truth t;
    t.modelSeconds = m_seconds;
    t.tempC = m_tempC;
    t.boiling = m_boiling;
    t.chargeL = litresOf(m_chargeEthanolKg, m_chargeWaterKg);
    t.chargeStrength = strength(m_chargeEthanolKg, m_chargeWaterKg);
    t.chargeEthanolL = m_chargeEthanolKg * ethanolL;
    t.leftL = litresOf(m_ethanolKg, m_waterKg);
    t.leftStrength = strength(m_ethanolKg, m_waterKg);
    t.leftEthanolL = m_ethanolKg * ethanolL;
    t.outL = litresOf(m_outEthanolKg, m_outWaterKg);
    t.outStrength = strength(m_outEthanolKg, m_outWaterKg);
    t.outEthanolL = m_outEthanolKg * ethanolL;
    t.dry = dry();
    // The distillate's strength is set only while boiling, and the bubble point only when not dry;
    // otherwise they keep Truth's defaults.
    if (m_boiling)
        t.distillateStrength = EW::strengthFromMole(m_headX);
    if (!t.dry)
        t.bubblePointC = boilingPoint();
    return t;
}
