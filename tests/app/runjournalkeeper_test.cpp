// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The run's engine without a window, cut at a table of moments (the
// program gone without a word, as after a power failure) and started again
// on the same folder: the run goes on where it stood, or, when the
// operator or the option says no, the program starts as it always did.

#include "app/runcycle.h"
#include "app/runjournalkeeper.h"
#include "control/processcontrol.h"
#include "core/clock.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "tests/support/memorycontrolview.h"
#include "tests/support/recordingsoundsink.h"
#include "tests/support/scriptedprompter.h"
#include "tests/support/sharedrunview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// The question text a tick may put to the operator; asked() matches it exactly to tell whether a
// resumed run asked it again.
constexpr const char *kBoost = "Включил режим разгона?";

// One start of the program: the engine's parts on a folder, a boiler that
// warms by a tenth of a degree a tick, and a valve whose pulses are counted.
struct Program
{
    // Both Programs built on one home share its logs folder, settings file and journal, which is
    // what lets a second start find the run the first one left behind.
    Program(const QString &home, ManualClock &clock)
        : clock(clock)
        , log(QDir(home).filePath(QStringLiteral("logs")), clock, QLocale::c())
    {
        // The control's log callback writes through this Program's RunLog, so control events and
        // the cycle's tick lines land in the same logs folder.
        control = std::make_unique<ProcessControl>(history, view, prompter, sound,
                                                   [this](const QString &line) { log.Save2Log(line); });
        RunCycle::Hooks hooks;
        // Each measurement adds 0.1 and returns the new value, so from 20 the first tick reads
        // 20.1 and the tenth about 21.0; no reading ever fails.
        hooks.measure = [this]() -> std::optional<double> {
            boiler += 0.1;
            return boiler;
        };
        // The heater, reset, step and width hooks all go to the same ProcessControl, so what the
        // cycle does shows up in control->kept() and in the view.
        hooks.heaterStep = [this](const RunCharge &charge) { control->Powercontrol(charge); };
        hooks.resetHeaters = [this] { control->startRun(); };
        hooks.heaterSteps = [this] { return control->heaterSteps(); };
        hooks.takeoffWidth = [this] { return control->takeoffWidth(); };
        // Only PullUp counts, so pulses is the number of times the valve was opened on the line;
        // every other level is ignored.
        hooks.setLevel = [this](RunCycle::LineLevel level) {
            if (level == RunCycle::LineLevel::PullUp)
                ++pulses;
        };
        // No dialog is ever reported open.
        hooks.modalOpen = [] { return false; };
        // Data files the cycle asks for resolve under the test data folder.
        hooks.findData = [](const QString &rel) { return QStringLiteral(ALEMBIX_TEST_DATA_DIR "/") + rel; };
        cycle = std::make_unique<RunCycle>(history, clock, prompter, log, runView, std::move(hooks));
        // The journal path is built from RunJournal::FileName under logs, the same path the
        // damaged-header test rebuilds by hand.
        keeper = std::make_unique<RunJournalKeeper>(
            RunJournalKeeper::Parts{*cycle, *control, view, history, clock, prompter, log,
                                    QDir(home).filePath(QStringLiteral("alembix.ini")),
                                    QDir(home).filePath(QStringLiteral("logs/") + RunJournal::FileName)});
        // A yes/no question with nothing queued is answered no.
        prompter.defaultYesNo = false;
    }

    // Advances the manual clock to the next due timer, by at least 1 ms so a zero wait cannot loop
    // forever, until n more ticks are recorded; from tickCount 5, ticks(3) stops once it reaches
    // 8.
    void ticks(int n)
    {
        const std::int64_t until = history.tickCount() + n;
        while (history.tickCount() < until)
            clock.advance(std::max<qint64>(1, clock.nextDueIn()));
    }
    // Compares the question text only, not the title, against every question asked since this
    // Program was built.
    bool asked(const char *text) const
    {
        for (const auto &a : prompter.asked()) {
            if (a.text == QString::fromUtf8(text))
                return true;
        }
        return false;
    }

