// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// A serial port as the DS2480B backend uses it: raw 8N1 bytes, a settable
// rate, reads with a deadline, and the break condition. The backend talks
// only to this, so tests can wrap a port and watch what a pseudo-terminal
// cannot carry (it drops breaks).
class SerialTransport
{
public:
    enum class Status { Ok, Timeout, Failed };

    virtual ~SerialTransport() = default;

    // Opens the port exclusively at the given rate; why not (in Russian, e.g.
    // that another program holds it) when it cannot be had.
    virtual Result<void> open(const QString &path, int baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool setBaud(int baud) = 0;
    // Holds (true) or releases the break condition on the transmit line.
    virtual bool setBreak(bool on) = 0;
    virtual bool write(const std::vector<std::uint8_t> &bytes) = 0;
    // Waits until everything written has left the port.
    virtual void drain() = 0;
    // Reads exactly n bytes into out, waiting at most timeoutMs for all.
    virtual Status read(std::size_t n, std::vector<std::uint8_t> &out, int timeoutMs) = 0;
    virtual void flushInput() = 0;
    // The open port's file descriptor, for a last write from a signal
    // handler; -1 when there is none.
    virtual int nativeHandle() const { return -1; }
};

// A tty through termios: O_NOCTTY, raw mode, an exclusive flock on the device
// and TIOCEXCL, breaks with TIOCSBRK/TIOCCBRK.
class TermiosTransport final : public SerialTransport
{
public:
    TermiosTransport() = default;
    ~TermiosTransport() override;
    TermiosTransport(const TermiosTransport &) = delete;
    TermiosTransport &operator=(const TermiosTransport &) = delete;

    Result<void> open(const QString &path, int baud) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    bool setBaud(int baud) override;
    bool setBreak(bool on) override;
    bool write(const std::vector<std::uint8_t> &bytes) override;
    void drain() override;
    Status read(std::size_t n, std::vector<std::uint8_t> &out, int timeoutMs) override;
    void flushInput() override;
    int nativeHandle() const override { return m_fd; }

private:
    int m_fd = -1;
};
