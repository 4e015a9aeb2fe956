// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/monitorsnapshot.h"

#include <QJsonArray>

namespace
{
// Turns an invalid time into JSON null rather than empty text, so a reader can tell "no time
// shown" from a time.
QJsonValue isoOrNull(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(MonitorSnapshot::isoTime(t)) : QJsonValue(QJsonValue::Null);
}
} // namespace

// Converting to a fixed offset equal to the time's own current one keeps both the instant and the
// wall clock, so the ISO text ends with that numeric offset; a time at UTC+3 ends in "+03:00".
QString MonitorSnapshot::isoTime(const QDateTime &t)
{
    // The local time with its offset: the wall clock the operator sees.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

// Text fields go out as the window's strings; an empty question or failure, and elapsedSeconds
// below zero, become null, so readers test for null rather than empty text or -1.
QJsonObject MonitorSnapshot::toJson() const
{
    QJsonArray estimateArray;
    // Estimates and devices keep the snapshot's order; each becomes one object in its array.
    for (const Field &f : estimates)
        estimateArray.append(QJsonObject{{"key", f.key}, {"label", f.label}, {"value", f.value}});
    QJsonArray deviceArray;
    for (const Device &d : devices)
        deviceArray.append(QJsonObject{{"name", d.name}, {"rom", d.rom}, {"temperature", d.temperature}});
    // "times" carries both forms of each time: the window's texts and the machine-readable ISO or
    // seconds fields.
    return QJsonObject{
        {"running", running},
        {"tick", tick},
        {"boilerTemp", boilerTemp},
        {"stage", stage},
        {"heater", QJsonObject{{"steps", heaterSteps},
                               {"power", heaterPower},
                               {"heater1On", heater1On},
                               {"heater2On", heater2On}}},
        {"takeoff", QJsonObject{{"mode", takeoffMode}, {"steps", takeoffSteps}, {"widthMs", takeoffWidth}}},
        {"times", QJsonObject{{"start", startTime},
                              {"now", now},
                              {"elapsed", elapsed},
                              {"end", endTime},
                              {"startIso", isoOrNull(startAt)},
                              {"nowIso", isoOrNull(nowAt)},
                              {"endIso", isoOrNull(endAt)},
                              {"elapsedSeconds", elapsedSeconds < 0 ? QJsonValue(QJsonValue::Null)
                                                                    : QJsonValue(elapsedSeconds)}}},
        {"estimates", estimateArray},
        {"devices", deviceArray},
        {"question", question.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(question)},
        {"failure", failure.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(failure)},
        {"log", QJsonArray::fromStringList(log)},
    };
}
