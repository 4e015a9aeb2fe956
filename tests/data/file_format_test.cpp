// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "datadir.h"

namespace
{
struct TableFile
{
    const char *path;
    int lines;
};

class TableFileFormat : public ::testing::TestWithParam<TableFile>
{
};

// Exactly the line count, every line a number with the decimal comma (or a
// whole number), CR LF after each, nothing but plain 8-bit text.
TEST_P(TableFileFormat, HasItsLinesInTheCommonForm)
{
    const QString path = QString::fromLatin1(GetParam().path);
    const QByteArray raw = rawDataFile(path);
    ASSERT_FALSE(raw.isEmpty()) << GetParam().path;
    EXPECT_EQ(raw.count("\r\n"), GetParam().lines);
    EXPECT_EQ(raw.count('\n'), GetParam().lines) << "a line end without CR";
    EXPECT_TRUE(raw.endsWith("\r\n"));
    EXPECT_FALSE(raw.contains('.')) << "decimal comma expected";
    EXPECT_FALSE(raw.contains('\0'));

    const TableLoad t = loadTable(dataFile(path), GetParam().lines);
    EXPECT_TRUE(t.ok()) << (t.error ? t.error->message().toStdString() : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Files, TableFileFormat,
    ::testing::Values(TableFile{"txt/temper_proc.txt", 13200}, TableFile{"txt/proc_voda.txt", 1001},
                      TableFile{"txt/sjatie_obiema.txt", 1001}, TableFile{"txt/plotnost.txt", 841},
                      TableFile{"txt/vessah.txt", 841}, TableFile{"txt/voda.txt", 841},
                      TableFile{"txt/Fopmula_p.txt", 5}, TableFile{"txt/Fopmula_t.txt", 5}),
    [](const auto &info) {
        std::string n = info.param.path + 4;
        return n.substr(0, n.find('.'));
    });
} // namespace
