// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// A boiler as one lump of liquid: heater power in, loss to the room out, the
// temperature held at the boiling point once it gets there. Power is constant
// between changes, so the temperature follows the exact exponential and the
// result does not depend on how often it is asked.
class ThermalModel final
{
public:
    struct Params
    {
        double ambientC = 20;
        double startC = 20;
        double boilC = 82;
        double heatCapacityJPerK = 4186.0 * 20; // 20 l of wash
        double lossWPerK = 8;
        double speed = 1; // model seconds per real second
    };

    ThermalModel(const Params &params, qint64 nowMs);

    // The temperature at nowMs. Times before the last one asked are taken as
    // that time: the model only moves forward.
    double temperatureAt(qint64 nowMs);
    void setHeaterPower(double watts, qint64 nowMs);
    double heaterPower() const { return m_powerW; }
    void setSpeed(double speed, qint64 nowMs);
    const Params &params() const { return m_params; }

private:
    void advanceTo(qint64 nowMs);

    Params m_params;
    double m_tempC;
    double m_powerW = 0;
    qint64 m_lastMs;
};
