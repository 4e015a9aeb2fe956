// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"
#include "onewire/thermometerwatch.h"
#include "onewire/valveoutput.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class BusExecutor;
class Clock;
class OneWireAdapter;
class Prompter;
class RunHistory;
class SensorNet;

// The 1-Wire bus as the run sees it, without a window: the adapter the
// connection string chooses, discovery and its background retries, the
// measurement passes scheduled around the take-off pulse, the valve output,
// and the alarms for a lost thermometer, a valve switch that does not answer
// and an adapter that fails. Whoever shows or records these (the window, the
// run log, the status page) listens to the events.
//
// All adapter work runs on the executor; every call and event here is on the
// thread that made the supervisor.
class BusSupervisor final : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString connection;    // the chosen connection string
        double simSpeed = 1;   // --sim-speed; 1 leaves the string's own
        QString valveOption;   // --valve; empty: the key Valve, else the line
        QString iniPath;       // the settings file (devices, keys of Main)
        QString comPort = "1"; // the hidden port field
    };

    // The alarm tone a listener to alarmTick() sounds: higher and longer
    // than the idle beep.
    static constexpr int AlarmToneHz = 2400;
    static constexpr int AlarmToneMs = 600;

    // history is read only, for the run's tick count.
    BusSupervisor(Clock &clock, BusExecutor &executor, const RunHistory &history, Options options);
    // On an adapter made elsewhere (options.connection is not read).
    BusSupervisor(std::unique_ptr<OneWireAdapter> adapter, Clock &clock, BusExecutor &executor,
                  const RunHistory &history, Options options);
    ~BusSupervisor() override;

    // The connection string: --adapter, else the read-only key Adapter of
    // section Main, else the serial adapter on the ComPort port ("1").
    static QString connection(const QString &adapterOption, const QString &iniPath);
    // Fails when that string names no known adapter, with the start-up error.
    static Result<void> checkConnection(const QString &adapterOption, const QString &iniPath);
    // The valve output: --valve, else the read-only key Valve of section
    // Main, else the line; refused when not understood, or when the adapter
    // the same options choose cannot drive it.
    static Result<ValveOutput> checkValve(const QString &valveOption, const QString &adapterOption,
                                          const QString &iniPath);
    // The demonstration settings: the simulated thermometer on, named "куб".
    static Result<void> writeDemoDeviceLine(const QString &file);

    // Whether a run is on: only a run's ticks count for the lost-thermometer
    // alarm. Unset: no run.
    std::function<bool()> running;
    // Whether a heater is on: then a pass leaves the line unbroken.
    std::function<bool()> heating;
    // Asks whether a found thermometer is to be used when none is switched
    // on. Unset: nobody is asked.
    Prompter *prompter = nullptr;

    // Discovery (start-up and Command1); done once the table is rebuilt.
    void scan(std::function<void()> done = {});
    // A tick's measurement: the boiler reading, or nullopt when the tick
    // must end there. While the take-off pulse holds the bus, answered at
    // once with the last reading if it is the previous tick's or newer, and
    // a pass is queued for right after the pulse.
    void requestMeasure(std::function<void(std::optional<double> boiler)> done);
    // The same, waiting for the bus (synchronous callers).
    std::optional<double> measure();
    // The run cycle's take-off pulse: open until closed, kept through other
    // bus work meanwhile.
    void setPulse(bool open);
    // The take-off pulse until the clock's tick endTick, its end timed on the
    // bus thread; ended once the bus has closed it. An open pulse gets the
    // new end.
    void pulseUntil(qint64 endTick, std::function<void()> ended);
    // A pulse may run on into the next tick's: the valve is on a switch,
    // which latches while the tick's pass runs.
    bool pulsesJoin() const;
    // LevelNormal (0), LevelPullUp (1), LevelBreak (2), queued on the bus.
    void setLevel(int level);
    // Heater power and the charge for the simulated boiler; nothing on real
    // hardware, nor for a charge that cannot be.
    void setHeaterPower(double watts);
    void setCharge(double volume, double percent);

    bool simulated() const;
    // Why the adapter failed ("port busy", "no answer"); empty while it works.
    QString adapterStatus() const;
    // The adapter's state while no thermometer is found; empty once one is.
    QString adapterState() const;
    // The alarms as the status bar names them; empty while all is well.
    QString thermometerAlarm() const { return m_lostText; }
    QString valveAlarm() const { return m_valveText; }
    // The first of the adapter's failure, the lost thermometer's alarm and
    // the valve's alarm that is on; empty while all is well.
    QString failure() const;
    bool thermometerLost() const { return m_watch.lost(); }
    // The boiler thermometer's last reading in °C, if the last pass gave one.
    std::optional<double> boiler() const { return m_boiler; }
    // The boiler thermometer as last found: an alarm names it even while the
    // table has lost it.
    QString boilerName() const { return m_knownName; }
    QString boilerRom() const { return m_knownRom; }
    // A thermometer discovery found that nobody switched on, as the status
    // bar names it; empty otherwise.
    QString unusedThermometer() const { return m_unusedText; }
    // Why the connection string or the valve output was refused when this
    // was made; the bus is then empty or the valve on the line.
    QString connectionError() const { return m_connectionError; }
    QString valveError() const { return m_valveError; }

    SensorNet &net() { return *m_net; }
    const SensorNet &net() const { return *m_net; }
    OneWireAdapter &adapter() { return *m_adapter; }

