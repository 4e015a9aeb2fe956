// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

// An owserver of the program's own, for an adapter OWFS opens directly: it
// listens on a free loopback port only, runs in the foreground as a child,
// and is stopped with this object. The arguments go to its argv as they
// are, never through a shell. Should the program die without stopping it,
// the kernel ends it too (a parent-death signal), so the adapter is not
// left held. That signal comes when the thread that started it ends: the
// bus thread, which lives as long as the adapter is used; a later start
// finds it gone and starts another.
class OwserverProcess final
{
public:
    OwserverProcess() = default;
    ~OwserverProcess();
    OwserverProcess(const OwserverProcess &) = delete;
    OwserverProcess &operator=(const OwserverProcess &) = delete;

    // Starts owserver with the device arguments and waits until it accepts
    // connections. Why not (in Russian, with owserver's own message) when it
    // could not start or ended.
    Result<void> start(const QStringList &deviceArgs, int readyTimeoutMs = 15000);
    // SIGTERM, then SIGKILL if it does not end in time.
    void stop();
    bool running();
    quint16 port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // What owserver wrote to its standard error so far (its last lines).
    QString output();

private:
    void drain();
    bool reap(bool block);

    pid_t m_pid = -1;
    int m_stderr = -1;
    quint16 m_port = 0;
    QByteArray m_output;
};
