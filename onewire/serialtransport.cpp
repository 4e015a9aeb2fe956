// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/serialtransport.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// Maps the four rates the port accepts to termios speeds. Any other rate, such as 38400, gives B0,
// which setBaud() takes as a refusal.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}
} // namespace

TermiosTransport::~TermiosTransport()
{
    close();
}

Result<void> TermiosTransport::open(const QString &path, int baud)
{
    // Reopening first releases any port already held, so one object never keeps two descriptors.
    close();
    const QByteArray native = path.toLocal8Bit();
    // Non-blocking, so opening does not wait on modem lines, and read() and write() do their own
    // waiting. O_NOCTTY keeps the port from becoming the process's controlling terminal.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // A busy device gets the same message as a failed flock below.
        return Result<void>::failure(e == EBUSY ? QStringLiteral("Порт %1 занят другой программой.").arg(path)
                                                : QStringLiteral("Порт %1 не открывается: %2.")
                                                      .arg(path, QString::fromLocal8Bit(std::strerror(e))));
    }
    // Serial ports are single-user: a second program (or a second adapter
    // object) on the same device is refused rather than interleaving bytes.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Result<void>::failure(QStringLiteral("Порт %1 занят другой программой.").arg(path));
    }
    ::ioctl(fd, TIOCEXCL);
    termios t{};
    // tcgetattr fails on anything that is not a terminal, which is why the message says the path
    // is not a serial port.
    if (::tcgetattr(fd, &t) != 0) {
        const int e = errno;
        ::close(fd);
        return Result<void>::failure(QStringLiteral("%1 не последовательный порт: %2.")
                                         .arg(path, QString::fromLocal8Bit(std::strerror(e))));
    }
    ::cfmakeraw(&t);
    // CLOCAL ignores modem status lines and CREAD enables the receiver. Clearing CSTOPB, PARENB
    // and CRTSCTS, on top of cfmakeraw's 8-bit characters, gives 8N1 with no hardware flow
    // control.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    // With VMIN and VTIME both zero, a read returns at once with whatever is buffered. The
    // deadline is kept by poll() in read().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speedOf(baud));
    ::cfsetospeed(&t, speedOf(baud));
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        const int e = errno;
        ::close(fd);
        return Result<void>::failure(QStringLiteral("Порт %1 не настраивается: %2.")
                                         .arg(path, QString::fromLocal8Bit(std::strerror(e))));
    }
    // Adapters of this kind take their power from DTR and RTS.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    ::tcflush(fd, TCIOFLUSH);
    // The descriptor is stored only after every step succeeded, so isOpen() stays false after any
    // failure.
    m_fd = fd;
    return {};
}

void TermiosTransport::close()
{
    // Makes a second close(), including the destructor's, a no-op.
    if (m_fd < 0)
        return;
    ::ioctl(m_fd, TIOCCBRK);
    // A pty keeps the exclusive flag past the last close: hand it back.
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool TermiosTransport::setBaud(int baud)
{
    if (m_fd < 0 || speedOf(baud) == B0)
        return false;
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        return false;
    ::cfsetispeed(&t, speedOf(baud));
    ::cfsetospeed(&t, speedOf(baud));
    // TCSADRAIN lets bytes already written leave at the old rate before the new one applies.
    return ::tcsetattr(m_fd, TCSADRAIN, &t) == 0;
}

bool TermiosTransport::setBreak(bool on)
{
    return m_fd >= 0 && ::ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool TermiosTransport::write(const std::vector<std::uint8_t> &bytes)
{
    if (m_fd < 0)
        return false;
    // Partial writes advance done. EINTR retries. A full buffer waits up to 1000 ms per wait for
    // room, and a timeout or error state gives false. An empty vector returns true.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

void TermiosTransport::drain()
{
    if (m_fd >= 0)
        ::tcdrain(m_fd);
}

SerialTransport::Status TermiosTransport::read(std::size_t n, std::vector<std::uint8_t> &out, int timeoutMs)
{
    out.clear();
    if (m_fd < 0)
        return Status::Failed;
    using Steady = std::chrono::steady_clock;
    // One deadline covers the whole call, not each wait. For example, with n = 3, if two bytes
    // arrive and then nothing, the call returns Timeout after timeoutMs with out holding those two
    // bytes.
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t buf[256];
    while (out.size() < n) {
        // Never asks for more than is still missing, so bytes beyond n stay queued for the next
        // read.
        const ssize_t got = ::read(m_fd, buf, std::min(sizeof buf, n - out.size()));
        if (got > 0) {
            out.insert(out.end(), buf, buf + got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Status::Failed; // EIO: the device went away
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        // With timeoutMs 0, a single attempt is made before Timeout. With n of 0, the call returns
        // Ok at once.
        if (left <= 0)
            return Status::Timeout;
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (p.revents & (POLLERR | POLLNVAL)))
            return Status::Failed;
        // A hang-up with nothing left to read means the other end is gone.
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN))
            return Status::Failed;
    }
    return Status::Ok;
}

void TermiosTransport::flushInput()
{
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
}
