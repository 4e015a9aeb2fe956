// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/runcycle.h"

#include "app/applog.h"
#include "core/apppaths.h"
#include "core/numbers.h"
#include "core/prompter.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "core/tablefile.h"
#include "core/textfile.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace
{
const QString &inputTitle()
{
    static const QString t = QStringLiteral("Ввод параметров");
    return t;
}

QString zero()
{
    return RunLog::zeroPrefix();
}

// A date-time as the desktop shows it: short date and long time, no zone.
QString dateTimeText(const QDateTime &when)
{
    return RunLog::formatLine(when, Regional::locale(), QString()).trimmed();
}

// A day fraction as a time of day, to the nearest second.
QString timeOfDayText(double days)
{
    const double frac = days - std::floor(days);
    const auto seconds = static_cast<qint64>(std::llround(frac * 86400.0)) % 86400;
    return RunCycle::formatDuration(seconds * 1000);
}
} // namespace

RunCycle::RunCycle(RunHistory &history, Clock &clock, Prompter &prompter, RunLog &log, RunView &view,
                   Hooks hooks)
    : m_history(history)
    , m_clock(clock)
    , m_prompter(prompter)
    , m_log(log)
    , m_view(view)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.modalOpen)
        m_hooks.modalOpen = [] { return ModalScope::depth() > 0; };
    if (!m_hooks.findData)
        m_hooks.findData = [](const QString &rel) { return AppPaths::findData(rel); };
}

RunCycle::~RunCycle()
{
    cancelTimers();
    if (m_pulseTimer)
        m_clock.cancel(*m_pulseTimer);
}

int RunCycle::takeoffWidth() const
{
    return m_hooks.takeoffWidth ? m_hooks.takeoffWidth() : 0;
}

double RunCycle::NormCKO(double boilerTemp)
{
    double f = 6.04 - 0.06 * boilerTemp;
    if (f <= 0.05)
        f = 0.05;
    if (f >= 1)
        f = 1;
    return f;
}

QString RunCycle::formatDuration(qint64 ms)
{
    const qint64 total = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg((total / 60) % 60, 2, 10, QChar(u'0'))
        .arg(total % 60, 2, 10, QChar(u'0'));
}

void RunCycle::onToolbarButton(const QString &key)
{
    // Nothing pumps events inside a tick, but should a click arrive there
    // anyway, it runs right after the tick rather than in its middle.
    if (m_inTick) {
        m_pendingKeys.push_back(key);
        return;
    }
    if (key == QLatin1String("start")) {
        start();
    } else if (key == QLatin1String("pause")) {
        pause();
    } else if (key == QLatin1String("stop")) {
        stop();
    } else {
        setLevel(LineLevel::Break);
        reassertPulse();
    }
}

std::optional<double> RunCycle::askNumber(const QString &prompt, RunView::Box box, double current,
                                          const QString &logName)
{
    const auto answer = m_prompter.inputBox(inputTitle(), prompt, m_view.text(box));
    if (!answer || answer->isEmpty())
        return std::nullopt;
    // An answer that is not a number keeps the old value; it is still
    // written back and logged.
    const double value = Numbers::parseRegional(*answer).value_or(current);
    const QString text = Numbers::formatShortest(value);
    m_view.setText(box, text);
    m_log.Save2Log(zero() + text + u' ' + logName);
    return value;
}

