// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailsender/mailrunagent.h"

#include <QObject>
#include <QStringList>
#include <QTest>

namespace MailTest
{
// How one SendMessage ended: SessionOver, or the errors it raised.
struct Outcome
{
    bool over = false;
    QStringList errors;
};

// Sends and waits for the session's end, on the event loop.
inline Outcome runSession(MailrunAgent &agent)
{
    Outcome outcome;
    QObject guard;
    QObject::connect(&agent, &MailrunAgent::SessionOver, &guard, [&] { outcome.over = true; });
    QObject::connect(&agent, &MailrunAgent::SessionError, &guard,
                     [&](QString &text) { outcome.errors.append(text); });
    agent.SendMessage();
    if (!QTest::qWaitFor([&] { return outcome.over || !outcome.errors.isEmpty(); }, 60000))
        outcome.errors.append(QStringLiteral("(no outcome in 60 s)"));
    return outcome;
}
} // namespace MailTest
