// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The run cycle on a manual clock, with scripted answers and the simulated
// 1-Wire bus: level changes are checked as the bus recorded them.
#include "app/runcycle.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/numbers.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "core/textfile.h"
#include "onewire/deviceentry.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "onewire/valveoutput.h"
#include "tests/support/memoryrunview.h"
#include "tests/support/scriptedprompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

// Opens Qt's namespace so GoogleTest finds this PrintTo by argument-dependent lookup and prints a
// QString that fails a comparison as quoted text rather than as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace
{
using Level = RunCycle::LineLevel;
// The bus records each level as the adapter's plain int, so the expected change lists below
// compare against these three names.
constexpr int Normal = OneWireAdapter::LevelNormal;
constexpr int PullUp = OneWireAdapter::LevelStrongPullUp;
constexpr int Break = OneWireAdapter::LevelBreak;

using FakeView = MemoryRunView;

// One line-level change as the simulated bus recorded it, with `at` taken from t0 by changes().
// For example, a change at clock 2500 with t0 at 1000 reads as {1500, level}. operator== and the
// PrintTo below let whole vectors of these go through EXPECT_EQ and print readably when they
// differ.
struct Change
{
    qint64 at; // ms after «start»
    int level;
    bool operator==(const Change &o) const { return at == o.at && level == o.level; }
};

void PrintTo(const Change &c, std::ostream *os)
{
    *os << "{" << c.at << " ms, level " << c.level << "}";
}

// Builds `count` numeric lines counting up from `first`. tableLines(1001, 0) gives "0" through
// "1000", which is why a complete proc_voda table yields procVodaTable[963] == 963 further down.
QStringList tableLines(int count, double first)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QString::number(first + i);
    return lines;
}