void RunCycle::start()
{
    if (const auto v = askNumber(QStringLiteral("Введите объём в кеге"), RunView::KegVolume,
                                 m_charge.kegVolume, QStringLiteral("объём_в_кеге_[литров]  ")))
        m_charge.kegVolume = *v;
    if (const auto v = askNumber(QStringLiteral("Введите % в кеге"), RunView::KegStrength,
                                 m_charge.kegPercent, QStringLiteral("% в кеге_[%]")))
        m_charge.kegPercent = *v;
    const auto cutOff =
        m_prompter.inputBox(inputTitle(), QStringLiteral("Введите температуру отключения тена №2"),
                            m_view.text(RunView::Heater2Limit));
    if (cutOff && !cutOff->isEmpty()) {
        m_view.setText(RunView::Heater2Limit, *cutOff);
        m_log.Save2Log(zero() + *cutOff + u' ' + QStringLiteral("температура_отключения_тена_№2[град] "));
    }

    m_log.Save2Log(zero() + QStringLiteral("START"));
    m_log.Save2Log(zero() + QStringLiteral("Управление_вручную"));

    if (m_hooks.resetGraph)
        m_hooks.resetGraph();

    loadTables();

    m_history.clear();
    m_takeoffPulseDue = 1;
    m_takeoffFactor = 1;

    m_history.setTimeOrigin(0);
    m_view.setText(RunView::AxisStart, timeOfDayText(m_history.timeOrigin()));
    m_view.setText(RunView::AxisEnd, timeOfDayText(m_history.timeAxis(RunHistory::Capacity - 1)));

    m_runTimeStamp = m_clock.now();
    m_view.setText(RunView::RunStart, dateTimeText(m_runTimeStamp));
    m_runStartTime = m_runTimeStamp;
    m_runEndTime = {};
    m_history.setStartStamp(m_runStartTime.toMSecsSinceEpoch());
    m_runStartTick = m_clock.tickMs();
    m_runElapsedMs = 0;

    if (m_hooks.chargeSet)
        m_hooks.chargeSet(m_charge.kegVolume, m_charge.kegPercent);
    if (m_hooks.resetHeaters)
        m_hooks.resetHeaters();

    m_tickStart = m_clock.tickMs();
    m_runActive = 1;
    m_pauseFlag = 1;

    if (onRunStarted)
        onRunStarted();
    // «start» during a run starts it afresh: one cycle runs on.
    beginCycle();
}

void RunCycle::resumeRun(const Resume &resume)
{
    m_charge.kegVolume = resume.kegVolume;
    m_charge.kegPercent = resume.kegPercent;
    m_view.setText(RunView::KegVolume, Numbers::formatShortest(resume.kegVolume));
    m_view.setText(RunView::KegStrength, Numbers::formatShortest(resume.kegPercent));
    if (m_hooks.resetGraph)
        m_hooks.resetGraph();
    loadTables();
    m_view.setText(RunView::AxisStart, timeOfDayText(m_history.timeOrigin()));
    m_view.setText(RunView::AxisEnd, timeOfDayText(m_history.timeAxis(RunHistory::Capacity - 1)));

    m_runTimeStamp = resume.start;
    m_runStartTime = resume.start;
    m_view.setText(RunView::RunStart, dateTimeText(m_runStartTime));
    m_history.setStartStamp(m_runStartTime.toMSecsSinceEpoch());
    m_runStartTick = m_clock.tickMs() - std::max<qint64>(resume.elapsedMs, 0);
    m_runElapsedMs = resume.elapsedMs;
    if (m_hooks.chargeSet)
        m_hooks.chargeSet(m_charge.kegVolume, m_charge.kegPercent);

    // The valve was closed by the cut; it opens again only after a tick.
    m_takeoffPulseDue = 0;
    m_takeoffFactor = 1;
    m_tickStart = m_clock.tickMs();
    m_runActive = 1;
    m_pauseFlag = resume.pauseFlag;
    if (onRunStarted)
        onRunStarted();
    beginCycle();
}

void RunCycle::loadTables()
{
    // A line that cannot be read repeats the last line read, from this or an
    // earlier «start»: the line buffers live as long as the window.
    QStringList warnings;
    const struct
    {
        const char *file;
        QString *lastLine;
        std::vector<double> *values;
    } tables[] = {
        {"txt/proc_voda.txt", &m_procVodaLine, &m_charge.procVodaTable},
        {"txt/sjatie_obiema.txt", &m_sjatieLine, &m_charge.sjatieTable},
    };
    for (const auto &t : tables) {
        TableLoad loaded = loadTable(m_hooks.findData(QLatin1String(t.file)), TableSize, {t.lastLine});
        *t.values = std::move(loaded.values);
        if (loaded.error)
            warnings << loaded.error->message();
    }
    // The run goes on, but the operator must know the estimate is off.
    if (!warnings.isEmpty())
        m_view.showStatus(warnings.join(QStringLiteral("; ")));
}

void RunCycle::pause()
{
    m_log.Save2Log(zero() + QStringLiteral("PAUSE"));
    m_pauseFlag = m_pauseFlag == 1 ? 0 : 1;
    setLevel(LineLevel::Break);
    reassertPulse();
}

