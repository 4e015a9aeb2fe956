// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/adapter.h"

#include "onewire/onewirelog.h"

int OneWireAdapter::startSession()
{
    if (m_session != 0)
        return 0;
    const int opened = openSession();
    if (opened < 1) {
        qCDebug(lcOneWire).noquote() << kind() << "session not opened:" << opened << lastError();
        return opened;
    }
    m_session = ++m_lastHandle;
    ++m_sessionsOpened;
    qCDebug(lcOneWire).noquote() << kind() << "session" << m_session << "opened";
    return m_session;
}

int OneWireAdapter::setup(int handle)
{
    return valid(handle) ? 1 : InvalidSession;
}

int OneWireAdapter::validSession(int handle)
{
    return valid(handle) ? 1 : 0;
}

int OneWireAdapter::endSession(int handle)
{
    if (!valid(handle))
        return 0;
    m_session = 0;
    sessionEnded();
    qCDebug(lcOneWire).noquote() << kind() << "session" << handle << "ended";
    return 1;
}

int OneWireAdapter::close(int handle)
{
    endSession(handle);
    if (m_session != 0)
        return 0; // another session holds the port
    releasePort();
    qCDebug(lcOneWire).noquote() << kind() << "closed";
    return 1;
}

Result<void> OneWireAdapter::setSwitch(int handle, const std::array<std::uint8_t, 8> &, int, bool)
{
    if (!valid(handle))
        return Result<void>::failure(QStringLiteral("Сеанс 1-Wire не открыт."));
    return Result<void>::failure(QStringLiteral("Адаптер %1 не управляет ключами 1-Wire.").arg(kind()));
}

std::vector<RomCode> searchAll(OneWireAdapter &adapter, int handle)
{
    std::vector<RomCode> found;
    for (int r = adapter.first(handle); r >= 1 && found.size() < 256; r = adapter.next(handle)) {
        RomCode code{};
        if (adapter.rom(handle, code) == 1)
            found.push_back(code);
    }
    return found;
}
