// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailfiles.h"

#include "charset1251.h"

#include <QFile>
#include <QFileInfo>

bool Mailrun::PathExists(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')))
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QString Mailrun::FileNameOf(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

void Mailrun::appendLogLine(const QString &path, const QString &line)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(Charset1251::encode(line) + "\r\n");
}
