// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runview.h"
#include "core/clock.h"
#include "core/runcharge.h"

#include <QDateTime>

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Prompter;
class RunHistory;
class RunLog;

// A run from «start» to «stop»: the toolbar's handlers, the tick `PresShow`
// and the take-off pulse. Everything is scheduled on Clock timers; nothing
// spins or sleeps. One "pass" evaluates what the old run loop checked on
// every turn: it runs when the tick or the pulse falls due, on a slow
// refresh of the elapsed-time box, and whenever the window pokes it.
//
// It owns the run's flags and times and the charge «start» asks for; it
// writes the histories, and reads the heater and take-off settings through
// its hooks.
class RunCycle final
{
public:
    enum class LineLevel : int { Normal = 0, PullUp = 1, Break = 2 };

    // The parts of the run that other subsystems own.
    struct Hooks
    {
        // LevelNormal / LevelPullUp / LevelBreak on the 1-Wire line.
        std::function<void(LineLevel)> setLevel;
        // The take-off pulse, timed where the valve is driven: open until the
        // clock's tick endTick (an open pulse gets the new end), then ended
        // on this thread once it has closed there. Closing it early is
        // setLevel(Normal). Unset: setLevel(PullUp), and setLevel(Normal) from
        // a timer here.
        std::function<void(qint64 endTick, std::function<void()> ended)> pulseUntil;
        // True when a pulse may run on into the next tick's: a valve on a
        // switch latches, and the tick's measurement does not need the line.
        // Unset: the pulse closes first, so that the measurement can run.
        std::function<bool()> pulsesJoin;
        // A measurement pass: the boiler reading in °C, which the tick
        // records; nullopt when the tick must end there.
        std::function<std::optional<double>()> measure;
        // The same, answered later (the bus works on its own thread): the
        // tick asks, and goes on when the answer comes. Used when set.
        std::function<void(std::function<void(std::optional<double> boiler)>)> requestMeasure;
        // The tick's heater step (Powercontrol), with the run's charge.
        std::function<void(const RunCharge &)> heaterStep;
        // «start»: both heaters off and the steps at 0 (Output0).
        std::function<void()> resetHeaters;
        // «start»: the graph settings back to their start values.
        std::function<void()> resetGraph;
        // The heater steps a tick records, and the take-off pulse width in
        // milliseconds; 0 when unset.
        std::function<int()> heaterSteps;
        std::function<int()> takeoffWidth;
        // The charge as it stands after the «start» answers: litres and % vol
        // (the simulated still takes it; real hardware has no use for it).
        std::function<void(double volume, double percent)> chargeSet;
        // The graph's redraw (GraficShow), while the graph is shown.
        std::function<void()> drawGraph;
        // True while a modal window of the program is open (no tick starts
        // then). Defaults to ModalScope::depth() > 0.
        std::function<bool()> modalOpen;
        // Resolves "txt/..." data paths. Defaults to AppPaths::findData.
        std::function<QString(const QString &)> findData;
    };

    static constexpr qint64 TickIntervalMs = 1500;
    static constexpr qint64 RefreshIntervalMs = 100;
    static constexpr int TableSize = RunCharge::TableSize;

    RunCycle(RunHistory &history, Clock &clock, Prompter &prompter, RunLog &log, RunView &view, Hooks hooks);
    ~RunCycle();
    RunCycle(const RunCycle &) = delete;
    RunCycle &operator=(const RunCycle &) = delete;

    // A toolbar click by the button's key.
    void onToolbarButton(const QString &key);
    void start();
    void pause();
    void stop();

    // The exit command (answered Yes) and closing the window: the run ends
    // at once, without a log line; only an open take-off pulse is closed.
    void exitRun();

    // A run cut short (a power cut, a kill) goes on: its start, charge and
    // pause flag as they were, its time counted on by elapsedMs. The valve
    // stays closed until the first tick; the first tick comes an interval
    // from now. The histories are the caller's to put back first.
    struct Resume
    {
        QDateTime start;
        qint64 elapsedMs = 0;
        double kegVolume = 0;
        double kegPercent = 0;
        int pauseFlag = 1;
    };
    void resumeRun(const Resume &resume);

    // Told when a run begins or goes on after a cut, after each tick
    // (measured or not), and when the run ends («stop», exit).
    std::function<void()> onRunStarted;
    std::function<void()> onTicked;
    std::function<void()> onRunEnded;

    // The time between a tick's end and the next tick (TickIntervalMs).
    // Benchmarks shorten it to see many pulses in little time.
    void setTickInterval(qint64 ms) { m_tickIntervalMs = ms > 0 ? ms : TickIntervalMs; }

    // One pass now, e.g. after a control the pass reads has changed.
    void pass();

    // Someone else changed the line level (a service button). An open pulse
    // takes the strong pull-up back at once.
    void lineLevelChanged(LineLevel level);

    // The pulse opened at this tick (RunHistory's tick count) was not given:
    // its take-off entry becomes 0. The log keeps the tick's line as written.
    void pulseNotGiven(std::int64_t tick);

