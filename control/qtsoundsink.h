// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "control/announcementqueue.h"
#include "control/soundsink.h"

#include <QObject>
#include <QStringList>

class QAudioSink;
class QSoundEffect;

// Sounds through Qt Multimedia: wave files with QSoundEffect, one after the
// other, and beeps as generated sine tones on a QAudioSink. Nothing blocks
// the caller. Without an audio output, or when a file is missing, nothing is
// played and nothing is reported.
class QtSoundSink final : public QObject, public SoundSink
{
    Q_OBJECT

public:
    explicit QtSoundSink(QObject *parent = nullptr);
    ~QtSoundSink() override;

    void playWave(const QString &relativePath) override;
    void beep(int hz, int ms) override;

private:
    static constexpr int MaxAnnouncementMs = 15000;

    static bool hasOutput();
    bool startWave(const QString &path);
    void dropEffect();
    void stopBeep();

    AnnouncementQueue m_queue;
    QSoundEffect *m_effect = nullptr;
    QAudioSink *m_beep = nullptr;
};
