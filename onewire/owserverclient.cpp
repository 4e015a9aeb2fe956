// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/owserverclient.h"

#include "onewire/crc8.h"
#include "onewire/onewirelog.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Appends the value as four bytes, most significant first, the byte order of every owserver header
// word: 0x01020304 appends 01 02 03 04. The unsigned cast keeps negative values as two's
// complement, so -1 becomes FF FF FF FF.
void putWord(QByteArray &out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    out.append(static_cast<char>((v >> 24) & 0xFF));
    out.append(static_cast<char>((v >> 16) & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

// Reads the index-th four-byte word, most significant byte first. The caller must ensure at least
// (index + 1) * 4 bytes are present; decodeHeader checks this. Each byte goes through uint8_t
// first so a char with its high bit set does not sign-extend into the upper bits.
std::int32_t wordAt(const QByteArray &in, int index)
{
    const auto b = [&](int i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[index * 4 + i]));
    };
    return static_cast<std::int32_t>((b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3));
}

// A socket closed with its owner.
class Socket final
{
public:
    // Takes ownership of fd; a negative fd is held but never closed.
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Clamped at zero so poll() gets 0 and returns at once when the deadline has passed; a negative
// timeout would make poll() wait forever.
int remainingMs(const QElapsedTimer &timer, int deadlineMs)
{
    return std::max<qint64>(0, deadlineMs - timer.elapsed());
}

// Waits for events on fd until the deadline; false on timeout or error.
bool waitFor(int fd, short events, const QElapsedTimer &timer, int deadlineMs)
{
    // After EINTR the poll is repeated with the time left recomputed from the same timer, so
    // signals never stretch the deadline. Any returned event counts as ready here, including error
    // bits; the following send or recv meets the error.
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(timer, deadlineMs));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}
} // namespace

// The payload is the path, a NUL, then the data. Six header words follow: zero, payload length,
// type, flags, size (the data length for Write, ReadSize for any other type), zero. A read of "/"
// with no data gives a payload "/\0" of 2 bytes after the 24 header bytes.
QByteArray Owserver::encodeRequest(MessageType type, const QByteArray &path, const QByteArray &data,
                                   std::int32_t flags)
{
    QByteArray payload = path;
    payload.append('\0');
    payload.append(data);
    QByteArray out;
    putWord(out, 0);
    putWord(out, static_cast<std::int32_t>(payload.size()));
    putWord(out, type);
    putWord(out, flags);
    putWord(out, type == Write ? static_cast<std::int32_t>(data.size()) : ReadSize);
    putWord(out, 0);
    out.append(payload);
    return out;
}

// Gives nullopt when fewer than HeaderBytes are present; any bytes after the six words are
// ignored.
std::optional<Owserver::ReplyHeader> Owserver::decodeHeader(const QByteArray &bytes)
{
    if (bytes.size() < HeaderBytes)
        return std::nullopt;
    return ReplyHeader{wordAt(bytes, 0), wordAt(bytes, 1), wordAt(bytes, 2),
                       wordAt(bytes, 3), wordAt(bytes, 4), wordAt(bytes, 5)};
}

