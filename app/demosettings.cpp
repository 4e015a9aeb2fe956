// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/demosettings.h"

#include "core/inifile.h"
#include "onewire/bussupervisor.h"

Result<void> writeDemoSettings(const QString &file)
{
    const QString main = QStringLiteral("Main");
    if (auto written = WriteIni(main, QStringLiteral("MeasuringTime"), QStringLiteral("1"), file); !written)
        return written;
    if (auto written = WriteIni(main, QStringLiteral("SysInforming"), QStringLiteral("0"), file); !written)
        return written;
    return BusSupervisor::writeDemoDeviceLine(file);
}
