// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/cp1251.h"
#include "core/inifile.h"
#include "core/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
class IniFixture : public ::testing::Test
{
protected:
    void writeRaw(const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void write(const QString &text) { writeRaw(Cp1251::encode(text)); }
    QByteArray raw() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("alembix.ini"));
};

struct DeviceCase
{
    const char *name;
    const char *value; // as stored after "ROM="
    bool on;
    const char *objectName;
};

class DeviceLines : public IniFixture, public ::testing::WithParamInterface<DeviceCase>
{
};

TEST_P(DeviceLines, ReadAsDiscoveryExpects)
{
    write(QStringLiteral("[Devices]\r\n2810A3B4C0D0E0F=") + QString::fromUtf8(GetParam().value) +
          QStringLiteral("\r\n"));
    const DeviceLine d = ReadDeviceLine(QStringLiteral("2810A3B4C0D0E0F"), path);
    EXPECT_EQ(d.on, GetParam().on);
    EXPECT_EQ(d.name, QString::fromUtf8(GetParam().objectName));
}

INSTANTIATE_TEST_SUITE_P(
    Values, DeviceLines,
    ::testing::Values(DeviceCase{"NoComma", "1", false, ""},
                      DeviceCase{"SpacesAround", "   1,куб   ", true, "куб"},
                      DeviceCase{"NameWithCommas", "1,куб, верх, 2", true, "куб, верх, 2"},
                      DeviceCase{"Off", "0,низ", false, "низ"},
                      DeviceCase{"DigitOtherThanOne", "7,x", true, "x"},
                      DeviceCase{"LetterSwitch", "a,x", false, "x"}, DeviceCase{"Empty", "", false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniFixture, MissingFileOrKeyReadsEmpty)
{
    EXPECT_EQ(ReadIni("Main", "MeasuringTime", path), QString());
    write(QStringLiteral("[Main]\r\nOther=1\r\n"));
    EXPECT_EQ(ReadIni("Main", "MeasuringTime", path), QString());
    EXPECT_EQ(ReadIni("Nope", "Other", path), QString());
}

TEST_F(IniFixture, NamesMatchWithoutCase)
{
    write(QStringLiteral("[main]\r\nmeasuringtime=5\r\n"));
    EXPECT_EQ(ReadIni("MAIN", "MeasuringTime", path), QStringLiteral("5"));
}

TEST_F(IniFixture, LongValueIsCutTo126Characters)
{
    const QString name(200, QChar(u'я'));
    ASSERT_TRUE(SaveDeviceLine(QStringLiteral("28FF"), true, name, path));
    const QString v = ReadIni("Devices", "28FF", path);
    EXPECT_EQ(v.size(), 126);
    EXPECT_EQ(ReadDeviceLine(QStringLiteral("28FF"), path).name, QString(124, QChar(u'я')));
}

TEST_F(IniFixture, WriteCreatesFileAndSectionInCp1251WithCrLf)
{
    ASSERT_TRUE(SaveDeviceLine(QStringLiteral("28A"), true, QStringLiteral("куб"), path));
    EXPECT_EQ(raw(), QByteArray("[Devices]\r\n28A=1,\xEA\xF3\xE1\r\n"));
}

TEST_F(IniFixture, WriteUpdatesInPlaceAndKeepsOtherLines)
{
    const QByteArray before =
        "; comment\r\n[Main]\r\nMeasuringTime=3\r\n\r\n[Devices]\r\n28A=0,a\r\n28B=1,b\r\n"
        "junk line\r\n[Other]\r\nx=y";
    writeRaw(before);
    ASSERT_TRUE(SaveDeviceLine(QStringLiteral("28a"), true, QStringLiteral("новое"), path));
    ASSERT_TRUE(SaveDeviceLine(QStringLiteral("28C"), false, QString(), path));
    ASSERT_TRUE(WriteIni("Fresh", "k", QString(), path));
    const QByteArray expected =
        "; comment\r\n[Main]\r\nMeasuringTime=3\r\n\r\n[Devices]\r\n28a=1,\xED\xEE\xE2\xEE\xE5\r\n"
        "28B=1,b\r\njunk line\r\n28C=0,\r\n[Other]\r\nx=y\r\n[Fresh]\r\nk= \r\n";
    EXPECT_EQ(raw(), expected);
    EXPECT_EQ(ReadIni("Main", "MeasuringTime", path), QStringLiteral("3"));
}

TEST_F(IniFixture, LineBreaksAndNulInNamesAndValuesStayOnOneLine)
{
    writeRaw("[Main]\r\nAdapter=sim\r\n[Devices]\r\n");
    const QString planted = QStringLiteral("a\r\n[Main]\r\nAdapter=ds2480b:/dev/x");
    ASSERT_TRUE(SaveDeviceLine(QStringLiteral("28A"), true, planted, path));
    ASSERT_TRUE(SaveDeviceLine(QStringLiteral("28A"), true, planted, path));
    ASSERT_TRUE(WriteIni("Devices", QStringLiteral("28B\nX"),
                         QStringLiteral("1,b") + QChar(0) + QStringLiteral("c"), path));
    EXPECT_EQ(raw(), QByteArray("[Main]\r\nAdapter=sim\r\n[Devices]\r\n"
                                "28A=1,a  [Main]  Adapter=ds2480b:/dev/x\r\n28B X=1,b c\r\n"));
    EXPECT_EQ(ReadIni("Main", "Adapter", path), QStringLiteral("sim"));
}

TEST_F(IniFixture, WritingTwiceKeepsOneLine)
{
    ASSERT_TRUE(SaveDeviceLine(QStringLiteral("28A"), true, QStringLiteral("x"), path));
    ASSERT_TRUE(SaveDeviceLine(QStringLiteral("28A"), false, QStringLiteral("x"), path));
    EXPECT_EQ(raw(), QByteArray("[Devices]\r\n28A=0,x\r\n"));
}

TEST_F(IniFixture, JunkBinaryLongLinesAndNoFinalLineEnd)
{
    QByteArray junk("\x00\x01\xff\xfe=\r\n[Main\r\n=novalue\r\n", 22);
    junk += QByteArray(100 * 1024, 'x') + "\r\n";
    junk += "[Main]\r\nSysInforming=1\r\nMeasuringTime=7";
    writeRaw(junk);
    EXPECT_EQ(ReadIni("Main", "MeasuringTime", path), QStringLiteral("7"));
    EXPECT_EQ(ReadIni("Main", "SysInforming", path), QStringLiteral("1"));
    ASSERT_TRUE(WriteIni("Main", "MeasuringTime", "8", path));
    EXPECT_EQ(ReadIni("Main", "MeasuringTime", path), QStringLiteral("8"));
    EXPECT_TRUE(raw().startsWith(junk.left(22)));
}

struct MainCase
{
    const char *name;
    const char *file;
    const char *measuringTime;
    int sysInforming;
    int profileIndex;
};

class MainSection : public IniFixture, public ::testing::WithParamInterface<MainCase>
{
};

TEST_P(MainSection, LoadSettings)
{
    write(QString::fromUtf8(GetParam().file));
    const QStringList profiles{QStringLiteral("2810A3"), QStringLiteral("28FFEE")};
    const MainSettings s = LoadSettings(path, MainSettings{}, profiles);
    EXPECT_EQ(s.measuringTime, QString::fromUtf8(GetParam().measuringTime));
    EXPECT_EQ(s.sysInforming, GetParam().sysInforming);
    EXPECT_EQ(s.sysProfileIndex, GetParam().profileIndex);
    EXPECT_EQ(s.comPort, QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, MainSection,
    ::testing::Values(MainCase{"MeasuringTimeJunk", "[Main]\r\nMeasuringTime=abc\r\n", "1", 0, -1},
                      MainCase{"MeasuringTimeMissing", "[Main]\r\n", "1", 0, -1},
                      MainCase{"MeasuringTimeKept", "[Main]\r\nMeasuringTime= 5 s\r\n", "5 s", 0, -1},
                      MainCase{"Greyed", "[Main]\r\nSysInforming=2\r\n", "1", 2, -1},
                      MainCase{"HalfToEven", "[Main]\r\nSysInforming=1.5\r\n", "1", 2, -1},
                      MainCase{"OutOfRange", "[Main]\r\nSysInforming=7\r\n", "1", 0, -1},
                      MainCase{"Negative", "[Main]\r\nSysInforming=-1\r\n", "1", 0, -1},
                      MainCase{"Profile", "[Main]\r\nSysProfile=28FFEE\r\n", "1", 0, 1},
                      MainCase{"ProfileCaseCounts", "[Main]\r\nSysProfile=28ffee\r\n", "1", 0, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniFixture, NoFileKeepsDefaults)
{
    MainSettings current;
    current.comPort = QStringLiteral("0");
    const MainSettings s = LoadSettings(path, current, {QStringLiteral("28")});
    EXPECT_EQ(s.comPort, QStringLiteral("0"));
    EXPECT_EQ(s.measuringTime, QString());
    EXPECT_EQ(s.sysProfileIndex, -1);
}

TEST_F(IniFixture, CrashBeforeRenameLeavesOldFile)
{
    writeRaw("[Devices]\r\n28A=1,old\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies between writing the temporary file and renaming it.
        (void)TextFile::writeAtomically(path, "[Devices]\r\n28A=1,new\r\n", [] {
            _exit(0);
            return true;
        });
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(raw(), QByteArray("[Devices]\r\n28A=1,old\r\n"));
    EXPECT_EQ(ReadDeviceLine(QStringLiteral("28A"), path).name, QStringLiteral("old"));
}

TEST_F(IniFixture, FailedWriteIsReportedAndKeepsNothingHalfWritten)
{
    // A folder where the file should be: neither a direct nor an atomic write can succeed.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("alembix.ini")));
    const auto written = WriteIni("Devices", "28A", "1,x", path);
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.error().isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(FindListItem, ExactMatchFirstIndex)
{
    const QStringList items{"a", "B", "b", "b"};
    EXPECT_EQ(FindListItem(items, "b"), 2);
    EXPECT_EQ(FindListItem(items, "A"), -1);
    EXPECT_EQ(FindListItem({}, ""), -1);
}
} // namespace