// Fixture with one simulated thermometer pinned at 78.4 °C, a SensorNet over it and a RunCycle
// whose hooks are lambdas over the `control` struct and a few counters. Each test drives the cycle
// only by moving the manual clock and then reads back the bus's level record, the history and the
// log file.
class RunCycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before anything is written or parsed, because the expected texts use Russian prompts
        // and comma decimals such as "78,4" and "12,5".
        Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("txt")));
        // 1001 lines each, the length the cycle asks for (its warning reads "нужно 1001"), so a
        // plain startRun() raises no status warning.
        writeTable(QStringLiteral("proc_voda.txt"), tableLines(1001, 0));
        writeTable(QStringLiteral("sjatie_obiema.txt"), tableLines(1001, 0));

        // The simulated thermometer, switched on in the settings file.
        const QString ini = dir.filePath(QStringLiteral("alembix.ini"));
        // The first simulated thermometer's ROM is written as an enabled device line into the
        // settings file, so that ScanDevices finds it and hasDeviceTable() holds.
        RomCode rom = romCodeOf(SimBus::firstThermometerRom());
        ASSERT_TRUE(SaveDeviceLine(RomTextOf(rom), true, QStringLiteral("кег"), ini));
        net = std::make_unique<SensorNet>(bus, ini);
        // The net asks this whether a heater is on. The Check1TickedAfterThePulseEndOpensNothing
        // test shows that, with both flags at 0, a measurement leaves the line at break.
        net->heating = [this] { return control.Heater1On == 1 || control.Heater2On == 1; };
        net->ScanDevices();
        ASSERT_TRUE(net->hasDeviceTable());
        bus.setFixedTemperature(0, 78.4);
        // A first conversion, so that ticks read the pinned temperature and
        // not the power-up 85 °C.
        net->MeasureAll();
        clock.advance(1000);

        // Default width for most tests: a 200 ms pulse at each tick, seen as {0, PullUp}, {200,
        // Normal}, {1500, PullUp}, {1700, Normal} in FailedLogWriteShowsAndTheTickGoesOn.
        control.TakeoffWidth = 200;
        // Kept in a member so a test can change it and call makeCycle() again, as the failed-log
        // test does.
        logsDir = dir.filePath(QStringLiteral("logs"));
        makeCycle();
    }

    // Rebuilds the log and the cycle from the current fields. The cycle is reset first because it
    // is built over *log: it must be gone before the log it refers to is replaced.
    void makeCycle()
    {
        cycle.reset();
        log = std::make_unique<RunLog>(logsDir, clock, Regional::locale());
        // Log write failures go to the view's status list, which is where
        // FailedLogWriteShowsAndTheTickGoesOn finds the "журнала" message.
        log->onFailure = [this](const QString &m) { view.showStatus(m); };
        RunCycle::Hooks hooks;
        // Maps each of the cycle's three line levels onto the matching SensorNet call.
        // timePulsesOnTheBus swaps this for a version that ends the net's pulse instead.
        hooks.setLevel = [this](Level l) {
            switch (l) {
            case Level::Normal:
                net->LevelNormal();
                break;
            case Level::PullUp:
                net->LevelPullUp();
                break;
            case Level::Break:
                net->LevelBreak();
                break;
            }
        };
        // Returns nullopt when MeasureAll fails, otherwise the net's shown reading for the first
        // sensor, which can itself be empty. text231 changes only on a value: 78.4 rounds
        // half-even to one place and is formatted as "78,4°C".
        hooks.measure = [this]() -> std::optional<double> {
            if (!net->MeasureAll())
                return std::nullopt;
            const auto reading = net->shownReading(1);
            if (reading)
                text231 = Numbers::formatShortest(Numbers::roundHalfEven(*reading, 1)) + QStringLiteral("°C");
            return reading;
        };
        // Runs once per tick. It records the tick's time after t0, so three ticks give {1500,
        // 3000, 4500}. The optional `powercontrol` lets a test act from inside a tick: reset
        // heater steps, click stop or open a question.
        hooks.heaterStep = [this](const RunCharge &) {
            tickTimes.push_back(clock.tickMs() - t0);
            // Heater 1 follows Check1, as the heater step would set it.
            control.Heater1On = view.check1 ? 1 : 0;
            if (powercontrol)
                powercontrol();
        };
        // Counts calls and zeroes all three heater fields. The first start test expects one call,
        // with values set to 1, 1 and 35 beforehand coming back as 0.
        hooks.resetHeaters = [this] {
            ++output0Calls;
            control.Heater1On = 0;
            control.Heater2On = 0;
            control.HeaterSteps = 0;
        };
        hooks.resetGraph = [this] { ++graphResets; };
        hooks.heaterSteps = [this] { return control.HeaterSteps; };
        hooks.takeoffWidth = [this] { return control.TakeoffWidth; };
        hooks.drawGraph = [this] { ++graphCalls; };
        // Data names resolve inside the temporary directory, where writeTable put the tables under
        // txt/.
        hooks.findData = [this](const QString &rel) { return dir.filePath(rel); };
        // Gives a test one chance to replace hooks before the cycle is built from them.
        if (adjustHooks)
            adjustHooks(hooks);
        cycle = std::make_unique<RunCycle>(history, clock, prompter, *log, view, hooks);
        // Kept so a test can build a second cycle on another clock with the very same hooks, as
        // the LateClock test does.
        savedHooks = hooks;
    }

    // Truncate, so that writing a shorter table replaces the old one instead of leaving its tail
    // behind. encodeLines writes the text the way TextFile encodes lines.
    void writeTable(const QString &name, const QStringList &lines)
    {
        QFile f(dir.filePath(QStringLiteral("txt/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(TextFile::encodeLines(lines));
    }

    // The pulse asked of the net with its end, which the bus times and
    // reports back, as the program does; the line levels stay as they were.
    void timePulsesOnTheBus()
    {
        // Every pulse is handed to the net, which schedules its end on the clock and calls
        // `ended`. pulseAsks counts these hand-offs.
        adjustHooks = [this](RunCycle::Hooks &hooks) {
            hooks.pulseUntil = [this](qint64 endTick, std::function<void()> ended) {
                ++pulseAsks;
                net->beginPulse(clock, endTick, std::move(ended));
            };
            // Normal here ends the net's pulse rather than setting the level outright, so a Normal
            // asked for by the cycle also cancels the net's pending end.
            hooks.setLevel = [this](Level l) {
                switch (l) {
                case Level::Normal:
                    net->endPulse();
                    break;
                case Level::PullUp:
                    // Taken back after other work on the line.
                    net->LevelPullUp();
                    break;
                case Level::Break:
                    net->LevelBreak();
                    break;
                }
            };
        };
        // The cycle is built again so that it is made from the adjusted hooks. The one SetUp made
        // was built before adjustHooks was set.
        makeCycle();
    }

    // «start» with every answer empty; the clock's origin moves to it.
    void startRun()
    {
        // Clears the bus's record and moves t0 to now, so that changes() counts from the click:
        // the run's first pull-up reads as {0, PullUp}.
        bus.clearLevelChanges();
        t0 = clock.tickMs();
        // One empty answer for each of start's three questions (volume, strength, heater 2 limit);
        // an empty answer keeps the value shown.
        prompter.queueInput(QString());
        prompter.queueInput(QString());
        prompter.queueInput(QString());
        cycle->onToolbarButton(QStringLiteral("start"));
    }

    // Moves to `ms` after «start».
    void advanceTo(qint64 ms) { clock.advance(t0 + ms - clock.tickMs()); }

    // Rebases every recorded change onto t0. The record holds only real changes, so a Normal asked
    // for while the line is already normal adds nothing.
    std::vector<Change> changes() const
    {
        std::vector<Change> out;
        for (const auto &c : bus.levelChanges())
            out.push_back({c.tickMs - t0, c.level});
        return out;
    }

    // The texts of the log, without date and time.
    QStringList logTexts() const
    {
        // section(' ', 2) drops the first two space-separated fields, the date and the time,
        // leaving texts such as "0 0 0 START".
        QStringList out;
        const auto lines = TextFile::readLines(log->path());
        // No log file yet gives an empty list rather than a failure.
        if (!lines)
            return out;
        for (const QString &l : *lines)
            out << l.section(u' ', 2);
        return out;
    }

    QStringList tickLines() const
    {
        // Drops the lines the log writes with its zero prefix, the events such as START, STOP and
        // PAUSE, and leaves one line per logged tick, e.g. "40 78,4 20 ".
        QStringList out;
        for (const QString &t : logTexts()) {
            if (!t.startsWith(RunLog::zeroPrefix()))
                out << t;
        }
        return out;
    }

    QTemporaryDir dir;
    QString logsDir;
    // Time moves only when a test advances it, and timers fire then, in time order, which makes
    // every expected millisecond exact.
    ManualClock clock;
    RunHistory history;
    // What process control holds, as these hooks stand in for it.
    struct
    {
        int HeaterSteps = 0;
        int Heater1On = 0;
        int Heater2On = 0;
        int TakeoffWidth = 0;
    } control;
    ScriptedPrompter prompter;
    FakeView view;
    // Declared after the clock so it is built on it; the simulated bus times conversions and
    // records level changes on that clock.
    SimBus bus{clock};
    // Built in SetUp only after the settings file holds the device line it reads.
    std::unique_ptr<SensorNet> net;
    std::unique_ptr<RunLog> log;
    // Declared after the net and the log, so it is destroyed before them, while its hooks and its
    // reference to the log are still valid.
    std::unique_ptr<RunCycle> cycle;
    RunCycle::Hooks savedHooks;
    std::function<void(RunCycle::Hooks &)> adjustHooks;
    int pulseAsks = 0;
    std::function<void()> powercontrol;
    std::vector<qint64> tickTimes;
    QString text231;
    int output0Calls = 0;
    int graphResets = 0;
    int graphCalls = 0;
    // Clock time of the last startRun(); every expected time in these tests counts from it.
    qint64 t0 = 0;
};

// ---- «start»

TEST_F(RunCycleTest, StartWithEmptyAnswersKeepsValuesAndLogsTheRunStart)
{
    // These texts are what start's questions offer as defaults; the test checks them as
    // defaultText.
    view.setText(RunView::KegVolume, QStringLiteral("20"));
    view.setText(RunView::KegStrength, QStringLiteral("40"));
    view.setText(RunView::Heater2Limit, QStringLiteral("80"));
    // A first «start» sets the charge that the empty answers then keep.
    prompter.queueInput(QStringLiteral("20"));
    prompter.queueInput(QStringLiteral("40"));
    cycle->start();
    // Forgets the first start's questions, and the next line its log lines, so only startRun()'s
    // own show in the checks below.
    prompter.clearAsked();
    QFile::remove(log->path());
    // Heater state set to non-zero values so the checks below can see start reset it through
    // resetHeaters.
    control.Heater1On = 1;
    control.Heater2On = 1;
    control.HeaterSteps = 35;
    output0Calls = 0;
    graphResets = 0;
    startRun();

    const auto &asked = prompter.asked();
    ASSERT_EQ(asked.size(), 3);
    const QString title = QStringLiteral("Ввод параметров");
    EXPECT_EQ(asked[0].title, title);
    EXPECT_EQ(asked[0].text, QStringLiteral("Введите объём в кеге"));
    EXPECT_EQ(asked[0].defaultText, QStringLiteral("20"));
    EXPECT_EQ(asked[1].text, QStringLiteral("Введите % в кеге"));
    EXPECT_EQ(asked[1].defaultText, QStringLiteral("40"));
    EXPECT_EQ(asked[2].title, title);
    EXPECT_EQ(asked[2].text, QStringLiteral("Введите температуру отключения тена №2"));
    EXPECT_EQ(asked[2].defaultText, QStringLiteral("80"));

    EXPECT_EQ(logTexts(),
              QStringList({QStringLiteral("0 0 0 START"), QStringLiteral("0 0 0 Управление_вручную")}));
    EXPECT_EQ(cycle->charge().kegVolume, 20);
    EXPECT_EQ(cycle->charge().kegPercent, 40);
    EXPECT_EQ(view.text(RunView::Heater2Limit), QStringLiteral("80"));

    // After start the cycle runs with pause flag 1, a pulse due at once and factor 1, and all
    // counts are back to zero.
    EXPECT_TRUE(cycle->running());
    EXPECT_EQ(cycle->pauseFlag(), 1);
    EXPECT_TRUE(cycle->pulseDue());
    EXPECT_EQ(cycle->takeoffFactor(), 1);
    EXPECT_EQ(control.Heater1On, 0);
    EXPECT_EQ(control.Heater2On, 0);
    EXPECT_EQ(control.HeaterSteps, 0);
    EXPECT_EQ(output0Calls, 1);
    EXPECT_EQ(graphResets, 1);
    EXPECT_EQ(history.tickCount(), 0);
    EXPECT_EQ(history.heaterIndex(), 1);
    EXPECT_EQ(cycle->tickStart(), t0);
    EXPECT_EQ(view.text(RunView::AxisStart), QStringLiteral("0:00:00"));
    EXPECT_EQ(view.text(RunView::AxisEnd), QStringLiteral("6:00:02"));
    EXPECT_EQ(view.text(RunView::RunStart), QStringLiteral("25.12.2008 14:03:28"));
    EXPECT_TRUE(view.status.isEmpty());
}

TEST_F(RunCycleTest, StartAnswersAreConvertedWrittenBackAndLogged)
{
    prompter.queueInput(QStringLiteral("20"));
    cycle->start();
    QFile::remove(log->path());
    bus.clearLevelChanges();
    // The strength answer "12,5" parses under the Russian locale to 12.5, and the padded heater
    // limit "95,5 " is written back to the box untouched. Each answer is logged before START, with
    // the trailing space kept in the log text too.
    prompter.queueInput(QStringLiteral("20 литров")); // not a number: the old value stays
    prompter.queueInput(QStringLiteral("12,5"));
    prompter.queueInput(QStringLiteral("95,5 "));
    cycle->start();

    EXPECT_EQ(cycle->charge().kegVolume, 20);
    EXPECT_EQ(view.text(RunView::KegVolume), QStringLiteral("20"));
    EXPECT_EQ(cycle->charge().kegPercent, 12.5);
    EXPECT_EQ(view.text(RunView::KegStrength), QStringLiteral("12,5"));
    EXPECT_EQ(view.text(RunView::Heater2Limit), QStringLiteral("95,5 "));
    const QStringList expected = {
        QStringLiteral("0 0 0 20 объём_в_кеге_[литров]  "),
        QStringLiteral("0 0 0 12,5 % в кеге_[%]"),
        QStringLiteral("0 0 0 95,5  температура_отключения_тена_№2[град] "),
        QStringLiteral("0 0 0 START"),
        QStringLiteral("0 0 0 Управление_вручную"),
    };
    EXPECT_EQ(logTexts(), expected);
}

TEST_F(RunCycleTest, ShortAndMissingTablesFillByTheLineBufferAndWarn)
{
    // One line with a comma and one with a dot: both parse, and the last value read, 2.5, fills
    // the table out to index 1000. The sjatie file is removed, so that whole table reads 0.
    writeTable(QStringLiteral("proc_voda.txt"), {QStringLiteral("1,5"), QStringLiteral("2.5")});
    QFile::remove(dir.filePath(QStringLiteral("txt/sjatie_obiema.txt")));
    startRun();

    EXPECT_EQ(cycle->charge().procVodaTable[0], 1.5);
    EXPECT_EQ(cycle->charge().procVodaTable[1], 2.5);
    EXPECT_EQ(cycle->charge().procVodaTable[1000], 2.5);
    EXPECT_EQ(cycle->charge().sjatieTable[0], 0);
    EXPECT_EQ(cycle->charge().sjatieTable[1000], 0);
    // Both files are named in a single status line rather than one warning each.
    ASSERT_EQ(view.status.size(), 1);
    EXPECT_TRUE(view.status[0].contains(QStringLiteral("proc_voda.txt")));
    EXPECT_TRUE(view.status[0].contains(QStringLiteral("sjatie_obiema.txt")));
    // The short file's warning says how many lines it has and how many it needs.
    EXPECT_TRUE(view.status[0].contains(QStringLiteral("строк в нём 2, а нужно 1001")))
        << view.status[0].toStdString();

    // The buffer outlives the run: a file gone by the next «start» repeats
    // the last line read, a line that is no number reads 0.
    QFile::remove(dir.filePath(QStringLiteral("txt/proc_voda.txt")));
    // "x" reads as 0 at index 1, and since that is the last line read, the rest of the table stays
    // 0.
    writeTable(QStringLiteral("sjatie_obiema.txt"), {QStringLiteral("7"), QStringLiteral("x")});
    view.status.clear();
    startRun();
    EXPECT_EQ(cycle->charge().procVodaTable[0], 2.5);
    EXPECT_EQ(cycle->charge().procVodaTable[1000], 2.5);
    EXPECT_EQ(cycle->charge().sjatieTable[0], 7);
    EXPECT_EQ(cycle->charge().sjatieTable[1], 0);
    EXPECT_EQ(cycle->charge().sjatieTable[1000], 0);
    // The gone proc_voda file still warns, in one line again.
    ASSERT_EQ(view.status.size(), 1);

    // Complete files: no warning.
    writeTable(QStringLiteral("proc_voda.txt"), tableLines(1001, 0));
    writeTable(QStringLiteral("sjatie_obiema.txt"), tableLines(1001, 0));
    view.status.clear();
    startRun();
    EXPECT_EQ(cycle->charge().procVodaTable[963], 963);
    EXPECT_TRUE(view.status.isEmpty());
}

// ---- the tick

TEST_F(RunCycleTest, TicksFollowEachOther1500MsAfterTheLastOneEnded)
{
    // resetHeaters zeroes HeaterSteps at start, so powercontrol puts 40 back inside each tick,
    // before the tick's line is logged as "40 78,4 20 ".
    control.HeaterSteps = 40;
    powercontrol = [this] { control.HeaterSteps = 40; };
    startRun();
    // One millisecond short of the first tick: ticks come 1500 ms apart.
    advanceTo(1499);
    EXPECT_EQ(history.tickCount(), 0);
    advanceTo(4500);
    EXPECT_EQ(tickTimes, (std::vector<qint64>{1500, 3000, 4500}));
    EXPECT_EQ(history.tickCount(), 3);
    // The heater index runs one ahead of the tick count: tick 3's 40 steps sit at index 4.
    EXPECT_EQ(history.heaterIndex(), 4);
    EXPECT_EQ(history.value(RunHistory::Temp, 3), 78.4);
    EXPECT_EQ(history.value(RunHistory::Heater, 4), 40);
    // The take-off history holds the width over ten: a 200 ms width gives 20, as the width table
    // below gives 500 → 50.
    EXPECT_EQ(history.value(RunHistory::Takeoff, 3), 20);
    EXPECT_EQ(text231, QStringLiteral("78,4°C"));
    EXPECT_EQ(view.text(RunView::PulseWidth), QStringLiteral("200"));
    EXPECT_EQ(tickLines(), QStringList(3, QStringLiteral("40 78,4 20 ")));
    EXPECT_EQ(graphCalls, 3);
    // Elapsed time drops the fraction: 4500 ms shows as 0:00:04.
    EXPECT_EQ(view.text(RunView::RunElapsed), QStringLiteral("0:00:04"));
    EXPECT_EQ(cycle->tickStart(), t0 + 4500);
    EXPECT_EQ(history.stamp(3) - cycle->runStartTime().toMSecsSinceEpoch(), 4500);

    // With check5 cleared the graph is no longer drawn: tick 4 runs, but graphCalls stays at 3.
    view.check5 = false;
    advanceTo(6000);
    EXPECT_EQ(graphCalls, 3);
    EXPECT_EQ(history.tickCount(), 4);

    // Text209 counts at a display rate between ticks.
    advanceTo(6750);
    // At 750 ms after the tick at 6000 the box shows 700, the last refresh's value, not the exact
    // time.
    EXPECT_EQ(view.text(RunView::TickMilliseconds), QStringLiteral("700"));
}

TEST_F(RunCycleTest, PressureModeRunsNoTickAndNoPulseAndText209StopsAt32767)
{
    // In pressure mode no tick or pulse runs: the bus records no change and the box counts on from
    // start until it holds at 32767.
    view.option3 = false; // "давлением"
    startRun();
    advanceTo(20'000);
    EXPECT_EQ(view.text(RunView::TickMilliseconds), QStringLiteral("20000"));
    advanceTo(60'000);
    EXPECT_EQ(view.text(RunView::TickMilliseconds), QStringLiteral("32767"));
    EXPECT_EQ(history.tickCount(), 0);
    EXPECT_TRUE(tickLines().isEmpty());
    EXPECT_TRUE(changes().empty());

    // Back to manual: the overdue tick runs at the next pass.
    view.option3 = true;
    cycle->pass();
    EXPECT_EQ(history.tickCount(), 1);
}

namespace
{
// The test's clock, with every timer firing a little late, as a busy event
// loop makes them.
class LateClock final : public Clock
{
public:
    // Wraps the test's clock: reading the time and cancelling go straight through, while every
    // single-shot timer fires lateMs after the delay it was asked for.
    LateClock(ManualClock &clock, qint64 lateMs)
        : m_clock(clock)
        , m_lateMs(lateMs)
    {
    }
    qint64 tickMs() const override { return m_clock.tickMs(); }
    QDateTime now() const override { return m_clock.now(); }
    TimerId singleShot(qint64 delayMs, std::function<void()> fn) override
    {
        return m_clock.singleShot(delayMs + m_lateMs, std::move(fn));
    }
    void cancel(TimerId id) override { m_clock.cancel(id); }

private:
    ManualClock &m_clock;
    qint64 m_lateMs;
};
} // namespace

// Text209 shows the time since the tick, not a count of refreshes: when the
// refresh meant for 32767 comes late, the box still ends at 32767.
TEST_F(RunCycleTest, Text209ReachesItsLimitWhenTheLastRefreshIsLate)
{
    LateClock late(clock, 50);
    // A fresh cycle on the 50 ms late clock, with the fixture's hooks. It replaces the fixture's
    // cycle, so the late clock's timers drive this run.
    cycle = std::make_unique<RunCycle>(history, late, prompter, *log, view, savedHooks);
    view.option3 = false; // "давлением": no tick resets the count
    startRun();
    advanceTo(40'000);
    EXPECT_EQ(view.text(RunView::TickMilliseconds), QStringLiteral("32767"));
    // The count itself is capped too, not only the text shown.
    EXPECT_EQ(cycle->elapsedMs(), 32767);
    cycle.reset(); // before the clock it uses
}

TEST_F(RunCycleTest, ThermometerLostMidRunStillWaitsBetweenTicksAndLogsNothing)
{
    startRun();
    advanceTo(3000); // two good ticks; the second pulse closed at 3200
    advanceTo(3300);
    // The second tick's 200 ms pulse closed at 3200, so no pulse is due before the thermometer
    // goes.
    EXPECT_FALSE(cycle->pulseDue());
    const qint64 lastGood = cycle->tickStart();
    bus.setPresent(0, false);
    advanceTo(7500);
    // Ticks keep their 1500 ms rhythm without the thermometer. History counts the failed ticks,
    // with 0 as their temperature, but the log gets no line for them.
    EXPECT_EQ(tickTimes, (std::vector<qint64>{1500, 3000, 4500, 6000, 7500}));
    EXPECT_EQ(history.tickCount(), 5);
    EXPECT_EQ(tickLines().size(), 2);
    EXPECT_EQ(history.value(RunHistory::Temp, 4), 0);
    // The failed ticks leave TickStart and the pulse flag alone: no pulse.
    EXPECT_EQ(cycle->tickStart(), lastGood);
    EXPECT_FALSE(cycle->pulseDue());
    // The failed ticks changed nothing on the line after the pulse close at 3200.
    EXPECT_EQ(changes().back(), (Change{3200, Normal}));

    bus.setPresent(0, true);
    advanceTo(10'500);
    EXPECT_EQ(history.tickCount(), 7);
    // Back on the bus its first read is the power-up value, which is no
    // reading; the next tick reads the pinned temperature and is logged.
    EXPECT_EQ(tickLines().size(), 3);
    EXPECT_EQ(history.value(RunHistory::Temp, 7), 78.4);
}

// Label4 follows the clock, not the readings: through an outage of the
// thermometer it goes on, and it stops with the run.
TEST_F(RunCycleTest, ElapsedTimeGoesOnThroughAnOutage)
{
    startRun();
    advanceTo(3000);
    // Elapsed time follows the clock through the outage: 9000 ms shows 0:00:09, 9999 still
    // 0:00:09, and it turns over at 10000.
    EXPECT_EQ(view.text(RunView::RunElapsed), QStringLiteral("0:00:03"));
    bus.setPresent(0, false);
    advanceTo(9000);
    EXPECT_EQ(history.tickCount(), 6);
    EXPECT_EQ(tickLines().size(), 2) << "no reading since 3 s";
    EXPECT_EQ(view.text(RunView::RunElapsed), QStringLiteral("0:00:09"));
    advanceTo(9999);
    EXPECT_EQ(view.text(RunView::RunElapsed), QStringLiteral("0:00:09"));
    advanceTo(10'000);
    EXPECT_EQ(view.text(RunView::RunElapsed), QStringLiteral("0:00:10"));

    // One empty answer for stop's question. After the stop the elapsed text is frozen at 10 s
    // while the clock runs on to 20 s.
    prompter.queueInput(QString());
    cycle->onToolbarButton(QStringLiteral("stop"));
    advanceTo(20'000);
    EXPECT_EQ(view.text(RunView::RunElapsed), QStringLiteral("0:00:10"));
}

TEST_F(RunCycleTest, FailedTickKeepsAPulseHeldAcrossTicksOpenUntilItsEnd)
{
    // A 1600 ms pulse outlasts the 1500 ms tick interval, and the thermometer is removed before
    // the first tick, so that tick fails while the pulse is still open.
    control.TakeoffWidth = 1600;
    startRun();
    advanceTo(1000);
    bus.setPresent(0, false);
    advanceTo(2000);
    EXPECT_EQ(history.tickCount(), 1);
    EXPECT_TRUE(tickLines().isEmpty());
    const auto c = changes();
    ASSERT_GE(c.size(), 2u);
    // Whatever the failed measurement did to the line, the pulse is at
    // strong pull-up again right after it and closes at its own end.
    EXPECT_EQ(c[c.size() - 2], (Change{1500, PullUp}));
    EXPECT_EQ(c.back(), (Change{1600, Normal}));
    EXPECT_FALSE(cycle->pulseDue());
}

TEST_F(RunCycleTest, FailedLogWriteShowsAndTheTickGoesOn)
{
    // A plain file named "blocked" means "blocked/logs" can never be made as a directory, so every
    // log write fails.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    logsDir = dir.filePath(QStringLiteral("blocked/logs"));
    makeCycle();
    startRun();
    advanceTo(3000);
    EXPECT_EQ(history.tickCount(), 2);
    EXPECT_EQ(graphCalls, 2);
    EXPECT_EQ(cycle->tickStart(), t0 + 3000);
    ASSERT_FALSE(view.status.isEmpty());
    EXPECT_TRUE(view.status.back().contains(QStringLiteral("журнала")));
    // With the log failing, the levels still follow the normal 200 ms pattern tick after tick.
    EXPECT_EQ(changes(), (std::vector<Change>{
                             {0, PullUp}, {200, Normal}, {1500, PullUp}, {1700, Normal}, {3000, PullUp}}));
}

// ---- the take-off pulse

struct WidthCase
{
    const char *name;
    int width;
    // Puts view.option12 in body-auto mode, which scales the width by NormCKO of the temperature
    // the tick read: at 90 °C, 500 × 0.64 = 320.
    bool bodyAuto;
    std::vector<Change> expected; // over the first 3400 ms of a run at 90 °C
    const char *text47;           // after the second tick
    double takeoff;               // TakeoffHistory[2]
};

// Runs each width case through the fixture's own level hooks; the subclass below runs the same
// cases with pulse ends timed by the bus.
class PulseWidthTest : public RunCycleTest, public ::testing::WithParamInterface<WidthCase>
{
protected:
    void checkLevels(const WidthCase &c);
};

// The pulse's end timed by the bus: the same levels at the same times.
class PulseWidthOnTheBusTest : public PulseWidthTest
{
protected:
    // The base SetUp builds the net and a cycle first, then timePulsesOnTheBus rebuilds the cycle
    // with the bus-timed hooks.
    void SetUp() override
    {
        PulseWidthTest::SetUp();
        timePulsesOnTheBus();
    }
};

TEST_P(PulseWidthTest, LevelsOnTheBus)
{
    checkLevels(GetParam());
}

TEST_P(PulseWidthOnTheBusTest, LevelsOnTheBus)
{
    checkLevels(GetParam());
    // The cycle's idea of an open pulse and the net's must agree once the levels have played out.
    EXPECT_EQ(cycle->pulseOpen(), net->pulseOpen());
}

void PulseWidthTest::checkLevels(const WidthCase &c)
{
    // Pins 90 °C and measures again, so the second tick reads 90 while the first still reads
    // history's 0.
    bus.setFixedTemperature(0, 90);
    net->MeasureAll();
    clock.advance(1000);
    control.TakeoffWidth = c.width;
    view.option12 = c.bodyAuto;
    startRun();
    // 3400 ms is after a 320 ms pulse from 3000 closes but before a 500 ms one would, which is why
    // only BodyAuto500At90 lists {3320, Normal}.
    advanceTo(3400);
    EXPECT_EQ(changes(), c.expected);
    EXPECT_EQ(view.text(RunView::PulseWidth), QString::fromLatin1(c.text47));
    EXPECT_EQ(history.value(RunHistory::Takeoff, 2), c.takeoff);
}

// Tick 1 reads TempHistory[0] = 0 (factor 1); tick 2 reads 90 °C, factor 0.64.
// Each tick's measurement talks on the line, which takes it to normal.
const WidthCase kWidthCases[] = {
    WidthCase{"Zero", 0, false, {{1500, Normal}}, "0", 0},
    WidthCase{"Manual500",
              500,
              false,
              {{0, PullUp}, {500, Normal}, {1500, PullUp}, {2000, Normal}, {3000, PullUp}},
              "500",
              50},
    WidthCase{"BodyAuto500At90",
              500,
              true,
              {{0, PullUp}, {500, Normal}, {1500, PullUp}, {2000, Normal}, {3000, PullUp}, {3320, Normal}},
              "320",
              32},
    WidthCase{"Width1500HoldsAcrossTicks",
              1500,
              false,
              {{0, PullUp}, {1500, Normal}, {1500, PullUp}, {3000, Normal}, {3000, PullUp}},
              "1500",
              150}};

// The same table is instantiated for both fixtures; each case is named by its `name` field.
INSTANTIATE_TEST_SUITE_P(Widths, PulseWidthTest, ::testing::ValuesIn(kWidthCases),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Widths, PulseWidthOnTheBusTest, ::testing::ValuesIn(kWidthCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Whatever happens during a pulse, the valve closes on time.
struct DisruptionCase
{
    // Each case does one thing to the view 300 ms into an 800 ms pulse, and the pulse must still
    // close at 800.
    const char *name;
    // Returns the modal window it opened, if any.
    std::function<std::unique_ptr<ModalScope>(FakeView &)> disrupt;
};

class PulseEndsOnTimeTest : public RunCycleTest, public ::testing::WithParamInterface<DisruptionCase>
{
protected:
    // Holds the returned ModalScope in a local, so the "window" stays open until the function
    // returns, across the pulse's end.
    void closesAt800();
};

class PulseEndsOnTimeOnTheBusTest : public PulseEndsOnTimeTest
{
protected:
    void SetUp() override
    {
        PulseEndsOnTimeTest::SetUp();
        timePulsesOnTheBus();
    }
};

TEST_P(PulseEndsOnTimeOnTheBusTest, ClosesAt800)
{
    closesAt800();
}

TEST_P(PulseEndsOnTimeTest, ClosesAt800)
{
    closesAt800();
}

void PulseEndsOnTimeTest::closesAt800()
{
    control.TakeoffWidth = 800;
    startRun();
    advanceTo(300);
    const auto modal = GetParam().disrupt(view);
    // One pass lets the cycle see the disruption at once rather than at its next timer.
    cycle->pass();
    advanceTo(1400);
    // advanceTo(1400) stops before the tick at 1500, so no measurement adds changes: only the open
    // and the close on time.
    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp}, {800, Normal}}));
    EXPECT_FALSE(cycle->pulseDue());
}

const DisruptionCase kDisruptions[] = {
    DisruptionCase{"Check1Cleared",
                   [](FakeView &v) {
                       v.check1 = false;
                       // No modal window here: an empty pointer.
                       return std::unique_ptr<ModalScope>();
                   }},
    DisruptionCase{"ManualModeLeft",
                   [](FakeView &v) {
                       v.option3 = false;
                       return std::unique_ptr<ModalScope>();
                   }},
    DisruptionCase{"ModalWindowOpen", [](FakeView &) { return std::make_unique<ModalScope>(); }}};

INSTANTIATE_TEST_SUITE_P(Disruptions, PulseEndsOnTimeTest, ::testing::ValuesIn(kDisruptions),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Disruptions, PulseEndsOnTimeOnTheBusTest, ::testing::ValuesIn(kDisruptions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RunCycleTest, Check1TickedAfterThePulseEndOpensNothing)
{
    view.check1 = false;
    startRun();
    // 1700 ms is after where the first tick's 200 ms pulse would have closed; ticking check1
    // there, with a pass, must not start one.
    advanceTo(1700);
    view.check1 = true;
    cycle->pass();
    advanceTo(2900);
    // Only the tick's measurement: communication, then break with both heaters off.
    EXPECT_EQ(changes(), (std::vector<Change>{{1500, Normal}, {1500, Break}}));
    EXPECT_FALSE(cycle->pulseDue());
}

TEST_F(RunCycleTest, WidthLoweredDuringAPulseMovesItsEnd)
{
    control.TakeoffWidth = 800;
    startRun();
    advanceTo(300);
    // Lowered to 400 at 300 ms, the end moves to 400. Raised back to 800 at 1000, after that
    // close, nothing reopens.
    control.TakeoffWidth = 400;
    advanceTo(1000);
    control.TakeoffWidth = 800;
    advanceTo(1400);
    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp}, {400, Normal}}));
}

TEST_F(RunCycleTest, ModalQuestionInsideATickHoldsTheTickButNotThePulseEnd)
{
    control.TakeoffWidth = 1600;
    bool asked = false;
    // Runs on the first tick only. It opens a yes/no question while the clock runs on to 4500, so
    // the tick stays held until then.
    powercontrol = [&] {
        if (asked)
            return;
        asked = true;
        prompter.whileOpen = [&](const ScriptedPrompter::Asked &) { advanceTo(4500); };
        prompter.askYesNo(QStringLiteral("вопрос"), QStringLiteral("Включить?"));
        prompter.whileOpen = nullptr;
    };
    startRun();
    advanceTo(6100);
    // The next tick comes 1500 ms after the held one ended, 4500 + 1500 = 6000. The first tick's
    // 1600 ms pulse also opens at 4500 and so ends at 6100.
    EXPECT_EQ(tickTimes, (std::vector<qint64>{1500, 6000}));
    // The pulse from 4500 keeps its end at 6100; the tick at 6000 gets its
    // own pulse once that one has closed.
    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp},
                                              {1600, Normal},
                                              {4500, PullUp},
                                              {6000, Normal},
                                              {6000, PullUp},
                                              {6100, Normal},
                                              {6100, PullUp}}));
}

