// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"
#include "onewire/adapter.h"
#include "onewire/owserverclient.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class Clock;
class OwserverProcess;

// Any adapter OWFS drives (USB DS9490R, DS2482 on I2C, the kernel's w1 bus,
// a serial DS2480B), through owserver's network protocol: either an owserver
// already running, or one started here on a free loopback port with the
// device arguments given, and stopped with the adapter.
//
// owserver offers files, not time slots, so the byte calls are read as the
// DS18B20 conversation the program holds: Skip ROM or a selected device,
// then Convert T (one conversion for the whole bus, owserver holds the bus
// for its time) and Read Scratchpad (the device's nine scratchpad bytes as
// read, for the program to check as from any adapter). owserver's simulated
// devices have no scratchpad worth the name: there the last temperature is
// given back as one. Other bytes touch nothing and read back as written.
// There is no line level to set: the line stays normal.
//
// An owserver that cannot be reached behaves as no adapter: startSession()
// fails and lastError() says why; it is tried again after RetryDelayMs, or at
// once after close(). A transport failure inside a session fails the rest of
// that session at once.
class OwfsAdapter final : public OneWireAdapter
{
public:
    struct Settings
    {
        // A running owserver, when serverArgs is empty.
        QString host;
        quint16 port = 4304;
        // Otherwise the device arguments of an owserver of our own.
        QStringList serverArgs;
    };
    // "HOST:PORT" (or "HOST", port 4304), or owserver's device arguments
    // starting with "-" ("-u", "--i2c=ALL:ALL", "--w1", "-d /dev/ttyUSB0").
    // Only device arguments are taken: owserver never gets an option that
    // would open it to the network or write files. Why not, when not
    // understood.
    static Result<Settings> parseConnection(const QString &text);
    // The device arguments the string form accepts, for messages.
    static QString acceptedServerArguments();

    static constexpr qint64 RetryDelayMs = 3000;

    OwfsAdapter(const Settings &settings, Clock &clock);
    ~OwfsAdapter() override;

    const Settings &settings() const { return m_settings; }
    QString lastError() const override { return m_lastError; }
    // Deadline of one reply, renewed while owserver says it is at work.
    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }
    // Messages exchanged with owserver so far.
    std::uint64_t exchanges() const { return m_client ? m_client->exchanges() : 0; }
    // The owserver started here, when there is one: its loopback port.
    std::optional<quint16> ownServerPort() const;

    // OneWireAdapter
    QString kind() const override { return QStringLiteral("owfs"); }
    int first(int handle) override;
    int next(int handle) override;
    int rom(int handle, RomCode &rom) override;
    int access(int handle) override;
    int touchReset(int handle) override;
    int touchByte(int handle, int byte) override;
    int oneWireLevel(int handle, int operation, int level, int prime) override;
    // Writes owserver's PIO.A/PIO.B (DS2413) or PIO.N (DS2408) of the switch:
    // "1" makes the output conduct.
    Result<void> setSwitch(int handle, const RomBytes &rom, int channel, bool on) override;

    // Every channel this adapter turned on is turned off again at close(),
    // at destruction and before its own owserver is stopped; an off that
    // failed is tried again at the start of each later session until it
    // works. Deadline of each such off.
    static constexpr int SwitchOffTimeoutMs = 1000;
    // Channels on, or whose off has not been taken yet.
    std::size_t switchesHeld() const { return m_held.size(); }
    std::size_t switchOffsPending() const;
    // For a crash: sends the prepared off of every channel still held, by
    // every OwfsAdapter, and waits for owserver's answers until deadlineMs.
    // Only raw system calls: safe in a signal handler. The offs owserver took.
    static int emergencyOff(int deadlineMs = 500) noexcept;

private:
    int openSession() override;
    void sessionEnded() override;
    void releasePort() override;

    bool startOwnServer();
    bool usable(int handle) const { return valid(handle) && !m_failed; }
    // One message; a transport failure fails the session.
    std::optional<OwserverClient::Reply> ask(Owserver::MessageType type, const QString &path,
                                             const QByteArray &data = {});
    int fail(const QString &why);
    // Read Scratchpad of the selected device into m_pad.
    void readScratchpad();
    // After a failed read: the bus gone fails the session, the device gone
    // fails its reads with the reason, else the read counts as garbled.
    void explainFailedRead();
    // Whether every bus owserver has is one of its simulated ones; asked once
    // per connection.
    bool simulatedBuses();

    // A switch channel held on (or unknown) since it was turned on here.
    struct HeldChannel
    {
        RomBytes rom{};
        int channel = 0;
        bool offPending = false; // an off was asked and not taken
        int emergencySlot = -1;  // its prepared off, for a crash
    };
    // The owserver path of the channel's output ("/3A.0123456789AB/PIO.A"),
    // or nullopt with *why for a device that has no such channel.
    static Result<QString> switchPath(const RomBytes &rom, int channel);
    // One write of the channel's state; why not, in Russian.
    Result<void> writeSwitch(const RomBytes &rom, int channel, bool on, int timeoutMs,
                             bool *transportFailed = nullptr);
    HeldChannel *held(const RomBytes &rom, int channel);
    void forget(const RomBytes &rom, int channel);
    // Prepares the channel's off for emergencyOff() at the current owserver.
    void armEmergency(HeldChannel &h);
    // The held channels off, best effort: the pending ones at a session's
    // start, all of them before owserver goes. A failed off stays pending.
    void turnOffHeld(bool pendingOnly);
    void disarmAll();

    Settings m_settings;
    Clock &m_clock;
    std::unique_ptr<OwserverProcess> m_server;
    std::unique_ptr<OwserverClient> m_client;
    QString m_lastError;
    int m_replyTimeoutMs = 5000;
    std::optional<qint64> m_retryAtMs;
    bool m_failed = false;
    std::optional<bool> m_simulated;

    // The last search and the current device.
    std::vector<Owserver::DeviceId> m_found;
    std::size_t m_nextFound = 0;
    std::optional<RomBytes> m_current;

    // The conversation since the last reset.
    enum class Selected { None, One, All };
    enum class Phase { RomCommand, FunctionCommand, Scratchpad, Other };
    Selected m_selected = Selected::None;
    std::optional<RomBytes> m_selectedRom;
    Phase m_phase = Phase::RomCommand;
    std::array<int, 9> m_pad{};
    std::size_t m_padAt = 0;
    QString m_readFailure;    // why the scratchpad could not be read at all
    bool m_converted = false; // a Convert T went out in this session

    std::vector<HeldChannel> m_held;
};
