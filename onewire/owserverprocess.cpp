// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/owserverprocess.h"

#include "onewire/onewirelog.h"
#include "onewire/owserverclient.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A loopback port nobody listens on right now.
quint16 freeLoopbackPort()
{
    // Binds a loopback TCP socket to port 0 so the kernel picks an unused port, reads that port
    // back with getsockname(), then closes the socket. A result of 0 means no port could be had,
    // and start() reports that.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// drain() keeps only the last 4096 bytes of owserver's standard error, so a chatty child cannot
// make the buffer grow without bound.
constexpr qsizetype kOutputKept = 4096;
} // namespace

OwserverProcess::~OwserverProcess()
{
    stop();
}

// Stops any child this object already runs, finds owserver on PATH, picks a port, builds argv and
// forks. It then sends Nop requests until owserver answers, exits, or readyTimeoutMs passes. On
// the failures shown, m_pid ends up at -1, and the returned text is meant for the operator.
Result<void> OwserverProcess::start(const QStringList &deviceArgs, int readyTimeoutMs)
{
    const auto refuse = [](const QString &text) { return Result<void>::failure(text); };
    stop();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("owserver"));
    if (program.isEmpty())
        return refuse(QStringLiteral("программа owserver не найдена (пакет owserver)"));
    m_port = freeLoopbackPort();
    if (m_port == 0)
        return refuse(QStringLiteral("нет свободного порта на 127.0.0.1"));

    // Everything the child needs is made before fork(): after it only
    // async-signal-safe calls are allowed.
    QList<QByteArray> words{program.toLocal8Bit(), "--foreground", "-p",
                            QStringLiteral("127.0.0.1:%1").arg(m_port).toLatin1()};
    for (const QString &arg : deviceArgs)
        words << arg.toLocal8Bit();
    // argv points into the QByteArrays held by words, so words must stay alive until execv(). Both
    // lists are built before fork(), because the child may not allocate.
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // With close-on-exec on both ends, only the descriptor that dup2() makes into standard error
    // survives execv() in the child; dup2() clears that flag on the new descriptor.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return refuse(
            QStringLiteral("не удалось создать канал: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // The pid is read before fork() so that the child can compare it with getppid() once its
    // parent-death signal is set.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl() can never send the death signal, and the child has by
        // then been re-parented, so the child quits with 127 instead of running unowned.
        if (::getppid() != parent)
            ::_exit(127);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
        }
        ::dup2(pipeFds[1], STDERR_FILENO);
        // Signals the program blocks or ignores are owserver's to handle.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent closes its write end so that the read end reports end of file once owserver has
    // exited. This runs whether or not fork() succeeded.
    if (devNull >= 0)
        ::close(devNull);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return refuse(QStringLiteral("не удалось запустить owserver: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    m_pid = pid;
    // A non-blocking read end lets drain() read until EAGAIN without stalling the caller.
    m_stderr = pipeFds[0];
    ::fcntl(m_stderr, F_SETFL, ::fcntl(m_stderr, F_GETFL) | O_NONBLOCK);

    // Ready when it answers; given up when it ends or the time is over.
    OwserverClient probe(QStringLiteral("127.0.0.1"), m_port);
    // Short probe timeouts keep each round of the loop brief, so an exit or the deadline is
    // noticed soon.
    probe.setConnectTimeoutMs(500);
    probe.setReplyTimeoutMs(2000);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < readyTimeoutMs) {
        if (!running()) {
            const QString said = output();
            m_pid = -1;
            return refuse(said.isEmpty() ? QStringLiteral("owserver завершился") : said);
        }
        // No failure reason is asked for, because refused connections are expected while owserver
        // is still starting.
        if (probe.request(Owserver::Nop, "/", {}, nullptr))
            return {};
        // Waits for owserver's output or its end, or a tenth of a second.
        pollfd p{m_stderr, POLLIN, 0};
        ::poll(&p, 1, 100);
        drain();
    }
    const QString said = output();
    stop();
    // The seconds come from integer division: 15000 gives 15, and 2500 gives 2.
    return refuse(QStringLiteral("owserver не ответил за %1 с%2")
                      .arg(readyTimeoutMs / 1000)
                      .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
}

// Reads everything waiting on the non-blocking pipe and retries on EINTR. It stops on end of file,
// EAGAIN or any other error, then keeps only the tail of the output.
void OwserverProcess::drain()
{
    if (m_stderr < 0)
        return;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(m_stderr, buffer, sizeof buffer);
        if (n > 0) {
            m_output.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // For example, 5000 collected bytes keep their last 4096, which may cut the first kept line
    // partway.
    if (m_output.size() > kOutputKept)
        m_output = m_output.right(kOutputKept);
}

// Splits the kept output into lines and strips the level and source prefix from lines starting
// with DEFAULT. It drops empty and repeated lines and joins the rest with "; ". For example,
// "DEFAULT: x.c:(10) cannot open" seen twice, plus a blank line, gives "cannot open".
QString OwserverProcess::output()
{
    drain();
    // owserver's lines start with its level and source ("DEFAULT: owlib.c:(52) ").
    QStringList lines;
    for (const QByteArray &line : m_output.split('\n')) {
        QString text = QString::fromLocal8Bit(line).trimmed();
        // indexOf() finds the first ") ", so only the text after the first source tag is kept.
        if (const qsizetype paren = text.indexOf(QStringLiteral(") "));
            paren >= 0 && text.startsWith(QStringLiteral("DEFAULT")))
            text = text.mid(paren + 2);
        // It repeats a failure once per attempt; once is enough to read.
        if (!text.isEmpty() && !lines.contains(text))
            lines << text;
    }
    return lines.join(QStringLiteral("; "));
}

// Returns true when no child is known, when the child has been collected, or when waitpid()
// reports ECHILD. It returns false while the child runs (WNOHANG gives 0) or when waitpid() fails
// some other way. With block set, it waits for the exit.
bool OwserverProcess::reap(bool block)
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD counts as ended, so m_pid cannot stay set for a process this object can never wait
    // on.
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        qCInfo(lcOwfs) << "owserver" << m_pid << "ended" << status;
        m_pid = -1;
        return true;
    }
    return false;
}

bool OwserverProcess::running()
{
    drain();
    // Draining first keeps the pipe from filling up while the child is polled.
    return m_pid > 0 && !reap(false);
}

// Sends SIGTERM, then reaps and drains in steps of up to 100 ms for at most 5 s. If the child
// still runs after that, it sends SIGKILL and waits for it. Finally it reads the last output and
// closes the pipe. The m_pid and m_stderr guards make a second call do nothing.
void OwserverProcess::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Its standard error closes when it ends: wait for that, a few seconds at most.
        QElapsedTimer timer;
        timer.start();
        while (!reap(false) && timer.elapsed() < 5000) {
            pollfd p{m_stderr, POLLIN, 0};
            // Without a pipe, or when poll() fails, the loop stops early and a child that still
            // runs gets SIGKILL at once.
            if (m_stderr < 0 || ::poll(&p, 1, 100) < 0)
                break;
            drain();
            // A hung-up pipe stays readable, so poll() returns at once. The 10 ms pause keeps the
            // loop from spinning until waitpid() sees the exit.
            if (p.revents & POLLHUP)
                ::poll(nullptr, 0, 10); // closed, the exit is moments away
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            reap(true);
        }
    }
    if (m_stderr >= 0) {
        drain();
        ::close(m_stderr);
        m_stderr = -1;
    }
}
