// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "onewire/adapter.h"
#include "onewire/simoptions.h"
#include "onewire/still/stillmodel.h"
#include "onewire/thermalmodel.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class Clock;

// The "sim" backend: a deterministic 1-Wire bus with DS18B20 models that
// behave as the data sheet says (family 0x28, the 9-byte scratchpad with its
// CRC, 750 ms conversions, 85 °C after power-up, read slots answered with the
// scratchpad), devices of other families, the line level with its recorded
// changes, DS2413 dual switches (family 0x3A) with their recorded output
// changes, fault injection and a model of the still: the first thermometer
// sits in its boiler, and the strong pull-up level or channel A of the first
// switch opens its take-off valve.
class SimBus final : public OneWireAdapter
{
public:
    using RomBytes = std::array<std::uint8_t, 8>;
    using Scratchpad = std::array<std::uint8_t, 9>;

    static constexpr qint64 ConversionMs = 750;

    struct LevelChange
    {
        qint64 tickMs;
        int level;
    };
    // A DS2413 output that changed; on: the output conducts (latch 0).
    struct SwitchChange
    {
        qint64 tickMs;
        int device;
        int channel; // 0: A, 1: B
        bool on;
    };

    explicit SimBus(Clock &clock, const SimOptions &options = {});

    // The ROM of the first thermometer a bus made with these options carries,
    // so that settings can name it before the program runs.
    static RomBytes firstThermometerRom(const SimOptions &options = {});
    // Likewise the first DS2413 switch's ROM (whether or not the options
    // ask for switches).
    static RomBytes firstSwitchRom(const SimOptions &options = {});

    // OneWireAdapter
    QString kind() const override { return QStringLiteral("sim"); }
    int first(int handle) override;
    int next(int handle) override;
    int rom(int handle, RomCode &rom) override;
    int access(int handle) override;
    int touchReset(int handle) override;
    int touchByte(int handle, int byte) override;
    int oneWireLevel(int handle, int operation, int level, int prime) override;
    // Drives a DS2413 as a master would: reset, match ROM, a PIO read for
    // the other channel, a PIO write and its confirmation.
    Result<void> setSwitch(int handle, const RomBytes &rom, int channel, bool on) override;
    QString lastError() const override { return m_lastError; }

    // Devices. The CRC byte of a ROM is computed from the other seven.
    int addDevice(std::uint8_t family, std::uint64_t serial48, bool parasite = false);
    int deviceCount() const { return static_cast<int>(m_devices.size()); }
    RomBytes romOf(int device) const;
    // A device taken off the bus forgets everything; put back, it starts
    // from power-up.
    void setPresent(int device, bool present);
    bool isPresent(int device) const;
    // Pins a thermometer's temperature; nullopt hands it back to the model
    // (the first thermometer) or to room temperature (the others).
    void setFixedTemperature(int device, std::optional<double> celsius);
    // The scratchpad as the device holds it now.
    Scratchpad scratchpad(int device);

    void setFault(SimFault fault, bool on);
    // A fault that holds from fromMs to toMs after the bus was made.
    void addTimedFault(const TimedSimFault &fault);
    bool hasFault(SimFault fault) const { return m_faults.contains(fault); }
    // Whether the line is shorted now, timed faults included (for a chip
    // that answers a reset itself).
    bool lineShorted();

    // Heater power for the still, in watts (the run cycle sets it).
    void setHeaterPower(double watts);
    // The boiler's charge: litres and % vol at 20 °C (the answers at «start»).
    void setCharge(double volumeL, double strength);
    StillModel &thermal() { return m_still; }
    // What really is in the boiler and in the receiver now.
    StillModel::Truth truth();

    // The line level now, a level armed for after the next byte, and every
    // change with its time on the clock.
    int level() const { return m_level; }
    std::optional<int> armedLevel() const { return m_armed; }
    const std::vector<LevelChange> &levelChanges() const { return m_levelChanges; }
    void clearLevelChanges() { m_levelChanges.clear(); }

    // DS2413 outputs: whether a channel conducts now, and every change with
    // its time on the clock (power-up and a switch off the bus included).
    bool switchOn(int device, int channel) const;
    const std::vector<SwitchChange> &switchChanges() const { return m_switchChanges; }
    void clearSwitchChanges() { m_switchChanges.clear(); }
    // The device index of the first switch the options made, if any.
    std::optional<int> firstSwitch() const { return m_firstSwitch; }

private:
    struct Device
    {
        RomBytes rom{};
        bool present = true;
        bool parasite = false;
        bool thermometer = false;
        bool ds2413 = false;
        std::uint8_t latches = 0x3; // bit 0 A, bit 1 B; 1: off
        bool followsModel = false;
        std::optional<double> fixedC;
        Scratchpad pad{};
        std::optional<qint64> conversionDueMs;
    };
    enum class Phase {
        Idle,
        RomCommand,
        MatchRom,
        ReadRom,
        Function,
        ReadScratchpad,
        Converting,
        ReadPower,
        PioRead,
        PioWriteData,
        PioWriteInverse,
        PioWriteConfirm,
        PioWriteStatus,
        PioWriteRefused,
        SearchSlots,
    };

    int openSession() override;
    void sessionEnded() override;
    void applyTimedFaults();
    static RomBytes makeRom(std::uint8_t family, std::uint64_t serial48);
    static Scratchpad powerUpPad();
    static void sealPad(Scratchpad &pad);
    static bool searchesBefore(const RomBytes &a, const RomBytes &b);
    void powerUp(Device &d);
    void settle(Device &d);
    double temperatureOf(const Device &d, qint64 atMs);
    bool answers(const Device &d) const;
    std::vector<int> searchOrder() const;
    void setLevel(int level);
    void setLatches(int device, std::uint8_t latches);
    void updateValve();
    int switchByte(int byte);
    int searchSlots(int byte);
    void communicate();
    bool shortedNow();
    int functionByte(int byte);

    Clock &m_clock;
    StillModel m_still;
    std::vector<Device> m_devices;
    std::set<SimFault> m_faults;
    std::optional<int> m_otherFirstDevice;
    std::optional<int> m_vanishDevice;
    std::optional<int> m_firstSwitch;
    std::vector<TimedSimFault> m_timedFaults;
    std::set<SimFault> m_lastingFaults; // given without a time: they hold throughout
    qint64 m_madeAtMs = 0;
    qint64 m_lookedAtMs = -1; // the last time timed faults were applied, since m_madeAtMs
    QString m_lastError;

    int m_level = LevelNormal;
    std::optional<int> m_armed;
    std::vector<LevelChange> m_levelChanges;
    std::vector<SwitchChange> m_switchChanges;

    // Bus search and the byte protocol.
    std::vector<int> m_search;
    std::size_t m_searchPos = 0;
    std::optional<RomBytes> m_current;
    Phase m_phase = Phase::Idle;
    std::vector<int> m_selected;
    RomBytes m_matchBuffer{};
    int m_matchCount = 0;
    int m_readIndex = 0;
    std::uint8_t m_pioData = 0;
    // Search ROM driven slot by slot: who is still in, and the slot reached
    // (three a bit: the bit, its complement, the master's choice).
    std::vector<int> m_searchIn;
    int m_searchSlot = 0;
};