// The listing is comma-separated paths, cut at the first NUL. The expression allows any directory
// prefix and needs family.serial.crc at the end, as 2, 12 and 2 hex digits; bus or property
// entries do not match and are skipped. "/28.0123456789AB.CD" gives the bytes 28 01 23 45 67 89 AB
// CD.
std::vector<Owserver::DeviceId> Owserver::devicesOf(const QByteArray &dirall)
{
    static const QRegularExpression entry(
        QStringLiteral("^/?(?:.*/)?([0-9A-Fa-f]{2})\\.([0-9A-Fa-f]{12})\\.([0-9A-Fa-f]{2})$"));
    std::vector<DeviceId> devices;
    QByteArray text = dirall;
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    for (const QByteArray &part : text.split(',')) {
        const QString path = QString::fromLatin1(part.trimmed());
        const auto m = entry.match(path);
        if (!m.hasMatch())
            continue;
        const QByteArray hex = (m.captured(1) + m.captured(2) + m.captured(3)).toLatin1();
        // Sixteen hex digits were matched, so raw always has the eight bytes read below.
        const QByteArray raw = QByteArray::fromHex(hex);
        DeviceId id{path, {}};
        for (int i = 0; i < 8; ++i)
            id.rom[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(raw[i]);
        // The ROM bytes listed in order, their CRC last: a CRC over all eight is 0.
        if (CRC8(std::span<const std::uint8_t>(id.rom)) != 0)
            continue;
        devices.push_back(id);
    }
    return devices;
}

// Builds the family byte, a dot, then bytes 1 to 6 in hex, all in upper case; the CRC in rom[7] is
// left out of the name.
QString Owserver::deviceName(const std::array<std::uint8_t, 8> &rom)
{
    QString name = QStringLiteral("%1.").arg(rom[0], 2, 16, QLatin1Char('0'));
    for (std::size_t i = 1; i < 7; ++i)
        name += QStringLiteral("%1").arg(rom[i], 2, 16, QLatin1Char('0'));
    return name.toUpper();
}

OwserverClient::OwserverClient(QString host, quint16 port)
    : m_host(std::move(host))
    , m_port(port)
{
}

// Each message uses a fresh TCP connection: resolve, connect within m_connectTimeoutMs, send, read
// the reply. Every failure returns nullopt and fills *failure when given. unreachable is true only
// for a failed lookup or connect. m_exchanges is counted before any attempt, so failed messages
// count too.
std::optional<OwserverClient::Reply> OwserverClient::request(Owserver::MessageType type,
                                                             const QByteArray &path, const QByteArray &data,
                                                             Failure *failure, std::int32_t flags)
{
    const auto fail = [&](bool unreachable, const QString &why) -> std::optional<Reply> {
        if (failure)
            *failure = Failure{unreachable, why};
        qCDebug(lcOwfs).noquote() << "owserver" << address() << "failed:" << why;
        return std::nullopt;
    };
    ++m_exchanges;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = m_host.toUtf8();
    const QByteArray service = QByteArray::number(m_port);
    if (const int rc = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
        rc != 0 || !found)
        return fail(
            true,
            QStringLiteral("адрес %1 не найден (%2)").arg(m_host, QString::fromLocal8Bit(gai_strerror(rc))));

    QElapsedTimer timer;
    timer.start();
    int fd = -1;
    int connectErrno = 0;
    // Each resolved address is tried in turn until one connects. The timer is started once, so
    // m_connectTimeoutMs covers all the addresses together, not each one.
    for (addrinfo *ai = found; ai && fd < 0; ai = ai->ai_next) {
        const int s =
            ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (s < 0)
            continue;
        int rc = ::connect(s, ai->ai_addr, ai->ai_addrlen);
        // For a non-blocking connect, EINPROGRESS means wait until the socket is writable;
        // SO_ERROR then gives the real outcome.
        if (rc != 0 && errno == EINPROGRESS) {
            if (waitFor(s, POLLOUT, timer, m_connectTimeoutMs)) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                rc = err == 0 ? 0 : -1;
                errno = err;
            } else {
                errno = ETIMEDOUT;
            }
        }
        if (rc == 0) {
            fd = s;
            // Keeps the raw address of the peer that accepted, copied up to the size of
            // PeerAddress's storage, for later use without a lookup.
            Owserver::PeerAddress peer;
            std::memcpy(&peer.address, ai->ai_addr,
                        std::min<std::size_t>(ai->ai_addrlen, sizeof peer.address));
            peer.length = ai->ai_addrlen;
            m_lastPeer = peer;
        } else {
            // Only the last address's error survives; it goes into the message when none connects.
            connectErrno = errno;
            ::close(s);
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return fail(true, QStringLiteral("owserver на %1 не отвечает (%2)")
                              .arg(address(), QString::fromLocal8Bit(std::strerror(connectErrno))));
    // From here on, every return closes fd through the Socket.
    Socket socket(fd);

    const QByteArray out = Owserver::encodeRequest(type, path, data, flags);
    qCDebug(lcOwfs).noquote() << ">" << address() << out.toHex(' ');
    qsizetype sent = 0;
    // The reply deadline starts anew once connected, separate from the connect timeout.
    timer.restart();
    while (sent < out.size()) {
        if (!waitFor(fd, POLLOUT, timer, m_replyTimeoutMs))
            return fail(false, QStringLiteral("owserver на %1 не принимает запрос").arg(address()));
        // MSG_NOSIGNAL makes a closed peer give an error from send() instead of raising SIGPIPE.
        const ssize_t n =
            ::send(fd, out.constData() + sent, static_cast<size_t>(out.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return fail(false, QStringLiteral("связь с owserver на %1 прервана").arg(address()));
        if (n > 0)
            sent += n;
    }

    // Reads exactly `count` bytes before the deadline.
    QByteArray in;
    // Asks recv() for no more than is still missing, so reading a header never consumes payload
    // bytes. A closed peer (recv returns 0) or a real error fails the read; EAGAIN and EINTR only
    // wait again.
    const auto receive = [&](qsizetype count) {
        in.clear();
        while (in.size() < count) {
            if (!waitFor(fd, POLLIN, timer, m_replyTimeoutMs))
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(
                fd, buffer, static_cast<size_t>(std::min<qsizetype>(sizeof buffer, count - in.size())), 0);
            if (n == 0)
                return false;
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return false;
            }
            in.append(buffer, n);
        }
        return true;
    };

    // A keep-alive header restarts the deadline and is dropped. The first other header's payload
    // length is checked against MaxPayload before it is read, which bounds the memory taken.
    for (;;) {
        if (!receive(Owserver::HeaderBytes))
            return fail(false, QStringLiteral("owserver на %1 не ответил").arg(address()));
        // Dereferencing is sound: receive() has just gathered exactly HeaderBytes bytes.
        const Owserver::ReplyHeader header = *Owserver::decodeHeader(in);
        if (header.payload == Owserver::KeepAlive) {
            timer.restart(); // owserver is still at work on the bus
            continue;
        }
        if (header.payload < 0 || header.payload > Owserver::MaxPayload)
            return fail(false, QStringLiteral("owserver на %1 прислал неверный ответ").arg(address()));
        // Copied because the next receive() clears `in`.
        const QByteArray head = in;
        if (!receive(header.payload))
            return fail(false, QStringLiteral("owserver на %1 не ответил до конца").arg(address()));
        qCDebug(lcOwfs).noquote() << "<" << address() << head.toHex(' ') << in.toHex(' ');
        // A negative ret is owserver's own error and is handed back in the reply, not as a
        // transport failure.
        Reply reply{header.ret, in};
        // A read's value is `size` bytes; a listing is the whole payload.
        if (type == Owserver::Read && header.ret >= 0 && header.size >= 0 && header.size <= in.size())
            reply.data = in.left(header.size);
        return reply;
    }
}

// --- requests prepared for a crash ------------------------------------------------

namespace
{
// One stored request. The writer makes `sequence` odd while it changes the
// slot; a reader copies the slot and uses the copy only if the sequence was
// even and unchanged around the copy, so no lock is needed.
struct EmergencySlot
{
    // Odd while arm() or disarm() writes the fields below.
    std::atomic<unsigned> sequence{0};
    std::atomic<bool> taken{false}; // owned by an arm() call
    bool armed = false;
    sockaddr_storage address{};
    socklen_t length = 0;
    char message[Owserver::Emergency::MessageBytes]{};
    int messageLength = 0;
};
// Both atomics must be lock-free so sendAll() can use them from a signal handler.
static_assert(std::atomic<unsigned>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// A fixed static array, so sendAll() needs no allocation.
EmergencySlot g_slots[Owserver::Emergency::Slots];

// clock_gettime is async-signal-safe, so this is usable inside sendAll().
qint64 monotonicMs() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Waits for events until the absolute deadline, with poll() alone.
bool pollUntil(int fd, short events, qint64 deadline) noexcept
{
    // Unlike waitFor(), the deadline is absolute, shared by all slots. revents must contain a
    // requested event, so POLLERR or POLLHUP alone fail.
    for (;;) {
        const qint64 left = deadline - monotonicMs();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Sends one request and reads its answer's header: whether owserver took it.
bool sendOne(const EmergencySlot &copy, qint64 deadline) noexcept
{
    // If connect fails outright, or its wait times out, rc stays nonzero, the send and read loops
    // are skipped and the socket is closed.
    const int fd = ::socket(copy.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool done = false;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&copy.address), copy.length);
    if (rc != 0 && errno == EINPROGRESS && pollUntil(fd, POLLOUT, deadline)) {
        int err = 0;
        socklen_t len = sizeof err;
        rc = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
    }
    int sent = 0;
    while (rc == 0 && sent < copy.messageLength && pollUntil(fd, POLLOUT, deadline)) {
        const ssize_t n =
            ::send(fd, copy.message + sent, static_cast<size_t>(copy.messageLength - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<int>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    // The answer's header; keep-alives come while owserver works on the bus.
    unsigned char header[Owserver::HeaderBytes];
    int got = 0;
    // The header is read only when the whole message went out.
    while (rc == 0 && sent == copy.messageLength && pollUntil(fd, POLLIN, deadline)) {
        const ssize_t n = ::recv(fd, header + got, sizeof header - static_cast<size_t>(got), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (n > 0)
            got += static_cast<int>(n);
        if (got < Owserver::HeaderBytes)
            continue;
        const auto word = [&](int i) {
            return static_cast<std::int32_t>((std::uint32_t(header[i * 4]) << 24) |
                                             (std::uint32_t(header[i * 4 + 1]) << 16) |
                                             (std::uint32_t(header[i * 4 + 2]) << 8) | header[i * 4 + 3]);
        };
        // A keep-alive restarts the header but not the deadline: unlike request(), the absolute
        // deadline holds.
        if (word(1) == Owserver::KeepAlive) {
            got = 0;
            continue;
        }
        // Taken means a non-negative ret word; the payload is never read.
        done = word(2) >= 0;
        break;
    }
    ::close(fd);
    return done;
}
} // namespace

// The first slot whose taken flag this call flips from false to true is claimed, so two concurrent
// arm() calls never share one. Returns its index, or -1 for a message over MessageBytes, an empty
// peer, or all Slots taken.
int Owserver::Emergency::arm(const PeerAddress &peer, const QByteArray &message)
{
    if (message.size() > MessageBytes || peer.length == 0)
        return -1;
    for (int i = 0; i < Slots; ++i) {
        EmergencySlot &slot = g_slots[i];
        bool expected = false;
        if (!slot.taken.compare_exchange_strong(expected, true))
            continue;
        // The first increment makes sequence odd, the second makes it even again, so a reader
        // rejects any copy taken in between.
        slot.sequence.fetch_add(1, std::memory_order_acq_rel);
        slot.address = peer.address;
        slot.length = peer.length;
        std::memcpy(slot.message, message.constData(), static_cast<std::size_t>(message.size()));
        slot.messageLength = static_cast<int>(message.size());
        slot.armed = true;
        slot.sequence.fetch_add(1, std::memory_order_acq_rel);
        return i;
    }
    return -1;
}

// An out-of-range slot, such as -1 from a failed arm(), is ignored. armed is cleared under the
// sequence before taken is released, so a reader never sends a slot already given back.
void Owserver::Emergency::disarm(int slot)
{
    if (slot < 0 || slot >= Slots)
        return;
    EmergencySlot &s = g_slots[slot];
    s.sequence.fetch_add(1, std::memory_order_acq_rel);
    s.armed = false;
    s.sequence.fetch_add(1, std::memory_order_acq_rel);
    s.taken.store(false);
}

// Counts taken slots, including one that an arm() call is still filling.
int Owserver::Emergency::armedCount()
{
    int n = 0;
    for (const EmergencySlot &s : g_slots)
        n += s.taken.load() ? 1 : 0;
    return n;
}

// errno is restored before returning so the interrupted code sees it unchanged. Slots are sent one
// after another against one deadline, so later slots get whatever time the earlier ones left.
int Owserver::Emergency::sendAll(int deadlineMs) noexcept
{
    const int savedErrno = errno;
    const qint64 deadline = monotonicMs() + deadlineMs;
    int done = 0;
    for (EmergencySlot &slot : g_slots) {
        const unsigned before = slot.sequence.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue; // being changed right now
        // Sending works from a copy, so an arm() that starts during the send cannot change the
        // bytes in use.
        EmergencySlot copy;
        copy.armed = slot.armed;
        copy.address = slot.address;
        copy.length = slot.length;
        copy.messageLength = slot.messageLength;
        std::memcpy(copy.message, slot.message, sizeof copy.message);
        // Keeps the copy's reads from moving past the second load of sequence; an unchanged even
        // value proves the copy whole.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before || !copy.armed)
            continue;
        // Rechecked so a bad length can never overrun the message buffer in sendOne().
        if (copy.messageLength <= 0 || copy.messageLength > MessageBytes)
            continue;
        done += sendOne(copy, deadline) ? 1 : 0;
    }
    errno = savedErrno;
    return done;
}
