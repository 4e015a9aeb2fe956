// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/bussupervisor.h"

#include "core/inifile.h"
#include "core/prompter.h"
#include "core/runhistory.h"
#include "onewire/adapterfactory.h"
#include "onewire/busexecutor.h"
#include "onewire/ds2480badapter.h"
#include "onewire/onewirelog.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"

#include <utility>

namespace
{
// The grid's switch column, as a double-click toggles it.
constexpr int SwitchColumn = 3;

Result<ValveOutput> valveFor(const QString &valveOption, const QString &iniPath, const QString &adapterKind)
{
    auto valve = ValveOutput::parse(ValveOutput::choose(valveOption, iniPath));
    if (!valve)
        return valve;
    if (const auto fits = valve->checkBackend(adapterKind); !fits)
        return Result<ValveOutput>::failure(fits.error());
    return valve;
}
} // namespace

QString BusSupervisor::connection(const QString &adapterOption, const QString &iniPath)
{
    return AdapterFactory::choose(adapterOption, iniPath, QStringLiteral("1"));
}

Result<void> BusSupervisor::checkConnection(const QString &adapterOption, const QString &iniPath)
{
    return AdapterFactory::check(connection(adapterOption, iniPath));
}

Result<ValveOutput> BusSupervisor::checkValve(const QString &valveOption, const QString &adapterOption,
                                              const QString &iniPath)
{
    return valveFor(valveOption, iniPath, AdapterFactory::kindOf(connection(adapterOption, iniPath)));
}

Result<void> BusSupervisor::writeDemoDeviceLine(const QString &file)
{
    const RomCode code = romCodeOf(SimBus::firstThermometerRom());
    return SaveDeviceLine(RomTextOf(code), true, QStringLiteral("куб"), file);
}

BusSupervisor::BusSupervisor(Clock &clock, BusExecutor &executor, const RunHistory &history, Options options)
    : m_executor(executor)
    , m_history(history)
    , m_options(std::move(options))
{
    AdapterFactory::Options made;
    // 1 is the option's default: a speed given in the string then stands.
    if (m_options.simSpeed != 1)
        made.simSpeed = m_options.simSpeed;
    if (auto adapter = AdapterFactory::create(m_options.connection, clock, made)) {
        m_adapter = std::move(*adapter);
    } else {
        // main() refuses such a string first; a supervisor made without that
        // check gets an empty bus and says why.
        m_adapter = std::make_unique<Ds2480bAdapter>(QString(), clock);
        m_connectionError = adapter.error();
    }
    setUp(clock);
}

BusSupervisor::BusSupervisor(std::unique_ptr<OneWireAdapter> adapter, Clock &clock, BusExecutor &executor,
                             const RunHistory &history, Options options)
    : m_executor(executor)
    , m_history(history)
    , m_options(std::move(options))
    , m_adapter(std::move(adapter))
{
    setUp(clock);
}

void BusSupervisor::setUp(Clock &clock)
{
    m_clock = &clock;
    m_net = std::make_unique<SensorNet>(*m_adapter, m_options.iniPath);
    m_net->setExecutor(&m_executor);
    m_net->setComPort(m_options.comPort);
    m_net->heating = [this] { return heating && heating(); };
    m_net->onFailure = [this](const QString &message) { emit notice(message); };
    // An adapter plugged in later, or a thermometer connected later, is
    // taken up without a restart.
    m_net->onRediscovered = [this] { afterDiscovery(true); };
    m_net->setRediscovery(&clock);

    // main() refuses a valve output that does not fit first; a supervisor
    // made without that check keeps the line and says why.
    if (const auto valve = valveFor(m_options.valveOption, m_options.iniPath, m_adapter->kind()))
        m_net->setValve(*valve);
    else
        m_valveError = valve.error();
    m_net->onValveSwitched = [this](bool open, const Result<void> &turned) { valveSwitched(open, turned); };
    m_lastAdapterStatus = adapterStatus();
}

BusSupervisor::~BusSupervisor()
{
    // Whoever answered these may be gone already.
    running = nullptr;
    heating = nullptr;
    prompter = nullptr;
    m_net->setRediscovery(nullptr);
    m_net->onRediscovered = nullptr;
    m_net->onFailure = nullptr;
    m_net->onValveSwitched = nullptr;
    // The valve's switch is left off: the turn posted when the run ended (or
    // this one) reaches the bus before anything goes.
    if (m_net->valve().onSwitch())
        m_net->endPulse();
    // The executor outlives this: every job on the net and its answer are
    // done before the net goes. An answer may queue more (a pass held behind
    // the pulse), hence the loop; none is posted without a request.
    for (int round = 0; round < 8 && !m_executor.idle(); ++round)
        m_executor.flush();
}

std::int64_t BusSupervisor::tick() const
{
    return m_history.tickCount();
}

bool BusSupervisor::simulated() const
{
    return m_adapter->kind() == QLatin1String("sim");
}

QString BusSupervisor::adapterStatus() const
{
    return m_connectionError.isEmpty() ? m_net->adapterError() : m_connectionError;
}

