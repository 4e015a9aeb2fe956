// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"
#include "onewire/adapter.h"
#include "onewire/serialtransport.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;

// The serial DS2480B line driver (DS9097U-style adapters and the USB ones
// that emulate it) on a port such as /dev/ttyUSB0.
//
// The port is opened once, exclusively, detected and calibrated, and kept so
// while it works: sessions are logical, because every level change is a
// session of its own and a valve pulse cannot wait for a detect handshake.
// An explicit close() or a port failure drops the port; the next session
// opens and detects it again. A port that does not answer behaves as no
// adapter: startSession() fails and lastError() says why; the port is tried
// again after RetryDelayMs, or at once after close().
//
// Every read has a deadline. After a timeout or a failed reply the rest of
// the session fails at once without touching the port.
class Ds2480bAdapter final : public OneWireAdapter
{
public:
    struct Settings
    {
        QString path;
        int baud = 9600; // 9600, 19200, 57600 or 115200; switched to after detect
    };
    // "PATH" or "PATH?baud=115200"; why not, when not understood.
    static Result<Settings> parseConnection(const QString &text);

    using TransportFactory = std::function<std::unique_ptr<SerialTransport>()>;
    static constexpr qint64 RetryDelayMs = 3000;

    // Closing the port, for whatever reason, first stops a strong pull-up
    // the chip may hold: a valve on the line must not stay open.
    Ds2480bAdapter(const QString &portPath, Clock &clock);
    Ds2480bAdapter(const Settings &settings, Clock &clock, TransportFactory transports = {});
    ~Ds2480bAdapter() override;

    QString portPath() const { return m_settings.path; }
    int baud() const { return m_settings.baud; }
    // Why the last session did not open or failed, in Russian; empty after success.
    QString lastError() const override { return m_lastError; }
    bool portOpen() const { return m_port && m_port->isOpen(); }
    // The same stop, written to the last opened port from a signal handler
    // (a crash): async-signal-safe, best effort, no answer read.
    static void emergencyStop() noexcept;
    // Deadline of one reply, in milliseconds, on top of the bytes' own time.
    static constexpr int DefaultReplyTimeoutMs = 500;
    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }

    // Bytes and round trips on the wire since construction.
    struct Traffic
    {
        std::uint64_t bytesOut = 0;
        std::uint64_t bytesIn = 0;
        std::uint64_t roundTrips = 0;
    };
    Traffic traffic() const { return m_traffic; }

    // OneWireAdapter
    QString kind() const override { return QStringLiteral("ds2480b"); }
    int first(int handle) override;
    int next(int handle) override;
    int rom(int handle, RomCode &rom) override;
    int access(int handle) override;
    int touchReset(int handle) override;
    int touchByte(int handle, int byte) override;
    int oneWireLevel(int handle, int operation, int level, int prime) override;

private:
    using Bytes = std::vector<std::uint8_t>;

    // Sessions: the port is opened (and detected) by the first one.
    int openSession() override;
    void sessionEnded() override;
    void releasePort() override;
    // Valid, not failed, port ready for traffic (pulse ended, break left).
    bool usable(int handle);
    bool openPort();
    // attempts: two at opening the port, one within a session, so a call
    // waits at most one reply deadline.
    bool detect(int attempts = 2);
    bool detectOnce();
    // Stops a pulse and closes the port.
    void dropPort();
    // Fails the session: every further call of it returns at once.
    int fail(const QString &why);

    // Sends the bytes in one write and reads `replies` bytes back.
    std::optional<Bytes> exchange(const Bytes &out, std::size_t replies);
    void toCommand(Bytes &out);
    void toData(Bytes &out);
    static void appendData(Bytes &out, std::uint8_t byte);
    // Ends a running pulse, reading its reply. false on failure.
    bool endPulse();
    bool leaveBreak();
    // Reset: the presence code, or nullopt on failure (the session failed).
    std::optional<int> reset();
    struct SearchPass
    {
        int presence = 0; // Ds2480b::Presence
        std::array<std::uint8_t, 8> rom{};
        int lastZero = -1;  // highest discrepancy where the 0 branch was taken
        bool error = false; // nobody answered to the end, or the code's CRC is wrong
    };
    // One Search ROM pass through the accelerator, taking `path` below
    // `discrepancy`, 1 at it and 0 above. nullopt when the session failed.
    std::optional<SearchPass> searchPass(const std::array<std::uint8_t, 8> &path, int discrepancy);
    int search();
    int byteWithPullUp(std::uint8_t byte);

    Settings m_settings;
    Clock &m_clock;
    TransportFactory m_transports;
    std::unique_ptr<SerialTransport> m_port;
    QString m_lastError;
    int m_replyTimeoutMs = DefaultReplyTimeoutMs;
    // After a failed opening, sessions fail at once until this tick, so a
    // dead port costs one detection every few seconds, not one per call.
    std::optional<qint64> m_retryAtMs;
    Traffic m_traffic;

    bool m_failed = false;

    // What the chip is doing.
    bool m_dataMode = false;
    bool m_pulseRunning = false;
    bool m_breakHeld = false;
    int m_level = LevelNormal;
    std::optional<int> m_armed;

    // Search state and the current device.
    std::array<std::uint8_t, 8> m_searchRom{};
    int m_lastDiscrepancy = -1;
    bool m_lastDevice = false;
    std::optional<std::array<std::uint8_t, 8>> m_current;
    // Codes a search found on this opening of the port: selected by Match
    // ROM. Any other code is selected by a search along it, which proves it
    // answered.
    std::vector<std::array<std::uint8_t, 8>> m_seen;
    void remember(const std::array<std::uint8_t, 8> &rom);
    int matchRom();
};
