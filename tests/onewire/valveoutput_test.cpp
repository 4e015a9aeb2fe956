// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/inifile.h"
#include "onewire/crc8.h"
#include "onewire/valveoutput.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
struct ParseCase
{
    const char *text;
    const char *canonical; // nullptr: refused
    int family;
    int channel;
    const char *reason; // part of the refusal
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class ValveParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ValveParse, FormsAndRefusals)
{
    const ParseCase &c = GetParam();
    const auto v = ValveOutput::parse(QString::fromUtf8(c.text));
    if (!c.canonical) {
        ASSERT_FALSE(v.ok());
        EXPECT_TRUE(v.error().contains(QString::fromUtf8(c.reason))) << v.error().toStdString();
        EXPECT_TRUE(v.error().contains(QStringLiteral("switch:3A"))) << "the accepted forms are named";
        return;
    }
    ASSERT_TRUE(v.ok()) << v.error().toStdString();
    EXPECT_EQ(v->toString(), QString::fromUtf8(c.canonical));
    // The text form goes round unchanged.
    EXPECT_EQ(ValveOutput::parse(v->toString())->toString(), v->toString());
    if (!v->onSwitch())
        return;
    EXPECT_EQ(v->rom[0], c.family);
    EXPECT_EQ(v->channel, c.channel);
    // A whole ROM: the CRC byte closes the code.
    EXPECT_EQ(CRC8(std::span<const std::uint8_t>(v->rom.data(), 8)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ValveParse,
    ::testing::Values(ParseCase{"", "line", 0, 0, ""}, ParseCase{" LINE ", "line", 0, 0, ""},
                      ParseCase{"switch:3A.0123456789AB.A", "switch:3A.0123456789AB.A", 0x3A, 0, ""},
                      ParseCase{"switch:3a.0123456789ab.b", "switch:3A.0123456789AB.B", 0x3A, 1, ""},
                      ParseCase{"switch:29.00000000C0DE.0", "switch:29.00000000C0DE.0", 0x29, 0, ""},
                      ParseCase{"switch:29.00000000C0DE.7", "switch:29.00000000C0DE.7", 0x29, 7, ""},
                      ParseCase{"switch:3A.0123456789AB.C", nullptr, 0, 0, "каналы A и B"},
                      ParseCase{"switch:29.00000000C0DE.8", nullptr, 0, 0, "каналы 0 … 7"},
                      ParseCase{"switch:28.0123456789AB.A", nullptr, 0, 0, "семейство 28"},
                      ParseCase{"switch:3A.0123456789A.A", nullptr, 0, 0, "ожидается"},
                      ParseCase{"switch:3A.0123456789AB.A;rm", nullptr, 0, 0, "ожидается"},
                      ParseCase{"gpio:17", nullptr, 0, 0, "ожидается"}));

TEST(ValveBackend, SwitchOnlyWhereABackendDrivesOne)
{
    const auto line = *ValveOutput::parse(QStringLiteral("line"));
    const auto sw = *ValveOutput::parse(QStringLiteral("switch:3A.0123456789AB.A"));
    for (const char *kind : {"sim", "ds2480b", "owfs"})
        EXPECT_TRUE(line.checkBackend(QString::fromLatin1(kind)).ok()) << kind;
    EXPECT_TRUE(sw.checkBackend(QStringLiteral("owfs")).ok());
    EXPECT_TRUE(sw.checkBackend(QStringLiteral("sim")).ok());
    const auto refused = sw.checkBackend(QStringLiteral("ds2480b"));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains(QStringLiteral("owfs:"))) << refused.error().toStdString();
}

TEST(ValveChoice, OptionThenSettingsThenLine)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    EXPECT_EQ(ValveOutput::choose({}, ini), QStringLiteral("line"));
    ASSERT_TRUE(WriteIni(QStringLiteral("Main"), QStringLiteral("Valve"),
                         QStringLiteral("switch:3A.0123456789AB.B"), ini)
                    .ok());
    EXPECT_EQ(ValveOutput::choose({}, ini), QStringLiteral("switch:3A.0123456789AB.B"));
    EXPECT_EQ(ValveOutput::choose(QStringLiteral(" line "), ini), QStringLiteral("line"));
}
} // namespace
