// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <sys/socket.h>

// The owserver network protocol (OWFS): one request, one reply per TCP
// connection. Every message starts with six big-endian 32-bit words; the
// reply's third word is the return value (below 0: minus an errno), and a
// reply whose payload word is -1 is a keep-alive while owserver works.
namespace Owserver
{
enum MessageType : std::int32_t { Nop = 1, Read = 2, Write = 3, Presence = 6, DirAll = 7 };

// Control flags: an ownet client, devices as "28.0123456789AB.CD" (family,
// id, CRC), temperatures in Celsius, no special directories in listings.
constexpr std::int32_t FlagOwnet = 0x00000100;
constexpr std::int32_t FlagBusEntries = 0x00000002; // bus.N, settings, ... in listings
constexpr std::int32_t FormatFamilyIdCrc = 0x02000000;
constexpr std::int32_t Flags = FlagOwnet | FormatFamilyIdCrc;

constexpr int HeaderWords = 6;
constexpr int HeaderBytes = HeaderWords * 4;
// The largest reply accepted: a directory of a few thousand devices.
constexpr std::int32_t MaxPayload = 1 << 20;
constexpr std::int32_t KeepAlive = -1;
constexpr std::int32_t ReadSize = 8192;

// A request as sent: the header, then the path with its NUL, then data.
QByteArray encodeRequest(MessageType type, const QByteArray &path, const QByteArray &data = {},
                         std::int32_t flags = Flags);

struct ReplyHeader
{
    std::int32_t version = 0;
    std::int32_t payload = 0;
    std::int32_t ret = 0;
    std::int32_t flags = 0;
    std::int32_t size = 0;
    std::int32_t offset = 0;
};
// nullopt when fewer than HeaderBytes are given.
std::optional<ReplyHeader> decodeHeader(const QByteArray &bytes);

// Device entries of a DIRALL reply ("/28.0123456789AB.CD,/bus.0,...") as
// eight ROM bytes each; other entries and codes with a wrong CRC are left out.
struct DeviceId
{
    QString path;                    // "/28.0123456789AB.CD" as listed
    std::array<std::uint8_t, 8> rom; // family first, CRC last
};
std::vector<DeviceId> devicesOf(const QByteArray &dirall);

// The path of a device's ROM as owserver names it: "28.0123456789AB".
QString deviceName(const std::array<std::uint8_t, 8> &rom);

// Where an owserver was reached, kept for use where no name can be looked up.
struct PeerAddress
{
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Requests prepared for a crash: a signal handler may not resolve names,
// allocate or lock, so each message is built and stored beforehand in a
// fixed slot, and sent with raw system calls only.
namespace Emergency
{
constexpr int Slots = 16;
constexpr int MessageBytes = 160;
// Stores a request for sendAll(); the slot, or -1 when every slot is taken
// or the message is too long.
int arm(const PeerAddress &peer, const QByteArray &message);
void disarm(int slot);
int armedCount();
// Sends every stored request and waits for owserver's answers until the
// deadline. Async-signal-safe; the requests whose answer came back with a
// return value of 0 or more.
int sendAll(int deadlineMs) noexcept;
} // namespace Emergency
} // namespace Owserver

// A blocking client for one owserver, meant for the bus thread: every call
// has a deadline, and a keep-alive from owserver renews it.
class OwserverClient final
{
public:
    struct Reply
    {
        std::int32_t ret = 0;
        QByteArray data;
    };
    // The transport failed: nothing, or no whole reply, came back.
    struct Failure
    {
        bool unreachable = false; // the connection was refused or never made
        QString why;              // in Russian
    };

    OwserverClient(QString host, quint16 port);

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("%1:%2").arg(m_host).arg(m_port); }
    // Deadline of each reply packet, renewed by keep-alives.
    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }

    // One exchange; on a transport failure *failure says why and nullopt comes back.
    std::optional<Reply> request(Owserver::MessageType type, const QByteArray &path, const QByteArray &data,
                                 Failure *failure, std::int32_t flags = Owserver::Flags);

    // Requests and round trips so far, for benchmarks.
    std::uint64_t exchanges() const { return m_exchanges; }
    // The address of the last connection made, if one was.
    const std::optional<Owserver::PeerAddress> &lastPeer() const { return m_lastPeer; }
    int replyTimeoutMs() const { return m_replyTimeoutMs; }
    int connectTimeoutMs() const { return m_connectTimeoutMs; }

private:
    QString m_host;
    quint16 m_port;
    int m_replyTimeoutMs = 5000;
    int m_connectTimeoutMs = 2000;
    std::uint64_t m_exchanges = 0;
    std::optional<Owserver::PeerAddress> m_lastPeer;
};
