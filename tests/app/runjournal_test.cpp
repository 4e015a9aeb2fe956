// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The run journal on its own: what it reads back, a journal cut or damaged
// at every byte of its last record, and the journals it refuses.

#include "app/runjournal.h"
#include "core/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kStart = 1'797'243'600'000; // 14.12.2026 10:20 UTC

RunJournal::Row row(std::int64_t index, double temp)
{
    RunJournal::Row r;
    r.index = index;
    r.tempDrawn = temp;
    r.tempData = index % 3 == 0 ? kNone : temp; // some ticks without a reading
    r.takeoffDrawn = static_cast<double>(index % 7);
    r.takeoffData = r.takeoffDrawn;
    r.heaterDrawn = 100;
    r.heaterData = index % 5 == 0 ? kNone : 100;
    r.stamp = kStart + index * 1500;
    return r;
}

// The state after tick n as the engine would hand it over: a few values that
// change now and then (one with blanks, '=' and Cyrillic in it) and the rows
// of the last ticks, of which only the newest are new.
RunJournal::Snapshot snapshot(std::int64_t n)
{
    RunJournal::Snapshot s;
    s.savedMs = kStart + n * 1500;
    s.elapsedMs = n * 1500;
    s.tickCount = n;
    s.values[QStringLiteral("heaterSteps")] = QString::number(n / 4);
    s.values[QStringLiteral("stage")] = n < 5 ? QStringLiteral("ПРОСТОЙ") : QStringLiteral("НАГРЕВ + РАЗГОН");
    s.values[QStringLiteral("box.Text12")] = QStringLiteral("99 = a, b\n%");
    for (std::int64_t i = std::max<std::int64_t>(0, n - 2); i <= n + 1; ++i)
        s.rows.push_back(row(i, 20 + 0.1 * static_cast<double>(i)));
    return s;
}

void expectSame(const RunJournal::Row &a, const RunJournal::Row &b)
{
    EXPECT_TRUE(a.sameAs(b)) << "row " << a.index << " vs " << b.index;
}

// What reading a journal must give after tick n was recorded last.
void expectRunAfter(const RunJournal::Run &run, std::int64_t n)
{
    EXPECT_EQ(run.startMs, kStart);
    EXPECT_EQ(run.tickCount, n);
    EXPECT_EQ(run.elapsedMs, n * 1500);
    EXPECT_EQ(run.savedMs, kStart + n * 1500);
    const RunJournal::Snapshot want = snapshot(n);
    EXPECT_EQ(run.values, want.values);
    ASSERT_EQ(run.rows.size(), static_cast<std::size_t>(n + 2));
    for (std::int64_t i = 0; i <= n + 1; ++i)
        expectSame(run.rows.at(i), row(i, 20 + 0.1 * static_cast<double>(i)));
}

