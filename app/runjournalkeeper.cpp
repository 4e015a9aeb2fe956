// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/runjournalkeeper.h"

#include "app/applog.h"
#include "app/runcycle.h"
#include "control/controlview.h"
#include "control/processcontrol.h"
#include "core/clock.h"
#include "core/designnames.h"
#include "core/prompter.h"
#include "core/runhistory.h"
#include "core/runlog.h"

#include <algorithm>

namespace
{
using Design::Box;
using Design::Check;
using Design::Menu;
using Design::Option;

// The boxes that hold state of the run: the cut-offs and the charge the
// operator typed, and what the estimate and the stage showed (the spirit
// left and taken keep their text while the run comes up to its regime,
// the stage while only the boost heater is on).
constexpr Box kKeptBoxes[] = {
    Box::Heater1Limit,        Box::Heater2Limit,          Box::KegVolume, Box::KegStrength,
    Box::SpiritByTemperature, Box::StrengthByTemperature, Box::Spirit,    Box::Water,
    Box::SpiritLeft,          Box::SpiritTaken,           Box::Regime,    Box::Process,
    Box::HeaterStage,         Box::ProductVolume};
constexpr Check kKeptChecks[] = {Check::Heater1, Check::Heater2, Check::Sounds};
constexpr Menu kKeptMenus[] = {Menu::Distillation, Menu::Rectification};
constexpr Option kHeaterModes[] = {Option::HeaterByPressure, Option::HeaterByTemperature,
                                   Option::HeaterByHand};
constexpr Option kTakeoffModes[] = {Option::TakeoffOff, Option::TakeoffHeads, Option::TakeoffBody,
                                    Option::TakeoffBodyAuto};
// The boost question comes during the sixth tick only: a run cut before it
// goes on without a gap, so that the question still comes.
constexpr std::int64_t kBoostTick = 5;

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString hoursMinutes(std::int64_t ms)
{
    const std::int64_t minutes = std::max<std::int64_t>(ms, 0) / 60000;
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
}

int intOf(const std::map<QString, QString> &values, const char *key, int fallback = 0)
{
    const auto it = values.find(QLatin1String(key));
    if (it == values.end())
        return fallback;
    bool ok = false;
    const int v = it->second.toInt(&ok);
    return ok ? v : fallback;
}

double doubleOf(const std::map<QString, QString> &values, const char *key)
{
    const auto it = values.find(QLatin1String(key));
    return it == values.end() ? 0.0 : it->second.toDouble();
}
} // namespace

std::optional<RunJournalKeeper::ResumeMode> RunJournalKeeper::parseMode(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("ask"))
        return ResumeMode::Ask;
    if (t == QLatin1String("auto"))
        return ResumeMode::Auto;
    if (t == QLatin1String("never"))
        return ResumeMode::Never;
    return std::nullopt;
}

RunJournalKeeper::RunJournalKeeper(Parts parts)
    : m_parts(std::move(parts))
    , m_journal(m_parts.journalPath, m_parts.clock)
{
    RunCycle &cycle = m_parts.cycle;
    cycle.onRunStarted = [this] {
        // A resumed run goes on in the journal it came from.
        if (m_resuming)
            return;
        const auto begun = m_journal.begin(m_parts.settingsPath,
                                           m_parts.cycle.runStartTime().toMSecsSinceEpoch(), snapshot());
        if (!begun)
            qCWarning(lcApp) << begun.error();
    };
    cycle.onTicked = [this] { m_journal.record(snapshot()); };
    cycle.onRunEnded = [this] { m_journal.close(m_parts.clock.now().toMSecsSinceEpoch()); };
}

RunJournalKeeper::~RunJournalKeeper()
{
    m_parts.cycle.onRunStarted = nullptr;
    m_parts.cycle.onTicked = nullptr;
    m_parts.cycle.onRunEnded = nullptr;
}

