// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/thermometerwatch.h"

ThermometerWatch::Event ThermometerWatch::tick(bool measured)
{
    if (measured) {
        m_failed = 0;
        if (!m_lost)
            return Event::None;
        m_lost = false;
        return Event::Recovered;
    }
    ++m_failed;
    if (m_lost || m_failed < FailedTicks)
        return Event::None;
    m_lost = true;
    return Event::Lost;
}

void ThermometerWatch::reset()
{
    m_failed = 0;
    m_lost = false;
}
