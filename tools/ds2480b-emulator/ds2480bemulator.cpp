// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include "core/clock.h"
#include "onewire/ds2480bcodes.h"
#include "onewire/simbus.h"
#include "tools/ds2480b-emulator/ds2480bchip.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
using Steady = std::chrono::steady_clock;

// Real monotonic time for the bus; the bus sets no timers.
class SteadyClock final : public Clock
{
public:
    qint64 tickMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch())
            .count();
    }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    TimerId singleShot(qint64, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}
};
} // namespace

Ds2480bEmulator::Ds2480bEmulator(const Options &options)
    : m_options(options)
{
    if (options.manualClock) {
        auto manual = std::make_unique<ManualClock>();
        m_manual = manual.get();
        m_clock = std::move(manual);
    } else {
        m_clock = std::make_unique<SteadyClock>();
    }
    m_bus = std::make_unique<SimBus>(*m_clock, options.sim);
    m_chip = std::make_unique<Ds2480bChip>(*m_bus);
}

Ds2480bEmulator::~Ds2480bEmulator()
{
    stop();
    if (!m_options.linkPath.isEmpty() && QFileInfo(m_options.linkPath).isSymLink())
        QFile::remove(m_options.linkPath);
    m_chip.reset();
}

Result<void> Ds2480bEmulator::openPty()
{
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        return fail(QStringLiteral("Не удалось открыть псевдотерминал."));
    }
    char name[128] = {};
    if (::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return fail(QStringLiteral("Не удалось узнать имя псевдотерминала."));
    }
    // Raw from the start, so nothing is echoed back before a client sets
    // its own mode (on a pty master this sets the slave's mode).
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Packet mode: every read starts with a status byte, which tells when the
    // client flushed its output (see takeInput in run()).
    int packet = 1;
    ::ioctl(fd, TIOCPKT, &packet);
    m_master = fd;
    m_slavePath = QString::fromLocal8Bit(name);
    if (!m_options.linkPath.isEmpty()) {
        const QByteArray link = m_options.linkPath.toLocal8Bit();
        if (QFileInfo(m_options.linkPath).isSymLink())
            ::unlink(link.constData());
        if (::symlink(name, link.constData()) != 0) {
            closePty();
            return fail(QStringLiteral("Не удалось создать ссылку %1.").arg(m_options.linkPath));
        }
    }
    return {};
}

void Ds2480bEmulator::closePty()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

Result<void> Ds2480bEmulator::start()
{
    if (m_thread.joinable())
        return {};
    if (m_wakeFd < 0)
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_master < 0) {
        if (auto opened = openPty(); !opened)
            return opened;
    }
    {
        std::lock_guard lock(m_mutex);
        m_chip->masterReset();
    }
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return {};
}

void Ds2480bEmulator::stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    {
        std::lock_guard lock(m_breakMutex);
        m_breakRequest.reset();
        m_breakDone.notify_all();
    }
    closePty();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
}

void Ds2480bEmulator::disconnect()
{
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    closePty();
}

Result<void> Ds2480bEmulator::reconnect()
{
    disconnect();
    return start();
}

void Ds2480bEmulator::wake()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

void Ds2480bEmulator::breakLine(bool on)
{
    if (!m_thread.joinable()) {
        std::lock_guard lock(m_mutex);
        m_chip->setBreak(on);
        return;
    }
    std::unique_lock lock(m_breakMutex);
    m_breakRequest = on;
    wake();
    m_breakDone.wait(lock, [this] { return !m_breakRequest.has_value() || m_stop; });
}

void Ds2480bEmulator::advanceClock(qint64 ms)
{
    std::lock_guard lock(m_mutex);
    if (m_manual)
        m_manual->advance(ms);
}

void Ds2480bEmulator::with(const std::function<void(Ds2480bChip &, SimBus &)> &fn)
{
    std::lock_guard lock(m_mutex);
    fn(*m_chip, *m_bus);
}

