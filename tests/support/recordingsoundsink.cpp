// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/recordingsoundsink.h"

QList<RecordingSoundSink::Request> RecordingSoundSink::waves() const
{
    QList<Request> out;
    for (const Request &r : m_requests) {
        if (r.kind == Request::Wave)
            out.append(r);
    }
    return out;
}

QList<RecordingSoundSink::Request> RecordingSoundSink::beeps() const
{
    QList<Request> out;
    for (const Request &r : m_requests) {
        if (r.kind == Request::Beep)
            out.append(r);
    }
    return out;
}
