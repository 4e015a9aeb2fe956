// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/tablefile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

// The committed data/ folder: the test helper sets ALEMBIX_DATA_DIR (or at
// least ALEMBIX_SOURCE_DIR).
inline QString dataDir()
{
    const QString data = qEnvironmentVariable("ALEMBIX_DATA_DIR");
    if (!data.isEmpty())
        return data;
    return qEnvironmentVariable("ALEMBIX_SOURCE_DIR") + QStringLiteral("/data");
}

inline QString dataFile(const QString &relative)
{
    return dataDir() + u'/' + relative;
}

inline QByteArray rawDataFile(const QString &relative)
{
    QFile f(dataFile(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Loads a committed table; fails the calling test when it does not load whole.
inline std::vector<double> committedTable(const QString &relative, int count)
{
    const TableLoad t = loadTable(dataFile(relative), count);
    EXPECT_TRUE(t.ok()) << (t.error ? t.error->message().toStdString() : std::string());
    return t.values;
}