TEST_F(RunCycleTest, StopClickedInsideATickRunsAfterTheTick)
{
    bool clicked = false;
    // Clicked from inside the first tick: the cycle is still running when the click returns, and
    // the stop only takes effect once the tick is done.
    powercontrol = [&] {
        if (clicked)
            return;
        clicked = true;
        cycle->onToolbarButton(QStringLiteral("stop"));
        EXPECT_TRUE(cycle->running());
    };
    startRun();
    advanceTo(5000);
    EXPECT_FALSE(cycle->running());
    EXPECT_EQ(history.tickCount(), 1);
    const QStringList texts = logTexts();
    // START, manual control, the one tick's line with heater steps 0, then STOP. No product volume
    // line follows, since no answer was queued.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[2], QStringLiteral("0 78,4 20 "));
    EXPECT_EQ(texts[3], QStringLiteral("0 0 0 STOP"));
}

TEST_F(RunCycleTest, CalculatorOpenAcrossATickTime)
{
    control.TakeoffWidth = 1800;
    startRun();
    // The pulse's 1800 ms end falls inside the open calculator window, and so do the tick times
    // 1500 and 3000.
    advanceTo(1000);
    {
        ModalScope calculator;
        advanceTo(4000);
        EXPECT_EQ(history.tickCount(), 0);
        EXPECT_EQ(view.text(RunView::TickMilliseconds), QStringLiteral("4000"));
    }
    // Once the window closes, the overdue tick runs at the next 100 ms step, 4100, with a new
    // pulse.
    advanceTo(4100);
    EXPECT_EQ(tickTimes, (std::vector<qint64>{4100}));
    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp}, {1800, Normal}, {4100, PullUp}}));
}