    ManualClock &clock;
    MemoryControlView view;
    // Takes view, which is declared just above, so view is already constructed when this is built.
    SharedRunView runView{view};
    ScriptedPrompter prompter;
    RecordingSoundSink sound;
    RunHistory history;
    RunLog log;
    std::unique_ptr<ProcessControl> control;
    std::unique_ptr<RunCycle> cycle;
    std::unique_ptr<RunJournalKeeper> keeper;
    // The boiler's temperature before the first measurement.
    double boiler = 20;
    int pulses = 0;
};

// What the run was when it was cut, to compare with what goes on.
struct Seen
{
    QDateTime start;
    double volume = 0;
    double percent = 0;
    std::int64_t tickCount = 0;
    std::vector<double> temps;
    ProcessControl::Kept kept;
    QString stage;
    QString taken;
    bool heater1Box = false;
    ControlView::TakeoffMode takeoff{};
    QString cutOff2;

    // Reads everything while the first Program is still alive, because its destruction ends the
    // run without a stop.
    explicit Seen(const Program &p)
        : start(p.cycle->runStartTime())
        , volume(p.cycle->charge().kegVolume)
        , percent(p.cycle->charge().kegPercent)
        , tickCount(p.history.tickCount())
        , kept(p.control->kept())
        , stage(p.view.text(Design::Box::HeaterStage))
        , taken(p.view.text(Design::Box::SpiritTaken))
        , heater1Box(p.view.isChecked(Design::Check::Heater1))
        , takeoff(p.view.takeoffMode())
        , cutOff2(p.view.text(Design::Box::Heater2Limit))
    {
        // Keeps samples 0 to tickCount inclusive, so temps holds tickCount + 1 values indexed by
        // tick.
        for (std::int64_t i = 0; i <= tickCount; ++i)
            temps.push_back(p.history.drawn(RunHistory::Temp, i));
    }
};

struct CutCase
{
    const char *name;
    // The run up to the moment of the cut.
    std::function<void(Program &)> before;
    // The wall clock at «start».
    QDateTime startAt;
    // Milliseconds the shared clock moves between the two Programs.
    qint64 downMs;
    bool gap; // the down time is a gap on the graph
};

// Builds a wall time in a fixed month from a day, hour and minute, with zero seconds.
QDateTime at(int day, int h, int m)
{
    return QDateTime(QDate(2026, 12, day), QTime(h, m));
}

class CutRuns : public ::testing::TestWithParam<CutCase>
{
protected:
    void SetUp() override { Regional::setLocale(QLocale::c()); }
    // A fresh folder per test serves as home for every Program in it.
    QTemporaryDir home;
};

// Queues three answers before the click, because «start» takes the inputs it asks for from the
// prompter's queue in order.
void startRun(Program &p)
{
    p.prompter.queueInput(QStringLiteral("25"));
    p.prompter.queueInput(QStringLiteral("12"));
    p.prompter.queueInput(QStringLiteral("85"));
    p.cycle->onToolbarButton(QStringLiteral("start"));
}

