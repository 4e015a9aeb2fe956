// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/ds2480b-emulator/ds2480bchip.h"

#include "onewire/ds2480bcodes.h"
#include "onewire/simbus.h"

#include <utility>

using namespace Ds2480b;

namespace
{
// 110x SS01: a reset at any speed.
bool isResetCommand(std::uint8_t c)
{
    return (c & 0xE3) == Reset;
}
} // namespace

Ds2480bChip::Ds2480bChip(SimBus &bus)
    : m_bus(bus)
{
    m_handle = m_bus.startSession();
    masterReset();
}

Ds2480bChip::~Ds2480bChip()
{
    m_bus.endSession(m_handle);
}

void Ds2480bChip::masterReset()
{
    m_flushedInData = false;
    m_state = State::Calibrate;
    m_escape = false;
    for (int &c : m_config)
        c = 0;
    m_config[static_cast<int>(Param::Ppd)] = 4;  // 512 us
    m_config[static_cast<int>(Param::Spud)] = 4; // 524 ms
    m_accelerator = false;
    m_armedPullUp = false;
    m_pendingPulseReply.reset();
    m_bitCount = 0;
    m_candidates.clear();
    if (m_bus.level() == OneWireAdapter::LevelStrongPullUp)
        setLevel(OneWireAdapter::LevelNormal);
}

void Ds2480bChip::setBreak(bool on)
{
    masterReset();
    setLevel(on ? OneWireAdapter::LevelBreak : OneWireAdapter::LevelNormal);
}

void Ds2480bChip::hostFlushed()
{
    m_flushedInData = m_state == State::Data && !m_escape;
}

int Ds2480bChip::baud() const
{
    return Bauds[static_cast<std::size_t>(m_config[static_cast<int>(Param::Rbr)] & 3)];
}

void Ds2480bChip::setLevel(int level)
{
    m_bus.oneWireLevel(m_handle, OneWireAdapter::OperationSet, level, OneWireAdapter::PrimeNow);
}

std::vector<std::uint8_t> Ds2480bChip::feed(std::uint8_t byte)
{
    ++m_bytesIn;
    m_received.push_back(byte);
    std::vector<std::uint8_t> out;
    switch (m_state) {
    case State::Calibrate:
        // The first byte after a master reset sets the chip's timing; it is
        // not answered.
        m_state = State::Command;
        if (m_bus.level() == OneWireAdapter::LevelBreak)
            setLevel(OneWireAdapter::LevelNormal);
        break;
    case State::Command:
        command(byte, out);
        break;
    case State::Data:
        if (std::exchange(m_flushedInData, false) && !m_escape && isResetCommand(byte)) {
            // The host had left data mode (and the search accelerator) with
            // bytes its flush threw away: it begins anew with a reset.
            m_state = State::Command;
            m_accelerator = false;
            command(byte, out);
        } else if (m_escape) {
            m_escape = false;
            if (byte == CommandMode) {
                data(byte, out);
            } else {
                m_state = State::Command;
                command(byte, out);
            }
        } else if (byte == CommandMode) {
            m_escape = true;
        } else {
            data(byte, out);
        }
        break;
    }
    if (m_mute)
        out.clear();
    m_bytesOut += out.size();
    return out;
}

void Ds2480bChip::endPulse(std::vector<std::uint8_t> &out)
{
    if (!m_pendingPulseReply)
        return;
    out.push_back(*m_pendingPulseReply);
    m_pendingPulseReply.reset();
    setLevel(OneWireAdapter::LevelNormal);
}

