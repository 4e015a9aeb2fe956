// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/qtsoundsink.h"

#include "control/beeptone.h"
#include "control/controllog.h"
#include "core/apppaths.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

QtSoundSink::QtSoundSink(QObject *parent)
    : QObject(parent)
    , m_queue([this](const QString &path) { return startWave(path); })
{
}

QtSoundSink::~QtSoundSink()
{
    stopBeep();
    if (m_effect) {
        m_effect->disconnect(this);
        m_effect->stop();
        delete m_effect;
    }
}

bool QtSoundSink::hasOutput()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

void QtSoundSink::playWave(const QString &relativePath)
{
    if (!hasOutput())
        return;
    const QFileInfo file(AppPaths::findData(relativePath));
    if (!file.isFile()) {
        qCWarning(lcControl).noquote() << "sound file" << relativePath << "not found";
        return;
    }
    qCDebug(lcControl).noquote() << "wave" << file.absoluteFilePath();
    m_queue.enqueue(file.absoluteFilePath());
}

bool QtSoundSink::startWave(const QString &path)
{
    dropEffect();
    auto *effect = new QSoundEffect(this);
    m_effect = effect;
    // The effect loads in the background and plays when loaded; its end, or
    // a file it cannot read, lets the next announcement start.
    connect(effect, &QSoundEffect::playingChanged, this, [this, effect] {
        if (m_effect == effect && !effect->isPlaying() && effect->status() != QSoundEffect::Loading)
            m_queue.finished();
    });
    connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
        if (m_effect == effect && effect->status() == QSoundEffect::Error) {
            qCWarning(lcControl).noquote() << "cannot play" << effect->source().toLocalFile();
            m_queue.finished();
        }
    });
    effect->setSource(QUrl::fromLocalFile(path));
    if (effect->status() == QSoundEffect::Error) {
        dropEffect();
        return false;
    }
    effect->play();
    // A file the sample cache once failed to decode stays "loading" for good
    // when it is asked for again, and would hold every later announcement.
    // No announcement lasts this long, so the next one starts then.
    QTimer::singleShot(MaxAnnouncementMs, effect, [this, effect] {
        if (m_effect == effect) {
            dropEffect();
            m_queue.finished();
        }
    });
    return true;
}

void QtSoundSink::dropEffect()
{
    if (!m_effect)
        return;
    m_effect->disconnect(this);
    m_effect->deleteLater();
    m_effect = nullptr;
}

void QtSoundSink::beep(int hz, int ms)
{
    if (!audibleTone(hz) || ms <= 0 || !hasOutput())
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format = BeepTone::preferredFormat();
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    const QByteArray samples = BeepTone::render(hz, ms, format);
    if (samples.isEmpty())
        return;
    qCDebug(lcControl) << "beep" << hz << "Hz" << ms << "ms";

    // A new click cuts the previous tone short, so every press is heard at once.
    stopBeep();
    auto *sink = new QAudioSink(device, format, this);
    auto *buffer = new QBuffer(sink);
    buffer->setData(samples);
    buffer->open(QIODevice::ReadOnly);
    m_beep = sink;
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        if (m_beep == sink && (state == QAudio::IdleState || state == QAudio::StoppedState) &&
            sink->error() != QAudio::NoError) {
            m_beep = nullptr;
            sink->deleteLater();
        } else if (m_beep == sink && state == QAudio::IdleState) {
            m_beep = nullptr;
            sink->stop();
            sink->deleteLater();
        }
    });
    sink->start(buffer);
}

void QtSoundSink::stopBeep()
{
    if (!m_beep)
        return;
    QAudioSink *sink = m_beep;
    m_beep = nullptr;
    sink->disconnect(this);
    sink->stop();
    sink->deleteLater();
}
