// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// A ROM code as the program hands it to the adapter: entries 0 to 7 are the
// code bytes (entry 0 the family code, entry 7 the CRC byte), entry 8 is
// always 0.
using RomCode = std::array<int, 9>;

// The RomCode of a ROM code's eight bytes.
inline RomCode romCodeOf(const std::array<std::uint8_t, 8> &bytes)
{
    RomCode code{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        code[i] = bytes[i];
    return code;
}

// One 1-Wire bus behind an adapter, with the calls the program makes. Every
// operation opens its own session, calls setup() right after, does its work
// and ends the session; nothing is held between operations.
//
// Results are whole numbers. Only these are relied on:
//  - startSession(): a handle above 0, or 0 or below when no session opened;
//  - first(), next(): 1 or more when a device was found and became the
//    current device;
//  - access(): 1 when the current device answered a reset and is selected;
//  - touchByte(): the byte read back in the same slots, 0..255; below 0 is
//    a failure;
//  - oneWireLevel(): the level in force after the call.
// Any call on a handle that is not the open session fails with
// InvalidSession (or another value below 1) and touches nothing.
//
// A backend whose device stops answering fails every further call of that
// session at once after its first timeout, so an operation never waits more
// than one timeout. A backend that cannot open its device behaves as an
// empty bus: startSession() fails and nothing is found.
class OneWireAdapter
{
public:
    enum Level : int { LevelNormal = 0, LevelStrongPullUp = 1, LevelBreak = 2 };
    enum Prime : int { PrimeNow = 0, PrimeAfterNextByte = 2 };
    enum Operation : int { OperationSet = 0 };
    enum Failure : int { CommunicationFailed = -1, InvalidSession = -2, NoAdapter = -3 };

    virtual ~OneWireAdapter() = default;

    // The backend's kind as in the connection string ("sim", "ds2480b").
    virtual QString kind() const = 0;

    // The session calls. The base keeps the bookkeeping every backend
    // shares (one session at a time, handles counted up from 1, a stale
    // handle refused); a backend hooks in through openSession(),
    // sessionEnded() and releasePort() below.
    virtual int startSession();
    virtual int setup(int handle);
    // 1 when the session is open, 0 otherwise.
    virtual int validSession(int handle);
    // 1 when the session was open and is now ended, 0 otherwise.
    virtual int endSession(int handle);
    // Ends the session and releases the port; a later startSession() opens
    // it again. 1 when done, 0 while another session holds the port.
    virtual int close(int handle);

    // Sessions opened so far and whether one is open now, for tests that
    // check every one was ended.
    int sessionsOpened() const { return m_sessionsOpened; }
    bool sessionOpen() const { return m_session != 0; }

    // Bus search from the start, and its continuation. 0 when no (further)
    // device answers, below 0 on failure (no presence pulse at all counts as
    // "none found", 0).
    virtual int first(int handle) = 0;
    virtual int next(int handle) = 0;

    // With rom[0] == 0: rom[0..7] receive the current device's code.
    // Otherwise rom[0..7] become the current device's code. 1 when done.
    virtual int rom(int handle, RomCode &rom) = 0;
    // Reset and select the current device (match ROM). 1 when it answered.
    virtual int access(int handle) = 0;
    // Reset pulse: 1 when a presence pulse came back, 0 when none, below 0 on
    // failure.
    virtual int touchReset(int handle) = 0;
    // Writes byte (0..255) in eight slots and returns what was read in them.
    virtual int touchByte(int handle, int byte) = 0;

    // Sets the line level, now or after the next byte. Communication on the
    // line brings it back to normal first.
    virtual int oneWireLevel(int handle, int operation, int level, int prime) = 0;

    // Turns channel of the 1-Wire switch rom (a DS2413 or DS2408 the valve's
    // relay hangs on) on, the output conducting, or off. Why not, when the
    // switch did not take it. A backend that drives no switches refuses.
    virtual Result<void> setSwitch(int handle, const std::array<std::uint8_t, 8> &rom, int channel, bool on);

    // Why the last session did not open or failed, in Russian, for the
    // operator; empty when it worked or the backend cannot tell.
    virtual QString lastError() const { return {}; }

protected:
    // Readies the device for a new session: 1 when it may start, else the
    // value startSession() fails with (0 or below).
    virtual int openSession() { return 1; }
    // The open session has just ended; forget its per-session state.
    virtual void sessionEnded() {}
    // close(): let go of the device.
    virtual void releasePort() {}

    // The handle is the open session's.
    bool valid(int handle) const { return handle != 0 && handle == m_session; }

    using RomBytes = std::array<std::uint8_t, 8>;
    // rom() on a backend's current device: with rom[0] == 0 reads its code
    // out (0 when there is none), else makes rom[0..7] the current code.
    static int exchangeRom(RomCode &rom, std::optional<RomBytes> &current)
    {
        if (rom[0] == 0) {
            if (!current)
                return 0;
            rom = romCodeOf(*current);
            return 1;
        }
        RomBytes code{};
        for (std::size_t i = 0; i < 8; ++i)
            code[i] = static_cast<std::uint8_t>(rom[i] & 0xFF);
        current = code;
        return 1;
    }

private:
    int m_session = 0;
    int m_lastHandle = 0;
    int m_sessionsOpened = 0;
};

// Every device a search from the start finds on handle's bus, in the order
// found; at most 256, so a line that answers every search cannot loop.
std::vector<RomCode> searchAll(OneWireAdapter &adapter, int handle);
