#include "onewire/adapter.h"

int OneWireAdapter::startSession()
{
    if (m_session != 0)
        return 0;
    const int opened = openSession();
    if (opened < 1)
        return opened;
    m_session = ++m_lastHandle;
    ++m_sessionsOpened;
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
    return 1;
}

int OneWireAdapter::close(int handle)
{
    endSession(handle);
    if (m_session != 0)
        return 0; // another session holds the port
    releasePort();
    return 1;
}
