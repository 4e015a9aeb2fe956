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
