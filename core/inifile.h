// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>

// A private-profile (INI) file as the program has always kept it:
// windows-1251, CR LF, section and key names matched without regard to case,
// values cut to 126 characters when read, other lines left as they were when
// a key is written. QSettings' INI format is not compatible with it.

// The value of [section] key, cut to 126 characters; empty when the key or
// the file is missing.
QString ReadIni(const QString &section, const QString &key, const QString &file);

// A read-only key that a command-line option overrides: the option when it
// holds anything, else the key (file may be empty: no file); trimmed.
QString OptionOrIni(const QString &option, const QString &section, const QString &key, const QString &file);

// Writes one key, creating the file and the section when needed. An empty
// value is written as a single space. The system's reason when the file
// could not be read or written.
Result<void> WriteIni(const QString &section, const QString &key, const QString &value, const QString &file);

// Index of the first item equal to text (letter case counts), or -1.
int FindListItem(const QStringList &items, const QString &text);

// The hidden "Main" fields as start-up leaves them.
struct MainSettings
{
    QString comPort = QStringLiteral("1");
    QString measuringTime;
    int sysInforming = 0; // 0, 1 or 2: the check box states
    int sysProfileIndex = -1;
};

// Reads section "Main" into the fields, in the order start-up does it.
// `current` holds the fields' values before reading; `sysProfileItems` is the
// list that discovery filled.
MainSettings LoadSettings(const QString &iniPath, const MainSettings &current,
                          const QStringList &sysProfileItems);

// One line of section "Devices": the switch and the name of a thermometer.
struct DeviceLine
{
    bool on = false;
    QString name;
};

DeviceLine ReadDeviceLine(const QString &romText, const QString &iniPath);
Result<void> SaveDeviceLine(const QString &romText, bool on, const QString &name, const QString &iniPath);