TEST_P(CutRuns, GoOnWhereTheyStood)
{
    const CutCase &c = GetParam();
    // A single clock outlives both Programs, so the time down counts toward the run's elapsed time
    // and toward the gap.
    ManualClock clock(c.startAt);
    std::unique_ptr<Seen> seen;
    int pulsesBefore = 0;
    {
        Program first(home.path(), clock);
        startRun(first);
        c.before(first);
        // The snapshot is taken inside the block, before first is destroyed.
        seen = std::make_unique<Seen>(first);
        pulsesBefore = first.pulses;
        // Gone without «stop», exit or a signal.
    }
    clock.advance(c.downMs);

    Program again(home.path(), clock);
    // valueOr(false) makes an error fail the assertion the same way a refusal would.
    ASSERT_TRUE(again.keeper->resumeAtStartUp(RunJournalKeeper::ResumeMode::Auto).valueOr(false));
    EXPECT_TRUE(again.prompter.asked().isEmpty()) << "auto asks nothing";
    ASSERT_TRUE(again.cycle->running());
    EXPECT_EQ(again.cycle->runStartTime(), seen->start);
    EXPECT_EQ(again.cycle->charge().kegVolume, seen->volume);
    EXPECT_EQ(again.cycle->charge().kegPercent, seen->percent);
    // The tables are the ones «start» loaded.
    EXPECT_GT(again.cycle->charge().procVodaTable[963], 0);
    const ProcessControl::Kept k = again.control->kept();
    EXPECT_EQ(k.heaterSteps, seen->kept.heaterSteps);
    EXPECT_EQ(k.heater1On, seen->kept.heater1On);
    EXPECT_EQ(k.heater2On, seen->kept.heater2On);
    EXPECT_EQ(k.takeoffSteps, seen->kept.takeoffSteps);
    EXPECT_EQ(k.takeoffWidth, seen->kept.takeoffWidth);
    EXPECT_EQ(k.panel.Heater1Prev, seen->kept.panel.Heater1Prev);
    EXPECT_EQ(again.view.text(Design::Box::HeaterStage), seen->stage);
    EXPECT_EQ(again.view.text(Design::Box::SpiritTaken), seen->taken);
    EXPECT_EQ(again.view.text(Design::Box::Heater2Limit), seen->cutOff2);
    EXPECT_EQ(again.view.isChecked(Design::Check::Heater1), seen->heater1Box);
    EXPECT_EQ(again.view.takeoffMode(), seen->takeoff);

    // The graph holds the earlier samples, then the gap of the time down.
    const std::int64_t gap = c.gap ? c.downMs / RunCycle::TickIntervalMs : 0;
    // With gap set, the graph grows by downMs / TickIntervalMs ticks, with integer division
    // dropping any remainder; question_open expects no gap, so the count stays as it was.
    EXPECT_EQ(again.history.tickCount(), seen->tickCount + gap);
    for (std::int64_t i = 0; i <= seen->tickCount; ++i) {
        const double want = seen->temps[static_cast<std::size_t>(i)];
        const double got = again.history.drawn(RunHistory::Temp, i);
        // A tick without a reading is drawn as NaN, and NaN never equals itself, so two NaNs count
        // as a match.
        EXPECT_TRUE((std::isnan(want) && std::isnan(got)) || want == got) << "tick " << i;
    }
    // Every tick added during the time down must be empty.
    for (std::int64_t i = seen->tickCount + 1; i <= again.history.tickCount(); ++i)
        ASSERT_TRUE(std::isnan(again.history.drawn(RunHistory::Temp, i))) << "gap at " << i;

    // The valve stays closed until the first tick after the start.
    EXPECT_FALSE(again.cycle->pulseOpen());
    // No pulse has been given before the first tick, even though mid_pulse was cut with the valve
    // open.
    EXPECT_EQ(again.pulses, 0);
    // One millisecond short of a tick interval must still give no pulse.
    clock.advance(RunCycle::TickIntervalMs - 1);
    EXPECT_EQ(again.pulses, 0);
    again.ticks(1);
    EXPECT_EQ(again.history.tickCount(), seen->tickCount + gap + 1);
    // A pulse is expected only if the first run gave pulses and Heater1 came back checked;
    // question_open gives none.
    if (pulsesBefore > 0 && again.view.isChecked(Design::Check::Heater1)) {
        EXPECT_EQ(again.pulses, 1) << "the first pulse follows the first tick";
    }

    // The run's time counts on from «start», the time down included.
    EXPECT_EQ(again.view.text(Design::Box::RunElapsed),
              RunCycle::formatDuration(clock.now().toMSecsSinceEpoch() - seen->start.toMSecsSinceEpoch()));

    // The log says the run went on.
    QDir logs(QDir(home.path()).filePath(QStringLiteral("logs")));
    // Joins every file in the logs folder, so the check holds whichever file the resume line was
    // written to.
    QByteArray all;
    for (const QString &f : logs.entryList(QDir::Files)) {
        QFile lf(logs.filePath(f));
        ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
        all += lf.readAll();
    }
    EXPECT_TRUE(all.contains("0 0 0 RESUME ")) << all.constData();

    // And «stop» closes the journal as ever.
    again.prompter.queueInput(std::nullopt);
    // std::nullopt answers the question «stop» asks, as a cancel, and the journal is still
    // expected to close.
    again.cycle->onToolbarButton(QStringLiteral("stop"));
    // Reading it with the settings path must give Closed, which is what keeps a later start from
    // offering to resume.
    EXPECT_EQ(RunJournal::read(again.keeper->journal().path(),
                               QDir(home.path()).filePath(QStringLiteral("alembix.ini")))
                  .kind,
              RunJournal::Reading::Closed);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CutRuns,
    ::testing::Values(CutCase{"heating",
                              [](Program &p) {
                                  p.view.setChecked(Design::Check::Heater1, true);
                                  p.control->heater1Toggled();
                                  // Heater1 on, then 30 ticks, so the cut falls during heating
                                  // with pulses given.
                                  p.ticks(30);
                              },
                              at(14, 10, 20), 600'000, true},
                      // Cut while the boost question of the sixth tick was open: the last
                      // record is the fifth tick's, and the question comes again.
                      CutCase{"question_open", [](Program &p) { p.ticks(5); }, at(14, 10, 20), 120'000,
                              false},
                      CutCase{"mid_pulse",
                              [](Program &p) {
                                  p.view.setChecked(Design::Check::Heater1, true);
                                  p.control->heater1Toggled();
                                  p.control->selectOption(ControlView::Option::TakeoffBody);
                                  p.ticks(12);
                                  // 200 ms after the twelfth tick the body take-off pulse is still
                                  // open, and the assertion makes sure the cut lands inside it.
                                  p.clock.advance(200);
                                  ASSERT_TRUE(p.cycle->pulseOpen());
                              },
                              at(14, 10, 20), 45'000, true},
                      CutCase{"after_heads",
                              [](Program &p) {
                                  p.view.setChecked(Design::Check::Heater1, true);
                                  p.control->heater1Toggled();
                                  p.control->selectOption(ControlView::Option::TakeoffHeads);
                                  // One step up on heads, 40 ticks, then auto body for 3 more, so
                                  // the cut keeps a changed take-off step and mode.
                                  p.control->takeoffStepUp();
                                  p.ticks(40);
                                  p.control->selectOption(ControlView::Option::TakeoffBodyAuto);
                                  p.ticks(3);
                              },
                              at(14, 10, 20), 3'600'000, true},
                      CutCase{"past_midnight",
                              [](Program &p) {
                                  p.view.setChecked(Design::Check::Heater1, true);
                                  p.control->heater1Toggled();
                                  // From 23:55, 500 ticks run past midnight before the cut.
                                  p.ticks(500); // over midnight
                              },
                              at(14, 23, 55), 300'000, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CutRuns, AQuestionOpenAtTheCutIsAskedAgain)
{
    ManualClock clock(at(14, 10, 20));
    {
        Program first(home.path(), clock);
        startRun(first);
        // Five ticks, so the journal's last record is the fifth tick's while the sixth tick's
        // question was still to come.
        first.ticks(5);
    }
    clock.advance(60'000);
    Program again(home.path(), clock);
    ASSERT_TRUE(again.keeper->resumeAtStartUp(RunJournalKeeper::ResumeMode::Auto).valueOr(false));
    // The first tick after the resume asks the same question again.
    again.ticks(1);
    EXPECT_TRUE(again.asked(kBoost));
}

struct RefuseCase
{
    const char *name;
    RunJournalKeeper::ResumeMode mode;
    bool answer;
};

class NotResumed : public ::testing::TestWithParam<RefuseCase>
{
protected:
    void SetUp() override { Regional::setLocale(QLocale::c()); }
    QTemporaryDir home;
};

TEST_P(NotResumed, LeaveTheProgramAsItStartsToday)
{
    ManualClock clock(at(14, 10, 20));
    {
        Program first(home.path(), clock);
        startRun(first);
        first.ticks(20);
        // The last tick is written with the wall clock at 13:05, which becomes the cut time in the
        // Ask prompt: 2:45 after the 10:20 start.
        clock.setWallClock(at(14, 13, 5));
        first.ticks(1);
    }
    clock.advance(30'000);
    Program again(home.path(), clock);
    // The queued answer is used only in Ask mode; Never never asks.
    again.prompter.queueYesNo(GetParam().answer);
    const auto resumed = again.keeper->resumeAtStartUp(GetParam().mode);
    // A refusal is ok() with the value false, as opposed to the error a damaged journal gives.
    ASSERT_TRUE(resumed.ok());
    EXPECT_FALSE(resumed.value());
    if (GetParam().mode == RunJournalKeeper::ResumeMode::Ask) {
        ASSERT_EQ(again.prompter.asked().size(), 1);
        EXPECT_EQ(again.prompter.asked().front().title, QStringLiteral("вопрос"));
        EXPECT_EQ(
            again.prompter.asked().front().text,
            QStringLiteral("Запуск от 14.12.2026 10:20 прерван в 13:05 (прошло 2:45). Продолжить его?"));
    } else {
        EXPECT_TRUE(again.prompter.asked().isEmpty());
    }
    EXPECT_FALSE(again.cycle->running());
    // Refusing leaves a fresh state: no ticks and no heater steps.
    EXPECT_EQ(again.history.tickCount(), 0);
    EXPECT_EQ(again.control->heaterSteps(), 0);
    // Closed: the next start asks nothing.
    Program third(home.path(), clock);
    // valueOr(true) makes an error fail the assertion as well, so the journal must have been
    // closed cleanly.
    EXPECT_FALSE(third.keeper->resumeAtStartUp(RunJournalKeeper::ResumeMode::Ask).valueOr(true));
    EXPECT_TRUE(third.prompter.asked().isEmpty());
    // A new run begins a new journal.
    startRun(third);
    third.ticks(2);
    // The new run's ticks write a new journal that reads as Cut while it goes on, with no settings
    // path passed.
    EXPECT_EQ(RunJournal::read(third.keeper->journal().path(), QString()).kind, RunJournal::Reading::Cut);
}

INSTANTIATE_TEST_SUITE_P(Rows, NotResumed,
                         ::testing::Values(RefuseCase{"never", RunJournalKeeper::ResumeMode::Never, true},
                                           RefuseCase{"answered_no", RunJournalKeeper::ResumeMode::Ask,
                                                      false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CutRuns, ARefusedJournalIsSetAsideWithAMessage)
{
    ManualClock clock(at(14, 10, 20));
    {
        Program first(home.path(), clock);
        startRun(first);
        first.ticks(3);
    }
    const QString path = QDir(home.path()).filePath(QStringLiteral("logs/") + RunJournal::FileName);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Overwrites one byte at offset 4 with 'x'.
    ASSERT_TRUE(f.seek(4));
    ASSERT_EQ(f.write("x"), 1); // the header damaged
    f.close();
    Program again(home.path(), clock);
    const auto refused = again.keeper->resumeAtStartUp(RunJournalKeeper::ResumeMode::Auto);
    // A damaged journal is an error, not a refusal, and the error's text is the notice for the
    // operator.
    ASSERT_FALSE(refused.ok());
    const QString notice = refused.error();
    EXPECT_TRUE(notice.contains(QStringLiteral("повреждён"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral(".refused"))) << notice.toStdString();
    // The journal is gone from its path, moved aside under the name the notice gives, so the next
    // start finds nothing to resume.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(again.cycle->running());
    EXPECT_EQ(again.history.tickCount(), 0);
}
} // namespace
