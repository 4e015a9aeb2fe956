// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/apppaths.h"
#include "core/corelog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace
{
QString s_home;
QString s_programName = QStringLiteral("alembix");
QString s_dataDir; // set only by setInstalledDataDir
bool s_dataDirSet = false;
QString s_exeDir;

bool writableFileOrFolder(const QString &path)
{
    QFileInfo fi(path);
    if (fi.exists())
        return fi.isWritable();
    QFileInfo dir(fi.absolutePath());
    return dir.exists() && dir.isWritable();
}

QString xdgDir(const char *variable, const QString &fallbackUnderHome)
{
    // The XDG rules ignore a relative value.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir(QDir::homePath()).filePath(fallbackUnderHome);
}

bool isInside(const QString &path, const QString &dir)
{
    if (dir.isEmpty())
        return false;
    const QString base = QDir::cleanPath(QDir(dir).absolutePath()) + u'/';
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(base);
}
} // namespace

void AppPaths::setHome(const QString &dir)
{
    s_home = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

QString AppPaths::home()
{
    if (!s_home.isEmpty())
        return s_home;
    if (installed())
        return QDir(xdgConfigHome()).filePath(s_programName);
    const QString exe = executableDir();
    return exe.isEmpty() ? QDir::currentPath() : exe;
}

void AppPaths::setExecutableDir(const QString &dir)
{
    s_exeDir = dir;
}

QString AppPaths::executableDir()
{
    if (!s_exeDir.isEmpty())
        return s_exeDir;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QString();
}

QString AppPaths::installedDataDirFor(const QString &exeDir)
{
    if (exeDir.isEmpty())
        return QString();
    const QDir bin(QDir::cleanPath(QDir(exeDir).absolutePath()));
    if (bin.dirName() != QLatin1String("bin"))
        return QString();
    const QString data = QDir::cleanPath(bin.filePath(QStringLiteral("../share/alembix")));
    return QFileInfo(data).isDir() ? data : QString();
}

bool AppPaths::installed()
{
    return !installedDataDirFor(executableDir()).isEmpty();
}

QString AppPaths::xdgConfigHome()
{
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString AppPaths::xdgDataHome()
{
    return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

void AppPaths::setProgramName(const QString &name)
{
    s_programName = name;
}

QString AppPaths::programCaption()
{
    return QStringLiteral("Alembix");
}

QString AppPaths::programName()
{
    return s_programName;
}

QString AppPaths::iniPath()
{
    return QDir(home()).filePath(s_programName + QStringLiteral(".ini"));
}

QString AppPaths::logsDir()
{
    if (s_home.isEmpty() && installed())
        return QDir(xdgDataHome()).filePath(s_programName + QStringLiteral("/logs"));
    return QDir(home()).filePath(QStringLiteral("logs"));
}

void AppPaths::setInstalledDataDir(const QString &dir)
{
    s_dataDir = dir;
    s_dataDirSet = !dir.isNull();
}

QString AppPaths::installedDataDir()
{
    return s_dataDirSet ? s_dataDir : installedDataDirFor(executableDir());
}

QString AppPaths::findData(const QString &relative)
{
    const QString dataDir = installedDataDir();
    QStringList candidates{QDir::current().filePath(relative), QDir(home()).filePath(relative)};
    if (!dataDir.isEmpty())
        candidates << QDir(dataDir).filePath(relative);
    for (const QString &c : std::as_const(candidates)) {
        if (QFileInfo::exists(c)) {
            qCDebug(lcCore).noquote() << relative << "found as" << QDir::cleanPath(c);
            return QDir::cleanPath(c);
        }
    }
    qCDebug(lcCore).noquote() << relative << "found nowhere; looked in"
                              << candidates.join(QStringLiteral(", "));
    return QDir::cleanPath(candidates[0]);
}

QString AppPaths::formulaReadPath(const QString &relative)
{
    const QString inHome = QDir(home()).filePath(relative);
    if (QFileInfo::exists(inHome))
        return QDir::cleanPath(inHome);
    return findData(relative);
}

QString AppPaths::formulaWritePath(const QString &relative)
{
    const QString read = formulaReadPath(relative);
    // The shipped files stay as shipped, even where the user could write
    // them (an installed tree of the user's own).
    if (writableFileOrFolder(read) && !isInside(read, installedDataDir()))
        return read;
    const QString inHome = QDir(home()).filePath(relative);
    QDir().mkpath(QFileInfo(inHome).absolutePath());
    return QDir::cleanPath(inHome);
}
