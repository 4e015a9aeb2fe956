// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/onewirewiring.h"

#include "app/applog.h"
#include "app/form1.h"
#include "control/qtsoundsink.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/runlog.h"
#include "onewire/adapterfactory.h"
#include "onewire/busexecutor.h"
#include "onewire/ds2480badapter.h"
#include "onewire/sensornet.h"
#include "onewire/servicepanel.h"
#include "onewire/simbus.h"
#include "onewire/ui/gridbinder.h"
#include "onewire/ui/servicepanelbinder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>
#include <utility>

namespace
{
// The lost-thermometer alarm: higher and longer than the idle beep.
constexpr int AlarmToneHz = 2400;
constexpr int AlarmToneMs = 600;

// The hidden port field holds "1" at load, and discovery runs before the
// settings are read, so the default adapter is always on the first port.
QString comPortAtLoad(Form1 &form)
{
    if (auto *port = form.control<QLineEdit>(Design::ComPort))
        return port->text();
    return QStringLiteral("1");
}

QString settingsPath(Form1 &form)
{
    return form.iniPath().isEmpty() ? AppPaths::iniPath() : form.iniPath();
}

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

QString OneWireWiring::connection(const QString &adapterOption, const QString &iniPath)
{
    return AdapterFactory::choose(adapterOption, iniPath, QStringLiteral("1"));
}

Result<void> OneWireWiring::checkConnection(const QString &adapterOption, const QString &iniPath)
{
    return AdapterFactory::check(connection(adapterOption, iniPath));
}

Result<ValveOutput> OneWireWiring::checkValve(const QString &valveOption, const QString &adapterOption,
                                              const QString &iniPath)
{
    return valveFor(valveOption, iniPath, AdapterFactory::kindOf(connection(adapterOption, iniPath)));
}

Result<void> OneWireWiring::writeDemoDeviceLine(const QString &file)
{
    const auto bytes = SimBus::firstThermometerRom();
    RomCode code = romCodeOf(bytes);
    return SaveDeviceLine(RomTextOf(code), true, QStringLiteral("куб"), file);
}

OneWireWiring::OneWireWiring(Form1 &form)
    : m_form(form)
{
    const QString conn =
        AdapterFactory::choose(form.options().adapter, AppPaths::iniPath(), comPortAtLoad(form));
    AdapterFactory::Options options;
    // 1 is the option's default: a speed given in the string then stands.
    if (form.options().simSpeed != 1)
        options.simSpeed = form.options().simSpeed;
    auto made = AdapterFactory::create(conn, form.clock(), options);
    if (made) {
        m_adapter = std::move(*made);
    } else {
        // main() refuses such a string before the window exists; a window
        // made without that check gets an empty bus and says why.
        m_adapter = std::make_unique<Ds2480bAdapter>(QString(), form.clock());
        m_connectionError = made.error();
        form.showStatus(made.error());
    }

    m_net = std::make_unique<SensorNet>(*m_adapter, settingsPath(form));
    // All adapter work on one bus thread; the window only asks.
    m_executor = form.takeBusExecutor();
    m_net->setExecutor(m_executor.get());
    m_net->setComPort(comPortAtLoad(form));
    m_net->onFailure = [&form](const QString &message) { form.showStatus(message); };
    // An adapter plugged in later, or a thermometer connected later, is
    // taken up without a restart.
    m_net->onRediscovered = [this] { rediscovered(); };
    m_net->setRediscovery(&form.clock());
    m_panel = std::make_unique<ServicePanel>(*m_net);

    // main() refuses a valve output that does not fit before the window
    // exists; a window made without that check keeps the line and says why.
    if (const auto valve = valveFor(form.options().valve, AppPaths::iniPath(), m_adapter->kind())) {
        m_net->setValve(*valve);
    } else {
        m_valveError = valve.error();
        form.showStatus(m_valveError);
    }
    m_net->onValveSwitched = [this](bool open, const Result<void> &turned) { valveSwitched(open, turned); };

    // An operator must never take a simulation for the still.
    if (simulated())
        form.setWindowTitle(form.windowTitle() + QStringLiteral(" — симуляция"));

    wireGrid();
    wireServicePanel();
    showAdapterStatus();
}

OneWireWiring::~OneWireWiring()
{
    // The valve's switch is left off: the turn posted when the run ended
    // (or this one) reaches the bus before it goes, which drops what waits.
    if (m_executor && m_net->valve().onSwitch()) {
        m_net->onValveSwitched = nullptr;
        m_net->endPulse();
        m_executor->drain();
    }
    // The job in progress finishes on the adapter before anything goes.
    m_executor.reset();
}

bool OneWireWiring::simulated() const
{
    return m_adapter->kind() == QLatin1String("sim");
}

QString OneWireWiring::adapterStatus() const
{
    return m_connectionError.isEmpty() ? m_net->adapterError() : m_connectionError;
}

QString OneWireWiring::adapterState() const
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

void OneWireWiring::showAdapterStatus()
{
    if (m_adapterStatus)
        m_adapterStatus->setText(adapterStatus());
    if (!m_adapterState) {
        m_adapterState = new QLabel(m_form.statusBar());
        m_adapterState->setObjectName(QStringLiteral("AdapterState"));
        m_form.statusBar()->addPermanentWidget(m_adapterState);
    }
    const QString state = adapterState();
    m_adapterState->setText(state);
    m_adapterState->setVisible(!state.isEmpty());
    if (m_net->thermometerFound()) {
        m_knownName = m_net->grid().text(1, 0);
        m_knownRom = m_net->grid().text(1, 1);
    }
}

void OneWireWiring::showDiscovery()
{
    if (auto *profiles = m_form.control<QListWidget>(Design::SysProfile)) {
        // The selected entry stays selected when it is listed again.
        const QString selected = profiles->currentItem() ? profiles->currentItem()->text() : QString();
        profiles->clear();
        profiles->addItems(m_net->SysProfile());
        const auto again = profiles->findItems(selected, Qt::MatchExactly);
        if (!selected.isEmpty() && !again.isEmpty())
            profiles->setCurrentItem(again.front());
    }
    if (auto *pow = m_form.control<QLineEdit>(Design::Text44))
        pow->setText(QString::number(m_net->startLevelResult()));
    showAdapterStatus();
}

void OneWireWiring::rediscovered()
{
    showDiscovery();
    // The settings select an entry the start-up discovery could not list.
    auto *profiles = m_form.control<QListWidget>(Design::SysProfile);
    if (profiles && !profiles->currentItem()) {
        const int stored =
            FindListItem(m_net->SysProfile(),
                         ReadIni(QStringLiteral("Main"), QStringLiteral("SysProfile"), m_net->iniPath()));
        if (stored >= 0)
            profiles->setCurrentRow(stored);
    }
    if (m_net->thermometerFound())
        qCInfo(lcApp).noquote() << "thermometer found on a retried discovery:" << m_knownRom;
}

void OneWireWiring::wireGrid()
{
    auto *table = m_form.control<QTableWidget>(Design::MSFlexGrid1);
    if (!table)
        return;
    m_gridBinder = new GridBinder(m_net->grid(), table, this);
    connect(m_gridBinder, &GridBinder::doubleClicked, this,
            [this](int row, int col) { m_net->gridDoubleClick(row, col, m_form.prompter()); });
    if (auto *rescan = m_form.control<QAbstractButton>(Design::Command1))
        connect(rescan, &QAbstractButton::clicked, this, &OneWireWiring::ScanDevices);
}

void OneWireWiring::wireServicePanel()
{
    // Command3 sits in the table view, the others on the panel: all under the window.
    m_panelBinder = new ServicePanelBinder(*m_panel, m_form.centralWidget(), this);
    connect(m_panelBinder, &ServicePanelBinder::pressed, this, [this](ServicePanel::Button button) {
        showAdapterStatus();
        if (ServicePanel::setsLineLevel(button))
            emit lineLevelChanged(m_net->lineLevel());
    });

    // The adapter's own reason for a failure, in the panel's free space
    // right of the rows, below Command18.
    auto *panel = m_form.control<QWidget>(Design::ServicePanel);
    auto *above = m_form.control<QWidget>(Design::Command18);
    auto *below = m_form.control<QWidget>(Design::Command20);
    if (!panel || !above || !below)
        return;
    m_adapterStatus = new QLabel(panel);
    m_adapterStatus->setObjectName(QStringLiteral("AdapterStatus"));
    m_adapterStatus->setWordWrap(true);
    m_adapterStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int gap = above->height() / 2;
    const int top = above->geometry().bottom() + gap;
    m_adapterStatus->setGeometry(above->x(), top, std::max(0, panel->width() - above->x() - gap),
                                 std::max(0, below->y() - gap - top));
    m_adapterStatus->show();
}

void OneWireWiring::ScanDevices()
{
    m_net->setIniPath(settingsPath(m_form));
    const bool startUp = !m_firstScanDone;
    m_firstScanDone = true;
    // Answered at once on the synchronous bus; otherwise when the bus is
    // back, and then the settings that select a discovered entry are read
    // again.
    auto answered = std::make_shared<bool>(false);
    m_net->requestScan([this, startUp, answered] {
        showDiscovery();
        // A missing or silent adapter at start-up is named where the
        // operator looks.
        if (startUp && !adapterStatus().isEmpty())
            m_form.showStatus(QStringLiteral("Адаптер 1-Wire: ") + adapterStatus());
        if (*answered && startUp)
            m_form.LoadSettings();
    });
    *answered = true;
}

bool OneWireWiring::measure()
{
    std::optional<bool> result;
    requestMeasure([&result](bool measured) { result = measured; });
    m_net->executor().flush();
    return result.value_or(false);
}

void OneWireWiring::requestMeasure(std::function<void(bool measured)> done)
{
    const std::int64_t tick = m_form.history().tickCount();
    // A run's first tick: passes of an earlier run are not its readings.
    if (tick <= 1)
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
                    m_lastPassTick = m_form.history().tickCount();
                showAdapterStatus();
            });
        }
        const bool recent = m_lastPassTick >= 0 && m_lastPassTick >= tick - 1;
        const bool ok = recent ? finishMeasure(true) : finishWithoutPass();
        if (done)
            done(ok);
        return;
    }
    m_net->requestMeasure([this, done = std::move(done)](bool measured) {
        if (measured)
            m_lastPassTick = m_form.history().tickCount();
        const bool ok = finishMeasure(measured);
        if (done)
            done(ok);
    });
}