RunJournal::Snapshot RunJournalKeeper::snapshot() const
{
    const RunCycle &cycle = m_parts.cycle;
    const ControlView &view = m_parts.view;
    const RunHistory &h = m_parts.history;
    RunJournal::Snapshot s;
    s.savedMs = m_parts.clock.now().toMSecsSinceEpoch();
    s.elapsedMs = s.savedMs - cycle.runStartTime().toMSecsSinceEpoch();
    s.tickCount = h.tickCount();

    auto &v = s.values;
    // Numbers in the C locale's form: the journal is read where the
    // regional settings may differ.
    v[QStringLiteral("run.volume")] = QString::number(cycle.charge().kegVolume, 'g', 17);
    v[QStringLiteral("run.percent")] = QString::number(cycle.charge().kegPercent, 'g', 17);
    v[QStringLiteral("run.pause")] = QString::number(cycle.pauseFlag());

    const ProcessControl::Kept k = m_parts.control.kept();
    v[QStringLiteral("pc.heaterSteps")] = QString::number(k.heaterSteps);
    v[QStringLiteral("pc.heaterCounter")] = QString::number(k.heaterCounter);
    v[QStringLiteral("pc.heater1On")] = QString::number(k.heater1On);
    v[QStringLiteral("pc.heater2On")] = QString::number(k.heater2On);
    v[QStringLiteral("pc.takeoffSteps")] = QString::number(k.takeoffSteps);
    v[QStringLiteral("pc.takeoffWidth")] = QString::number(k.takeoffWidth);
    v[QStringLiteral("pc.heater1Prev")] = QString::number(k.panel.Heater1Prev);
    v[QStringLiteral("pc.heater2Prev")] = QString::number(k.panel.Heater2Prev);
    v[QStringLiteral("pc.buttonTone")] = QString::number(k.panel.ButtonTone);

    for (const Check c : kKeptChecks)
        v[QStringLiteral("check.") + Design::name(c)] = flag(view.isChecked(c));
    for (const Menu m : kKeptMenus)
        v[QStringLiteral("menu.") + Design::name(m)] = flag(view.isMenuChecked(m));
    for (const Option o : kHeaterModes) {
        if (view.isSelected(o))
            v[QStringLiteral("option.heater")] = Design::name(o);
    }
    for (const Option o : kTakeoffModes) {
        if (view.isSelected(o))
            v[QStringLiteral("option.takeoff")] = Design::name(o);
    }
    for (const Box b : kKeptBoxes)
        v[QStringLiteral("box.") + Design::name(b)] = view.text(b);

    // The newest rows: a tick rewrites the one before (a heater switch's
    // mark) and a late answer of the valve its own take-off.
    for (std::int64_t i = std::max(h.firstIndex(), h.tickCount() - 3); i <= h.heaterIndex(); ++i) {
        RunJournal::Row r;
        r.index = i;
        r.tempDrawn = h.drawn(RunHistory::Temp, i);
        r.tempData = h.data(RunHistory::Temp, i);
        r.takeoffDrawn = h.drawn(RunHistory::Takeoff, i);
        r.takeoffData = h.data(RunHistory::Takeoff, i);
        r.heaterDrawn = h.drawn(RunHistory::Heater, i);
        r.heaterData = h.data(RunHistory::Heater, i);
        r.stamp = h.stamp(i);
        s.rows.push_back(r);
    }
    return s;
}

QString RunJournalKeeper::question(const RunJournal::Run &run)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(run.startMs);
    const QDateTime cut = QDateTime::fromMSecsSinceEpoch(run.savedMs);
    return QStringLiteral("Запуск от %1 прерван в %2 (прошло %3). Продолжить его?")
        .arg(start.toString(QStringLiteral("dd.MM.yyyy HH:mm")), cut.toString(QStringLiteral("HH:mm")),
             hoursMinutes(run.savedMs - run.startMs));
}

Result<bool> RunJournalKeeper::resumeAtStartUp(ResumeMode mode)
{
    const QString &path = m_parts.journalPath;
    const std::int64_t nowMs = m_parts.clock.now().toMSecsSinceEpoch();
    std::int64_t valid = 0;
    const RunJournal::Reading reading = RunJournal::read(path, m_parts.settingsPath, &valid);
    switch (reading.kind) {
    case RunJournal::Reading::Nothing:
    case RunJournal::Reading::Closed:
        return false;
    case RunJournal::Reading::Refused: {
        const QString aside = RunJournal::setAside(path, nowMs);
        const QString text = aside.isEmpty()
                                 ? reading.message + QStringLiteral(" Журнал удалён.")
                                 : reading.message + QStringLiteral(" Журнал отложен: %1").arg(aside);
        qCWarning(lcApp).noquote() << text;
        return Result<bool>::failure(text);
    }
    case RunJournal::Reading::Cut:
        break;
    }
    const bool goOn = mode == ResumeMode::Auto ||
                      (mode == ResumeMode::Ask &&
                       m_parts.prompter.askYesNo(QStringLiteral("вопрос"), question(reading.run)));
    if (!goOn) {
        if (const auto closed = RunJournal::closeFile(path, nowMs); !closed)
            qCWarning(lcApp) << closed.error();
        return false;
    }
    apply(reading.run, valid);
    return true;
}