TEST_F(RunCycleTest, ServiceButtonDuringAPulseGetsThePullUpBack)
{
    control.TakeoffWidth = 800;
    startRun();
    advanceTo(300);
    // A service button sets break on the net behind the cycle's back, and the next line tells the
    // cycle. The cycle puts the pull-up back at once, and the pulse still ends at 800.
    net->LevelBreak();
    cycle->lineLevelChanged(Level::Break);
    advanceTo(900);
    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp}, {300, Break}, {300, PullUp}, {800, Normal}}));
}

// ---- toolbar

TEST_F(RunCycleTest, TwoPausesFlipBackAndBreakTheLineEachTime)
{
    control.TakeoffWidth = 800;
    startRun();
    advanceTo(300);
    // The first pause turns the flag to 0 and breaks the line; inside the pulse the pull-up
    // returns at once. The second pause, at 1000, breaks a line with no pulse open, so break stays
    // until the tick's measurement at 1500.
    cycle->onToolbarButton(QStringLiteral("pause"));
    EXPECT_EQ(cycle->pauseFlag(), 0);
    advanceTo(1000);
    cycle->onToolbarButton(QStringLiteral("pause"));
    EXPECT_EQ(cycle->pauseFlag(), 1);
    advanceTo(1500);
    EXPECT_EQ(history.tickCount(), 1); // ticks go on
    EXPECT_EQ(logTexts().count(QStringLiteral("0 0 0 PAUSE")), 2);
    // Inside the pulse the pull-up comes back at once.
    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp},
                                              {300, Break},
                                              {300, PullUp},
                                              {800, Normal},
                                              {1000, Break},
                                              {1500, Normal},
                                              {1500, PullUp}}));
}

