// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notify/notifysecrets.h"

#include <QFile>

#include <sys/stat.h>

Result<NotifySecrets> readNotifySecrets(const QString &path)
{
    QFile f(path);
    // Unbuffered: no copy of the password stays in QFile's buffer.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return Result<NotifySecrets>::failure(
            QStringLiteral("Файл учётных данных уведомлений %1 не читается: %2").arg(path, f.errorString()));
    }
    // As ssh with a private key: a password others may read is refused.
    struct stat st
    {
    };
    if (::fstat(f.handle(), &st) != 0 || (st.st_mode & 077) != 0) {
        return Result<NotifySecrets>::failure(
            QStringLiteral("Файл учётных данных уведомлений %1 доступен не только владельцу (права %2); "
                           "закройте его: chmod 600 %1")
                .arg(path)
                .arg(QString::number(st.st_mode & 0777, 8).rightJustified(4, u'0')));
    }
    QByteArray all = f.read(64 * 1024);
    NotifySecrets secrets;
    for (const QByteArray &raw : all.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            all.fill('\0');
            return Result<NotifySecrets>::failure(
                QStringLiteral("В файле учётных данных уведомлений %1 строка без «ключ = значение»")
                    .arg(path));
        }
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("user"))
            secrets.user = value;
        else if (key == QLatin1String("password"))
            secrets.password = value;
        else if (key == QLatin1String("token"))
            secrets.token = value;
        else if (key == QLatin1String("webhook"))
            secrets.webhook = value;
        else {
            all.fill('\0');
            // The key only: the value may be a secret.
            return Result<NotifySecrets>::failure(
                QStringLiteral("В файле учётных данных уведомлений %1 неизвестный ключ «%2»").arg(path, key));
        }
    }
    all.fill('\0');
    return secrets;
}
