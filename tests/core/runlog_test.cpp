// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/clock.h"
#include "core/cp1251.h"
#include "core/runlog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct LineCase
{
    const char *locale;
    const char *expected;
};

class LogLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LogLine, DateAndLongTimeWithoutZone)
{
    const QDateTime when(QDate(2008, 12, 25), QTime(14, 3, 27));
    EXPECT_EQ(RunLog::formatLine(when, QLocale(QString::fromLatin1(GetParam().locale)),
                                 QStringLiteral("100 78,4 32 ")),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Locales, LogLine,
                         ::testing::Values(LineCase{"ru_RU", "25.12.2008 14:03:27 100 78,4 32 "},
                                           LineCase{"de_DE", "25.12.08 14:03:27 100 78,4 32 "},
                                           LineCase{"en_US", "12/25/08 2:03:27 PM 100 78,4 32 "}));

TEST(RunLogFile, AppendsCp1251CrLfAndCreatesFolder)
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2008, 12, 25), QTime(9, 5, 1)));
    const QString logs = dir.filePath(QStringLiteral("logs"));
    RunLog log(logs, clock, QLocale(QStringLiteral("ru_RU")));
    EXPECT_EQ(log.path(), QDir(logs).filePath(QStringLiteral("25-12-2008.txt")));
    ASSERT_TRUE(log.Save2Log(QStringLiteral("нагреватель терм.1_кег отбор_A ")));
    clock.advance(1000);
    ASSERT_TRUE(log.Save2Log(RunLog::zeroPrefix() + QStringLiteral("START")));
    EXPECT_EQ(readAll(log.path()),
              Cp1251::encode(QStringLiteral("25.12.2008 9:05:01 нагреватель терм.1_кег отбор_A \r\n"
                                            "25.12.2008 9:05:02 0 0 0 START\r\n")));
}

TEST(RunLogFile, RunPastMidnightStaysInStartDayFile)
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2008, 12, 25), QTime(23, 59, 59)));
    RunLog log(dir.filePath(QStringLiteral("logs")), clock, QLocale(QStringLiteral("ru_RU")));
    ASSERT_TRUE(log.Save2Log(QStringLiteral("a")));
    clock.advance(1500);
    ASSERT_TRUE(log.Save2Log(QStringLiteral("b")));
    EXPECT_EQ(readAll(log.path()), QByteArray("25.12.2008 23:59:59 a\r\n26.12.2008 0:00:00 b\r\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("logs/26-12-2008.txt"))));
}

TEST(RunLogFile, FailureIsReportedAndNotFatal)
{
    QTemporaryDir dir;
    // A file where the logs folder should be.
    QFile blocker(dir.filePath(QStringLiteral("logs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ManualClock clock;
    RunLog log(dir.filePath(QStringLiteral("logs")), clock, QLocale(QStringLiteral("ru_RU")));
    QStringList reported;
    log.onFailure = [&](const QString &m) { reported << m; };
    EXPECT_FALSE(log.Save2Log(QStringLiteral("x")));
    EXPECT_FALSE(log.Save2Log(QStringLiteral("y")));
    EXPECT_EQ(reported.size(), 2);
}
} // namespace
