// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Numeric table files on arbitrary contents: no crash, and every number read is finite.
#include "core/tablefile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QByteArray &line : bytes.split('\n')) {
        const auto value = parseTableNumber(QString::fromLatin1(line));
        if (value && !std::isfinite(*value))
            std::abort();
    }
    const QString path = QStringLiteral("/tmp/alembix-fuzz-%1.txt").arg(::getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(bytes);
    }
    (void)loadTable(path, 1 + static_cast<int>(size % 200));
    QFile::remove(path);
    return 0;
}
