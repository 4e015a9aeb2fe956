// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "datadir.h"

#include <QtEndian>

#include <optional>

namespace
{
struct WaveInfo
{
    quint16 format = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;
    quint32 dataBytes = 0;
};

// Walks the RIFF chunks; nullopt unless a "fmt " and a "data" chunk are found
// whole inside a RIFF/WAVE file whose size field matches.
std::optional<WaveInfo> readWave(const QByteArray &raw)
{
    if (raw.size() < 12 || !raw.startsWith("RIFF") || raw.mid(8, 4) != "WAVE")
        return std::nullopt;
    if (qFromLittleEndian<quint32>(raw.constData() + 4) != quint32(raw.size() - 8))
        return std::nullopt;
    WaveInfo info;
    bool haveFormat = false, haveData = false;
    qsizetype at = 12;
    while (at + 8 <= raw.size()) {
        const QByteArray id = raw.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(raw.constData() + at + 4);
        const qsizetype body = at + 8;
        if (size > quint32(raw.size() - body))
            return std::nullopt;
        if (id == "fmt ") {
            if (size < 16)
                return std::nullopt;
            info.format = qFromLittleEndian<quint16>(raw.constData() + body);
            info.channels = qFromLittleEndian<quint16>(raw.constData() + body + 2);
            info.sampleRate = qFromLittleEndian<quint32>(raw.constData() + body + 4);
            info.bitsPerSample = qFromLittleEndian<quint16>(raw.constData() + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            info.dataBytes = size;
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat || !haveData)
        return std::nullopt;
    return info;
}

class Announcement : public ::testing::TestWithParam<const char *>
{
};

TEST_P(Announcement, IsShortMonoPcm)
{
    const QString name = QStringLiteral("sound/") + QString::fromLatin1(GetParam());
    const auto wave = readWave(rawDataFile(name));
    ASSERT_TRUE(wave) << name.toStdString() << " is not a whole RIFF/WAVE file";
    EXPECT_EQ(wave->format, 1) << "PCM";
    EXPECT_EQ(wave->channels, 1);
    EXPECT_EQ(wave->bitsPerSample, 16);
    ASSERT_GT(wave->sampleRate, 0u);
    const double seconds =
        double(wave->dataBytes) / (wave->sampleRate * wave->channels * (wave->bitsPerSample / 8));
    EXPECT_GT(seconds, 0.3) << "too short to hold a phrase";
    EXPECT_LT(seconds, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Heaters, Announcement,
                         ::testing::Values("1_ON0000.wav", "1_OFF0000.wav", "2_ON0000.wav", "2_OFF0000.wav"),
                         [](const auto &info) {
                             std::string n = info.param;
                             return "Heater" + n.substr(0, n.find('0'));
                         });

TEST(WaveReader, RefusesDamagedFiles)
{
    QByteArray good = rawDataFile(QStringLiteral("sound/1_ON0000.wav"));
    ASSERT_TRUE(readWave(good));
    EXPECT_FALSE(readWave(good.left(good.size() - 10))) << "cut short";
    QByteArray notWave = good;
    notWave.replace(8, 4, "AVI ");
    EXPECT_FALSE(readWave(notWave));
}
} // namespace