void RunCycle::stop()
{
    // The valve closes first and stays closed while the product volume is asked.
    cancelPulse();
    const bool wasActive = m_cycleActive;
    endCycle();

    setLevel(LineLevel::Break);
    m_log.Save2Log(zero() + QStringLiteral("STOP"));
    const auto volume = m_prompter.inputBox(inputTitle(), QStringLiteral("Введите объём продукта"),
                                            m_view.text(RunView::ProductVolume));
    if (volume && !volume->isEmpty()) {
        m_view.setText(RunView::ProductVolume, *volume);
        m_productVolume = *volume;
        m_log.Save2Log(zero() + *volume + u' ' + QStringLiteral("объём_продукта_[литров]"));
    }
    m_runActive = 0;
    if (onRunEnded)
        onRunEnded();
    m_runTimeStamp = m_clock.now();
    m_runEndTime = m_runTimeStamp;
    m_view.setText(RunView::RunEnd, dateTimeText(m_runTimeStamp));
    setLevel(LineLevel::Break);
    // The end of the run's cycle breaks the line once more.
    if (wasActive)
        setLevel(LineLevel::Break);
}

void RunCycle::exitRun()
{
    // A tick waiting for its measurement ends with the run.
    if (m_inTick) {
        ++*m_tickToken;
        m_inTick = false;
    }
    cancelPulse();
    const bool wasRunning = m_runActive != 0;
    m_runActive = 0;
    endCycle();
    m_pendingKeys.clear();
    if (wasRunning && onRunEnded)
        onRunEnded();
}

void RunCycle::pulseNotGiven(std::int64_t tick)
{
    if (tick < 1 || tick > m_history.tickCount())
        return;
    m_history.setValue(RunHistory::Takeoff, tick, 0);
}

void RunCycle::lineLevelChanged(LineLevel level)
{
    if (m_settingLevel || m_inTick || level == LineLevel::PullUp)
        return;
    reassertPulse();
}

void RunCycle::beginCycle()
{
    cancelTimers();
    m_cycleActive = true;
    qCInfo(lcApp) << "run cycle started";
    m_nextTickAt = m_tickStart + m_tickIntervalMs;
    scheduleTick(m_nextTickAt);
    scheduleRefresh();
    pass();
}

void RunCycle::endCycle()
{
    if (m_cycleActive)
        qCInfo(lcApp) << "run cycle ended";
    m_cycleActive = false;
    cancelTimers();
}

void RunCycle::cancelTimers()
{
    if (m_tickTimer)
        m_clock.cancel(*m_tickTimer);
    if (m_refreshTimer)
        m_clock.cancel(*m_refreshTimer);
    m_tickTimer.reset();
    m_refreshTimer.reset();
}

void RunCycle::scheduleTick(qint64 at)
{
    if (m_tickTimer)
        m_clock.cancel(*m_tickTimer);
    m_tickTimer = m_clock.singleShot(at - m_clock.tickMs(), [this] {
        m_tickTimer.reset();
        pass();
    });
}

void RunCycle::scheduleRefresh()
{
    // One extra refresh lands on the last value the 16-bit box can show.
    const qint64 now = m_clock.tickMs();
    const qint64 last = m_tickStart + 32767;
    const qint64 delay = now < last && last < now + RefreshIntervalMs ? last - now : RefreshIntervalMs;
    m_refreshTimer = m_clock.singleShot(delay, [this] {
        m_refreshTimer.reset();
        if (!m_cycleActive)
            return;
        scheduleRefresh();
        pass();
    });
}

void RunCycle::updateElapsed()
{
    const qint64 diff = m_clock.tickMs() - m_tickStart;
    // A 16-bit box: past 32767 it stays at 32767, however late this refresh.
    m_elapsedMs = static_cast<int>(std::clamp<qint64>(diff, -32768, 32767));
    const QString text = QString::number(m_elapsedMs);
    if (m_view.text(RunView::TickMilliseconds) != text)
        m_view.setText(RunView::TickMilliseconds, text);
}

void RunCycle::showRunElapsed()
{
    // The monotonic tick, not two times of day: right across midnight.
    m_runElapsedMs = m_clock.tickMs() - m_runStartTick;
    m_runElapsedShown = m_runElapsedMs;
    const QString text = formatDuration(m_runElapsedMs);
    if (m_view.text(RunView::RunElapsed) != text)
        m_view.setText(RunView::RunElapsed, text);
}

bool RunCycle::modalOpen() const
{
    return m_hooks.modalOpen && m_hooks.modalOpen();
}

void RunCycle::pass()
{
    if (!m_cycleActive)
        return;
    updateElapsed();
    // The run's time follows the clock, not the readings: it goes on
    // through an outage, a pause and an open question.
    if (m_runActive != 0)
        showRunElapsed();
    // A tick's own question, or any other modal window, holds the cycle; only
    // the pulse end (its own timer) and the box above go on.
    if (m_inTick || modalOpen())
        return;
    if (!m_view.manualMode())
        return;
    evaluatePulse();
    if (m_runActive == 0)
        return;
    if (m_clock.tickMs() >= m_nextTickAt)
        PresShow();
}

