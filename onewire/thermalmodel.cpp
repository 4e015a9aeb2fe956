// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/thermalmodel.h"

#include "onewire/still/stillmodel.h"

#include <algorithm>
#include <cmath>

ThermalModel::ThermalModel(const Params &params, qint64 nowMs)
    : m_params(params)
    , m_tempC(std::min(params.startC, params.boilC))
    , m_lastMs(nowMs)
{
}

void ThermalModel::advanceTo(qint64 nowMs)
{
    if (nowMs <= m_lastMs)
        return;
    const double seconds = static_cast<double>(nowMs - m_lastMs) / 1000.0 * m_params.speed;
    m_lastMs = nowMs;
    m_tempC = StillModel::approach(m_tempC, m_powerW, m_params.ambientC, m_params.lossWPerK,
                                   m_params.heatCapacityJPerK, seconds);
    m_tempC = std::min(m_tempC, m_params.boilC);
}

double ThermalModel::temperatureAt(qint64 nowMs)
{
    advanceTo(nowMs);
    return m_tempC;
}

void ThermalModel::setHeaterPower(double watts, qint64 nowMs)
{
    advanceTo(nowMs);
    m_powerW = std::max(0.0, watts);
}

void ThermalModel::setSpeed(double speed, qint64 nowMs)
{
    advanceTo(nowMs);
    m_params.speed = std::max(0.0, speed);
}
