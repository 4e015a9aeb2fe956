// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class SimBus;

// The DS2480B as seen from its serial side, in front of a simulated bus:
// command and data modes with the 0xE3 escape, reset with presence, single
// bits, byte touch, the search accelerator, configuration reads and writes,
// pulses that drive the bus's line level, and the calibration byte after a
// master reset. Bytes in, reply bytes out; the caller paces them.
class Ds2480bChip final
{
public:
    explicit Ds2480bChip(SimBus &bus);
    ~Ds2480bChip();
    Ds2480bChip(const Ds2480bChip &) = delete;
    Ds2480bChip &operator=(const Ds2480bChip &) = delete;

    // One byte from the host; returns what the chip sends back.
    std::vector<std::uint8_t> feed(std::uint8_t byte);

    // Power-up or a break: the chip waits for its calibration byte.
    void masterReset();
    // The break condition on the serial input: the line is held low while it
    // lasts, and the chip comes out of it reset.
    void setBreak(bool on);

    // The host flushed its port's output. On a pty the bytes it wrote last
    // may be gone with it (tcdrain() there does not wait for them to be
    // read): owserver's 0xE3 (and 0xA5 after a search) that leave data mode
    // before its next transaction. A reset command as the first byte after
    // the flush is then taken as the command it was meant as; any other
    // byte stays data, as hosts that flush within data mode send it.
    void hostFlushed();

    int baud() const;
    bool dataMode() const { return m_state == State::Data; }
    bool calibrated() const { return m_state != State::Calibrate; }
    bool pulseRunning() const { return m_pendingPulseReply.has_value(); }
    int configValue(int param) const { return m_config[param & 7]; }

    // Faults of the adapter itself (the bus has its own).
    void setShorted(bool on) { m_shorted = on; }
    // Presence pulses come back as alarming ones.
    void setAlarm(bool on) { m_alarm = on; }
    // Stops answering at all, as a dead or unplugged adapter.
    void setMute(bool on) { m_mute = on; }

    // Everything the host sent since the last clear.
    const std::vector<std::uint8_t> &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    std::uint64_t bytesIn() const { return m_bytesIn; }
    std::uint64_t bytesOut() const { return m_bytesOut; }

private:
    enum class State { Calibrate, Command, Data };

    void command(std::uint8_t c, std::vector<std::uint8_t> &out);
    void data(std::uint8_t b, std::vector<std::uint8_t> &out);
    bool slot(bool write);
    std::uint8_t searchNibbles(std::uint8_t directions);
    void startSearch();
    void setLevel(int level);
    void endPulse(std::vector<std::uint8_t> &out);

    SimBus &m_bus;
    int m_handle = 0;
    State m_state = State::Calibrate;
    bool m_escape = false; // 0xE3 seen in data mode, waiting for the next byte
    bool m_flushedInData = false;
    int m_config[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool m_accelerator = false;
    bool m_armedPullUp = false;
    std::optional<std::uint8_t> m_pendingPulseReply;
    bool m_shorted = false;
    bool m_alarm = false;
    bool m_mute = false;

    // Single bits are gathered into bytes for the byte-level bus model.
    std::uint8_t m_bitsWritten = 0;
    int m_bitCount = 0;

    // Search accelerator.
    std::vector<int> m_candidates;
    int m_searchBit = 0;

    std::vector<std::uint8_t> m_received;
    std::uint64_t m_bytesIn = 0;
    std::uint64_t m_bytesOut = 0;
};