double RunCycle::pulseWidth() const
{
    const int width = takeoffWidth();
    if (width <= 0)
        return 0;
    return m_view.bodyAutoMode() ? width * m_takeoffFactor : static_cast<double>(width);
}

void RunCycle::evaluatePulse()
{
    const qint64 now = m_clock.tickMs();
    const double width = pulseWidth();
    // The pulse ends on the first millisecond at which the elapsed time
    // reaches the width; 500 × 0.64 must give 320 ms, not 321 from the
    // rounding noise of the factor.
    const qint64 end = m_tickStart + static_cast<qint64>(std::ceil(width - 1e-6));
    const bool wanted = m_takeoffPulseDue != 0 && m_view.rectification() && width > 0;
    if (m_pulseOpen && m_pulseFrom != m_tickStart && wanted && now < end && m_hooks.pulsesJoin &&
        m_hooks.pulsesJoin()) {
        // A pulse of an earlier tick still open runs on as this tick's: the
        // valve never closes between them.
        m_pulseFloor = m_pulseEnd;
        m_pulseFrom = m_tickStart;
        if (end > m_pulseEnd)
            openPulse(end);
        return;
    }
    if (m_pulseOpen) {
        // The width may have changed under it; a width of 0 closes it now.
        // A pulse of an earlier tick keeps its own end: the bus waits for it,
        // and the next pulse opens once it has closed.
        const qint64 target = std::max(end, m_pulseFloor);
        if (width <= 0 || (m_pulseFrom == m_tickStart && now >= target))
            closePulse();
        else if (m_pulseFrom == m_tickStart && target != m_pulseEnd)
            openPulse(target);
        return;
    }
    if (!wanted)
        return;
    if (now >= end) {
        // Too late for this tick's pulse (Check1 ticked after its end).
        m_takeoffPulseDue = 0;
        return;
    }
    m_pulseFloor = 0;
    openPulse(end);
}

void RunCycle::openPulse(qint64 end)
{
    if (m_pulseTimer)
        m_clock.cancel(*m_pulseTimer);
    m_pulseTimer.reset();
    const bool opening = !m_pulseOpen;
    if (opening) {
        m_pulseOpen = true;
        m_pulseFrom = m_tickStart;
    }
    qCDebug(lcApp) << "take-off pulse until tick" << end << "ms, now" << m_clock.tickMs();
    m_pulseEnd = end;
    if (m_hooks.pulseUntil) {
        // The side that drives the valve times its end: a busy window cannot
        // hold it open.
        const int ask = ++m_pulseAsk;
        m_hooks.pulseUntil(end, [this, ask, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.lock() && ask == m_pulseAsk && m_pulseOpen)
                pulseEnded();
        });
        return;
    }
    if (opening)
        setLevel(LineLevel::PullUp);
    // This timer closes the valve whatever else is going on: a modal window,
    // Check1 cleared, the manual mode left.
    m_pulseTimer = m_clock.singleShot(end - m_clock.tickMs(), [this] {
        m_pulseTimer.reset();
        pulseEnded();
    });
}

void RunCycle::pulseEnded()
{
    const bool earlierTick = m_pulseFrom != m_tickStart;
    closePulse(m_hooks.pulseUntil != nullptr);
    // A tick came during this pulse: its own pulse opens now.
    if (earlierTick)
        pass();
}

void RunCycle::closePulse(bool closedThere)
{
    if (m_pulseTimer)
        m_clock.cancel(*m_pulseTimer);
    m_pulseTimer.reset();
    // Only the current tick's pulse is done; a tick that came during an
    // earlier one still has its own pulse due.
    const bool current = !m_pulseOpen || m_pulseFrom == m_tickStart;
    if (m_pulseOpen) {
        m_pulseOpen = false;
        // An ended() still on its way is for this pulse: it is heard no more.
        ++m_pulseAsk;
        if (!closedThere)
            setLevel(LineLevel::Normal);
        qCDebug(lcApp) << "take-off pulse closed at tick" << m_clock.tickMs() << "ms";
    }
    if (current)
        m_takeoffPulseDue = 0;
}

void RunCycle::cancelPulse()
{
    m_takeoffPulseDue = 0;
    if (m_pulseOpen)
        closePulse();
}

