// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/clock.h"
#include "onewire/ds2480badapter.h"
#include "onewire/serialtransport.h"
#include "onewire/simbus.h"
#include "tools/ds2480b-emulator/ds2480bchip.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The serial port the backend sees in these tests: a real pty through
// termios, plus the seam a pty lacks, the break, handed to the emulator.
// It also keeps what the backend wrote, for byte-exact checks.
class WatchedTransport final : public SerialTransport
{
public:
    struct Log
    {
        std::vector<std::uint8_t> written;
        std::vector<bool> breaks; // every setBreak, in order
        int writes = 0;
    };

    WatchedTransport(Ds2480bEmulator &emulator, Log &log,
                     std::function<void(const std::vector<std::uint8_t> &)> onWrite)
        : m_emulator(emulator)
        , m_log(log)
        , m_onWrite(std::move(onWrite))
    {
    }

    Result<void> open(const QString &path, int baud) override { return m_port.open(path, baud); }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    bool setBaud(int baud) override { return m_port.setBaud(baud); }
    bool setBreak(bool on) override
    {
        m_log.breaks.push_back(on);
        m_emulator.breakLine(on);
        return m_port.setBreak(on);
    }
    bool write(const std::vector<std::uint8_t> &bytes) override
    {
        ++m_log.writes;
        m_log.written.insert(m_log.written.end(), bytes.begin(), bytes.end());
        const bool ok = m_port.write(bytes);
        if (m_onWrite)
            m_onWrite(bytes);
        return ok;
    }
    void drain() override { m_port.drain(); }
    Status read(std::size_t n, std::vector<std::uint8_t> &out, int timeoutMs) override
    {
        return m_port.read(n, out, timeoutMs);
    }
    void flushInput() override { m_port.flushInput(); }

private:
    Ds2480bEmulator &m_emulator;
    Log &m_log;
    std::function<void(const std::vector<std::uint8_t> &)> m_onWrite;
    TermiosTransport m_port;
};

// An emulated adapter on a pty (bus time under the test's control) and the
// backend on it.
class Ds2480bRig
{
public:
    explicit Ds2480bRig(SimOptions sim = {}, int baud = 9600)
        : m_emulator(options(sim, m_dir))
    {
        const Result<void> up = m_emulator.start();
        started = up.ok();
        EXPECT_TRUE(started) << up.error().toStdString();
        adapter = makeAdapter(baud);
    }
    ~Ds2480bRig()
    {
        // The adapter writes on its way out; a test's watcher is gone by then.
        onWrite = nullptr;
        adapter.reset();
    }

    std::unique_ptr<Ds2480bAdapter> makeAdapter(int baud = 9600)
    {
        Ds2480bAdapter::Settings s;
        s.path = m_emulator.path();
        s.baud = baud;
        return std::make_unique<Ds2480bAdapter>(s, m_clock, [this] {
            return std::make_unique<WatchedTransport>(m_emulator, log,
                                                      [this](const std::vector<std::uint8_t> &b) {
                                                          if (onWrite)
                                                              onWrite(b);
                                                      });
        });
    }

    Ds2480bEmulator &emulator() { return m_emulator; }
    // The backend's clock (the emulated bus keeps its own).
    ManualClock &clock() { return m_clock; }
    template <class F> auto bus(F fn)
    {
        decltype(fn(std::declval<SimBus &>())) r{};
        m_emulator.with([&](Ds2480bChip &, SimBus &b) { r = fn(b); });
        return r;
    }
    template <class F> auto chip(F fn)
    {
        decltype(fn(std::declval<Ds2480bChip &>())) r{};
        m_emulator.with([&](Ds2480bChip &c, SimBus &) { r = fn(c); });
        return r;
    }
    // Waits until the emulator has taken every byte the backend wrote since
    // the last clearLogs(): bytes without a reply are not waited for by the
    // backend itself.
    bool settled()
    {
        for (int i = 0; i < 5000; ++i) {
            if (chip([](Ds2480bChip &c) { return c.received().size(); }) >= log.written.size())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void clearLogs()
    {
        log = {};
        m_emulator.with([](Ds2480bChip &c, SimBus &) { c.clearReceived(); });
    }

    bool started = false;
    WatchedTransport::Log log;
    std::function<void(const std::vector<std::uint8_t> &)> onWrite;
    std::unique_ptr<Ds2480bAdapter> adapter;

private:
    static Ds2480bEmulator::Options options(const SimOptions &sim, const QTemporaryDir &dir)
    {
        Ds2480bEmulator::Options o;
        o.sim = sim;
        o.linkPath = dir.filePath(QStringLiteral("ttyDS2480"));
        o.manualClock = true;
        return o;
    }

    QTemporaryDir m_dir;
    ManualClock m_clock;
    Ds2480bEmulator m_emulator;
};
