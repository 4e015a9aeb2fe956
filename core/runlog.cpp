// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/runlog.h"

#include "core/clock.h"
#include "core/corelog.h"
#include "core/textfile.h"

#include <QDir>
#include <QRegularExpression>

RunLog::RunLog(const QString &logsDir, const Clock &clock, const QLocale &locale)
    : m_logsDir(logsDir)
    , m_path(fileFor(logsDir, clock.now().date()))
    , m_clock(clock)
    , m_locale(locale)
{
}

QString RunLog::fileFor(const QString &logsDir, const QDate &day)
{
    return QDir(logsDir).filePath(day.toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".txt"));
}

QString RunLog::formatLine(const QDateTime &when, const QLocale &locale, const QString &text)
{
    // Qt's long time format ends with a time zone; the desktop's does not.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    timeFormat.remove(zone);
    timeFormat = timeFormat.trimmed();
    // The Russian desktop writes the hour without a leading zero; the
    // program's logs have always looked like that.
    if (locale.language() == QLocale::Russian && timeFormat.startsWith(QStringLiteral("HH")))
        timeFormat.remove(0, 1);
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(when.time(), timeFormat) + u' ' + text;
}

bool RunLog::Save2Log(const QString &text)
{
    const Result<void> written = QDir().mkpath(m_logsDir)
                                     ? TextFile::appendLine(m_path, formatLine(m_clock.now(), m_locale, text))
                                     : fail(QStringLiteral("не удалось создать папку %1").arg(m_logsDir));
    const bool ok = written.ok();
    if (!ok) {
        const QString error = written.error();
        qCWarning(lcCore).noquote() << "run log" << m_path << "not written:" << error;
        if (onFailure)
            onFailure(QStringLiteral("Ошибка записи журнала %1: %2").arg(m_path, error));
    }
    return ok;
}