bool OneWireWiring::finishWithoutPass()
{
    // No reading is made up, and the thermometer is not blamed for the pulse.
    showAdapterStatus();
    if (running && running() && !m_valveText.isEmpty())
        soundAlarm();
    return false;
}

bool OneWireWiring::finishMeasure(bool measured)
{
    showAdapterStatus();
    std::optional<QString> shown;
    if (measured)
        shown = m_net->ShowKegTemp(m_form.history());
    if (shown) {
        if (auto *indicator = m_form.control<QLineEdit>(Design::Indicator::BoilerTemperature))
            indicator->setText(*shown);
    }

    // Only ticks of a run count: a run's first tick starts the count afresh.
    if (running && running()) {
        if (m_form.history().tickCount() <= 1) {
            if (m_watch.lost())
                showLost(false);
            m_watch.reset();
        }
        switch (m_watch.tick(shown.has_value())) {
        case ThermometerWatch::Event::Lost: {
            showLost(true);
            const bool row = m_net->thermometerFound();
            QString why = m_net->failure(1);
            if (why.isEmpty())
                why = row ? QStringLiteral("нет показаний") : adapterState();
            if (m_knownRom.isEmpty()) {
                // None was ever found: there is no name to give.
                m_lostText = QStringLiteral("Термометр куба не найден: %1").arg(why);
            } else {
                const QString name = m_knownName.isEmpty() ? QStringLiteral("без названия") : m_knownName;
                m_lostText =
                    QStringLiteral("Термометр куба «%1» %2 не отвечает: %3").arg(name, m_knownRom, why);
            }
            m_form.showStatus(m_lostText);
            m_form.Save2Log(RunLog::zeroPrefix() + QStringLiteral("датчик_не_отвечает"));
            break;
        }
        case ThermometerWatch::Event::Recovered:
            showLost(false);
            showAlarms();
            m_form.Save2Log(RunLog::zeroPrefix() + QStringLiteral("датчик_отвечает"));
            break;
        case ThermometerWatch::Event::None:
            break;
        }
        // The alarm tone at every tick while the thermometer is lost or the
        // valve's switch fails, whatever the sounds box says.
        if (m_watch.lost() || !m_valveText.isEmpty())
            soundAlarm();
    }
    return shown.has_value();
}

