// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// How the run is watched from elsewhere, as the command line gives it. Empty
// fields fall back to the read-only keys Monitor, Mqtt and Name of section Main;
// with neither, the status page and MQTT stay off.
struct WatchOptions
{
    QString monitor;         // --monitor [ADDR:]PORT
    QString mqtt;            // --mqtt HOST[:PORT]
    QString mqttCredentials; // --mqtt-credentials FILE
    QString mqttCa;          // --mqtt-ca FILE
    bool mqttTls = false;    // --mqtt-tls
    QString name;            // --name NAME: the still's name in topics and in Home Assistant
};
