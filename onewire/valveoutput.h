// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QString>

#include <array>
#include <cstdint>

// Where the take-off valve's relay hangs: on the line itself, opened by the
// strong pull-up (the only way over a serial DS2480B), or on a channel of a
// 1-Wire switch, for adapters that have no strong pull-up to give (OWFS).
//
// Text forms, as in the settings file's key Valve of section Main and in
// --valve:
//   line                       the strong pull-up (the default)
//   switch:3A.0123456789AB.A   channel A or B of a DS2413 dual switch
//   switch:29.0123456789AB.5   channel 0 to 7 of a DS2408
struct ValveOutput
{
    enum class Kind { Line, Switch };
    static constexpr std::uint8_t Ds2413Family = 0x3A;
    static constexpr std::uint8_t Ds2408Family = 0x29;

    Kind kind = Kind::Line;
    // The switch's ROM, family first, CRC last (computed from the text).
    std::array<std::uint8_t, 8> rom{};
    // DS2413: 0 for A, 1 for B; DS2408: 0 to 7.
    int channel = 0;

    bool onSwitch() const { return kind == Kind::Switch; }
    // The switch as owserver names it ("3A.0123456789AB") and the channel's
    // suffix ("A", "5").
    QString deviceName() const;
    QString channelName() const;
    // The text form; parse(toString()) gives the same output.
    QString toString() const;

    // Empty text is "line". Why not, when not understood.
    static Result<ValveOutput> parse(const QString &text);
    // Whether a backend of this kind ("sim", "ds2480b", "owfs") can drive
    // the output: a switch needs owfs (or the simulated bus); ds2480b has
    // only the line.
    Result<void> checkBackend(const QString &adapterKind) const;
    // --valve wins, then the key Valve of section Main (read only), then
    // "line".
    static QString choose(const QString &valveOption, const QString &iniPath);
    static QString acceptedForms();
};
