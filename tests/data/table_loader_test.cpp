// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "datadir.h"

#include "core/regional.h"

#include <QDir>
#include <QTemporaryDir>

namespace
{
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

class UnderLocale : public ::testing::TestWithParam<QLocale::Language>
{
protected:
    void SetUp() override
    {
        m_saved = Regional::locale();
        Regional::setLocale(QLocale(GetParam()));
    }
    void TearDown() override { Regional::setLocale(m_saved); }

private:
    QLocale m_saved;
};

// Files supplied with the program read the same whatever the user's regional
// settings: "62,5" must never come out as 625 or 0.
TEST_P(UnderLocale, CommaAndPeriodReadTheSame)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "62,5\r\n62.5\r\n\t96,3\xA0\r\n-0,25\r\n");
    const TableLoad t = loadTable(path, 4);
    ASSERT_TRUE(t.ok()) << t.error->message().toStdString();
    EXPECT_EQ(t.values, (std::vector<double>{62.5, 62.5, 96.3, -0.25}));
}

TEST_P(UnderLocale, CommittedTablesReadAlike)
{
    const TableLoad t = loadTable(dataFile(QStringLiteral("txt/proc_voda.txt")), 1001);
    ASSERT_TRUE(t.ok());
    EXPECT_DOUBLE_EQ(t.values.at(400), 63.3489);
}

INSTANTIATE_TEST_SUITE_P(Locales, UnderLocale,
                         ::testing::Values(QLocale::Russian, QLocale::English, QLocale::German),
                         [](const auto &info) { return QLocale::languageToCode(info.param).toStdString(); });

TEST(TableLoaderErrors, MessagesNameWhatIsWrong)
{
    QTemporaryDir dir;
    const QString shortPath = writeFile(dir, "1\r\n2\r\n3\r\n");
    const TableLoad shortFile = loadTable(shortPath, 1001);
    ASSERT_FALSE(shortFile.ok());
    EXPECT_EQ(shortFile.error->kind, TableError::Short);
    EXPECT_EQ(shortFile.error->linesRead, 3);
    ASSERT_EQ(shortFile.values.size(), 1001u);
    EXPECT_EQ(shortFile.values[2], 3.0);
    EXPECT_EQ(shortFile.values[3], 0.0);
    EXPECT_TRUE(shortFile.error->message().contains(QStringLiteral(" 3,")));
    EXPECT_TRUE(shortFile.error->message().contains(QStringLiteral("1001")));

    const QString badPath = writeFile(dir, "1\r\n2\r\n3\r\n4\r\n62;5\r\n");
    const TableLoad bad = loadTable(badPath, 5);
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error->message().contains(QStringLiteral("строка 5")));
}

TEST(TableLoaderErrors, FolderInsteadOfFileIsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("txt/proc_voda.txt")));
    const TableLoad t = loadTable(dir.filePath(QStringLiteral("txt/proc_voda.txt")), 1001);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error->kind, TableError::Missing);
}

TEST(TableLoaderErrors, Windows1251TextIsNotANumber)
{
    QTemporaryDir dir;
    // "один" in windows-1251, then a number: the line is reported, the rest read.
    const TableLoad t = loadTable(writeFile(dir, "\xEE\xE4\xE8\xED\r\n7\r\n"), 2);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error->line, 1);
    EXPECT_EQ(t.values.at(1), 7.0);
}
} // namespace
