// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ds2480b-emulator: a DS2480B serial 1-Wire adapter on a pseudo-terminal.
// Prints the port's path on the first line of its output, then serves until
// SIGINT or SIGTERM. Any program that speaks to a DS9097U-style adapter can
// open that path: alembix --adapter ds2480b:PATH, digitemp_DS9097U -s PATH,
// owserver --device=PATH.

#include "onewire/simbus.h"
#include "tools/ds2480b-emulator/ds2480bchip.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace
{
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ds2480b-emulator"));
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Адаптер 1-Wire DS2480B на псевдотерминале, за ним имитация шины (термометры DS18B20, "
                       "ключи DS2413)."));
    parser.addHelpOption();
    const QCommandLineOption simOption(
        QStringLiteral("sim"),
        QStringLiteral(
            "параметры имитации шины, как после «sim:» (например seed=2,thermometers=2,switches=1)"),
        QStringLiteral("ПАРАМЕТРЫ"));
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("символическая ссылка на порт (будет заменена, если уже есть)"),
        QStringLiteral("ПУТЬ"));
    const QCommandLineOption temperatureOption(QStringLiteral("temperature"),
                                               QStringLiteral("закрепить температуру первого термометра, °C"),
                                               QStringLiteral("ГРАДУСЫ"));
    parser.addOption(simOption);
    parser.addOption(linkOption);
    parser.addOption(temperatureOption);
    parser.process(app);

    const auto sim = SimOptions::parse(parser.value(simOption));
    if (!sim) {
        err << "Неверные параметры имитации: " << sim.error() << '\n';
        return 2;
    }
    for (const QString &note : sim->notes)
        err << note << '\n';
    err.flush();
    std::optional<double> pinned;
    if (parser.isSet(temperatureOption)) {
        bool ok = false;
        pinned = parser.value(temperatureOption).toDouble(&ok);
        if (!ok || *pinned < -55 || *pinned > 125) {
            err << "Температура должна быть числом от -55 до 125.\n";
            return 2;
        }
    }

    Ds2480bEmulator::Options options;
    options.sim = *sim;
    options.linkPath = parser.value(linkOption);
    Ds2480bEmulator emulator(options);
    if (pinned) {
        emulator.with([&](Ds2480bChip &, SimBus &bus) {
            for (int i = 0; i < bus.deviceCount(); ++i) {
                if (bus.romOf(i)[0] == 0x28) {
                    bus.setFixedTemperature(i, pinned);
                    break;
                }
            }
        });
    }
    if (const Result<void> up = emulator.start(); !up) {
        err << up.error() << '\n';
        return 1;
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", emulator.path().toLocal8Bit().constData());
    std::fflush(stdout);
    while (!g_stop)
        ::pause();
    emulator.stop();
    return 0;
}
