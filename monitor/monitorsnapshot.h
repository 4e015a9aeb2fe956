// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QSize>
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
    // The same times for machines and for the page, which writes them in
    // its own language whatever the program's locale; invalid, or -1, when
    // the window shows none.
    QDateTime startAt;
    QDateTime nowAt;
    QDateTime endAt;
    qint64 elapsedSeconds = -1;
    QList<Field> estimates;
    QList<Device> devices;
    QString question; // the open question's text; empty when none waits
    QString failure;  // the adapter's, a thermometer's or the valve's failure; empty when none
    QStringList log;  // the last lines of the run log, oldest first

    // The JSON of /api/state, as the README documents it.
    QJsonObject toJson() const;
    // "2026-12-13T20:25:01+03:00": ISO 8601 with the offset from UTC.
    static QString isoTime(const QDateTime &t);
};

// A picture of the graph as the page asks for it: size in CSS pixels (empty:
// the window's own picture sizes), pixelRatio the device pixels to one of
// them, and the window's span or the whole run since «start».
struct GraphRequest
{
    QSize size;
    qreal pixelRatio = 1;
    bool wholeRun = false;
};

// Where the monitor takes its snapshot from. It is asked only when someone
// watches (a request arrives, or the MQTT publisher's refresh), never by the
// tick.
class MonitorSource
{
public:
    virtual ~MonitorSource() = default;

    virtual MonitorSnapshot snapshot() const = 0;
    // The run's graph as PNG, drawn by the program's own renderer, waited
    // for.
    virtual QByteArray graphPng(QSize size, qreal pixelRatio) const = 0;
    // The same without waiting: the caller's thread goes on while it is
    // drawn elsewhere, and hears of it through the future. By default drawn
    // at once by graphPng() (the window's span only).
    virtual QFuture<QByteArray> graphPngLater(const GraphRequest &request) const
    {
        return QtFuture::makeReadyFuture(graphPng(request.size, request.pixelRatio));
    }
};