void OneWireWiring::soundAlarm()
{
    if (alarmTone)
        alarmTone(AlarmToneHz, AlarmToneMs);
    else if (auto *sound = m_form.findChild<QtSoundSink *>())
        sound->beep(AlarmToneHz, AlarmToneMs);
}

void OneWireWiring::showAlarms()
{
    m_form.showStatus(!m_lostText.isEmpty() ? m_lostText : m_valveText);
}

void OneWireWiring::valveSwitched(bool open, const Result<void> &turned)
{
    const std::int64_t tick = m_pulseTicks.empty() ? -1 : m_pulseTicks.front();
    if (!open && !m_pulseTicks.empty())
        m_pulseTicks.pop_front();
    if (!turned) {
        const QString failure = turned.error();
        // The valve did not open, or did not close on time: either way the
        // tick's take-off is not what was asked.
        if (tick >= 1)
            emit pulseNotGiven(tick);
        const bool raised = m_valveText.isEmpty();
        m_valveText = (open ? QStringLiteral("Клапан отбора не отвечает: %1")
                            : QStringLiteral("Клапан отбора не отвечает, он мог остаться открытым: %1"))
                          .arg(failure);
        qCWarning(lcApp).noquote() << "valve switch" << m_net->valve().toString() << "failed:" << failure;
        m_form.showStatus(m_valveText);
        if (raised)
            m_form.Save2Log(RunLog::zeroPrefix() + QStringLiteral("клапан_не_отвечает"));
        return;
    }
    if (!m_valveText.isEmpty()) {
        m_valveText.clear();
        showAlarms();
        m_form.Save2Log(RunLog::zeroPrefix() + QStringLiteral("клапан_отвечает"));
    }
}

