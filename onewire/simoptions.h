// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// Faults the simulated bus can be told to show.
enum class SimFault {
    NoPresence,     // nothing answers a reset
    BadCrc,         // the scratchpad's CRC byte is wrong
    ReadFail,       // the first read slot of a scratchpad read fails
    Vanish,         // the first thermometer is off the bus
    OtherFirst,     // a device of another family is found before the thermometers
    ZeroScratchpad, // thermometers read nine bytes of 0
    Short,          // the line is shorted: resets report it, every slot reads 0
    SwitchVanish,   // the first DS2413 switch is off the bus (and forgets its outputs)
    PowerUp,        // thermometers lose power after a conversion ends, before the read
};

// A fault that holds only from one time to another: seconds of the
// program's clock since the bus was made (real time, not the model's).
struct TimedSimFault
{
    SimFault fault;
    qint64 fromMs;
    qint64 toMs;
};

// The settings of the simulated bus, as written after "sim:" in a connection
// string: comma-separated key=value pairs, for example
// "sim:seed=7,thermometers=2,faults=badcrc+readfail,speed=60". A fault
// written FAULT@FROM-TO holds only from FROM to TO seconds after start-up,
// e.g. "faults=vanish@30-45". "switches=N" puts N DS2413 dual switches
// (family 0x3A, both outputs off at power-up) on the bus; the first one's
// channel A opens the still's take-off valve as the strong pull-up does, and
// "faults=switchvanish@FROM-TO" takes it off the bus for a while.
// "faults=powerup@FROM-TO" has each thermometer reset between its conversion
// and the read, so the read finds the power-up scratchpad (85 °C).
struct SimOptions
{
    std::uint64_t seed = 1;
    int thermometers = 1;
    int switches = 0;               // DS2413 dual switches
    std::vector<int> otherFamilies; // one device of each, e.g. 0x01
    bool parasite = false;
    std::set<SimFault> faults;
    std::vector<TimedSimFault> timedFaults;
    double speed = 1;        // time factor of the thermal model
    double heaterPowerW = 0; // heater power until the run cycle sets it
    double startC = 20;      // boiler temperature at start, 0 to 125 °C
    // A fixed boiling point instead of the charge's bubble point.
    std::optional<double> boilC;
    double volumeL = 20;            // the charge until a run gives its own
    double strength = 10;           // % vol at 20 °C
    double takeoffMlPerHour = 1500; // through the fully open valve
    int plates = 12;                // theoretical plates of the column
    // Values taken other than as written, each said in a sentence for the
    // user (a start temperature above the charge's boiling point).
    QStringList notes;

    // Parses the text after "sim:" (may be empty). A failure names the key
    // or value that is not understood, and the values allowed.
    static Result<SimOptions> parse(const QString &text);
    static std::optional<SimFault> faultByName(const QString &name);
    static QString faultNames();
};