void RunJournalKeeper::apply(const RunJournal::Run &run, std::int64_t validBytes)
{
    const auto &v = run.values;
    RunHistory &h = m_parts.history;
    ControlView &view = m_parts.view;
    const std::int64_t nowMs = m_parts.clock.now().toMSecsSinceEpoch();
    const std::int64_t downMs = std::max<std::int64_t>(nowMs - run.savedMs, 0);

    // The histories as the last record left them.
    h.clear();
    h.setTimeOrigin(0);
    for (std::int64_t i = 0; i < run.tickCount; ++i)
        h.advance();
    for (const auto &[index, r] : run.rows) {
        if (index < h.firstIndex() || index > h.lastIndex())
            continue;
        h.restoreEntry(RunHistory::Temp, index, r.tempDrawn, r.tempData);
        h.restoreEntry(RunHistory::Takeoff, index, r.takeoffDrawn, r.takeoffData);
        h.restoreEntry(RunHistory::Heater, index, r.heaterDrawn, r.heaterData);
        h.setStamp(index, r.stamp);
    }
    // The time the still was down stays a gap on the graph: the positions
    // its ticks would have taken are left empty.
    if (run.tickCount > kBoostTick) {
        const std::int64_t gap =
            std::min<std::int64_t>(downMs / RunCycle::TickIntervalMs, RunHistory::Capacity);
        for (std::int64_t i = 0; i < gap; ++i)
            h.advance();
    }

    // The controls, silently: no handler runs, nothing is logged.
    for (const Box b : kKeptBoxes) {
        if (const auto it = v.find(QStringLiteral("box.") + Design::name(b)); it != v.end())
            view.setText(b, it->second);
    }
    for (const Check c : kKeptChecks) {
        if (const auto it = v.find(QStringLiteral("check.") + Design::name(c)); it != v.end())
            view.setChecked(c, it->second == QLatin1String("1"));
    }
    for (const Menu m : kKeptMenus) {
        if (const auto it = v.find(QStringLiteral("menu.") + Design::name(m)); it != v.end())
            view.setMenuChecked(m, it->second == QLatin1String("1"));
    }
    for (const char *key : {"option.heater", "option.takeoff"}) {
        const auto it = v.find(QLatin1String(key));
        if (it == v.end())
            continue;
        for (const Option o :
             {Option::HeaterByPressure, Option::HeaterByTemperature, Option::HeaterByHand, Option::TakeoffOff,
              Option::TakeoffHeads, Option::TakeoffBody, Option::TakeoffBodyAuto}) {
            if (Design::name(o) == it->second)
                view.select(o);
        }
    }

    ProcessControl::Kept k;
    k.heaterSteps = intOf(v, "pc.heaterSteps");
    k.heaterCounter = intOf(v, "pc.heaterCounter");
    k.heater1On = intOf(v, "pc.heater1On");
    k.heater2On = intOf(v, "pc.heater2On");
    k.takeoffSteps = intOf(v, "pc.takeoffSteps");
    k.takeoffWidth = intOf(v, "pc.takeoffWidth");
    k.panel.Heater1Prev = intOf(v, "pc.heater1Prev");
    k.panel.Heater2Prev = intOf(v, "pc.heater2Prev");
    k.panel.ButtonTone = intOf(v, "pc.buttonTone");
    m_parts.control.restore(k);

    // The run goes on: RESUME and how long the still was down.
    m_parts.log.Save2Log(RunLog::zeroPrefix() + QStringLiteral("RESUME ") + hoursMinutes(downMs));
    qCInfo(lcApp).noquote() << "run of" << QDateTime::fromMSecsSinceEpoch(run.startMs).toString(Qt::ISODate)
                            << "goes on after" << downMs << "ms down, at tick" << h.tickCount();

    if (const auto resumed = m_journal.resume(run, validBytes); !resumed)
        qCWarning(lcApp) << resumed.error();
    RunCycle::Resume r;
    r.start = QDateTime::fromMSecsSinceEpoch(run.startMs);
    r.elapsedMs = run.elapsedMs + downMs;
    r.kegVolume = doubleOf(v, "run.volume");
    r.kegPercent = doubleOf(v, "run.percent");
    r.pauseFlag = intOf(v, "run.pause", 1);
    m_resuming = true;
    m_parts.cycle.resumeRun(r);
    m_resuming = false;
    m_journal.record(snapshot());
}