TEST_F(RunCycleTest, StopDuringAPulseClosesItAndKeepsItClosedWhileAsking)
{
    control.TakeoffWidth = 800;
    view.setText(RunView::ProductVolume, QStringLiteral("3"));
    startRun();
    advanceTo(300);
    // Stop's product-volume question is answered "4,5", and while it is open the clock runs to
    // 5000. No tick runs in that time and the closed pulse does not reopen.
    prompter.queueInput(QStringLiteral("4,5"));
    prompter.whileOpen = [&](const ScriptedPrompter::Asked &a) {
        if (a.text == QStringLiteral("Введите объём продукта"))
            advanceTo(5000);
    };
    cycle->onToolbarButton(QStringLiteral("stop"));
    prompter.whileOpen = nullptr;
    advanceTo(9000);

    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp}, {300, Normal}, {300, Break}}));
    EXPECT_EQ(history.tickCount(), 0);
    EXPECT_FALSE(cycle->running());
    EXPECT_FALSE(cycle->pulseDue());
    EXPECT_EQ(view.text(RunView::ProductVolume), QStringLiteral("4,5"));
    // Five seconds after the run start the first test shows (14:03:28), so the end is stamped
    // after the answer given at 5000, not at the click at 300.
    EXPECT_EQ(view.text(RunView::RunEnd), QStringLiteral("25.12.2008 14:03:33"));
    const QStringList texts = logTexts();
    EXPECT_EQ(texts.mid(2), QStringList({QStringLiteral("0 0 0 STOP"),
                                         QStringLiteral("0 0 0 4,5 объём_продукта_[литров]")}));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// «stop» closes a pulse the bus times: its end, still pending, goes too.