signals:
    // A pass read the boiler thermometer (°C).
    void reading(double celsius);
    // An alarm was raised or is over (text is then empty).
    void thermometerLostChanged(bool lost, const QString &text);
    void valveFailedChanged(bool failed, const QString &text);
    // The adapter failed, or works again (why is then empty).
    void adapterChanged(const QString &why);
    // Discovery rebuilt the table: asked for through scan(), or a retry in
    // the background.
    void discovered(bool retried);
    // The pulse opened at this tick of the run was not given by the valve's
    // switch.
    void pulseNotGiven(std::int64_t tick);
    // Once a tick while an alarm lasts.
    void alarmTick();
    // Something the operator should read (a write that failed, a valve that
    // cannot open on this adapter).
    void notice(const QString &message);
    // The adapter's status or state changed (for panels that show them).
    void statusChanged();

private:
    void setUp(Clock &clock);
    void finishPass(bool measured, const std::function<void(std::optional<double>)> &done);
    void finishWithoutPass(const std::function<void(std::optional<double>)> &done);
    void countTick(bool measured);
    void afterDiscovery(bool retried);
    void checkUnusedThermometer();
    void noteAdapter();
    void valveSwitched(bool open, const Result<void> &turned);
    void warnLineWithoutPullUp();
    std::int64_t tick() const;

    BusExecutor &m_executor;
    const RunHistory &m_history;
    Options m_options;
    std::unique_ptr<OneWireAdapter> m_adapter;
    std::unique_ptr<SensorNet> m_net;
    ThermometerWatch m_watch;
    QString m_lostText;
    QString m_valveText;
    QString m_unusedText;
    QString m_lastAdapterStatus;
    QString m_connectionError;
    QString m_valveError;
    QString m_knownName, m_knownRom;
    std::optional<double> m_boiler;
    // A pass is queued behind the open pulse; the run's tick count when the
    // last pass ended (-1: none in this run).
    bool m_passAfterPulse = false;
    std::int64_t m_lastPassTick = -1;
    // The tick of each pulse whose switch turns are still on the bus
    // (front: the oldest).
    std::deque<std::int64_t> m_pulseTicks;
    // The clock the pulse's end is timed against.
    Clock *m_clock = nullptr;
    // The tick whose pulse last said the line cannot open (-1: none).
    std::int64_t m_noPullUpTick = -1;
    // The found thermometer the operator was asked about (once a program run).
    bool m_askedUnused = false;
};
