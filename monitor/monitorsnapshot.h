// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What the status page and the MQTT topics show of a run at one moment. The
// texts are as the window shows them (the regional number format included);
// nothing here can change the run.
struct MonitorSnapshot
{
    struct Field
    {
        QString key;   // stable name for JSON and MQTT
        QString label; // Russian caption
        QString value;
    };
    struct Device
    {
        QString name;
        QString rom; // 16 hex digits, the family byte first
        QString temperature;
    };

    bool running = false;
    qint64 tick = 0;
    QString boilerTemp;     // Text231
    QString stage;          // Label11
    QString heaterSteps;    // Text15
    QString heaterPower;    // Text222
    bool heater1On = false; // rectification heater
    bool heater2On = false; // boost heater
    QString takeoffMode;    // "выключено", "головы", "тело", "тело-авто"
    QString takeoffSteps;   // Text46
    QString takeoffWidth;   // Text47, ms
    QString startTime;      // Label2
    QString now;            // the clock's date and time
    QString elapsed;        // Label4
    QString endTime;        // Label3
    QList<Field> estimates;
    QList<Device> devices;
    QString question; // the open question's text; empty when none waits
    QString failure;  // the adapter's or a thermometer's failure; empty when none
    QStringList log;  // the last lines of the run log, oldest first

    // The JSON of /api/state, as the README documents it.
    QJsonObject toJson() const;
};

// Where the monitor takes its snapshot from. It is asked only when someone
// watches (a request arrives, or the MQTT publisher's refresh), never by the
// tick.
class MonitorSource
{
public:
    virtual ~MonitorSource() = default;

    virtual MonitorSnapshot snapshot() const = 0;
    // The run's graph as PNG, drawn by the program's own renderer.
    virtual QByteArray graphPng() const = 0;
};