TEST_F(RunCycleTest, StopClosesAPulseTheBusTimes)
{
    timePulsesOnTheBus();
    control.TakeoffWidth = 800;
    startRun();
    advanceTo(300);
    prompter.queueInput(QString());
    cycle->onToolbarButton(QStringLiteral("stop"));
    advanceTo(9000);
    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp}, {300, Normal}, {300, Break}}));
    // Exactly one pulse was handed to the net, and stop cancelled its pending end: no timer is
    // left.
    EXPECT_EQ(pulseAsks, 1);
    EXPECT_FALSE(net->pulseOpen());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(RunCycleTest, StopCancelledStillEndsTheRun)
{
    view.setText(RunView::ProductVolume, QStringLiteral("3"));
    startRun();
    advanceTo(1600);
    // The answer is empty, so the product volume keeps "3", but the run still ends with STOP and a
    // break.
    cycle->onToolbarButton(QStringLiteral("stop")); // no answer queued: Cancel
    advanceTo(5000);
    EXPECT_FALSE(cycle->running());
    EXPECT_EQ(history.tickCount(), 1);
    EXPECT_EQ(view.text(RunView::ProductVolume), QStringLiteral("3"));
    EXPECT_FALSE(view.text(RunView::RunEnd).isEmpty());
    EXPECT_EQ(logTexts().last(), QStringLiteral("0 0 0 STOP"));
    EXPECT_EQ(changes().back(), (Change{1600, Break}));
}