    bool running() const { return m_runActive != 0; }
    bool pulseOpen() const { return m_pulseOpen; }
    bool inTick() const { return m_inTick; }

    // «pause» toggles this flag (1 after «start»); nothing else reads it.
    int pauseFlag() const { return m_pauseFlag; }
    // Tick (Clock::tickMs) at which the current tick's time began, and the
    // 16-bit elapsed milliseconds since then that the window shows.
    qint64 tickStart() const { return m_tickStart; }
    int elapsedMs() const { return m_elapsedMs; }
    // Wall-clock time of «start».
    QDateTime runStartTime() const { return m_runStartTime; }
    // Wall-clock time of the last «start» or «stop», the one Label3 shows
    // after a «stop».
    QDateTime runTimeStamp() const { return m_runTimeStamp; }
    // Wall-clock time of the last «stop» (the end Label3 shows); invalid
    // before one, and from «start» until the run's «stop».
    QDateTime runEndTime() const { return m_runEndTime; }
    // The run's time since «start» as Label4 last showed it (ms); nullopt
    // before the first run's first tick.
    std::optional<qint64> runElapsedMs() const { return m_runElapsedShown; }
    // The product volume the operator answered at the last «stop», as typed.
    QString productVolume() const { return m_productVolume; }
    // What «start» asked and loaded.
    const RunCharge &charge() const { return m_charge; }
    // The take-off factor of the current tick (NormCKO of the boiler), and
    // whether this tick's pulse is still due.
    double takeoffFactor() const { return m_takeoffFactor; }
    bool pulseDue() const { return m_takeoffPulseDue != 0; }

    // Take-off factor for the boiler temperature: 1 up to 84 °C, down to 0.05
    // near the boiling point.
    static double NormCKO(double boilerTemp);
    // "H:mm:ss" of a duration; hours go on past 23.
    static QString formatDuration(qint64 ms);

private:
    void PresShow();
    void finishTick(bool measured);
    // The tick's boiler reading into the histories.
    void recordBoiler(const std::optional<double> &boiler);
    void beginCycle();
    void endCycle();
    void cancelTimers();
    void scheduleTick(qint64 at);
    void scheduleRefresh();
    void updateElapsed();
    // Label4: the time since «start».
    void showRunElapsed();
    double pulseWidth() const;
    void evaluatePulse();
    void openPulse(qint64 end);
    // closedThere: the side that times the pulse has closed it already.
    void closePulse(bool closedThere = false);
    // The pulse's end came: closed, and a tick that came during it gets
    // its own pulse.
    void pulseEnded();
    void cancelPulse();
    void reassertPulse();
    void setLevel(LineLevel level);
    void loadTables();
    bool modalOpen() const;
    std::optional<double> askNumber(const QString &prompt, RunView::Box box, double current,
                                    const QString &logName);
    void runPendingKeys();
    int takeoffWidth() const;

    RunHistory &m_history;
    Clock &m_clock;
    Prompter &m_prompter;
    RunLog &m_log;
    RunView &m_view;
    Hooks m_hooks;

    bool m_cycleActive = false;
    bool m_inTick = false;
    bool m_settingLevel = false;
    bool m_pulseOpen = false;
    qint64 m_pulseEnd = 0;
    qint64 m_pulseFrom = 0; // TickStart the open pulse is timed from
    // A pulse that ran on into a later tick's keeps at least its own end.
    qint64 m_pulseFloor = 0;
    // Which pulse an ended() heard from the bus is for.
    int m_pulseAsk = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    qint64 m_tickIntervalMs = TickIntervalMs;
    qint64 m_nextTickAt = 0;
    qint64 m_runStartTick = 0;
    std::optional<Clock::TimerId> m_tickTimer;
    std::optional<Clock::TimerId> m_pulseTimer;
    std::optional<Clock::TimerId> m_refreshTimer;
    std::deque<QString> m_pendingKeys;
    // Answers to a tick's measurement check this: a cycle that is gone, or
    // a run ended by exit meanwhile, takes no answer.
    std::shared_ptr<int> m_tickToken = std::make_shared<int>(0);

    // Run flags and ticks.
    int m_runActive = 0;
    int m_pauseFlag = 0;
    qint64 m_tickStart = 0;
    int m_elapsedMs = 0; // 16-bit: keeps its last value when the difference passes 32767
    // Times of the run; the start is a full date-time, so that the elapsed
    // time stays right across midnight.
    QDateTime m_runStartTime;
    QDateTime m_runTimeStamp;
    qint64 m_runElapsedMs = 0;
    std::optional<qint64> m_runElapsedShown;
    QDateTime m_runEndTime;
    QString m_productVolume;
    RunCharge m_charge;
    double m_takeoffFactor = 1;
    int m_takeoffPulseDue = 0;

    // The tables' line buffers live as long as the window, as they always did.
    QString m_procVodaLine;
    QString m_sjatieLine;
};
