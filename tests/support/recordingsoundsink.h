// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "control/soundsink.h"

#include <QList>

// Records what was asked for, in order, and plays nothing.
class RecordingSoundSink final : public SoundSink
{
public:
    struct Request
    {
        enum Kind { Wave, Beep } kind;
        QString path; // Wave
        int hz = 0;   // Beep
        int ms = 0;   // Beep

        bool operator==(const Request &) const = default;
    };

    static Request wave(const QString &path) { return {Request::Wave, path, 0, 0}; }
    static Request tone(int hz, int ms) { return {Request::Beep, QString(), hz, ms}; }

    void playWave(const QString &relativePath) override { m_requests.append(wave(relativePath)); }
    void beep(int hz, int ms) override { m_requests.append(tone(hz, ms)); }

    const QList<Request> &requests() const { return m_requests; }
    QList<Request> waves() const;
    QList<Request> beeps() const;
    void clear() { m_requests.clear(); }

private:
    QList<Request> m_requests;
};
