// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/owserverclient.h"

#include "onewire/crc8.h"
#include "onewire/onewirelog.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
void putWord(QByteArray &out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    out.append(static_cast<char>((v >> 24) & 0xFF));
    out.append(static_cast<char>((v >> 16) & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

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
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

int remainingMs(const QElapsedTimer &timer, int deadlineMs)
{
    return std::max<qint64>(0, deadlineMs - timer.elapsed());
}

// Waits for events on fd until the deadline; false on timeout or error.
bool waitFor(int fd, short events, const QElapsedTimer &timer, int deadlineMs)
{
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

std::optional<Owserver::ReplyHeader> Owserver::decodeHeader(const QByteArray &bytes)
{
    if (bytes.size() < HeaderBytes)
        return std::nullopt;
    return ReplyHeader{wordAt(bytes, 0), wordAt(bytes, 1), wordAt(bytes, 2),
                       wordAt(bytes, 3), wordAt(bytes, 4), wordAt(bytes, 5)};
}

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
    for (addrinfo *ai = found; ai && fd < 0; ai = ai->ai_next) {
        const int s =
            ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (s < 0)
            continue;
        int rc = ::connect(s, ai->ai_addr, ai->ai_addrlen);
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
        } else {
            connectErrno = errno;
            ::close(s);
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return fail(true, QStringLiteral("owserver на %1 не отвечает (%2)")
                              .arg(address(), QString::fromLocal8Bit(std::strerror(connectErrno))));
    Socket socket(fd);

    const QByteArray out = Owserver::encodeRequest(type, path, data, flags);
    qCDebug(lcOwfs).noquote() << ">" << address() << out.toHex(' ');
    qsizetype sent = 0;
    timer.restart();
    while (sent < out.size()) {
        if (!waitFor(fd, POLLOUT, timer, m_replyTimeoutMs))
            return fail(false, QStringLiteral("owserver на %1 не принимает запрос").arg(address()));
        const ssize_t n =
            ::send(fd, out.constData() + sent, static_cast<size_t>(out.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return fail(false, QStringLiteral("связь с owserver на %1 прервана").arg(address()));
        if (n > 0)
            sent += n;
    }

    // Reads exactly `count` bytes before the deadline.
    QByteArray in;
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

    for (;;) {
        if (!receive(Owserver::HeaderBytes))
            return fail(false, QStringLiteral("owserver на %1 не ответил").arg(address()));
        const Owserver::ReplyHeader header = *Owserver::decodeHeader(in);
        if (header.payload == Owserver::KeepAlive) {
            timer.restart(); // owserver is still at work on the bus
            continue;
        }
        if (header.payload < 0 || header.payload > Owserver::MaxPayload)
            return fail(false, QStringLiteral("owserver на %1 прислал неверный ответ").arg(address()));
        const QByteArray head = in;
        if (!receive(header.payload))
            return fail(false, QStringLiteral("owserver на %1 не ответил до конца").arg(address()));
        qCDebug(lcOwfs).noquote() << "<" << address() << head.toHex(' ') << in.toHex(' ');
        Reply reply{header.ret, in};
        // A read's value is `size` bytes; a listing is the whole payload.
        if (type == Owserver::Read && header.ret >= 0 && header.size >= 0 && header.size <= in.size())
            reply.data = in.left(header.size);
        return reply;
    }
}
