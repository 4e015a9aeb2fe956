// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "notify/notifysettings.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// The options of the alembix program.
struct CommandLine
{
    QString home;                   // --home DIR
    std::optional<QLocale> locale;  // --locale NAME
    QString adapter;                // --adapter STRING (empty: the default adapter)
    QString valve;                  // --valve TEXT (empty: the key Valve, else the line)
    std::optional<double> simSpeed; // --sim-speed N
    QString resume;                 // --resume ask|auto|never (empty: the key Resume, else ask)
    QString writeDemoSettings;      // --write-demo-settings FILE
    QString monitor;                // --monitor [ADDR:]PORT (empty: the key Monitor, else off)
    QString mqtt;                   // --mqtt HOST[:PORT] (empty: the key Mqtt, else off)
    QString mqttCredentials;        // --mqtt-credentials FILE
    QString mqttCa;                 // --mqtt-ca FILE
    bool mqttTls = false;           // --mqtt-tls
    QString name;                   // --name NAME (empty: the key Name, else the host name)
    bool help = false;              // --help
    QStringList qtOptions;          // Qt's own options, passed on to QApplication
    // --notify-mail, --notify-from, --notify-to, --notify-credentials, --notify-webhook
    NotifyOptions notify;
    bool notifyTest = false; // --notify-test: one test message by every way, then exit

    // For checks and screenshots: close the window after this many seconds.
    std::optional<double> quitAfter; // --quit-after SECONDS
    bool printPaths = false;         // --print-paths: where the files go, then exit

    // Set when the arguments are not accepted: a message naming the accepted
    // options. The program then exits with code 2.
    QString error;
};

// Parses the arguments after the program name.
CommandLine parseCommandLine(const QStringList &arguments);

// The text of --help.
QString commandLineHelp();