void OneWireWiring::warnLineWithoutPullUp()
{
    if (m_net->valve().onSwitch() || m_adapter->kind() != QLatin1String("owfs"))
        return;
    // Once a run: its first pulse, or the first after a new «start».
    const std::int64_t tick = m_form.history().tickCount();
    if (m_noPullUpTick >= 0 && tick > m_noPullUpTick)
        return;
    m_noPullUpTick = tick;
    m_form.showStatus(
        QStringLiteral("Клапан отбора на линии 1-Wire не откроется: адаптер owfs: не даёт сильной подтяжки. "
                       "Подключите реле клапана к ключу 1-Wire и укажите его в разделе Main файла настроек: "
                       "Valve=switch:3A.XXXXXXXXXXXX.A (или --valve)."));
}

void OneWireWiring::showLost(bool lost)
{
    if (!lost)
        m_lostText.clear();
    auto *indicator = m_form.control<QLineEdit>(Design::Indicator::BoilerTemperature);
    if (!indicator)
        return;
    QFont f = indicator->font();
    f.setStrikeOut(lost);
    indicator->setFont(f);
    indicator->setStyleSheet(
        lost ? QStringLiteral("QLineEdit { border: 2px solid rgb(250, 0, 0); color: rgb(250, 0, 0); }")
             : QString());
}

void OneWireWiring::setLevel(int level)
{
    m_net->requestLevel(level, [this] { showAdapterStatus(); });
}

void OneWireWiring::setPulse(bool open)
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
        m_pulseTicks.push_back(m_form.history().tickCount());
    m_net->beginPulse();
}

void OneWireWiring::pulseUntil(qint64 endTick, std::function<void()> ended)
{
    setPulse(true);
    m_net->beginPulse(m_form.clock(), endTick, std::move(ended));
}

void OneWireWiring::setHeaterPower(double watts)
{
    if (auto *sim = dynamic_cast<SimBus *>(m_adapter.get()))
        m_net->onBus([sim, watts] { sim->setHeaterPower(watts); });
}

void OneWireWiring::setCharge(double volume, double percent)
{
    if (!(volume > 0) || !(percent >= 0 && percent <= 100))
        return;
    if (auto *sim = dynamic_cast<SimBus *>(m_adapter.get()))
        m_net->onBus([sim, volume, percent] { sim->setCharge(volume, percent); });
}

RunCycle::Hooks withOneWireHooks(OneWireWiring &wiring, RunCycle::Hooks hooks)
{
    OneWireWiring *w = &wiring;
    hooks.measure = [w] { return w->measure(); };
    hooks.chargeSet = [w](double volume, double percent) { w->setCharge(volume, percent); };
    hooks.requestMeasure = [w](std::function<void(bool)> done) { w->requestMeasure(std::move(done)); };
    // The pulse's end is timed on the bus thread, not by the window's.
    hooks.pulseUntil = [w](qint64 endTick, std::function<void()> ended) {
        w->pulseUntil(endTick, std::move(ended));
    };
    hooks.pulsesJoin = [w] { return w->net().valve().onSwitch(); };
    // The run cycle sets the strong pull-up only for the take-off pulse and
    // normal only to end it; the bus keeps an open pulse through other work.
    hooks.setLevel = [w](RunCycle::LineLevel level) {
        switch (level) {
        case RunCycle::LineLevel::PullUp:
            w->setPulse(true);
            break;
        case RunCycle::LineLevel::Normal:
            w->setPulse(false);
            break;
        case RunCycle::LineLevel::Break:
            w->setLevel(OneWireAdapter::LevelBreak);
            break;
        }
    };
    return hooks;
}
