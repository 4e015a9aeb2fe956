// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"
#include "onewire/adapter.h"
#include "onewire/busexecutor.h"
#include "onewire/deviceentry.h"
#include "onewire/devicegrid.h"
#include "onewire/valveoutput.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <functional>

class Clock;
class Prompter;

// The 1-Wire side of the main window: discovery and the device table with its
// grid, the measurement pass, the line levels, and the adapter work areas the
// service panel shows. Every operation opens its own session on the adapter
// and ends it. Nothing here pumps the event loop: a pass runs to its end
// before any other handler.
//
// The request*() calls are the bus layer: they run their adapter work in
// order on the executor (the bus thread) and apply the result to the table,
// the grid and the line level on the caller's thread. While a take-off pulse
// is open on the line no other request reaches the bus: each waits, in
// order, for the pulse's end, so the valve is never cut short (a switch
// latches, and passes run beside its pulse). The direct calls
// (ScanDevices, MeasureAll, Level*) do both at once on the caller's thread,
// for a caller that owns the bus outright.
class SensorNet final
{
public:
    SensorNet(OneWireAdapter &adapter, const QString &iniPath);
    ~SensorNet();
    SensorNet(const SensorNet &) = delete;
    SensorNet &operator=(const SensorNet &) = delete;

    OneWireAdapter &adapter() { return m_adapter; }
    void setIniPath(const QString &path) { m_iniPath = path; }
    QString iniPath() const { return m_iniPath; }
    // The hidden port field, shown by the service panel.
    void setComPort(const QString &port) { m_comPort = port; }
    QString comPort() const { return m_comPort; }

    // The adapter's work areas as the service panel shows them.
    struct Snapshot
    {
        int sessionHandle = 0;
        QString tmResult = QStringLiteral("-1"); // a number, or " " after Command18
        int firstResult = 0;
        int romResult = 0;
        RomCode romBuffer{};
        QString romText;
        std::array<int, 9> scratchpad{};
        int scratchCrc = 0;
        bool devicesReady = false;
        bool measureBusy = false;
    };
    Snapshot snapshot() const { return m_work; }
    // Command18: the session handle is forgotten and the result shows blank.
    void forgetSession();
    // A handle the service panel opened on the bus.
    void setSessionHandle(int handle) { m_work.sessionHandle = handle; }

    // The line level as last reported by the adapter, and the level that
    // discovery's strong pull-up request answered.
    int lineLevel() const { return m_lineLevel; }
    int startLevelResult() const { return m_startLevelResult; }
    // Told every level the adapter reports, on the caller's thread.
    std::function<void(int level)> onLineLevel;
    // A level the adapter reported to other work on this net's bus.
    void recordLineLevel(int level);

    // Discovery: rebuilds the table, the grid and the SysProfile list from
    // the bus and the settings file, and leaves the line at the break level.
    void ScanDevices();

    // Discovery again in the background while the table holds no
    // thermometer (no adapter, a silent one, or none on the line), whatever
    // the backend: every intervalMs on clock, as a request, so the bus does
    // the work. A thermometer found so is measured once at once, so that the
    // next pass reads a finished conversion. nullptr: no retries.
    static constexpr qint64 RediscoveryMs = 5000;
    void setRediscovery(Clock *clock, qint64 intervalMs = RediscoveryMs);
    qint64 rediscoveryMs() const { return m_retryMs; }
    bool rediscoveryPending() const { return m_retryTimer.has_value(); }
    // Told when a retried discovery is back, on the caller's thread.
    std::function<void()> onRediscovered;
    // The table holds a thermometer found on the bus.
    bool thermometerFound() const;

    // Whether a heater is on (process control knows): then a measurement
    // pass does not break the line after it. Unset: no heater is on.
    std::function<bool()> heating;

    // One measurement pass over the switched-on thermometers. false when
    // there is no device table (after releaseTables()): nothing is measured
    // and the tick ends.
    bool MeasureAll();

    // Why row's thermometer gave no reading in the last pass; empty when it
    // did, or was not measured.
    QString failure(int row) const;
    // The temperature row's thermometer gave in the last pass, if it did.
    std::optional<double> reading(int row) const;
    // The temperature the row's cell shows: the last pass's reading, or for
    // a thermometer switched off since, the last one it gave. nullopt while
    // the cell shows none or a failure.
    std::optional<double> shownReading(int row) const;

