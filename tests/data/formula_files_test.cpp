// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "datadir.h"

#include <cmath>

namespace
{
class FormulaFile : public ::testing::TestWithParam<const char *>
{
};

// Written the way the editors write: a blank in the sign place and after the
// number, CR LF, five lines; i0 … B whole, a rising curve with a real power.
TEST_P(FormulaFile, HoldsASensibleCurveInTheEditorsForm)
{
    const QString name = QString::fromLatin1(GetParam());
    const QByteArray raw = rawDataFile(name);
    ASSERT_FALSE(raw.isEmpty()) << name.toStdString();
    ASSERT_TRUE(raw.endsWith("\r\n"));
    QList<QByteArray> lines = raw.split('\n');
    lines.removeLast(); // after the last line end
    ASSERT_EQ(lines.size(), 5);
    for (const QByteArray &line : lines) {
        EXPECT_TRUE(line.startsWith(' ')) << line.constData();
        EXPECT_TRUE(line.endsWith(" \r")) << line.constData();
        EXPECT_FALSE(line.contains('.')) << line.constData();
    }

    const std::vector<double> v = committedTable(name, 5);
    const double i0 = v[0], im = v[1], a = v[2], b = v[3], k = v[4];
    for (double whole : {i0, im, a, b})
        EXPECT_EQ(whole, std::round(whole));
    EXPECT_LT(i0, 1) << "the drawing starts at x = 1, so the base must be below it";
    EXPECT_GT(im, i0);
    EXPECT_GT(a, b);
    EXPECT_GT(k, 0);
    EXPECT_LE(a, 100) << "heater power is 0 … 100 steps";
}

INSTANTIATE_TEST_SUITE_P(Editors, FormulaFile, ::testing::Values("txt/Fopmula_p.txt", "txt/Fopmula_t.txt"),
                         [](const auto &info) { return std::string(info.param).substr(4, 9); });
} // namespace
