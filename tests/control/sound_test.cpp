// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/announcementqueue.h"
#include "control/beeptone.h"
#include "control/qtsoundsink.h"
#include "controlrig.h"
#include "core/apppaths.h"

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <cstring>

namespace
{
using Check = ControlView::Check;

const QString On1 = QStringLiteral("sound/1_ON0000.wav");
const QString Off1 = QStringLiteral("sound/1_OFF0000.wav");
const QString On2 = QStringLiteral("sound/2_ON0000.wav");
const QString Off2 = QStringLiteral("sound/2_OFF0000.wav");

// Heater boxes and boiler samples per tick; the waves expected after each.
struct AnnounceRow
{
    const char *tag;
    std::function<void(ControlRig &)> run;
    QStringList waves;
};

class Announcements : public ::testing::TestWithParam<AnnounceRow>
{
};

TEST_P(Announcements, InOrder)
{
    ControlRig rig;
    GetParam().run(rig);
    EXPECT_EQ(rig.wavePaths(), GetParam().waves);
}

void bothOn(ControlRig &r)
{
    r.view.setChecked(Check::Heater1, true);
    r.view.setChecked(Check::Heater2, true);
    r.tick();
}

INSTANTIATE_TEST_SUITE_P(Rows, Announcements,
                         ::testing::Values(AnnounceRow{"bothComeOn", bothOn, {On1, On2}},
                                           AnnounceRow{"noRepeatWhileOn",
                                                       [](ControlRig &r) {
                                                           bothOn(r);
                                                           r.tick();
                                                           r.tick();
                                                       },
                                                       {On1, On2}},
                                           // Heater 2 reaches its cut-off while heater 1 stays on.
                                           AnnounceRow{"only2Off",
                                                       [](ControlRig &r) {
                                                           bothOn(r);
                                                           r.sound.clear();
                                                           r.setTemp(80);
                                                           r.tick();
                                                       },
                                                       {Off2}},
                                           // Heater 1 at its cut-off, and the operator clears heater 2.
                                           AnnounceRow{"bothGoOff",
                                                       [](ControlRig &r) {
                                                           bothOn(r);
                                                           r.sound.clear();
                                                           r.setTemp(100);
                                                           r.click(Check::Heater2);
                                                           r.tick();
                                                       },
                                                       {Off1, Off2}},
                                           // An edge while the sounds are off is never announced later.
                                           AnnounceRow{"edgeWhileSoundsOff",
                                                       [](ControlRig &r) {
                                                           r.click(Check::Sounds);
                                                           r.view.setChecked(Check::Heater1, true);
                                                           r.tick();
                                                           r.click(Check::Sounds);
                                                           r.tick();
                                                           r.tick();
                                                       },
                                                       {}},
                                           AnnounceRow{"offEdgeWhileSoundsOff",
                                                       [](ControlRig &r) {
                                                           r.view.setChecked(Check::Heater1, true);
                                                           r.tick();
                                                           r.sound.clear();
                                                           r.click(Check::Sounds);
                                                           r.setTemp(100);
                                                           r.tick();
                                                           r.click(Check::Sounds);
                                                           r.tick();
                                                       },
                                                       {}}),
                         [](const auto &info) { return std::string(info.param.tag); });

// --- Announcements one after the other ------------------------------------

struct QueueRig
{
    QStringList started;
    QStringList unplayable;
    AnnouncementQueue queue{[this](const QString &p) {
                                started.append(p);
                                return !unplayable.contains(p);
                            },
                            2};
};

TEST(AnnouncementQueueTest, SecondWaitsForTheFirst)
{
    QueueRig r;
    r.queue.enqueue(Off1);
    r.queue.enqueue(On2);
    EXPECT_EQ(r.started, QStringList{Off1});
    EXPECT_EQ(r.queue.waiting(), QStringList{On2});
    r.queue.finished();
    EXPECT_EQ(r.started, (QStringList{Off1, On2}));
    r.queue.finished();
    EXPECT_FALSE(r.queue.playing());
    r.queue.enqueue(On1);
    EXPECT_EQ(r.started, (QStringList{Off1, On2, On1}));
}

TEST(AnnouncementQueueTest, UnplayableFileIsSkipped)
{
    QueueRig r;
    r.unplayable = {Off1};
    r.queue.enqueue(Off1);
    EXPECT_FALSE(r.queue.playing());
    r.queue.enqueue(On1);
    r.queue.enqueue(Off1);
    r.queue.enqueue(On2);
    r.queue.finished();
    EXPECT_EQ(r.started, (QStringList{Off1, On1, Off1, On2}));
    EXPECT_EQ(r.queue.current(), On2);
}

TEST(AnnouncementQueueTest, OldestWaitingDroppedBeyondTheLimit)
{
    QueueRig r;
    for (const QString &p : {On1, Off1, On2, Off2})
        r.queue.enqueue(p);
    EXPECT_EQ(r.queue.waiting(), (QStringList{On2, Off2}));
}

// --- The beep tone --------------------------------------------------------

struct ToneRow
{
    const char *tag;
    int hz;
    int ms;
    int rate;
    int channels;
    QAudioFormat::SampleFormat sampleFormat;
};

class BeepToneRender : public ::testing::TestWithParam<ToneRow>
{
};

double sampleAt(const QByteArray &data, qsizetype frame, const QAudioFormat &f)
{
    const char *p = data.constData() + frame * f.bytesPerFrame();
    switch (f.sampleFormat()) {
    case QAudioFormat::UInt8:
        return static_cast<quint8>(*p) - 128.0;
    case QAudioFormat::Int16: {
        qint16 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default:
        return 0;
    }
}

TEST_P(BeepToneRender, FrequencyFromZeroCrossings)
{
    const ToneRow &row = GetParam();
    QAudioFormat f;
    f.setSampleRate(row.rate);
    f.setChannelCount(row.channels);
    f.setSampleFormat(row.sampleFormat);

    const QByteArray data = BeepTone::render(row.hz, row.ms, f);
    const qsizetype frames = qsizetype(row.rate) * row.ms / 1000;
    ASSERT_EQ(data.size(), frames * f.bytesPerFrame());

    int crossings = 0;
    int lastSign = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const double v = sampleAt(data, i, f);
        const int sign = v > 0 ? 1 : (v < 0 ? -1 : 0);
        if (sign != 0) {
            if (lastSign != 0 && sign != lastSign)
                ++crossings;
            lastSign = sign;
        }
    }
    const double measured = crossings / 2.0 / (row.ms / 1000.0);
    EXPECT_NEAR(measured, row.hz, 2 * 1000.0 / row.ms) << crossings << " crossings";
}

INSTANTIATE_TEST_SUITE_P(Rows, BeepToneRender,
                         ::testing::Values(ToneRow{"idleBeep", 1200, 200, 48000, 1, QAudioFormat::Int16},
                                           ToneRow{"clickStereoFloat", 440, 200, 44100, 2,
                                                   QAudioFormat::Float},
                                           ToneRow{"lowInt32", 37, 200, 22050, 1, QAudioFormat::Int32},
                                           ToneRow{"unsigned8", 3000, 200, 16000, 1, QAudioFormat::UInt8}),
                         [](const auto &info) { return std::string(info.param.tag); });

TEST(BeepToneEdges, NothingForNoLengthOrNoFormat)
{
    EXPECT_TRUE(BeepTone::render(1200, 0, BeepTone::preferredFormat()).isEmpty());
    EXPECT_TRUE(BeepTone::render(1200, 200, QAudioFormat()).isEmpty());
}

TEST(SoundSinkRange, AudibleTones)
{
    EXPECT_FALSE(SoundSink::audibleTone(36));
    EXPECT_TRUE(SoundSink::audibleTone(37));
    EXPECT_TRUE(SoundSink::audibleTone(32767));
    EXPECT_FALSE(SoundSink::audibleTone(32768));
    EXPECT_FALSE(SoundSink::audibleTone(0));
    EXPECT_FALSE(SoundSink::audibleTone(-20));
}

// What each request leaves behind, with and without an audio output (a build
// host usually has none): the objects that play it, made before the call
// returns, and the warning a missing file gives. A sound that cannot be
// played is dropped without failing the caller, and a tone outside the
// audible range or without length never reaches the output.
struct SinkRow
{
    const char *tag;
    std::function<void(QtSoundSink &)> ask;
    // With an output; without one nothing is made and nothing is said.
    int effects;
    int tones;
    const char *warningNames; // "" for no warning
};

class QtSoundSinkRequests : public ::testing::TestWithParam<SinkRow>
{
};

QStringList g_controlWarnings;
void keepControlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "alembix.control") == 0)
        g_controlWarnings.append(text);
}