QString BusSupervisor::adapterState() const
{
    if (m_net->thermometerFound() || !m_net->hasDeviceTable())
        return {};
    const QString again =
        QStringLiteral(" Повторный поиск каждые %1 с.").arg(m_net->rediscoveryMs() / 1000.0, 0, 'g', 3);
    const QString status = adapterStatus();
    if (!status.isEmpty())
        return QStringLiteral("Адаптер 1-Wire: ") + status + again;
    return QStringLiteral("Адаптер 1-Wire работает, но термометр на линии не найден.") + again;
}

QString BusSupervisor::failure() const
{
    const QString adapter = adapterStatus();
    if (!adapter.isEmpty())
        return adapter;
    return m_lostText.isEmpty() ? m_valveText : m_lostText;
}

void BusSupervisor::noteAdapter()
{
    if (m_net->thermometerFound()) {
        m_knownName = m_net->grid().text(1, 0);
        m_knownRom = m_net->grid().text(1, 1);
    }
    const QString status = adapterStatus();
    if (status != m_lastAdapterStatus) {
        m_lastAdapterStatus = status;
        emit adapterChanged(status);
    }
    emit statusChanged();
}

// --- discovery ------------------------------------------------------------------

void BusSupervisor::scan(std::function<void()> done)
{
    m_net->setIniPath(m_options.iniPath);
    m_net->requestScan([this, done = std::move(done)] {
        afterDiscovery(false);
        if (done)
            done();
    });
}

void BusSupervisor::afterDiscovery(bool retried)
{
    noteAdapter();
    emit discovered(retried);
    if (retried && m_net->thermometerFound())
        qCInfo(lcOneWire).noquote() << "thermometer found on a retried discovery:" << m_knownRom;
    checkUnusedThermometer();
}

void BusSupervisor::checkUnusedThermometer()
{
    const auto *devices = m_net->Devices();
    const bool unused = m_net->thermometerFound() && !devices->front().Enabled;
    const QString rom = unused ? m_net->grid().text(1, 1) : QString();
    m_unusedText =
        unused ? QStringLiteral("Найден термометр %1, но он не включён: дважды щёлкните «Выкл» в столбце "
                                "«Вкл/Выкл» таблицы термометров, чтобы включить его.")
                     .arg(rom)
               : QString();
    emit statusChanged();
    if (!unused || m_askedUnused || !prompter)
        return;
    // Once a program run: a No stands until the operator switches it on.
    m_askedUnused = true;
    bool anyOn = false;
    for (const DeviceEntry &e : *devices)
        anyOn = anyOn || e.Enabled;
    if (anyOn)
        return;
    if (!prompter->askYesNo(
            QStringLiteral("вопрос"),
            QStringLiteral("Найден термометр %1. Использовать его как термометр куба?").arg(rom)))
        return;
    // As a double-click on its switch cell: the table, the grid and its line
    // of the settings file.
    m_net->gridDoubleClick(1, SwitchColumn, *prompter);
    checkUnusedThermometer();
}

// --- measurement ----------------------------------------------------------------

std::optional<double> BusSupervisor::measure()
{
    std::optional<std::optional<double>> result;
    requestMeasure([&result](std::optional<double> boiler) { result = boiler; });
    m_executor.flush();
    return result ? *result : std::nullopt;
}

void BusSupervisor::requestMeasure(std::function<void(std::optional<double>)> done)
{
    const std::int64_t now = tick();
    // A run's first tick: passes of an earlier run are not its readings.
    if (now <= 1)
        m_lastPassTick = -1;
    if (m_net->pulseHoldsBus()) {
        // The pulse holds the bus. This tick takes the last reading if it is
        // the previous tick's or newer, and a pass is queued for right after
        // the pulse, for the next tick.
        if (!m_passAfterPulse) {
            m_passAfterPulse = true;
            m_net->requestMeasure([this](bool measured) {
                m_passAfterPulse = false;
                if (measured)
                    m_lastPassTick = tick();
                noteAdapter();
            });
        }
        if (m_lastPassTick >= 0 && m_lastPassTick >= now - 1)
            finishPass(true, done);
        else
            finishWithoutPass(done);
        return;
    }
    m_net->requestMeasure([this, done = std::move(done)](bool measured) {
        if (measured)
            m_lastPassTick = tick();
        finishPass(measured, done);
    });
}

void BusSupervisor::finishWithoutPass(const std::function<void(std::optional<double>)> &done)
{
    // No reading is made up, and the thermometer is not blamed for the pulse.
    noteAdapter();
    if (running && running() && !m_valveText.isEmpty())
        emit alarmTick();
    if (done)
        done(std::nullopt);
}

void BusSupervisor::finishPass(bool measured, const std::function<void(std::optional<double>)> &done)
{
    noteAdapter();
    m_boiler = measured ? m_net->shownReading(1) : std::nullopt;
    if (m_boiler)
        emit reading(*m_boiler);
    countTick(m_boiler.has_value());
    if (done)
        done(m_boiler);
}