TEST_F(RunCycleTest, StopWithoutARunBreaksLogsAndAsks)
{
    // With no run started, t0 is set here by hand so that changes() has an origin.
    bus.clearLevelChanges();
    t0 = clock.tickMs();
    cycle->onToolbarButton(QStringLiteral("stop"));
    cycle->onToolbarButton(QStringLiteral("pause"));
    EXPECT_EQ(changes(), (std::vector<Change>{})); // the line was at break already
    EXPECT_EQ(bus.level(), Break);
    // Each key logs its event even with no run, and stop still asks its one question.
    EXPECT_EQ(logTexts(), QStringList({QStringLiteral("0 0 0 STOP"), QStringLiteral("0 0 0 PAUSE")}));
    EXPECT_EQ(prompter.asked().size(), 1);
    EXPECT_FALSE(view.text(RunView::RunEnd).isEmpty());
}

TEST_F(RunCycleTest, OtherToolbarKeySetsTheBreakLevel)
{
    view.check1 = false;
    startRun();
    // Set to normal first, so that the break the help key asks for shows as a real change.
    net->LevelNormal();
    bus.clearLevelChanges();
    cycle->onToolbarButton(QStringLiteral("help"));
    EXPECT_EQ(changes(), (std::vector<Change>{{0, Break}}));
    EXPECT_TRUE(cycle->running());
}

