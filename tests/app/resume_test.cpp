// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real alembix executable on the simulated still, killed with SIGKILL
// during a run (nothing of it can run then, as after a power cut) and
// started again: with --resume auto, or asked and answered Yes, the run
// goes on with the same start, charge and settings, its time counting on
// and the graph's earlier samples kept; with --resume never the program
// starts as it always did. The run's journal is read to see the run.

#include "app/runjournal.h"
#include "core/designnames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/resource.h>

namespace
{
// Polls what another process writes until it is there or time is up.
template <class F> bool waitFor(F done, int ms = 90'000)
{
    return QTest::qWaitFor(done, ms);
}

struct ResumeCase
{
    const char *name;
    const char *resume; // --resume
    int ticksBefore;    // ticks of the first run before the kill
    bool goesOn;
};

class KilledRun : public ::testing::TestWithParam<ResumeCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(home());
        QProcess write;
        write.start(QStringLiteral(ALEMBIX_EXE), {QStringLiteral("--write-demo-settings"), ini()});
        ASSERT_TRUE(write.waitForFinished(60'000));
        ASSERT_EQ(write.exitCode(), 0);
    }
    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(30'000);
        }
    }

    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString ini() const { return QDir(home()).filePath(QStringLiteral("alembix.ini")); }
    QString journal() const { return QDir(home()).filePath(QStringLiteral("logs/") + RunJournal::FileName); }

    void start(const char *drive, const char *resume)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ALEMBIX_TEST_PLUGIN_DIR));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("alembixdriver"));
        env.insert(QStringLiteral("ALEMBIX_TEST_DRIVE"), QString::fromLatin1(drive));
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        m_program.setChildProcessModifier([] {
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
        });
        m_out.clear();
        m_program.start(QStringLiteral(ALEMBIX_EXE),
                        {QStringLiteral("--home"), home(), QStringLiteral("--locale"),
                         QStringLiteral("ru_RU"), QStringLiteral("--adapter"), QStringLiteral("sim"),
                         QStringLiteral("--sim-speed"), QStringLiteral("20"), QStringLiteral("--resume"),
                         QString::fromLatin1(resume)});
        ASSERT_TRUE(m_program.waitForStarted(10'000));
    }
    bool said(const char *line)
    {
        m_out += m_program.readAllStandardOutput();
        return m_out.contains(line);
    }
    // The journal's run once it has reached a tick; nullopt after the wait.
    std::optional<RunJournal::Run> runAt(std::int64_t tick)
    {
        std::optional<RunJournal::Run> seen;
        waitFor([&] {
            const auto r = RunJournal::read(journal(), ini());
            if (r.kind == RunJournal::Reading::Cut && r.run.tickCount >= tick)
                seen = r.run;
            return seen.has_value() || m_program.state() == QProcess::NotRunning;
        });
        return seen;
    }
    QByteArray logs() const
    {
        QByteArray all;
        const QDir dir(QDir(home()).filePath(QStringLiteral("logs")));
        for (const QString &f : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
    void endWith(int signal)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(m_program.processId()), signal), 0);
        ASSERT_TRUE(m_program.waitForFinished(60'000));
    }

    QTemporaryDir m_dir;
    QProcess m_program;
    QByteArray m_out;
};

TEST_P(KilledRun, GoesOnOrStartsAfresh)
{
    const ResumeCase &c = GetParam();
    // A run with heater 1 on and the widest take-off pulse, which is open
    // at almost any moment: the kill comes in the middle of one.
    start("pulse", "never");
    ASSERT_TRUE(waitFor([&] { return said("started"); })) << m_program.readAllStandardError().constData();
    const auto before = runAt(c.ticksBefore);
    ASSERT_TRUE(before) << "the journal never reached tick " << c.ticksBefore;
    endWith(SIGKILL);
    // What the journal holds after the kill is what goes on.
    const auto cut = RunJournal::read(journal(), ini());
    ASSERT_EQ(cut.kind, RunJournal::Reading::Cut) << cut.message.toStdString();
    const RunJournal::Run &was = cut.run;
    EXPECT_EQ(was.values.at(QStringLiteral("pc.takeoffWidth")), QStringLiteral("2000"));
    const QString heater1 = QStringLiteral("check.") + Design::name(Design::Check::Heater1);
    EXPECT_EQ(was.values.at(heater1), QStringLiteral("1"));

    // The driver answers the question Yes when one is asked.
    start("idle", c.resume);
    ASSERT_TRUE(waitFor([&] { return said("ready"); })) << m_program.readAllStandardError().constData();

    if (!c.goesOn) {
        EXPECT_EQ(RunJournal::read(journal(), ini()).kind, RunJournal::Reading::Closed);
        endWith(SIGTERM);
        EXPECT_EQ(m_program.exitCode(), 0);
        EXPECT_FALSE(logs().contains("RESUME"));
        // Nothing was started: the journal stays closed.
        EXPECT_EQ(RunJournal::read(journal(), ini()).kind, RunJournal::Reading::Closed);
        return;
    }

    const auto after = runAt(was.tickCount + 3);
    ASSERT_TRUE(after) << "the run did not go on" << m_program.readAllStandardError().constData();
    EXPECT_EQ(after->startMs, was.startMs);
    const QStringList kept{QStringLiteral("run.volume"),
                           QStringLiteral("run.percent"),
                           QStringLiteral("pc.takeoffWidth"),
                           QStringLiteral("pc.takeoffSteps"),
                           QStringLiteral("pc.heaterSteps"),
                           QStringLiteral("option.takeoff"),
                           heater1,
                           QStringLiteral("box.") + Design::name(Design::Box::Heater1Limit),
                           QStringLiteral("box.") + Design::name(Design::Box::Heater2Limit),
                           QStringLiteral("menu.") + Design::name(Design::Menu::Rectification)};
    for (const QString &key : kept)
        EXPECT_EQ(after->values.at(key), was.values.at(key)) << key.toStdString();
    // The time counts on from the first start.
    EXPECT_GT(after->elapsedMs, was.elapsedMs);
    // The earlier samples are the graph's still.
    for (std::int64_t i = 1; i < was.tickCount; ++i) {
        const RunJournal::Row &a = was.rows.at(i);
        ASSERT_TRUE(after->rows.count(i)) << i;
        const RunJournal::Row &b = after->rows.at(i);
        EXPECT_TRUE(a.sameAs(b)) << "tick " << i;
    }
    EXPECT_TRUE(logs().contains("0 0 0 RESUME ")) << logs().constData();

    // A stop signal ends the run as ever: the journal is closed.
    endWith(SIGTERM);
    EXPECT_EQ(m_program.exitCode(), 0);
    EXPECT_EQ(RunJournal::read(journal(), ini()).kind, RunJournal::Reading::Closed);
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledRun,
                         ::testing::Values(ResumeCase{"early_auto", "auto", 3, true},
                                           ResumeCase{"heating_auto", "auto", 8, true},
                                           ResumeCase{"heating_asked_yes", "ask", 8, true},
                                           ResumeCase{"never", "never", 8, false}),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
