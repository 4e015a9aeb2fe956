#include "core/apppaths.h"
#include "core/corelog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace
{
QString s_home;
QString s_programName = QStringLiteral("alembix");
QString s_dataDir = QStringLiteral(ALEMBIX_DATADIR);

bool writableFileOrFolder(const QString &path)
{
    QFileInfo fi(path);
    if (fi.exists())
        return fi.isWritable();
    QFileInfo dir(fi.absolutePath());
    return dir.exists() && dir.isWritable();
}
}

void AppPaths::setHome(const QString &dir)
{
    s_home = QDir(dir).absolutePath();
}

QString AppPaths::home()
{
    if (!s_home.isEmpty())
        return s_home;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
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
    return QDir(home()).filePath(QStringLiteral("logs"));
}

void AppPaths::setInstalledDataDir(const QString &dir)
{
    s_dataDir = dir;
}

QString AppPaths::installedDataDir()
{
    return s_dataDir;
}

QString AppPaths::findData(const QString &relative)
{
    const QString candidates[] = {
        QDir::current().filePath(relative),
        QDir(home()).filePath(relative),
        QDir(s_dataDir).filePath(relative),
    };
    for (const QString &c : candidates) {
        if (QFileInfo::exists(c)) {
            qCDebug(lcCore).noquote() << relative << "found as" << QDir::cleanPath(c);
            return QDir::cleanPath(c);
        }
    }
    qCDebug(lcCore).noquote() << relative << "found nowhere; looked in" << candidates[0] << candidates[1]
                              << candidates[2];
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
    if (writableFileOrFolder(read))
        return read;
    const QString inHome = QDir(home()).filePath(relative);
    QDir().mkpath(QFileInfo(inHome).absolutePath());
    return QDir::cleanPath(inHome);
}
