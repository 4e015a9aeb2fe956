// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/stopsignals.h"

#include "app/applog.h"
#include "onewire/ds2480badapter.h"
#include "onewire/owfsadapter.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int StopSignalList[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int CrashSignalList[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The pipe's write end, and the handlers between reading it and their
// write: the destructor closes the pipe only once none is left, so a
// handler on another thread never writes to a closed descriptor, or to
// another file that has taken its number since.
std::atomic<int> g_writeEnd{-1};
std::atomic<int> g_writing{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

// What the stop signals did before, given back when StopSignals goes.
struct sigaction g_previousStop[std::size(StopSignalList)];

void onStopSignal(int number)
{
    // Only async-signal-safe calls here.
    const int saved = errno;
    g_writing.fetch_add(1);
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    g_writing.fetch_sub(1);
    errno = saved;
}

// What each crash signal did before, so that a sanitizer's or debugger's
// report still comes after the stop byte.
struct sigaction g_previous[std::size(CrashSignalList)];

void onCrash(int number, siginfo_t *info, void *)
{
    Ds2480bAdapter::emergencyStop();
    // A DS2413 latches: the program's own owserver dies with it, so the
    // valve's switch must be turned off before the crash goes on.
    OwfsAdapter::emergencyOff();
    for (std::size_t i = 0; i < std::size(CrashSignalList); ++i) {
        if (CrashSignalList[i] == number)
            ::sigaction(number, &g_previous[i], nullptr);
    }
    // A fault the kernel raised comes again on return, now to the previous
    // action with its true address; a sent signal is raised once more.
    if (info && info->si_code > 0 && number != SIGABRT)
        return;
    ::raise(number);
}
} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "no pipe for the stop signals; they keep their default action";
        return;
    }
    g_writeEnd = fds[1];
    m_notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(static_cast<int>(m_notifier->socket()), &byte, 1) == 1) {
            qCInfo(lcApp) << "stop signal" << int(byte);
            emit stopRequested(byte);
        }
    });
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(StopSignalList); ++i)
        ::sigaction(StopSignalList[i], &sa, &g_previousStop[i]);
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    // No handler starts after this; one already running, here or on another
    // thread, either saw the descriptor gone or is counted until it has
    // written.
    for (std::size_t i = 0; i < std::size(StopSignalList); ++i)
        ::sigaction(StopSignalList[i], &g_previousStop[i], nullptr);
    const int fd = g_writeEnd.exchange(-1);
    while (g_writing.load() != 0)
        std::this_thread::yield();
    m_notifier->setEnabled(false);
    ::close(fd);
    ::close(static_cast<int>(m_notifier->socket()));
}

void StopSignals::guardCrashes()
{
    struct sigaction sa = {};
    sa.sa_sigaction = onCrash;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER: the signal raised again from the handler acts at once.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    for (std::size_t i = 0; i < std::size(CrashSignalList); ++i)
        ::sigaction(CrashSignalList[i], &sa, &g_previous[i]);
}
