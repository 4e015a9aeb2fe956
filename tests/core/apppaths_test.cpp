// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where the program's files go: the build-tree rule, the installed layout
// with its XDG folders, --home over both, and formula copies that never
// rewrite the installed data.
#include "core/apppaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1\r\n");
}

class AppPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        m_savedData = qgetenv("XDG_DATA_HOME");
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", path("user").toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
    }
    void TearDown() override
    {
        AppPaths::setHome(QString());
        AppPaths::setExecutableDir(QString());
        AppPaths::setInstalledDataDir(QString());
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
        qputenv("XDG_DATA_HOME", m_savedData);
        qputenv("HOME", m_savedHome);
    }
    QString path(const QString &relative) const { return QDir::cleanPath(m_root.filePath(relative)); }
    // An installed tree: <root>/usr/bin and <root>/usr/share/alembix.
    void install()
    {
        QDir().mkpath(path("usr/bin"));
        touch(path("usr/share/alembix/txt/Fopmula_p.txt"));
        AppPaths::setExecutableDir(path("usr/bin"));
    }

    QTemporaryDir m_root;
    QByteArray m_savedConfig, m_savedData, m_savedHome;
};

struct LayoutCase
{
    const char *name;
    const char *exeDir;  // relative to the root
    const char *dataDir; // made beside it; "" for none
    bool installed;
};

class InstalledLayoutTest : public AppPathsTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(InstalledLayoutTest, IsABinFolderWithShareAlembixBesideIt)
{
    const LayoutCase &c = GetParam();
    QDir().mkpath(path(QString::fromLatin1(c.exeDir)));
    if (*c.dataDir)
        QDir().mkpath(path(QString::fromLatin1(c.dataDir)));
    const QString found = AppPaths::installedDataDirFor(path(QString::fromLatin1(c.exeDir)));
    EXPECT_EQ(found, c.installed ? path(QString::fromLatin1(c.dataDir)) : QString());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InstalledLayoutTest,
    ::testing::Values(LayoutCase{"usr", "usr/bin", "usr/share/alembix", true},
                      LayoutCase{"trailingSlash", "opt/a/bin/", "opt/a/share/alembix", true},
                      LayoutCase{"dotDot", "usr/lib/../bin", "usr/share/alembix", true},
                      LayoutCase{"noData", "usr/bin", "", false},
                      LayoutCase{"otherProgramsData", "usr/bin", "usr/share/other", false},
                      LayoutCase{"notBin", "build/app", "build/share/alembix", false},
                      LayoutCase{"ownFolder", "alembix", "share/alembix", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppPathsTest, OwnFolderKeepsHomeAndLogsBesideTheProgram)
{
    QDir().mkpath(path("portable"));
    AppPaths::setExecutableDir(path("portable"));
    EXPECT_FALSE(AppPaths::installed());
    EXPECT_EQ(AppPaths::home(), path("portable"));
    EXPECT_EQ(AppPaths::iniPath(), path("portable/alembix.ini"));
    EXPECT_EQ(AppPaths::logsDir(), path("portable/logs"));
    EXPECT_EQ(AppPaths::installedDataDir(), QString());
}

TEST_F(AppPathsTest, InstalledProgramUsesTheXdgFoldersAndItsOwnData)
{
    install();
    EXPECT_TRUE(AppPaths::installed());
    EXPECT_EQ(AppPaths::iniPath(), path("config/alembix/alembix.ini"));
    EXPECT_EQ(AppPaths::logsDir(), path("data/alembix/logs"));
    EXPECT_EQ(AppPaths::installedDataDir(), path("usr/share/alembix"));
    EXPECT_EQ(AppPaths::findData(QStringLiteral("txt/Fopmula_p.txt")),
              path("usr/share/alembix/txt/Fopmula_p.txt"));
}

TEST_F(AppPathsTest, UnsetOrRelativeXdgVariablesFallBackToTheUsersHome)
{
    install();
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(AppPaths::iniPath(), path("user/.config/alembix/alembix.ini"));
    EXPECT_EQ(AppPaths::logsDir(), path("user/.local/share/alembix/logs"));
}

TEST_F(AppPathsTest, HomeOptionWinsOverTheXdgFolders)
{
    install();
    AppPaths::setHome(path("mine"));
    EXPECT_EQ(AppPaths::iniPath(), path("mine/alembix.ini"));
    EXPECT_EQ(AppPaths::logsDir(), path("mine/logs"));
    AppPaths::setHome(QString());
    EXPECT_EQ(AppPaths::logsDir(), path("data/alembix/logs"));
}

TEST_F(AppPathsTest, FormulaCopiesGoHomeAndNeverIntoTheInstalledData)
{
    install();
    const QString rel = QStringLiteral("txt/Fopmula_p.txt");
    // The shipped file is writable here (a tree of the user's own), yet stays as shipped.
    EXPECT_EQ(AppPaths::formulaReadPath(rel), path("usr/share/alembix/txt/Fopmula_p.txt"));
    EXPECT_EQ(AppPaths::formulaWritePath(rel), path("config/alembix/txt/Fopmula_p.txt"));
    EXPECT_TRUE(QFileInfo(path("config/alembix/txt")).isDir());
    // Once the copy exists, it is read and rewritten.
    touch(path("config/alembix/txt/Fopmula_p.txt"));
    EXPECT_EQ(AppPaths::formulaReadPath(rel), path("config/alembix/txt/Fopmula_p.txt"));
    EXPECT_EQ(AppPaths::formulaWritePath(rel), path("config/alembix/txt/Fopmula_p.txt"));
}
} // namespace