    // For a caller that measures whatever is wired, without a settings file
    // (the command-line tool): the table and the grid become every
    // thermometer a search finds, each switched on. How many; a failure when
    // the adapter opens no session.
    Result<std::size_t> takeEveryThermometer();
    // Two passes: the first starts a conversion in every thermometer, the
    // second reads them once Ds18b20::ConversionMs has passed on clock (the
    // adapter's); then done, from clock's timer. A second call replaces a
    // first one still waiting, whose done is then never called.
    void measureConverted(Clock &clock, std::function<void()> done);

    // The executor the requests run on; nullptr: at once, on this thread.
    // It must outlive every request posted to it.
    void setExecutor(BusExecutor *executor);
    BusExecutor &executor() { return *m_executor; }
    // Any adapter work as a request: job on the bus, then done here.
    void onBus(std::function<void()> job, std::function<void()> done = {});
    void requestScan(std::function<void()> done = {});
    // done(false) at once when there is no device table.
    void requestMeasure(std::function<void(bool measured)> done);
    void requestLevel(int level, std::function<void()> done = {});
    // The take-off pulse: the only operation that leaves the line at strong
    // pull-up on purpose. Until it ends every other request is held back;
    // its end sets the normal level and then runs them.
    // With the valve on a switch the pulse turns the switch's channel on and
    // off instead and holds nothing back: the switch latches, so passes run
    // beside it while the line stays normal.
    //
    // beginPulse(clock, endTick, ended) hands the end to the bus: the bus
    // thread closes the valve when clock's tick reaches endTick, against the
    // monotonic clock, however busy this thread is (on a clock that moves
    // only by hand, on that clock's timer). ended runs here after the bus
    // closed it so. Called while a pulse is open, it moves the end.
    // beginPulse() opens a pulse that only endPulse() ends; endPulse() closes
    // an open pulse now, unless the bus has closed it already.
    void beginPulse(Clock &clock, qint64 endTick, std::function<void()> ended = {});
    void beginPulse();
    void endPulse();
    void setValve(const ValveOutput &valve) { m_valve = valve; }
    const ValveOutput &valve() const { return m_valve; }
    // Told after each turn of the valve's switch, on the caller's thread:
    // open or closed as asked, and whether the switch took it.
    std::function<void(bool open, const Result<void> &turned)> onValveSwitched;
    // Open as this thread knows it: from beginPulse() until endPulse() or
    // the bus's word that it closed.
    bool pulseOpen() const { return m_pulseOpen; }
    // The pulse holds other requests back (the valve on the line).
    bool pulseHoldsBus() const { return m_pulseOpen && !m_valve.onSwitch(); }
    // Requests waiting for the pulse's end.
    std::size_t heldRequests() const { return m_held.size(); }
    // The adapter's own reason for its last failure, as of the last request.
    QString adapterError() const { return m_adapterError; }

    void LevelNormal() { setLevel(OneWireAdapter::LevelNormal); }
    void LevelPullUp() { setLevel(OneWireAdapter::LevelStrongPullUp); }
    void LevelBreak() { setLevel(OneWireAdapter::LevelBreak); }

    // Double-click on grid cell (row, col): the switch column toggles, the
    // object column asks for a name; each change is written at once.
    // Does nothing without a device table or on a row without an entry.
    void gridDoubleClick(int row, int col, Prompter &prompter);

    // Writes entry i's settings line; why it could not be written.
    Result<void> SaveDeviceLine(int i);
    // Told when a settings line could not be written; the change stays in
    // the table and the grid.
    std::function<void(const QString &message)> onFailure;

    // Releases the device table and work areas, as closing the window does.
    void releaseTables();
    bool hasDeviceTable() const { return m_devices.has_value(); }
    const std::vector<DeviceEntry> *Devices() const { return m_devices ? &*m_devices : nullptr; }