void RunCycle::reassertPulse()
{
    // A pulse the bus times is the bus's to keep: it holds other work until
    // the end, and this side may not have heard of that end yet.
    if (m_pulseOpen && !m_hooks.pulseUntil)
        setLevel(LineLevel::PullUp);
}

void RunCycle::setLevel(LineLevel level)
{
    if (!m_hooks.setLevel)
        return;
    m_settingLevel = true;
    m_hooks.setLevel(level);
    m_settingLevel = false;
}

void RunCycle::PresShow()
{
    m_inTick = true;
    RunHistory &h = m_history;

    m_takeoffFactor = NormCKO(h.value(RunHistory::Temp, h.tickCount()));
    if (m_hooks.heaterStep)
        m_hooks.heaterStep(m_charge);
    h.advance();

    if (m_hooks.requestMeasure) {
        // Clicks meanwhile wait for the tick's end, as they always did.
        std::weak_ptr<int> token = m_tickToken;
        const int ticket = ++*m_tickToken;
        m_hooks.requestMeasure([this, token, ticket](std::optional<double> boiler) {
            const auto alive = token.lock();
            if (!alive || *alive != ticket)
                return;
            recordBoiler(boiler);
            finishTick(boiler.has_value());
        });
        return;
    }
    if (!m_hooks.measure) {
        finishTick(true);
        return;
    }
    const std::optional<double> boiler = m_hooks.measure();
    recordBoiler(boiler);
    finishTick(boiler.has_value());
}

void RunCycle::recordBoiler(const std::optional<double> &boiler)
{
    if (boiler)
        m_history.recordBoiler(m_history.tickCount(), *boiler);
}

void RunCycle::finishTick(bool measured)
{
    RunHistory &h = m_history;
    if (!measured) {
        // The tick ends here, as it always did, but the next one still waits
        // its interval: a dead thermometer must not make ticks race through
        // the histories.
        m_inTick = false;
        if (m_cycleActive) {
            m_nextTickAt = m_clock.tickMs() + m_tickIntervalMs;
            scheduleTick(m_nextTickAt);
            // The failed measurement still talked on the line; a pulse held
            // across ticks takes the strong pull-up back until its end.
            reassertPulse();
        }
        if (onTicked)
            onTicked();
        runPendingKeys();
        return;
    }

    const std::int64_t tick = h.tickCount();
    // The tick's real time for export, counted on the monotonic tick from
    // «start» so that clock changes and midnight do not bend it.
    h.setStamp(tick, m_runStartTime.toMSecsSinceEpoch() + (m_clock.tickMs() - m_runStartTick));
    double takeoff = 0;
    const int takeoffMs = takeoffWidth();
    if (m_view.bodyAutoMode()) {
        const double width = takeoffMs * m_takeoffFactor;
        m_view.setText(RunView::PulseWidth, QString::number(Numbers::roundToWhole(width)));
        takeoff = width / 10;
    } else {
        m_view.setText(RunView::PulseWidth, QString::number(takeoffMs));
        takeoff = takeoffMs / 10.0;
    }
    h.setValue(RunHistory::Takeoff, tick, static_cast<double>(Numbers::roundToWhole(takeoff)));
    h.setValue(RunHistory::Heater, h.heaterIndex(), m_hooks.heaterSteps ? m_hooks.heaterSteps() : 0);

    // A failed write is shown by the log itself; the tick goes on.
    m_log.Save2Log(Numbers::formatShortest(h.value(RunHistory::Heater, h.heaterIndex())) + u' ' +
                   Numbers::formatShortest(h.value(RunHistory::Temp, tick)) + u' ' +
                   Numbers::formatShortest(h.value(RunHistory::Takeoff, tick)) + u' ');

    if (m_view.showGraph() && m_hooks.drawGraph)
        m_hooks.drawGraph();

    showRunElapsed();

    m_takeoffPulseDue = 1;
    m_tickStart = m_clock.tickMs();
    m_inTick = false;
    if (onTicked)
        onTicked();

    if (m_cycleActive) {
        m_nextTickAt = m_tickStart + m_tickIntervalMs;
        scheduleTick(m_nextTickAt);
        // The measurement talked on the line; a pulse held across ticks takes
        // the strong pull-up back.
        reassertPulse();
        pass();
    }
    runPendingKeys();
}

void RunCycle::runPendingKeys()
{
    while (!m_inTick && !m_pendingKeys.empty()) {
        const QString key = m_pendingKeys.front();
        m_pendingKeys.pop_front();
        onToolbarButton(key);
    }
}