void Ds2480bEmulator::run()
{
    struct Pending
    {
        Steady::time_point due;
        std::uint8_t byte;
    };
    std::deque<Pending> outQueue;
    Steady::time_point lastDue = Steady::now();
    bool clientGone = false;
    int openWatch = -1;
    const QByteArray slave = m_slavePath.toLocal8Bit();
    std::uint8_t buf[512];

    while (!m_stop) {
        timespec timeout{0, 50'000'000};
        if (!outQueue.empty()) {
            const auto wait = outQueue.front().due - Steady::now();
            const auto ns =
                std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
            timeout =
                timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        }
        // The master reports a hang-up for as long as no one holds the slave
        // open, whatever events are asked for: while no client is there, wait
        // for the slave's next open instead (or, without inotify, a slow poll).
        bool watchIsNew = false;
        if (clientGone && openWatch < 0) {
            openWatch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            if (openWatch >= 0 && ::inotify_add_watch(openWatch, slave.constData(), IN_OPEN) < 0) {
                ::close(openWatch);
                openWatch = -1;
            }
            watchIsNew = true;
        }
        if (clientGone) // a client may have come before the watch: look once more at once
            timeout = timespec{0, watchIsNew ? 0 : openWatch >= 0 ? 500'000'000 : 50'000'000};
        pollfd fds[3] = {{clientGone ? -1 : m_master, POLLIN, 0},
                         {m_wakeFd, POLLIN, 0},
                         {clientGone ? openWatch : -1, POLLIN, 0}};
        const int r = ::ppoll(fds, 3, &timeout, nullptr);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            [[maybe_unused]] const auto n = ::read(m_wakeFd, &v, sizeof v);
        }
        if (fds[2].revents & POLLIN) {
            alignas(inotify_event) char events[1024];
            while (::read(openWatch, events, sizeof events) > 0) {
            }
        }
        if (m_stop)
            break;

        pollfd probe{m_master, POLLIN, 0};
        ::poll(&probe, 1, 0);
        // Everything the host wrote so far comes before a break it asks for,
        // and before its leaving: a client's last bytes (the stop of a pulse)
        // still reach the chip.
        const auto takeInput = [&] {
            for (;;) {
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n <= 0)
                    return;
                std::lock_guard lock(m_mutex);
                if (buf[0] != TIOCPKT_DATA) {
                    // A pty's tcdrain() does not wait for us to read, so a
                    // client that drains and flushes between transactions
                    // (owserver does) may throw away its own last bytes.
                    if (buf[0] & TIOCPKT_FLUSHWRITE)
                        m_chip->hostFlushed();
                    continue;
                }
                for (ssize_t i = 1; i < n; ++i) {
                    const auto replies = m_chip->feed(buf[i]);
                    const auto byteTime = std::chrono::microseconds(Ds2480b::byteMicros(m_chip->baud()));
                    for (std::uint8_t b : replies) {
                        lastDue = std::max(lastDue, Steady::now()) + byteTime;
                        outQueue.push_back({lastDue, b});
                    }
                }
            }
        };
        const bool hungUp = (probe.revents & POLLHUP) != 0;
        if (hungUp) {
            if (!clientGone && (probe.revents & POLLIN))
                takeInput();
            clientGone = true;
            outQueue.clear();
            std::lock_guard breakLock(m_breakMutex);
            if (m_breakRequest) {
                std::lock_guard lock(m_mutex);
                m_chip->setBreak(*m_breakRequest);
                m_breakRequest.reset();
                m_breakDone.notify_all();
            }
            continue;
        }
        if (clientGone) {
            // A new client opened the port: the adapter powers up.
            clientGone = false;
            if (openWatch >= 0) {
                ::close(openWatch);
                openWatch = -1;
            }
            std::lock_guard lock(m_mutex);
            m_chip->masterReset();
        }

        if (probe.revents & POLLIN)
            takeInput();
        {
            std::lock_guard breakLock(m_breakMutex);
            if (m_breakRequest) {
                // A pty hands written bytes over a moment later: take those too.
                for (pollfd more{m_master, POLLIN, 0}; ::poll(&more, 1, 2) > 0 && (more.revents & POLLIN);)
                    takeInput();
                {
                    std::lock_guard lock(m_mutex);
                    m_chip->setBreak(*m_breakRequest);
                }
                outQueue.clear();
                m_breakRequest.reset();
                m_breakDone.notify_all();
            }
        }

        const auto now = Steady::now();
        std::uint8_t ready[512];
        std::size_t count = 0;
        while (!outQueue.empty() && outQueue.front().due <= now && count < sizeof ready) {
            ready[count++] = outQueue.front().byte;
            outQueue.pop_front();
        }
        if (count > 0) [[maybe_unused]]
            const auto n = ::write(m_master, ready, count);
    }
    if (openWatch >= 0)
        ::close(openWatch);
}
