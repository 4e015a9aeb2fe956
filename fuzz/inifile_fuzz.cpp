// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The settings file reader on arbitrary file contents and names: no crash, no sanitizer report.
#include "core/inifile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = QStringLiteral("/tmp/alembix-fuzz-%1.ini").arg(::getpid());
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(bytes);
    }
    // Section and key names taken from the file itself, and the usual ones.
    const QList<QByteArray> words = bytes.left(256).split('\n');
    const QString section = QString::fromLatin1(words.value(0).trimmed().left(20));
    const QString key = QString::fromLatin1(words.value(1).trimmed().left(20));
    (void)ReadIni(QStringLiteral("Main"), QStringLiteral("ComPort"), path);
    (void)ReadIni(section, key, path);
    (void)ReadDeviceLine(QStringLiteral("28000000000000AA"), path);
    QFile::remove(path);
    return 0;
}