class JournalFile : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("logs/run.journal")); }
    QString ini() const { return m_dir.filePath(QStringLiteral("alembix.ini")); }

    // A journal of ticks 0 … last, not closed. Returns the offsets at which
    // each record after the header starts, and the file's length last.
    std::vector<qint64> write(std::int64_t last)
    {
        RunJournal journal(path(), m_clock);
        EXPECT_TRUE(journal.begin(ini(), kStart, snapshot(0)).ok());
        std::vector<qint64> offsets;
        for (std::int64_t n = 1; n <= last; ++n) {
            offsets.push_back(QFileInfo(path()).size());
            m_clock.advance(1500);
            journal.record(snapshot(n));
        }
        offsets.push_back(QFileInfo(path()).size());
        return offsets;
    }

    QByteArray contents() const
    {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    void replace(const QByteArray &bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QTemporaryDir m_dir;
    ManualClock m_clock;
};

TEST_F(JournalFile, ReadsBackTheRunAsRecorded)
{
    write(40);
    std::int64_t valid = 0;
    const auto r = RunJournal::read(path(), ini(), &valid);
    ASSERT_EQ(r.kind, RunJournal::Reading::Cut) << r.message.toStdString();
    EXPECT_FALSE(r.run.torn);
    EXPECT_EQ(valid, contents().size());
    EXPECT_EQ(r.run.settingsPath, QFileInfo(ini()).absoluteFilePath());
    expectRunAfter(r.run, 40);
}

TEST_F(JournalFile, WritesOnlyWhatChanged)
{
    const auto offsets = write(5);
    const QByteArray all = contents();
    const auto recordOf = [&](std::size_t tick) {
        return all.mid(offsets[tick - 1], offsets[tick] - offsets[tick - 1]);
    };
    // Tick 3: one new row (rows 1 to 3 were written before, unchanged) and
    // no value, for none changed.
    EXPECT_FALSE(recordOf(3).contains("@3,"));
    EXPECT_TRUE(recordOf(3).contains("@4,"));
    EXPECT_FALSE(recordOf(3).contains("="));
    // Tick 4 changes the heater steps, tick 5 the stage: each only that.
    EXPECT_TRUE(recordOf(4).contains(" heaterSteps=1 "));
    EXPECT_FALSE(recordOf(4).contains("stage="));
    EXPECT_TRUE(recordOf(5).contains(" stage="));
    EXPECT_FALSE(recordOf(5).contains("heaterSteps="));
}

// A power cut or a kill can leave any prefix of the last record, or (the
// disk's blocks written out of order) any byte of it wrong: reading takes
// the record before and never more.
TEST_F(JournalFile, CutOrDamagedAtEveryByteOfTheLastRecordGoesBackOneRecord)
{
    const auto offsets = write(12);
    const QByteArray all = contents();
    const qint64 from = offsets[offsets.size() - 2];
    const qint64 to = offsets.back();
    ASSERT_GT(to - from, 20);
    for (qint64 cut = from; cut < to; ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        replace(all.left(cut));
        std::int64_t valid = 0;
        const auto r = RunJournal::read(path(), ini(), &valid);
        ASSERT_EQ(r.kind, RunJournal::Reading::Cut);
        EXPECT_EQ(valid, from);
        EXPECT_EQ(r.run.torn, cut > from);
        expectRunAfter(r.run, 11);
    }
    for (qint64 at = from; at < to; ++at) {
        SCOPED_TRACE("byte changed at " + std::to_string(at));
        QByteArray damaged = all;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        replace(damaged);
        const auto r = RunJournal::read(path(), ini());
        ASSERT_EQ(r.kind, RunJournal::Reading::Cut);
        EXPECT_TRUE(r.run.torn);
        expectRunAfter(r.run, 11);
    }
    // Zeros where the file system had allocated blocks but not written them.
    replace(all.left(from) + QByteArray(4096, '\0'));
    const auto r = RunJournal::read(path(), ini());
    ASSERT_EQ(r.kind, RunJournal::Reading::Cut);
    expectRunAfter(r.run, 11);
}

TEST_F(JournalFile, AResumedJournalGoesOnAfterItsLastWholeRecord)
{
    const auto offsets = write(8);
    const QByteArray all = contents();
    replace(all.left(offsets.back() - 5)); // tick 8's record torn
    std::int64_t valid = 0;
    const auto cut = RunJournal::read(path(), ini(), &valid);
    ASSERT_EQ(cut.kind, RunJournal::Reading::Cut);
    {
        RunJournal journal(path(), m_clock);
        ASSERT_TRUE(journal.resume(cut.run, valid).ok());
        for (std::int64_t n = 8; n <= 15; ++n)
            journal.record(snapshot(n));
    }
    const auto r = RunJournal::read(path(), ini());
    ASSERT_EQ(r.kind, RunJournal::Reading::Cut);
    EXPECT_FALSE(r.run.torn);
    expectRunAfter(r.run, 15);
}

TEST_F(JournalFile, ClosingEndsTheRunForGood)
{
    {
        RunJournal journal(path(), m_clock);
        ASSERT_TRUE(journal.begin(ini(), kStart, snapshot(0)).ok());
        journal.record(snapshot(1));
        journal.close(kStart + 2000);
        EXPECT_FALSE(journal.isOpen());
    }
    EXPECT_EQ(RunJournal::read(path(), ini()).kind, RunJournal::Reading::Closed);

    // «No» to the question: a cut journal with a torn tail is closed in place.
    const auto offsets = write(5);
    replace(contents().left(offsets.back() - 3));
    ASSERT_EQ(RunJournal::read(path(), ini()).kind, RunJournal::Reading::Cut);
    ASSERT_TRUE(RunJournal::closeFile(path(), kStart + 9000).ok());
    EXPECT_EQ(RunJournal::read(path(), ini()).kind, RunJournal::Reading::Closed);
    EXPECT_EQ(RunJournal::read(path() + QStringLiteral(".none"), ini()).kind, RunJournal::Reading::Nothing);
}

TEST_F(JournalFile, SyncsAtMostEveryIntervalWhateverTheTickRate)
{
    RunJournal journal(path(), m_clock);
    ASSERT_TRUE(journal.begin(ini(), kStart, snapshot(0)).ok());
    const std::int64_t atStart = journal.syncs();
    // An hour of ticks, some of them quick.
    std::int64_t n = 0;
    for (std::int64_t ms = 0; ms < 3'600'000; ms += (n % 10 == 0 ? 10 : 1500)) {
        m_clock.advance(n % 10 == 0 ? 10 : 1500);
        journal.record(snapshot(++n));
    }
    EXPECT_LE(journal.syncs() - atStart, 3'600'000 / RunJournal::SyncIntervalMs + 1);
    EXPECT_GE(journal.syncs() - atStart, 3'600'000 / RunJournal::SyncIntervalMs - 1);
}

struct RefusalCase
{
    const char *name;
    // Makes the journal from a good one's bytes; the settings file to read it for.
    std::function<QByteArray(const QByteArray &)> make;
    bool otherSettings;
    const char *says;
};

class Refusals : public JournalFile, public ::testing::WithParamInterface<RefusalCase>
{
};

QByteArray record(const QByteArray &payload)
{
    const std::uint32_t crc =
        RunJournal::crc32(payload.constData(), static_cast<std::size_t>(payload.size()));
    return payload + ' ' + QByteArray::number(crc, 16).rightJustified(8, '0') + '\n';
}

QByteArray afterHeader(const QByteArray &good)
{
    return good.mid(good.indexOf('\n') + 1);
}

TEST_P(Refusals, AreSaidAndKeptAsideNeverApplied)
{
    write(6);
    const QByteArray good = contents();
    replace(GetParam().make(good));
    const QString settings = GetParam().otherSettings ? m_dir.filePath(QStringLiteral("other.ini")) : ini();
    const auto r = RunJournal::read(path(), settings);
    ASSERT_EQ(r.kind, RunJournal::Reading::Refused);
    EXPECT_TRUE(r.message.contains(QString::fromUtf8(GetParam().says))) << r.message.toStdString();
    EXPECT_TRUE(r.run.values.empty());
    EXPECT_TRUE(r.run.rows.empty());

    const QString aside = RunJournal::setAside(path(), kStart);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), GetParam().make(good));
    EXPECT_EQ(RunJournal::read(path(), settings).kind, RunJournal::Reading::Nothing);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refusals,
    ::testing::Values(
        RefusalCase{"empty", [](const QByteArray &) { return QByteArray(); }, false, "повреждён"},
        RefusalCase{"header_torn", [](const QByteArray &g) { return g.left(g.indexOf('\n') - 3); }, false,
                    "повреждён"},
        RefusalCase{"header_damaged",
                    [](const QByteArray &g) {
                        QByteArray d = g;
                        d[4] = 'x';
                        return d;
                    },
                    false, "повреждён"},
        RefusalCase{"header_only", [](const QByteArray &g) { return g.left(g.indexOf('\n') + 1); }, false,
                    "повреждён"},
        RefusalCase{"first_update_torn", [](const QByteArray &g) { return g.left(g.indexOf('\n') + 10); },
                    false, "повреждён"},
        RefusalCase{"not_a_journal",
                    [](const QByteArray &) { return QByteArray("[Main]\r\nAdapter=sim\r\n"); }, false,
                    "повреждён"},
        RefusalCase{"other_version",
                    [](const QByteArray &g) {
                        return record("J 99 1797243600000 %2Fx%2Falembix.ini") + afterHeader(g);
                    },
                    false, "другой версией"},
        RefusalCase{"other_settings_file", [](const QByteArray &g) { return g; }, true,
                    "другим файлом настроек"}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