void Ds2480bChip::command(std::uint8_t c, std::vector<std::uint8_t> &out)
{
    if (c == StopPulse) {
        endPulse(out);
        return;
    }
    // Anything else ends a pulse the host forgot.
    endPulse(out);

    if ((c & 0x80) == 0) {
        const int param = (c >> 4) & 7;
        if (param == 0) {
            out.push_back(readReply(c, m_config[(c >> 1) & 7]));
        } else {
            out.push_back(writeReply(c));
            m_config[param] = (c >> 1) & 7;
        }
        return;
    }
    switch ((c >> 5) & 3) {
    case 0: { // single bit
        const bool bit = slot((c & 0x10) != 0);
        out.push_back(static_cast<std::uint8_t>((c & 0xFC) | (bit ? 3 : 0)));
        if (c & 0x02) {
            setLevel(OneWireAdapter::LevelStrongPullUp);
            const std::uint8_t pulseReply = 0xEC;
            if (m_config[static_cast<int>(Param::Spud)] == SpudInfinite) {
                m_pendingPulseReply = pulseReply;
            } else {
                out.push_back(pulseReply);
                setLevel(OneWireAdapter::LevelNormal);
            }
        }
        return;
    }
    case 1: // search accelerator
        m_accelerator = (c & 0x10) != 0;
        if (m_accelerator)
            startSearch();
        return;
    case 2: { // reset
        m_bitCount = 0;
        Presence p = Presence::None;
        if (m_shorted || m_bus.lineShorted())
            p = Presence::Short;
        else if (m_bus.touchReset(m_handle) == 1)
            p = m_alarm ? Presence::Alarm : Presence::Present;
        out.push_back(resetReply(p));
        return;
    }
    default:
        break;
    }
    if (isPulseCommand(c)) {
        m_armedPullUp = (c & 0x02) != 0;
        setLevel(OneWireAdapter::LevelStrongPullUp);
        const auto reply = static_cast<std::uint8_t>(c & 0xFC);
        if (m_config[static_cast<int>(Param::Spud)] == SpudInfinite) {
            m_pendingPulseReply = reply;
        } else {
            out.push_back(reply);
            setLevel(OneWireAdapter::LevelNormal);
        }
        return;
    }
    if (c == DataMode)
        m_state = State::Data;
    // 0xE3 in command mode and unknown codes do nothing.
}

void Ds2480bChip::data(std::uint8_t b, std::vector<std::uint8_t> &out)
{
    if (m_accelerator) {
        out.push_back(searchNibbles(b));
        return;
    }
    m_bitCount = 0;
    const int r = m_bus.touchByte(m_handle, b);
    // A slot the bus model fails reads as an undriven line.
    out.push_back(r < 0 ? 0xFF : static_cast<std::uint8_t>(r));
    if (b == SearchRom)
        m_candidates.clear();
    if (m_armedPullUp)
        setLevel(OneWireAdapter::LevelStrongPullUp);
}

bool Ds2480bChip::slot(bool write)
{
    // The bus model works in bytes: what the devices drive in this slot is
    // read from a copy, given the slots before it (in a search the master's
    // choice changes who answers next), and the byte goes to the real bus
    // once its eight slots are complete.
    if (m_bitCount == 0)
        m_bitsWritten = 0;
    const int i = m_bitCount++;
    SimBus peek = m_bus;
    const int released = 0xFF & ~((1 << i) - 1);
    const int r = peek.touchByte(m_handle, m_bitsWritten | released);
    const bool read = write && (r < 0 || ((r >> i) & 1));
    if (write)
        m_bitsWritten = static_cast<std::uint8_t>(m_bitsWritten | (1 << i));
    if (m_bitCount == 8) {
        m_bitCount = 0;
        m_bus.touchByte(m_handle, m_bitsWritten);
    }
    return read;
}

void Ds2480bChip::startSearch()
{
    m_candidates.clear();
    m_searchBit = 0;
    for (int i = 0; i < m_bus.deviceCount(); ++i) {
        if (m_bus.isPresent(i) && !m_bus.hasFault(SimFault::NoPresence) && !m_bus.hasFault(SimFault::Short))
            m_candidates.push_back(i);
    }
}

std::uint8_t Ds2480bChip::searchNibbles(std::uint8_t directions)
{
    std::uint8_t reply = 0;
    for (int k = 0; k < 4; ++k) {
        const int n = m_searchBit % 64;
        ++m_searchBit;
        bool anyZero = false;
        bool anyOne = false;
        for (int d : m_candidates) {
            const bool bit = (m_bus.romOf(d)[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
            (bit ? anyOne : anyZero) = true;
        }
        bool discrepancy = false;
        bool taken = true;
        if (anyZero && anyOne) {
            discrepancy = true;
            taken = (directions >> (k * 2 + 1)) & 1;
        } else if (anyZero || anyOne) {
            taken = anyOne;
        } else {
            discrepancy = true; // nobody answered: ones from here on
        }
        std::vector<int> kept;
        for (int d : m_candidates) {
            const bool bit = (m_bus.romOf(d)[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
            if (bit == taken)
                kept.push_back(d);
        }
        m_candidates.swap(kept);
        reply = static_cast<std::uint8_t>(reply | ((discrepancy ? 1 : 0) << (k * 2)) |
                                          ((taken ? 1 : 0) << (k * 2 + 1)));
        if (m_searchBit == 64 && m_candidates.size() == 1) {
            // A completed search leaves the device it found selected, as a
            // match would; the byte-level bus model learns it that way.
            const auto rom = m_bus.romOf(m_candidates.front());
            m_bus.touchReset(m_handle);
            m_bus.touchByte(m_handle, MatchRom);
            for (std::uint8_t b : rom)
                m_bus.touchByte(m_handle, b);
        }
    }
    return reply;
}
