// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/runlog.h"

#include "core/clock.h"
#include "core/corelog.h"
#include "core/cp1251.h"
#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

RunLog::RunLog(const QString &logsDir, const Clock &clock, const QLocale &locale)
    : m_logsDir(logsDir)
    , m_path(fileFor(logsDir, clock.now().date()))
    , m_clock(clock)
    , m_locale(locale)
{
    for (QString &line : readTail(m_path, TailLines))
        m_tail.push_back(std::move(line));
}

QStringList RunLog::tail(int lines) const
{
    QStringList out;
    const auto n = std::min<std::size_t>(m_tail.size(), static_cast<std::size_t>(std::max(0, lines)));
    for (auto it = m_tail.end() - static_cast<std::ptrdiff_t>(n); it != m_tail.end(); ++it)
        out.append(*it);
    return out;
}

QStringList RunLog::readTail(const QString &path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Log lines are short; the end of the file holds far more than enough.
    constexpr qint64 window = 16 * 1024;
    const qint64 size = f.size();
    if (size > window)
        f.seek(size - window);
    QByteArray bytes = f.read(window);
    if (size > window) {
        // The first line may be cut; drop it.
        const qsizetype nl = bytes.indexOf('\n');
        bytes = nl >= 0 ? bytes.mid(nl + 1) : QByteArray();
    }
    const QStringList all = Cp1251::decode(bytes).split(u'\n');
    QStringList out;
    for (qsizetype i = all.size() - 1; i >= 0 && out.size() < lines; --i) {
        QString l = all[i];
        if (l.endsWith(u'\r'))
            l.chop(1);
        if (!l.isEmpty())
            out.prepend(l);
    }
    return out;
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
    const QString line = formatLine(m_clock.now(), m_locale, text);
    const Result<void> written = QDir().mkpath(m_logsDir)
                                     ? TextFile::appendLine(m_path, line)
                                     : fail(QStringLiteral("не удалось создать папку %1").arg(m_logsDir));
    const bool ok = written.ok();
    if (ok) {
        // The line as the file holds it (TextFile writes it in windows-1251).
        m_tail.push_back(Cp1251::decode(Cp1251::encode(line)));
        if (m_tail.size() > static_cast<std::size_t>(TailLines))
            m_tail.pop_front();
    } else {
        const QString error = written.error();
        qCWarning(lcCore).noquote() << "run log" << m_path << "not written:" << error;
        if (onFailure)
            onFailure(QStringLiteral("Ошибка записи журнала %1: %2").arg(m_path, error));
    }
    return ok;
}
