// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where the program's sounds go: the heater announcements (wave files) and
// the beeps. Both calls return at once; a sound that cannot be played is
// skipped without a report, as the control step must go on regardless.
class SoundSink
{
public:
    // Tones outside this range are asked for but not sounded.
    static constexpr int MinBeepHz = 37;
    static constexpr int MaxBeepHz = 32767;

    static bool audibleTone(int hz) { return hz >= MinBeepHz && hz <= MaxBeepHz; }

    virtual ~SoundSink() = default;

    // A wave file by its relative path, e.g. "sound/1_ON0000.wav". An
    // announcement asked for while another plays waits for it to end.
    virtual void playWave(const QString &relativePath) = 0;
    // A sine tone.
    virtual void beep(int hz, int ms) = 0;
};
