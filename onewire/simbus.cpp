// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/simbus.h"
#include "onewire/ds18b20codes.h"
#include "onewire/ds2413codes.h"

#include "core/clock.h"
#include "onewire/crc8.h"
#include "onewire/valveoutput.h"

#include <algorithm>
#include <cmath>

namespace
{
std::uint64_t splitmix64(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Mixes the seed with the device index and keeps the low 48 bits as a ROM serial. The same seed
// always gives the same serials, so thermometers take indices from 0, other families from 100 and
// switches from 200.
std::uint64_t serialFor(std::uint64_t seed, std::uint64_t index)
{
    return splitmix64(seed * 1000003ULL + index) & 0xFFFFFFFFFFFFULL;
}

StillModel::Params modelParams(const SimOptions &o)
{
    StillModel::Params p;
    p.startC = o.startC;
    p.fixedBoilC = o.boilC;
    p.speed = o.speed;
    p.volumeL = o.volumeL;
    p.strength = o.strength;
    p.takeoffMlPerHour = o.takeoffMlPerHour;
    p.plates = o.plates;
    return p;
}

constexpr std::uint8_t kThermometerFamily = 0x28;
constexpr std::uint8_t kOtherFirstFamily = 0x10; // sorts before 0x28 in a bus search
// The index offset for switch serials; firstSwitchRom relies on the first switch using exactly
// this index.
constexpr std::uint64_t kSwitchSerials = 200;    // serial indices of the switches from here on
// A DS2413 latch bit of 1 leaves that output off, so this value means both channels off.
constexpr std::uint8_t kBothOff = 0x3;
} // namespace

// Thermometers are added first, so the first thermometer made is the one that follows the still
// model. Lasting faults are applied only after every device exists, so Vanish and SwitchVanish
// find their devices. The creation time is taken before timed faults are added, because their
// windows are measured from it.
SimBus::SimBus(Clock &clock, const SimOptions &options)
    : m_clock(clock)
    , m_still(modelParams(options), clock.tickMs())
{
    // The heater power is set from the options before any device is added, using the same clock
    // tick as the model's start.
    m_still.setHeaterPower(options.heaterPowerW, clock.tickMs());
    for (int t = 0; t < options.thermometers; ++t) {
        const int i = addDevice(kThermometerFamily, serialFor(options.seed, static_cast<std::uint64_t>(t)),
                                options.parasite);
        m_devices[i].followsModel = t == 0;
    }
    for (std::size_t i = 0; i < options.otherFamilies.size(); ++i)
        addDevice(static_cast<std::uint8_t>(options.otherFamilies[i]), serialFor(options.seed, 100 + i));
    for (int s = 0; s < options.switches; ++s) {
        const int i = addDevice(Ds2413::Family,
                                serialFor(options.seed, kSwitchSerials + static_cast<std::uint64_t>(s)));
        if (s == 0)
            m_firstSwitch = i;
    }
    for (SimFault f : options.faults)
        setFault(f, true);
    // Recorded so that applyTimedFaults never switches off a fault that was given without a time.
    m_lastingFaults = options.faults;
    m_madeAtMs = clock.tickMs();
    for (const TimedSimFault &f : options.timedFaults)
        addTimedFault(f);
}

void SimBus::addTimedFault(const TimedSimFault &fault)
{
    // The new fault is applied at once, so a window that is already open at this moment takes
    // effect immediately.
    m_timedFaults.push_back(fault);
    applyTimedFaults();
}

// Called at every bus operation, so a fault shows mid-session as it would on
// a real line. A window that opened and closed between two operations still
// happened: a thermometer that left the bus in it comes back from power-up.
void SimBus::applyTimedFaults()
{
    if (m_timedFaults.empty())
        return;
    // Time since construction, the same base as the fromMs and toMs of each timed fault.
    const qint64 since = m_clock.tickMs() - m_madeAtMs;
    std::set<SimFault> due;
    std::set<SimFault> passed;
    std::set<SimFault> timed;
    for (const TimedSimFault &f : m_timedFaults) {
        timed.insert(f.fault);
        if (f.fromMs <= since && since < f.toMs)
            due.insert(f.fault);
        else if (m_lookedAtMs < f.fromMs && f.toMs <= since)
            passed.insert(f.fault);
    }
    // Advancing the last look means a passed window is replayed only once.
    m_lookedAtMs = since;
    for (SimFault f : timed) {
        if (m_lastingFaults.contains(f))
            continue;
        const bool on = due.contains(f);
        // Several entries may share a fault. A fault is on if any of its windows is due now.
        if (!on && passed.contains(f) && !hasFault(f))
            setFault(f, true);
        if (on != hasFault(f))
            setFault(f, on);
    }
}

bool SimBus::lineShorted()
{
    applyTimedFaults();
    return hasFault(SimFault::Short);
}

// Uses the same family and serial index (0) as the constructor, so the ROM matches the bus's first
// thermometer for the same options.
SimBus::RomBytes SimBus::firstThermometerRom(const SimOptions &options)
{
    return makeRom(kThermometerFamily, serialFor(options.seed, 0));
}

SimBus::RomBytes SimBus::firstSwitchRom(const SimOptions &options)
{
    return makeRom(Ds2413::Family, serialFor(options.seed, kSwitchSerials));
}

// The serial is stored little-endian in bytes 1 to 6, and byte 7 is the CRC-8 of the first seven
// bytes.
SimBus::RomBytes SimBus::makeRom(std::uint8_t family, std::uint64_t serial48)
{
    RomBytes r{};
    r[0] = family;
    for (int i = 0; i < 6; ++i)
        r[1 + i] = static_cast<std::uint8_t>((serial48 >> (8 * i)) & 0xFF);
    r[7] = CRC8(std::span<const std::uint8_t>(r.data(), 7));
    return r;
}

SimBus::Scratchpad SimBus::powerUpPad()
{
    // The CRC slot is left zero here and filled in by sealPad.
    Scratchpad p{0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0};
    sealPad(p);
    return p;
}

void SimBus::sealPad(Scratchpad &pad)
{
    pad[8] = CRC8(std::span<const std::uint8_t>(pad.data(), 8));
}

// Gives the order in which a ROM search finds devices. The first differing bit decides, and the
// ROM holding 0 there comes first. Example: family 0x10 against 0x28 agree on bits 0 to 2, and at
// bit 3 only 0x28 has a 1, so 0x10 comes first. Equal ROMs compare false, as std::sort needs.
bool SimBus::searchesBefore(const RomBytes &a, const RomBytes &b)
{
    // The search takes the 0 branch first, bit 0 of byte 0 first.
    for (int i = 0; i < 64; ++i) {
        const int ba = (a[i / 8] >> (i % 8)) & 1;
        const int bb = (b[i / 8] >> (i % 8)) & 1;
        if (ba != bb)
            return ba < bb;
    }
    return false;
}

// Returns the new device's index. That index stays valid because devices are only appended, never
// removed.
int SimBus::addDevice(std::uint8_t family, std::uint64_t serial48, bool parasite)
{
    Device d;
    d.rom = makeRom(family, serial48);
    d.parasite = parasite;
    d.thermometer = family == kThermometerFamily;
    d.ds2413 = family == Ds2413::Family;
    powerUp(d);
    m_devices.push_back(d);
    return static_cast<int>(m_devices.size()) - 1;
}

SimBus::RomBytes SimBus::romOf(int device) const
{
    return m_devices.at(static_cast<std::size_t>(device)).rom;
}

void SimBus::setPresent(int device, bool present)
{
    Device &d = m_devices.at(static_cast<std::size_t>(device));
    // A call that does not change presence does nothing. In particular it does not power the
    // device up again.
    if (d.present == present)
        return;
    d.present = present;
    // Both leaving and rejoining reset the scratchpad and cancel any pending conversion.
    powerUp(d);
    // A switch without the line has no power: its outputs drop, and it comes
    // back with both off.
    if (d.ds2413)
        setLatches(device, kBothOff);
}

bool SimBus::isPresent(int device) const
{
    return m_devices.at(static_cast<std::size_t>(device)).present;
}

void SimBus::setFixedTemperature(int device, std::optional<double> celsius)
{
    m_devices.at(static_cast<std::size_t>(device)).fixedC = celsius;
}

SimBus::Scratchpad SimBus::scratchpad(int device)
{
    // Settling first means a conversion that has finished by now shows in the returned bytes.
    Device &d = m_devices.at(static_cast<std::size_t>(device));
    settle(d);
    return d.pad;
}

void SimBus::setFault(SimFault fault, bool on)
{
    if (on)
        m_faults.insert(fault);
    else
        m_faults.erase(fault);

    if (fault == SimFault::OtherFirst) {
        // The extra device is created only the first time the fault is switched on. After that,
        // switching the fault only changes the device's presence.
        if (!m_otherFirstDevice && on)
            m_otherFirstDevice = addDevice(kOtherFirstFamily, 0x0000'0000'0001ULL);
        if (m_otherFirstDevice)
            setPresent(*m_otherFirstDevice, on);
    } else if (fault == SimFault::Vanish) {
        // The device removed is the lowest-indexed thermometer, chosen once and kept for later
        // toggles. With no thermometer, the fault removes nothing.
        if (!m_vanishDevice) {
            for (int i = 0; i < deviceCount(); ++i) {
                if (m_devices[static_cast<std::size_t>(i)].thermometer) {
                    m_vanishDevice = i;
                    break;
                }
            }
        }
        if (m_vanishDevice)
            setPresent(*m_vanishDevice, !on);
    } else if (fault == SimFault::SwitchVanish) {
        // Without any switch in the options, this fault changes only the fault set.
        if (m_firstSwitch)
            setPresent(*m_firstSwitch, !on);
    }
}

void SimBus::setHeaterPower(double watts)
{
    m_still.setHeaterPower(watts, m_clock.tickMs());
}

StillModel::Truth SimBus::truth()
{
    return m_still.truthAt(m_clock.tickMs());
}

void SimBus::setCharge(double volumeL, double strength)
{
    m_still.setCharge(volumeL, strength, m_clock.tickMs());
}

void SimBus::powerUp(Device &d)
{
    d.pad = powerUpPad();
    // Dropping the due time means a conversion that was started before power loss never writes its
    // result.
    d.conversionDueMs.reset();
}

double SimBus::temperatureOf(const Device &d, qint64 atMs)
{
    // A fixed value wins over the model. Only the model-following thermometer tracks the still;
    // the others read the model's ambient temperature.
    if (d.fixedC)
        return *d.fixedC;
    if (d.followsModel)
        return m_still.temperatureAt(atMs);
    return m_still.params().ambientC;
}

// Writes a conversion's result lazily, the first time the device is looked at after the due time.
// The temperature used is the one at the due time, not at the moment of the look.
void SimBus::settle(Device &d)
{
    if (!d.conversionDueMs || m_clock.tickMs() < *d.conversionDueMs)
        return;
    // Power lost after the conversion ended: the read finds the power-up bytes.
    if (hasFault(SimFault::PowerUp)) {
        powerUp(d);
        return;
    }
    // The value is clamped to the DS18B20's measuring range and stored in sixteenths of a degree,
    // in two's complement. Example: 21.3 °C gives 340.8, rounded to 341, which is 0x0155, so
    // pad[0] is 0x55 and pad[1] is 0x01. Likewise −0.5 °C gives −8, stored as 0xFFF8.
    const double c = std::clamp(temperatureOf(d, *d.conversionDueMs), -55.0, 125.0);
    const auto raw = static_cast<std::int16_t>(std::lround(c * 16.0));
    const auto u = static_cast<std::uint16_t>(raw);
    d.pad[0] = static_cast<std::uint8_t>(u & 0xFF);
    d.pad[1] = static_cast<std::uint8_t>(u >> 8);
    sealPad(d.pad);
    d.conversionDueMs.reset();
}

bool SimBus::answers(const Device &d) const
{
    // NoPresence silences every device at once, whatever its own presence.
    return d.present && !hasFault(SimFault::NoPresence);
}

std::vector<int> SimBus::searchOrder() const
{
    // Only devices that answer now are listed, sorted into the order a real search would find
    // them.
    std::vector<int> order;
    for (int i = 0; i < deviceCount(); ++i) {
        if (answers(m_devices[static_cast<std::size_t>(i)]))
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [this](int a, int b) {
        return searchesBefore(m_devices[static_cast<std::size_t>(a)].rom,
                              m_devices[static_cast<std::size_t>(b)].rom);
    });
    return order;
}

void SimBus::setLevel(int level)
{
    // Setting the level it already has records nothing and leaves the valve untouched.
    if (level == m_level)
        return;
    m_level = level;
    m_levelChanges.push_back({m_clock.tickMs(), level});
    updateValve();
    if (level == LevelBreak) {
        // The line held low takes the power from parasite-powered devices.
        for (Device &d : m_devices) {
            if (d.parasite)
                powerUp(d);
        }
    }
}

void SimBus::setLatches(int device, std::uint8_t latches)
{
    Device &d = m_devices.at(static_cast<std::size_t>(device));
    // Only the two latch bits are kept. A change is logged for each channel whose conducting state
    // flips, where a latch bit of 0 means conducting.
    const std::uint8_t now = latches & kBothOff;
    for (int channel = 0; channel < 2; ++channel) {
        const bool was = ((d.latches >> channel) & 1) == 0;
        const bool on = ((now >> channel) & 1) == 0;
        if (was != on)
            m_switchChanges.push_back({m_clock.tickMs(), device, channel, on});
    }
    d.latches = now;
    updateValve();
}

bool SimBus::switchOn(int device, int channel) const
{
    const Device &d = m_devices.at(static_cast<std::size_t>(device));
    // Returns false for a device that is not a DS2413 or for a channel outside 0 and 1, rather
    // than throwing an error.
    return d.ds2413 && channel >= 0 && channel < 2 && ((d.latches >> channel) & 1) == 0;
}

// The valve's relay hangs on the line (opened by the strong pull-up) or on
// channel A of the first switch; either opens it.
void SimBus::updateValve()
{
    // The valve is open when either source holds it open, so closing one source leaves it open if
    // the other still holds.
    const bool onSwitch = m_firstSwitch && switchOn(*m_firstSwitch, 0);
    m_still.setValveOpen(m_level == LevelStrongPullUp || onSwitch, m_clock.tickMs());
}

void SimBus::communicate()
{
    // Any bus communication returns the line to normal, which ends a strong pull-up or break. A
    // level armed for after the next byte is applied after this, in touchByte.
    if (m_level != LevelNormal)
        setLevel(LevelNormal);
}

int SimBus::openSession()
{
    m_lastError.clear();
    applyTimedFaults();
    // The simulated bus has only this one session handle.
    return 1;
}

// A reset or a search on a shorted line fails, and says why.
bool SimBus::shortedNow()
{
    if (!hasFault(SimFault::Short))
        return false;
    m_lastError = QStringLiteral("Короткое замыкание на линии 1-Wire.");
    return true;
}

void SimBus::sessionEnded()
{
    m_phase = Phase::Idle;
    m_selected.clear();
}

// Takes a snapshot of the search order at this moment. Devices that appear or leave later are not
// seen until the next call to first. On a shorted line the search fails before the snapshot, and
// lastError says why.
int SimBus::first(int handle)
{
    if (!valid(handle))
        return InvalidSession;
    applyTimedFaults();
    communicate();
    if (shortedNow())
        return CommunicationFailed;
    m_phase = Phase::Idle;
    m_search = searchOrder();
    m_searchPos = 0;
    return next(handle);
}

int SimBus::next(int handle)
{
    if (!valid(handle))
        return InvalidSession;
    // At the end this returns 0 and leaves the current ROM on the last device found.
    if (m_searchPos >= m_search.size())
        return 0;
    m_current = m_devices[static_cast<std::size_t>(m_search[m_searchPos++])].rom;
    return 1;
}

int SimBus::rom(int handle, RomCode &rom)
{
    if (!valid(handle))
        return InvalidSession;
    return exchangeRom(rom, m_current);
}

int SimBus::access(int handle)
{
    if (!valid(handle))
        return InvalidSession;
    applyTimedFaults();
    communicate();
    if (shortedNow())
        return CommunicationFailed;
    m_phase = Phase::Idle;
    m_selected.clear();
    // Without a search result there is nothing to match, so no device is selected.
    if (!m_current)
        return 0;
    // At most one device is selected: the first answering device whose ROM equals the current ROM.
    for (int i = 0; i < deviceCount(); ++i) {
        const Device &d = m_devices[static_cast<std::size_t>(i)];
        if (answers(d) && d.rom == *m_current) {
            m_selected.push_back(i);
            m_phase = Phase::Function;
            return 1;
        }
    }
    return 0;
}

int SimBus::touchReset(int handle)
{
    if (!valid(handle))
        return InvalidSession;
    applyTimedFaults();
    communicate();
    if (shortedNow())
        return CommunicationFailed;
    // Any earlier selection is cleared, so the next byte must be a ROM command. Presence is
    // reported if at least one device answers.
    m_selected.clear();
    for (const Device &d : m_devices) {
        if (answers(d)) {
            m_phase = Phase::RomCommand;
            return 1;
        }
    }
    m_phase = Phase::Idle;
    return 0;
}

int SimBus::touchByte(int handle, int byte)
{
    if (!valid(handle))
        return InvalidSession;
    if (byte < 0 || byte > 0xFF)
        return CommunicationFailed;
    applyTimedFaults();
    communicate();
    // Returns 0 even for a write, so the master sees every bit read as zero.
    if (hasFault(SimFault::Short))
        return 0; // every slot reads the line held low

    // Bits are combined as on a wired-AND line. The master's byte (0xFF for a read) comes back
    // unchanged unless a device pulls some of its bits to 0.
    int result = byte;
    switch (m_phase) {
    case Phase::Idle:
        break;
    case Phase::RomCommand:
        // Both commands select every answering device. With ReadRom, several devices answer at
        // once and their ROM bytes AND together.
        if (byte == Ds18b20::SkipRom || byte == Ds18b20::ReadRom) {
            for (int i = 0; i < deviceCount(); ++i) {
                if (answers(m_devices[static_cast<std::size_t>(i)]))
                    m_selected.push_back(i);
            }
            m_phase = byte == Ds18b20::SkipRom ? Phase::Function : Phase::ReadRom;
            m_readIndex = 0;
        } else if (byte == Ds18b20::MatchRom) {
            m_phase = Phase::MatchRom;
            m_matchCount = 0;
        } else if (byte == Ds18b20::SearchRom) {
            m_searchIn.clear();
            for (int i = 0; i < deviceCount(); ++i) {
                if (answers(m_devices[static_cast<std::size_t>(i)]))
                    m_searchIn.push_back(i);
            }
            m_searchSlot = 0;
            m_phase = Phase::SearchSlots;
        } else {
            m_phase = Phase::Idle;
        }
        break;
    case Phase::MatchRom:
        // After all eight bytes, every answering device with this exact ROM is selected, which can
        // be none. The bus goes on to the function phase either way.
        m_matchBuffer[static_cast<std::size_t>(m_matchCount++)] = static_cast<std::uint8_t>(byte);
        if (m_matchCount == 8) {
            m_selected.clear();
            for (int i = 0; i < deviceCount(); ++i) {
                const Device &d = m_devices[static_cast<std::size_t>(i)];
                if (answers(d) && d.rom == m_matchBuffer)
                    m_selected.push_back(i);
            }
            m_phase = Phase::Function;
        }
        break;
    case Phase::ReadRom:
        for (int i : m_selected)
            result &= m_devices[static_cast<std::size_t>(i)].rom[static_cast<std::size_t>(m_readIndex)];
        if (++m_readIndex == 8)
            m_phase = Phase::Idle;
        break;
    case Phase::Function:
        result = functionByte(byte);
        break;
    case Phase::ReadScratchpad:
        // Only the first byte fails; later bytes of the same read return data again.
        if (hasFault(SimFault::ReadFail) && m_readIndex == 0) {
            result = CommunicationFailed;
            break;
        }
        for (int i : m_selected) {
            Device &d = m_devices[static_cast<std::size_t>(i)];
            // Bytes after the ninth return the master's byte, as no thermometer drives the line
            // then.
            if (!d.thermometer || m_readIndex > 8)
                continue;
            Scratchpad pad = d.pad;
            if (hasFault(SimFault::ZeroScratchpad))
                pad.fill(0);
            // Flipping bits in the CRC byte makes the master's CRC check fail, while leaving the
            // data bytes intact.
            if (hasFault(SimFault::BadCrc))
                pad[8] ^= 0x5A;
            result &= pad[static_cast<std::size_t>(m_readIndex)];
        }
        ++m_readIndex;
        break;
    case Phase::Converting:
        for (int i : m_selected) {
            Device &d = m_devices[static_cast<std::size_t>(i)];
            settle(d);
            // While any externally powered thermometer is still converting, read slots return 0.
            // Parasite-powered devices cannot signal progress and leave the byte as written.
            if (d.thermometer && d.conversionDueMs && !d.parasite)
                result = 0;
        }
        break;
    case Phase::ReadPower:
        for (int i : m_selected) {
            // A parasite-powered device pulls the byte to 0, and an externally powered one leaves
            // it as written.
            if (m_devices[static_cast<std::size_t>(i)].parasite)
                result = 0;
        }
        break;
    case Phase::SearchSlots:
        result = searchSlots(byte);
        break;
    case Phase::PioRead:
    case Phase::PioWriteData:
    case Phase::PioWriteInverse:
    case Phase::PioWriteConfirm:
    case Phase::PioWriteStatus:
    case Phase::PioWriteRefused:
        result = switchByte(byte);
        break;
    }

    // An armed level, such as a strong pull-up primed after the next byte, is applied only after
    // this byte's handling, so it is not undone by the communicate call at the top.
    if (m_armed) {
        const int level = *m_armed;
        m_armed.reset();
        setLevel(level);
    }
    return result;
}

int SimBus::functionByte(int byte)
{
    const qint64 now = m_clock.tickMs();
    switch (byte) {
    case Ds18b20::ConvertT:
        for (int i : m_selected) {
            Device &d = m_devices[static_cast<std::size_t>(i)];
            if (!d.thermometer)
                continue;
            // Settling first writes any earlier conversion that has already finished, before a new
            // due time replaces it.
            settle(d);
            // The conversion's result is written by settle once the clock passes now plus 750 ms.
            d.conversionDueMs = now + ConversionMs;
        }
        m_phase = Phase::Converting;
        break;
    case Ds18b20::ReadScratchpad:
        for (int i : m_selected)
            settle(m_devices[static_cast<std::size_t>(i)]);
        m_phase = Phase::ReadScratchpad;
        m_readIndex = 0;
        break;
    case Ds18b20::ReadPowerSupply:
        m_phase = Phase::ReadPower;
        break;
    case Ds2413::PioAccessRead:
        m_phase = Phase::PioRead;
        break;
    case Ds2413::PioAccessWrite:
        m_phase = Phase::PioWriteData;
        break;
    // An unknown function command leaves the bus idle until the next reset.
    default:
        m_phase = Phase::Idle;
        break;
    }
    return byte;
}

// The DS2413's side of its two function commands. Only switches drive the
// line here; a device of another family selected with them stays silent.
int SimBus::switchByte(int byte)
{
    int result = byte;
    const auto eachSwitch = [this](auto fn) {
        for (int i : m_selected) {
            if (m_devices[static_cast<std::size_t>(i)].ds2413)
                fn(i, m_devices[static_cast<std::size_t>(i)]);
        }
    };
    switch (m_phase) {
    case Phase::PioRead:
        // The pins are sampled anew for every byte, until a reset.
        eachSwitch([&](int, const Device &d) { result &= Ds2413::statusOf(d.latches); });
        break;
    case Phase::PioWriteData:
        m_pioData = static_cast<std::uint8_t>(byte);
        m_phase = Phase::PioWriteInverse;
        break;
    case Phase::PioWriteInverse:
        // The second byte must be the exact inverse of the data byte. Example: data 0xFD needs
        // 0x02.
        if (byte == (~m_pioData & 0xFF)) {
            // The new latches reach every selected switch, and each flipped output is logged by
            // setLatches.
            eachSwitch([&](int i, const Device &) { setLatches(i, m_pioData); });
            m_phase = Phase::PioWriteConfirm;
        } else {
            // A garbled transfer changes nothing; the switch waits for a reset.
            m_phase = Phase::PioWriteRefused;
        }
        break;
    case Phase::PioWriteConfirm:
        eachSwitch([&](int, const Device &) { result &= Ds2413::WriteConfirmed; });
        m_phase = Phase::PioWriteStatus;
        break;
    case Phase::PioWriteStatus:
        eachSwitch([&](int, const Device &d) { result &= Ds2413::statusOf(d.latches); });
        m_phase = Phase::PioWriteData; // the next write follows without a new command
        break;
    default:
        break;
    }
    return result;
}

// Search ROM without an accelerator, eight slots a byte (owserver checks
// that one device is there this way): for each ROM bit the devices still in
// send the bit and its complement, then drop out unless the master's bit is
// theirs. The one left after 64 bits is selected, as after a match.
int SimBus::searchSlots(int byte)
{
    // Each master byte carries eight slots, bit 0 first. Every ROM bit takes three slots: the
    // devices' bit, its complement, then the master's choice. All 64 bits make 192 slots, which is
    // 24 bytes.
    int result = 0;
    for (int i = 0; i < 8; ++i) {
        const int written = (byte >> i) & 1;
        int slot = written;
        const int n = m_searchSlot / 3;
        if (n < 64) {
            const auto bitOf = [&](int device) {
                return (m_devices[static_cast<std::size_t>(device)].rom[static_cast<std::size_t>(n / 8)] >>
                        (n % 8)) &
                       1;
            };
            switch (m_searchSlot % 3) {
            case 0:
                // A wired AND: the slot reads 0 if any remaining device has 0 at this bit. The
                // master must write a 1 to read it.
                for (int d : m_searchIn)
                    slot &= bitOf(d);
                break;
            case 1:
                for (int d : m_searchIn)
                    slot &= 1 - bitOf(d);
                break;
            default:
                // The master's written bit selects the branch. Devices whose bit differs drop out,
                // and the slot echoes what was written.
                std::erase_if(m_searchIn, [&](int d) { return bitOf(d) != written; });
                break;
            }
            // Once all 192 slots are done, slots that follow just echo the master's bits, because
            // n stays at 64 or above.
            if (++m_searchSlot == 64 * 3) {
                // 24 whole bytes: the function command starts with the next.
                m_selected = m_searchIn;
                m_phase = Phase::Function;
            }
        }
        result |= slot << i;
    }
    return result;
}

Result<void> SimBus::setSwitch(int handle, const RomBytes &rom, int channel, bool on)
{
    // The handle is checked first, then the channel number, before the line is touched.
    if (!valid(handle))
        return fail(QStringLiteral("Сеанс 1-Wire не открыт."));
    ValveOutput named;
    named.kind = ValveOutput::Kind::Switch;
    named.rom = rom;
    named.channel = channel;
    if (channel < 0 || channel > 1)
        return fail(QStringLiteral("У ключа %1 нет канала %2: у DS2413 только A и B.")
                        .arg(named.deviceName())
                        .arg(channel));
    const auto silent = [&] { return fail(QStringLiteral("Ключ %1 не отвечает.").arg(named.deviceName())); };
    // Reset and match ROM; below 0 when the line failed.
    const auto select = [&]() -> int {
        const int presence = touchReset(handle);
        if (presence != 1)
            return presence;
        touchByte(handle, Ds18b20::MatchRom);
        for (std::uint8_t b : rom)
            touchByte(handle, b);
        return 1;
    };
    const auto lineFailed = [&] {
        return fail(m_lastError.isEmpty() ? QStringLiteral("Линия 1-Wire не отвечает.") : m_lastError);
    };

    // The other channel keeps its state: read both first.
    int selected = select();
    if (selected < 0)
        return lineFailed();
    if (selected == 0)
        return silent();
    touchByte(handle, Ds2413::PioAccessRead);
    const int status = touchByte(handle, 0xFF);
    // A valid PIO status has its high nibble as the complement of its low nibble. Anything else is
    // treated as a switch that does not answer.
    if (status < 0 || ((status >> 4) ^ (status & 0x0F)) != 0x0F)
        return silent();
    const int latches = ((status & Ds2413::LatchA) ? 1 : 0) | ((status & Ds2413::LatchB) ? 2 : 0);
    // Turning a channel on clears its latch bit, and turning it off sets the bit. Example: latches
    // 3 with channel 1 turned on gives 3 & ~2, which is 1.
    const int wanted = on ? latches & ~(1 << channel) : latches | (1 << channel);

    selected = select();
    if (selected < 0)
        return lineFailed();
    if (selected == 0)
        return silent();
    // The unused upper six bits are written as 1. Example: wanted 1 gives 0xFD, followed by its
    // inverse 0x02.
    const int data = 0xFC | wanted;
    touchByte(handle, Ds2413::PioAccessWrite);
    touchByte(handle, data);
    touchByte(handle, ~data & 0xFF);
    const int confirmed = touchByte(handle, 0xFF);
    const int after = touchByte(handle, 0xFF);
    // The reset ends the write sequence, which would otherwise wait for another data byte.
    touchReset(handle);
    // A refused write leaves the latches unchanged and does not read back the confirmation byte,
    // so it is reported as a silent switch.
    if (confirmed != Ds2413::WriteConfirmed || after != Ds2413::statusOf(static_cast<std::uint8_t>(wanted)))
        return silent();
    return {};
}

int SimBus::oneWireLevel(int handle, int operation, int level, int prime)
{
    if (!valid(handle))
        return InvalidSession;
    applyTimedFaults();
    // Any operation other than set only reads the level and changes nothing.
    if (operation != OperationSet)
        return m_level;
    if (level < LevelNormal || level > LevelBreak)
        return CommunicationFailed;
    // The armed level replaces any earlier armed one and takes effect after the next touchByte.
    // Setting a level at once cancels whatever was armed.
    if (prime == PrimeAfterNextByte) {
        m_armed = level;
        return m_level;
    }
    m_armed.reset();
    setLevel(level);
    return m_level;
}
