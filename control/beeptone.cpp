// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/beeptone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
constexpr double Amplitude = 0.5;
constexpr double FadeMs = 5;

template <typename T> void put(char *dst, T v)
{
    std::memcpy(dst, &v, sizeof v);
}
} // namespace

QAudioFormat BeepTone::preferredFormat()
{
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

QByteArray BeepTone::render(int hz, int ms, const QAudioFormat &format)
{
    const int rate = format.sampleRate();
    const int channels = format.channelCount();
    const int bytes = format.bytesPerSample();
    if (ms <= 0 || rate <= 0 || channels <= 0 || bytes <= 0 || format.sampleFormat() == QAudioFormat::Unknown)
        return {};
    const qint64 frames = qint64(rate) * ms / 1000;
    const double fadeFrames = std::max(1.0, rate * FadeMs / 1000);
    QByteArray out(static_cast<qsizetype>(frames * channels * bytes), Qt::Uninitialized);
    char *p = out.data();
    for (qint64 i = 0; i < frames; ++i) {
        const double edge = std::min({1.0, (i + 1) / fadeFrames, (frames - i) / fadeFrames});
        const double v = Amplitude * edge * std::sin(2 * std::numbers::pi * hz * double(i) / rate);
        for (int c = 0; c < channels; ++c, p += bytes) {
            switch (format.sampleFormat()) {
            case QAudioFormat::UInt8:
                put<quint8>(p, static_cast<quint8>(std::lround(128 + 127 * v)));
                break;
            case QAudioFormat::Int16:
                put<qint16>(p, static_cast<qint16>(std::lround(32767 * v)));
                break;
            case QAudioFormat::Int32:
                put<qint32>(p, static_cast<qint32>(std::lround(2147483647.0 * v)));
                break;
            case QAudioFormat::Float:
                put<float>(p, static_cast<float>(v));
                break;
            default:
                return {};
            }
        }
    }
    return out;
}
