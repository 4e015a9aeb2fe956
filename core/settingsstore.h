// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/inifile.h"
#include "core/result.h"

#include <QString>

#include <utility>

// The settings file, fixed once at start-up: every part that reads or writes
// it is handed this, so the path is decided in one place.
class SettingsStore final
{
public:
    explicit SettingsStore(QString path)
        : m_path(std::move(path))
    {
    }

    const QString &path() const { return m_path; }
    QString read(const QString &section, const QString &key) const { return ReadIni(section, key, m_path); }
    Result<void> write(const QString &section, const QString &key, const QString &value) const
    {
        return WriteIni(section, key, value, m_path);
    }
    Result<void> saveDeviceLine(const QString &romText, bool on, const QString &name) const
    {
        return SaveDeviceLine(romText, on, name, m_path);
    }

private:
    QString m_path;
};
