// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/tablefile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
struct TableCase
{
    const char *name;
    QByteArray content;
    int count;
    std::vector<double> values;
    int errorKind; // -1: none
    int errorLine;
};

class TableLoader : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(TableLoader, ReadsOrReportsWhatIsWrong)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().content);
    f.close();
    const TableLoad t = loadTable(path, GetParam().count);
    EXPECT_EQ(t.values, GetParam().values);
    if (GetParam().errorKind < 0) {
        EXPECT_TRUE(t.ok()) << t.error->message().toStdString();
    } else {
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(int(t.error->kind), GetParam().errorKind);
        EXPECT_EQ(t.error->line, GetParam().errorLine);
        EXPECT_TRUE(t.error->message().contains(path));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TableLoader,
    ::testing::Values(TableCase{"CommaCrLf", "96,3\r\n 40,0 \r\n1\r\n", 3, {96.3, 40, 1}, -1, 0},
                      TableCase{"PeriodLf", "62.5\n-0.5\n", 2, {62.5, -0.5}, -1, 0},
                      TableCase{"ExtraLinesIgnored", "1\r\n2\r\n3\r\n", 2, {1, 2}, -1, 0},
                      TableCase{"NoFinalLineEnd", "1\r\n2", 2, {1, 2}, -1, 0},
                      TableCase{"Short", "1\r\n2\r\n", 4, {1, 2, 0, 0}, TableError::Short, 0},
                      TableCase{"NotANumber", "1\r\nabc\r\n3\r\n", 3, {1, 0, 3}, TableError::NotANumber, 2},
                      TableCase{"GroupSeparatorsRejected", "1,000.5\r\n", 1, {0}, TableError::NotANumber, 1},
                      TableCase{"BlankLine", "1\r\n\r\n3\r\n", 3, {1, 0, 3}, TableError::NotANumber, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TableLoaderMissing, MissingFileIsNamed)
{
    const TableLoad t = loadTable(QStringLiteral("/nonexistent/txt/proc_voda.txt"), 1001);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error->kind, TableError::Missing);
    EXPECT_EQ(t.values.size(), 1001u);
    EXPECT_TRUE(t.error->message().contains(QStringLiteral("proc_voda.txt")));
}

// The run's reading: entries past the file's end repeat the last line read,
// and that line carries over to the next reading, even of a missing file.
TEST(TableLoaderLastLine, RepeatsTheLastLineAcrossReadings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    auto write = [&](const QByteArray &content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    };
    QString last;
    const TableOptions keep{&last};

    write("1\r\n2,5\r\n");
    TableLoad t = loadTable(path, 4, keep);
    EXPECT_EQ(t.values, (std::vector<double>{1, 2.5, 2.5, 2.5}));
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error->kind, TableError::Short);
    EXPECT_EQ(last, QStringLiteral("2,5"));

    QFile::remove(path);
    t = loadTable(path, 3, keep);
    EXPECT_EQ(t.values, (std::vector<double>{2.5, 2.5, 2.5}));
    EXPECT_EQ(t.error->kind, TableError::Missing);

    // A last line that is no number fills with 0, and only its own line is named.
    write("7\r\nabc\r\n");
    t = loadTable(path, 4, keep);
    EXPECT_EQ(t.values, (std::vector<double>{7, 0, 0, 0}));
    EXPECT_EQ(t.error->kind, TableError::NotANumber);
    EXPECT_EQ(t.error->line, 2);

    // Without the option the same file gives zeros, the buffer untouched.
    write("3\r\n");
    t = loadTable(path, 2);
    EXPECT_EQ(t.values, (std::vector<double>{3, 0}));
    EXPECT_EQ(last, QStringLiteral("abc"));
}
} // namespace