void BusSupervisor::countTick(bool measured)
{
    // Only ticks of a run count: a run's first tick starts the count afresh.
    if (!running || !running())
        return;
    if (tick() <= 1) {
        if (m_watch.lost()) {
            m_lostText.clear();
            emit thermometerLostChanged(false, {});
        }
        m_watch.reset();
    }
    // A thermometer nobody switched on is not measured: nothing is lost.
    if (!m_unusedText.isEmpty()) {
        if (!m_valveText.isEmpty())
            emit alarmTick();
        return;
    }
    switch (m_watch.tick(measured)) {
    case ThermometerWatch::Event::Lost: {
        const bool row = m_net->thermometerFound();
        QString why = m_net->failure(1);
        if (why.isEmpty())
            why = row ? QStringLiteral("нет показаний") : adapterState();
        if (m_knownRom.isEmpty()) {
            // None was ever found: there is no name to give.
            m_lostText = QStringLiteral("Термометр куба не найден: %1").arg(why);
        } else {
            const QString name = m_knownName.isEmpty() ? QStringLiteral("без названия") : m_knownName;
            m_lostText = QStringLiteral("Термометр куба «%1» %2 не отвечает: %3").arg(name, m_knownRom, why);
        }
        emit thermometerLostChanged(true, m_lostText);
        break;
    }
    case ThermometerWatch::Event::Recovered:
        m_lostText.clear();
        emit thermometerLostChanged(false, {});
        break;
    case ThermometerWatch::Event::None:
        break;
    }
    // The alarm at every tick while the thermometer is lost or the valve's
    // switch fails.
    if (m_watch.lost() || !m_valveText.isEmpty())
        emit alarmTick();
}

// --- the line and the valve -----------------------------------------------------------

void BusSupervisor::valveSwitched(bool open, const Result<void> &turned)
{
    const std::int64_t pulseTick = m_pulseTicks.empty() ? -1 : m_pulseTicks.front();
    if (!open && !m_pulseTicks.empty())
        m_pulseTicks.pop_front();
    if (!turned) {
        const QString failure = turned.error();
        // The valve did not open, or did not close on time: either way the
        // tick's take-off is not what was asked.
        if (pulseTick >= 1)
            emit pulseNotGiven(pulseTick);
        const bool raised = m_valveText.isEmpty();
        m_valveText = (open ? QStringLiteral("Клапан отбора не отвечает: %1")
                            : QStringLiteral("Клапан отбора не отвечает, он мог остаться открытым: %1"))
                          .arg(failure);
        qCWarning(lcOneWire).noquote() << "valve switch" << m_net->valve().toString() << "failed:" << failure;
        // Raised once; each later failure while it lasts is said again.
        if (raised)
            emit valveFailedChanged(true, m_valveText);
        else
            emit notice(m_valveText);
        return;
    }
    if (!m_valveText.isEmpty()) {
        m_valveText.clear();
        emit valveFailedChanged(false, {});
    }
}

void BusSupervisor::warnLineWithoutPullUp()
{
    if (m_net->valve().onSwitch() || m_adapter->kind() != QLatin1String("owfs"))
        return;
    // Once a run: its first pulse, or the first after a new «start».
    const std::int64_t now = tick();
    if (m_noPullUpTick >= 0 && now > m_noPullUpTick)
        return;
    m_noPullUpTick = now;
    emit notice(
        QStringLiteral("Клапан отбора на линии 1-Wire не откроется: адаптер owfs: не даёт сильной подтяжки. "
                       "Подключите реле клапана к ключу 1-Wire и укажите его в разделе Main файла настроек: "
                       "Valve=switch:3A.XXXXXXXXXXXX.A (или --valve)."));
}

void BusSupervisor::pulseUntil(qint64 endTick, std::function<void()> ended)
{
    setPulse(true);
    m_net->beginPulse(*m_clock, endTick, std::move(ended));
}

bool BusSupervisor::pulsesJoin() const
{
    return m_net->valve().onSwitch();
}

void BusSupervisor::setLevel(int level)
{
    m_net->requestLevel(level, [this] { noteAdapter(); });
}

void BusSupervisor::setPulse(bool open)
{
    if (!open) {
        m_net->endPulse();
        return;
    }
    if (m_net->pulseOpen())
        return;
    warnLineWithoutPullUp();
    // Before the request: a synchronous bus answers inside it.
    if (m_net->valve().onSwitch())
        m_pulseTicks.push_back(tick());
    m_net->beginPulse();
}

void BusSupervisor::setHeaterPower(double watts)
{
    if (auto *sim = dynamic_cast<SimBus *>(m_adapter.get()))
        m_net->onBus([sim, watts] { sim->setHeaterPower(watts); });
}

void BusSupervisor::setCharge(double volume, double percent)
{
    if (!(volume > 0) || !(percent >= 0 && percent <= 100))
        return;
    if (auto *sim = dynamic_cast<SimBus *>(m_adapter.get()))
        m_net->onBus([sim, volume, percent] { sim->setCharge(volume, percent); });
}
