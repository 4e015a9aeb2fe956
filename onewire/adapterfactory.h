// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"
#include "onewire/adapter.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;

// Turns a connection string into a backend, in the style of "conn=":
//   sim                  the simulated bus
//   sim:KEY=VALUE,...    the simulated bus with settings (see SimOptions)
//   ds2480b:PATH         a serial DS2480B adapter, e.g. ds2480b:/dev/ttyUSB0
//   owfs:HOST:PORT       a running owserver, e.g. owfs:localhost:4304
//   owfs:ARGUMENTS       an owserver of our own on owserver's device arguments, e.g. owfs:-u
namespace AdapterFactory
{
struct Options
{
    // --sim-speed: overrides the time factor of the simulated boiler.
    std::optional<double> simSpeed;
};

// The backend, or why the string is not understood (in Russian, with the
// accepted forms).
Result<std::unique_ptr<OneWireAdapter>> create(const QString &connection, Clock &clock,
                                               const Options &options = {});

// Checks a connection string without opening anything: the same message
// create() gives when it is not understood.
Result<void> check(const QString &connection);

// The backend a connection string names ("sim", "ds2480b", "owfs"): the
// word before the first colon, whether or not the rest is understood.
QString kindOf(const QString &connection);

// The accepted forms, for messages and --help.
QString acceptedForms();

// The serial device for the hidden port field: "1" is /dev/ttyUSB0, or
// /dev/ttyS0 when that does not exist; "2" the next one, and so on. A text
// whose leading number is below 1 counts as "1".
QString serialPortFor(const QString &comPort, const std::function<bool(const QString &)> &exists = {});
QString defaultConnection(const QString &comPort, const std::function<bool(const QString &)> &exists = {});

// The connection the program uses: --adapter wins, then the key Adapter of
// section Main in the settings file (read only), then the serial adapter on
// the ComPort port.
QString choose(const QString &adapterOption, const QString &iniPath, const QString &comPort);
} // namespace AdapterFactory