TEST_P(QtSoundSinkRequests, MakeWhatPlaysItOrNothing)
{
    const SinkRow &row = GetParam();
    const bool output = !QMediaDevices::defaultAudioOutput().isNull();
    RecordProperty("audio_output", output ? "yes" : "no");
    g_controlWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepControlWarnings);
    QtSoundSink sink;
    row.ask(sink);
    qInstallMessageHandler(previous);

    const auto effects = sink.findChildren<QSoundEffect *>();
    EXPECT_EQ(effects.size(), output ? row.effects : 0) << (output ? "with" : "without") << " an output";
    EXPECT_EQ(sink.findChildren<QAudioSink *>().size(), output ? row.tones : 0)
        << (output ? "with" : "without") << " an output";
    // Announcements one after the other: only the first one asked plays.
    if (!effects.isEmpty()) {
        EXPECT_EQ(effects.front()->source().toLocalFile(), AppPaths::findData(On1));
    }
    if (output && *row.warningNames) {
        ASSERT_EQ(g_controlWarnings.size(), 1) << g_controlWarnings.join(u'|').toStdString();
        EXPECT_TRUE(g_controlWarnings.front().contains(QString::fromUtf8(row.warningNames)))
            << g_controlWarnings.front().toStdString();
    } else {
        EXPECT_TRUE(g_controlWarnings.isEmpty()) << g_controlWarnings.join(u'|').toStdString();
    }
    QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QtSoundSinkRequests,
    ::testing::Values(
        SinkRow{"missingFile", [](QtSoundSink &s) { s.playWave(QStringLiteral("sound/no_such_file.wav")); },
                0, 0, "sound/no_such_file.wav"},
        SinkRow{"secondWaveWaits",
                [](QtSoundSink &s) {
                    s.playWave(On1);
                    s.playWave(On2);
                },
                1, 0, ""},
        SinkRow{"missingFileSkippedForTheNext",
                [](QtSoundSink &s) {
                    s.playWave(QStringLiteral("sound/no_such_file.wav"));
                    s.playWave(On1);
                },
                1, 0, "sound/no_such_file.wav"},
        SinkRow{"tone", [](QtSoundSink &s) { s.beep(1200, 200); }, 0, 1, ""},
        SinkRow{"belowAudible", [](QtSoundSink &s) { s.beep(SoundSink::MinBeepHz - 1, 200); }, 0, 0, ""},
        SinkRow{"aboveAudible", [](QtSoundSink &s) { s.beep(SoundSink::MaxBeepHz + 1, 200); }, 0, 0, ""},
        SinkRow{"noLength", [](QtSoundSink &s) { s.beep(1200, 0); }, 0, 0, ""},
        SinkRow{"inaudibleKeepsTheTone",
                [](QtSoundSink &s) {
                    s.beep(1200, 200);
                    s.beep(20, 200);
                },
                0, 1, ""}),
    [](const auto &info) { return std::string(info.param.tag); });
} // namespace