    DeviceGrid &grid() { return m_grid; }
    const QStringList &SysProfile() const { return m_sysProfile; }

private:
    struct ScanResult
    {
        int handle = 0, setupResult = 0, startLevel = 0, first = 0, romResult = 0, lineLevel = 0,
            endResult = 0;
        RomCode romBuffer{};
    };
    struct PassResult
    {
        int handle = 0, romResult = 0, crc = 0;
        RomCode romBuffer{};
        std::array<int, 9> scratchpad{};
        std::vector<std::optional<QString>> cells; // per device; nullopt: not measured
        std::vector<QString> failures;
        std::vector<std::optional<double>> readings;
        std::optional<int> lineLevel;
    };
    // Adapter work only; these run on the bus.
    ScanResult scanBus();
    // Every thermometer found; nullopt when no session opened.
    std::optional<std::vector<RomCode>> thermometersBus();
    PassResult measureBus(const std::vector<DeviceEntry> &devices, bool breakAfter);
    int levelBus(int level, int *handle = nullptr);
    Result<void> switchBus(bool on);
    // The valve's output turned on the bus, if the bus's pulse is not
    // already so; what the adapter said.
    struct ValveTurn
    {
        bool turned = false;
        Result<void> switched;
        int handle = 0, level = 0;
    };
    ValveTurn valveBus(bool open);
    // The pulse's start or end on the valve's output, as a request.
    void postValve(bool open);
    // A turn's outcome, on the caller's side.
    void applyValve(bool open, const ValveTurn &turn);
    // The bus closes the pulse at its end, if that end still stands.
    std::function<void()> pulseEndJob(std::uint64_t deadline, std::shared_ptr<ValveTurn> turn);
    std::function<void()> pulseEndDone(std::shared_ptr<ValveTurn> turn);
    void cancelPulseTimer();
    // The pulse is over: held requests go to the bus.
    void releaseHeld();
    std::function<void()> withError(std::function<void()> job, std::shared_ptr<QString> error);
    // Their results, applied on the window's side.
    void applyScan(const ScanResult &r);
    // The grid and SysProfile from the table; no pass's outcome yet.
    void showTable();
    QString noSession() const;
    void applyPass(const PassResult &r);

    bool measureNow(bool breakAfter);
    void setLevel(int level);
    void scheduleRediscovery();
    bool breakAfterPass() const { return !(heating && heating()); }
    void setTmResult(int value) { m_work.tmResult = QString::number(value); }

    OneWireAdapter &m_adapter;
    QString m_iniPath;
    QString m_comPort = QStringLiteral("1");
    Snapshot m_work;
    int m_lineLevel = 0;
    int m_startLevelResult = 0;
    std::optional<std::vector<DeviceEntry>> m_devices;
    DeviceGrid m_grid;
    QStringList m_sysProfile;
    SyncBusExecutor m_sync;
    BusExecutor *m_executor = &m_sync;
    bool m_pulseOpen = false;
    // This side's count of pulses, and of ends handed to the bus: an end
    // the bus meets stands only if no later end or endPulse() replaced it.
    std::uint64_t m_pulseId = 0;
    // Shared with the ends under way; the last value says this net is gone.
    std::shared_ptr<std::atomic<std::uint64_t>> m_pulseDeadline =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    static constexpr std::uint64_t NetGone = ~std::uint64_t(0);
    std::function<void()> m_pulseEnded;
    Clock *m_pulseClock = nullptr;
    std::optional<std::uint64_t> m_pulseTimer;
    // Bus side: the valve's output is open.
    bool m_busPulseOpen = false;
    ValveOutput m_valve;
    struct Held
    {
        std::function<void()> job, done;
    };
    std::deque<Held> m_held;
    void post(std::function<void()> job, std::function<void()> done);
    QString m_adapterError;
    Clock *m_retryClock = nullptr;
    qint64 m_retryMs = RediscoveryMs;
    std::optional<std::uint64_t> m_retryTimer;
    // Bus side. ROMs whose last read held the power-up bytes: read again
    // after a conversion, those bytes are a reading.
    std::set<QString> m_powerUpRead;
    std::vector<QString> m_failures;
    std::vector<std::optional<double>> m_readings;
    std::vector<std::optional<double>> m_shown; // per row, as the cells show them
    // measureConverted(): its second pass, due on clock.
    struct Converting
    {
        Clock *clock = nullptr;
        qint64 due = 0;
        std::optional<std::uint64_t> timer;
        std::function<void()> done;
    };
    Converting m_converting;
    void readConverted();
};
