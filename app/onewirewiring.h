// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runcycle.h"
#include "core/result.h"
#include "onewire/thermometerwatch.h"
#include "onewire/valveoutput.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class Form1;
class QLabel;
class GridBinder;
class OneWireAdapter;
class SensorNet;
class ServicePanel;
class ServicePanelBinder;
class BusExecutor;

// The 1-Wire parts in the main window: the adapter chosen when it is made
// (--adapter, the Adapter key, ComPort), the device grid, Command1 and
// Command3, the service panel, and the caption while the simulated bus is in
// use. The run cycle calls measure() and setLevel(). Ends before the window.
class OneWireWiring final : public QObject
{
    Q_OBJECT

public:
    explicit OneWireWiring(Form1 &form);
    ~OneWireWiring() override;

    // The connection string: --adapter, else the read-only key Adapter of
    // section Main, else the serial adapter on the ComPort port ("1").
    static QString connection(const QString &adapterOption, const QString &iniPath);
    // Empty when that string names a known adapter; else the start-up error.
    static Result<void> checkConnection(const QString &adapterOption, const QString &iniPath);
    // The valve output: --valve, else the read-only key Valve of section
    // Main, else the line; refused when not understood, or when the adapter
    // the same options choose cannot drive it.
    static Result<ValveOutput> checkValve(const QString &valveOption, const QString &adapterOption,
                                          const QString &iniPath);
    // The demonstration settings: the simulated thermometer on, named "куб".
    static Result<void> writeDemoDeviceLine(const QString &file);

    // Discovery into the grid, SysProfile and Text44 (start-up and Command1).
    void ScanDevices();
    // One measurement pass, then the boiler indicator Text231. false when
    // the tick must end there. measure() waits for the bus; the run cycle
    // uses requestMeasure(), answered when the pass is back. While the
    // take-off pulse holds the bus, requestMeasure() answers at once with
    // the last reading, if it is the previous tick's or newer (false
    // otherwise), and queues a pass for right after the pulse.
    bool measure();
    void requestMeasure(std::function<void(bool measured)> done);
    // LevelNormal (0), LevelPullUp (1), LevelBreak (2), queued on the bus.
    void setLevel(int level);
    // The run cycle's take-off pulse: strong pull-up until it ends, kept
    // through any other bus work meanwhile.
    void setPulse(bool open);
    // The same with its end timed on the bus thread: ended once the bus
    // has closed it. An open pulse gets the new end.
    void pulseUntil(qint64 endTick, std::function<void()> ended);
    // Heater power for the simulated boiler; nothing on real hardware.
    void setHeaterPower(double watts);
    // The charge for the simulated boiler (litres, % vol at 20 °C); nothing
    // on real hardware, nor for a charge that cannot be.
    void setCharge(double volume, double percent);

    // Where the lost-thermometer alarm tone goes; unset: the window's sound
    // output.
    std::function<void(int hz, int ms)> alarmTone;
    // Whether a run is on: only a run's ticks count for the lost-thermometer
    // alarm. Unset: no run.
    std::function<bool()> running;

    bool simulated() const;
    // Why the adapter failed ("port busy", "no answer"), as the service
    // panel's field AdapterStatus shows it; empty while it works.
    QString adapterStatus() const;
    // The lost-thermometer alarm as the status bar names it; empty while the
    // thermometer answers.
    QString thermometerAlarm() const { return m_lostText; }
    // The valve's switch alarm as the status bar names it; empty while the
    // switch answers (and with the valve on the line).
    QString valveAlarm() const { return m_valveText; }
    // The adapter's state while no thermometer is found (shown in the
    // status bar); empty once one is.
    QString adapterState() const;
    SensorNet &net() { return *m_net; }
    OneWireAdapter &adapter() { return *m_adapter; }

signals:
    // A service button set the line level (the run cycle re-asserts an open
    // take-off pulse).
    void lineLevelChanged(int level);
    // The valve's switch did not take the pulse opened at this tick of the
    // run: the valve did not open as the tick's take-off says.
    void pulseNotGiven(std::int64_t tick);

private:
    void wireGrid();
    void wireServicePanel();
    // Shows adapterStatus() on the service panel, and the adapter's state
    // in the status bar while no thermometer is found.
    void showAdapterStatus();
    // Discovery's answer in SysProfile and Text44.
    void showDiscovery();
    // A retried discovery is back.
    void rediscovered();
    // A tick's measurement: the boiler indicator, and the alarm for a lost
    // thermometer.
    bool finishMeasure(bool measured);
    // A tick inside a pulse without a recent reading.
    bool finishWithoutPass();
    void showLost(bool lost);
    // The alarm tone, once (a tick's share while an alarm lasts).
    void soundAlarm();
    // The status bar after an alarm changed: the one still on, or nothing.
    void showAlarms();
    // A turn of the valve's switch is back from the bus.
    void valveSwitched(bool open, const Result<void> &turned);
    // A pulse with the valve on the line over an adapter that has no strong
    // pull-up opens nothing: said once a run.
    void warnLineWithoutPullUp();

    Form1 &m_form;
    std::unique_ptr<OneWireAdapter> m_adapter;
    std::unique_ptr<SensorNet> m_net;
    std::unique_ptr<ServicePanel> m_panel;
    // Declared after the adapter and the net it works on: it goes first.
    std::unique_ptr<BusExecutor> m_executor;
    ThermometerWatch m_watch;
    QString m_lostText;
    bool m_firstScanDone = false;
    // A pass is queued behind the open pulse; the run's tick count when the
    // last pass ended (-1: none in this run).
    bool m_passAfterPulse = false;
    std::int64_t m_lastPassTick = -1;
    GridBinder *m_gridBinder = nullptr;
    ServicePanelBinder *m_panelBinder = nullptr;
    QLabel *m_adapterStatus = nullptr;
    QLabel *m_adapterState = nullptr; // in the status bar, kept across messages
    // The boiler thermometer as last found: an alarm names it even while
    // the table has lost it.
    QString m_knownName, m_knownRom;
    QString m_connectionError; // the string was not understood
    QString m_valveError;      // the valve output refused at start-up
    // The valve's switch: the tick of each pulse whose turns are still on
    // the bus (front: the oldest), and the alarm while it does not answer.
    std::deque<std::int64_t> m_pulseTicks;
    QString m_valveText;
    // The tick whose pulse last said the line cannot open (-1: none).
    std::int64_t m_noPullUpTick = -1;
};

// The run cycle's 1-Wire hooks: measure and requestMeasure (MeasureAll, then
// ShowKegTemp into Text231), setLevel (the take-off pulse, and the break
// level) and chargeSet (the «start» charge for the simulated still). Other
// hooks in `hooks` are kept.
RunCycle::Hooks withOneWireHooks(OneWireWiring &wiring, RunCycle::Hooks hooks = {});