TEST_F(RunCycleTest, ExitClosesAnOpenPulseAndNothingElse)
{
    control.TakeoffWidth = 800;
    startRun();
    advanceTo(1700);
    // At 1700 the second tick's 800 ms pulse, opened at 1500, is open. Exit closes it at once and
    // writes no STOP: the log keeps START, manual control and one tick line.
    cycle->exitRun();
    advanceTo(9000);
    EXPECT_EQ(changes(), (std::vector<Change>{{0, PullUp}, {800, Normal}, {1500, PullUp}, {1700, Normal}}));
    EXPECT_FALSE(cycle->running());
    EXPECT_EQ(history.tickCount(), 1);
    EXPECT_EQ(tickLines().size(), 1);
    EXPECT_EQ(logTexts().size(), 3);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(RunCycleTest, StartDuringARunRestartsItAndOneStopEndsIt)
{
    startRun();
    advanceTo(4600);
    EXPECT_EQ(history.tickCount(), 3);
    const qint64 restart = 4600;
    prompter.queueInput(QString());
    prompter.queueInput(QString());
    prompter.queueInput(QString());
    // A second start mid-run wipes the history, and ticks count again from the restart, at 4600 +
    // 1500 and on.
    cycle->onToolbarButton(QStringLiteral("start"));
    EXPECT_EQ(history.tickCount(), 0);
    EXPECT_EQ(history.value(RunHistory::Temp, 3), 0);
    tickTimes.clear();
    advanceTo(restart + 4500);
    EXPECT_EQ(tickTimes, (std::vector<qint64>{restart + 1500, restart + 3000, restart + 4500}));
    EXPECT_EQ(logTexts().count(QStringLiteral("0 0 0 START")), 2);

    // No answer queued for stop's question; one stop is enough to end the restarted run and leave
    // no timers.
    cycle->onToolbarButton(QStringLiteral("stop"));
    advanceTo(restart + 20'000);
    EXPECT_FALSE(cycle->running());
    EXPECT_EQ(tickTimes.size(), 3u);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(RunCycleTest, RunPastMidnightShowsTrueElapsedTimeAndLogsToTheStartDay)
{
    clock.setWallClock(QDateTime(QDate(2008, 12, 25), QTime(23, 59, 0)));
    // Rebuilt because the log file is chosen when the log is built, from the wall clock at that
    // moment.
    makeCycle(); // the log file is fixed when the program starts
    startRun();
    advanceTo(3 * 60 * 1000);
    EXPECT_EQ(clock.now().date(), QDate(2008, 12, 26));
    EXPECT_EQ(view.text(RunView::RunElapsed), QStringLiteral("0:03:00"));
    EXPECT_TRUE(log->path().endsWith(QStringLiteral("25-12-2008.txt")));
    // 3 × 60 × 1000 / 1500 = 120 ticks, all in the file of the day the run started, 25-12-2008.
    EXPECT_EQ(tickLines().size(), 120);
    EXPECT_EQ(QDir(logsDir).entryList(QDir::Files), QStringList{QStringLiteral("25-12-2008.txt")});
}

TEST_F(RunCycleTest, RunLongerThanTheHistoriesSlidesAndGoesOn)
{
    view.check1 = false; // no pulses: only the ticks matter here
    view.check5 = false;
    // Steps are set from the count before the tick is added: tick n stores (n − 1) % 100. For
    // example, tick 5 stores 4, and it stores it at index 6.
    powercontrol = [&] { control.HeaterSteps = static_cast<int>(history.tickCount() % 100); };
    startRun();
    // 400 ticks past the capacity, so the histories have slid, while tick − 300 is still inside
    // what they hold.
    const std::int64_t ticks = RunHistory::Capacity + 400;
    advanceTo(ticks * 1500);
    EXPECT_EQ(history.tickCount(), ticks);
    EXPECT_EQ(history.heaterIndex(), ticks + 1);
    EXPECT_EQ(history.value(RunHistory::Temp, ticks), 78.4);
    EXPECT_EQ(history.value(RunHistory::Temp, ticks - 300), 78.4);
    // The heater entry of tick n sits at n + 1 and holds that tick's steps.
    EXPECT_EQ(history.value(RunHistory::Heater, ticks + 1), static_cast<double>((ticks - 1) % 100));
    EXPECT_EQ(history.value(RunHistory::Heater, ticks - 299), static_cast<double>((ticks - 301) % 100));
    EXPECT_DOUBLE_EQ(history.timeAxis(ticks), static_cast<double>(ticks) * RunHistory::TimeStep);
    EXPECT_EQ(tickLines().size(), ticks);
    EXPECT_EQ(history.stamp(ticks) - cycle->runStartTime().toMSecsSinceEpoch(), ticks * 1500);
    // check5 is cleared above, so no tick draws the graph.
    EXPECT_EQ(graphCalls, 0);
    EXPECT_TRUE(cycle->running());
    EXPECT_EQ(view.text(RunView::RunElapsed), RunCycle::formatDuration(ticks * 1500));
}

// The valve on a 1-Wire switch, which latches: pulses longer than a tick
// run on into the next tick's as one unbroken on-period, and every tick
// reads the boiler while the switch is on, as the simulated switch's own
// record of its outputs shows.
TEST(RunCycleOnASwitch, LongPulsesStayOnAcrossTicksWithAReadingAtEveryTick)
{
    Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    QTemporaryDir dir;
    ManualClock clock;
    SimOptions options;
    // One simulated switch beside the thermometer; its ROM is taken below as the valve's.
    options.switches = 1;
    SimBus bus(clock, options);
    const QString ini = dir.filePath(QStringLiteral("alembix.ini"));
    ASSERT_TRUE(SaveDeviceLine(RomTextOf(romCodeOf(SimBus::firstThermometerRom(options))), true,
                               QStringLiteral("кег"), ini));
    SensorNet net(bus, ini);
    ValveOutput valve;
    valve.kind = ValveOutput::Kind::Switch;
    valve.rom = SimBus::firstSwitchRom(options);
    net.setValve(valve);
    std::vector<bool> turns;
    // Each switch turn is recorded as open or closed, and each must report success.
    net.onValveSwitched = [&](bool open, const Result<void> &turned) {
        EXPECT_TRUE(turned.ok()) << turned.error().toStdString();
        turns.push_back(open);
    };
    net.heating = [] { return true; };
    // Every thermometer is taken, rather than a scan through the settings file's device table.
    ASSERT_TRUE(net.takeEveryThermometer());
    bus.setFixedTemperature(0, 78.4);
    net.MeasureAll();
    clock.advance(1000);

    RunHistory history;
    ScriptedPrompter prompter;
    MemoryRunView view;
    RunLog log(dir.filePath(QStringLiteral("logs")), clock, Regional::locale());
    std::vector<std::optional<double>> readings;
    RunCycle::Hooks hooks;
    hooks.pulseUntil = [&](qint64 endTick, std::function<void()> ended) {
        net.beginPulse(clock, endTick, std::move(ended));
    };
    // A switch latches, so pulses may join: one pulse running on into the next tick's needs no
    // close and reopen.
    hooks.pulsesJoin = [&] { return net.valve().onSwitch(); };
    // Only Normal and Break do anything here; the switch needs no strong pull-up, so PullUp is
    // ignored.
    hooks.setLevel = [&](RunCycle::LineLevel l) {
        if (l == RunCycle::LineLevel::Normal)
            net.endPulse();
        else if (l == RunCycle::LineLevel::Break)
            net.requestLevel(OneWireAdapter::LevelBreak);
    };
    // The asynchronous measurement path. Each tick's request must find no earlier one still held
    // by the net, and every result is recorded before the cycle gets it.
    hooks.requestMeasure = [&](std::function<void(std::optional<double>)> done) {
        EXPECT_EQ(net.heldRequests(), 0u);
        net.requestMeasure([&, done](bool ok) {
            readings.push_back(ok ? net.reading(1) : std::nullopt);
            done(readings.back());
        });
    };
    // 1900 ms is longer than the 1500 ms tick interval, so every pulse is still on when the next
    // tick begins.
    hooks.takeoffWidth = [] { return 1900; };
    hooks.modalOpen = [] { return false; };
    hooks.findData = [&](const QString &rel) { return dir.filePath(rel); };
    RunCycle cycle(history, clock, prompter, log, view, hooks);

    bus.clearSwitchChanges();
    const qint64 t0 = clock.tickMs();
    for (int i = 0; i < 3; ++i)
        prompter.queueInput(QString());
    cycle.onToolbarButton(QStringLiteral("start"));
    clock.advance(9600); // ticks at 1500, 3000, … 9000
    const int channel = valve.channel;
    const auto onPeriods = [&] {
        std::vector<std::pair<qint64, bool>> out;
        for (const auto &c : bus.switchChanges()) {
            if (c.channel == channel)
                out.emplace_back(c.tickMs - t0, c.on);
        }
        return out;
    };
    EXPECT_EQ(onPeriods(), (std::vector<std::pair<qint64, bool>>{{0, true}}))
        << "the valve closed between ticks";
    EXPECT_TRUE(net.pulseOpen());
    // Ticks at 1500, 3000, 4500, 6000, 7500 and 9000 make six, each with a reading near 78.4.
    EXPECT_EQ(history.tickCount(), 6);
    ASSERT_EQ(readings.size(), 6u);
    for (const auto &r : readings)
        EXPECT_NEAR(r.value_or(0), 78.4, 0.1);

    // With no further pulse wanted, the last tick's ends 1900 ms after it,
    // and the valve with it.
    view.check1 = false;
    // The last tick was at 9000, so its pulse, and the valve, end at 9000 + 1900 = 10900.
    clock.advance(11'000 - (clock.tickMs() - t0));
    EXPECT_EQ(onPeriods(), (std::vector<std::pair<qint64, bool>>{{0, true}, {10900, false}}));
    EXPECT_EQ(turns, (std::vector<bool>{true, false}));
    // Ends the run while the net and the clock it uses are still alive.
    cycle.exitRun();
}

TEST(RunCycleNumbers, NormCKO)
{
    // NormCKO is 1 up to 84 °C, 0.64 at 90 and 0.05 at 99.9. formatDuration does not wrap hours at
    // 24 and drops the fraction: 25 h 1 min 1.5 s shows as "25:01:01".
    EXPECT_EQ(RunCycle::NormCKO(0), 1);
    EXPECT_EQ(RunCycle::NormCKO(84), 1);
    EXPECT_NEAR(RunCycle::NormCKO(90), 0.64, 1e-12);
    EXPECT_EQ(RunCycle::NormCKO(99.9), 0.05);
    EXPECT_EQ(RunCycle::formatDuration(25 * 3600 * 1000 + 61'500), QStringLiteral("25:01:01"));
}
} // namespace
