// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The status page's server with real sockets: the request parser's bounds,
// access by token and Host, the page's escaping, and the caps on
// connections and requests. With ALEMBIX_MONITOR_OFFLOOPBACK set to an
// address of this machine (the test run inside its own network namespace),
// the token table runs on that address too.
#include "core/regional.h"
#include "monitor/accesstoken.h"
#include "monitor/httprequest.h"
#include "monitor/listenaddress.h"
#include "monitor/monitorpage.h"
#include "monitor/monitorserver.h"
#include "monitor/monitorsnapshot.h"
#include "monitor/promptwatch.h"
#include "monitor/ui/monitorwindow.h"
#include "monitor/ui/qrcode.h"
#include "tests/support/scriptedprompter.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Answers the server with whatever the test puts in s and png, and records how it was asked.
// snapshots counts calls to snapshot(), and graphSize and graphRatio keep the arguments of the
// last graph request. The counters are mutable because both overrides are const.
class FakeSource final : public MonitorSource
{
public:
    MonitorSnapshot snapshot() const override
    {
        // Counts every snapshot built. requestRateIsCapped expects 5 here after 5 answered
        // requests, and nothingIsBuiltWhileNobodyAsks expects 0, so refused requests and answers
        // that need no state must never call this.
        ++snapshots;
        return s;
    }
    QByteArray graphPng(QSize size, qreal ratio) const override
    {
        // The starting value (-2, -2) is one no request produces. An unsized graph request passes
        // QSize(), which is (-1, -1), so the tests can tell "asked without a size" from "never
        // asked".
        graphSize = size;
        graphRatio = ratio;
        return png;
    }

    MonitorSnapshot s;
    // Returned as the body unchanged. exitDeliversWhatIsOwed swaps in 100,000 bytes so the answer
    // is still on its way when the server is destroyed.
    QByteArray png = QByteArrayLiteral("\x89PNG fake");
    mutable int snapshots = 0;
    mutable QSize graphSize{-2, -2};
    mutable qreal graphRatio = 0;
};

// Status stays 0 when nothing usable came back: a failed bind or connect, a timeout, or bytes
// without a status line.
struct Reply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// One exchange on a fresh connection; the server closes it after answering.
// from: the address the connection comes from; null lets the system choose.
Reply exchange(const QHostAddress &host, quint16 port, const QByteArray &request, int timeoutMs = 5000,
               const QHostAddress &from = {})
{
    QTcpSocket socket;
    // The spy exists before the connection opens, so a close that comes early is still counted.
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    // Binding first makes the server see this source address as the peer. That is how the tests
    // place strangers and the owner on different addresses. A failed bind returns status 0.
    if (!from.isNull() && !socket.bind(from))
        return {};
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    socket.flush();
    QByteArray all;
    // Bytes that arrive before this connection is made stay in the socket's buffer and are picked
    // up by the readAll below.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { all += socket.readAll(); });
    // wait() runs the event loop, so readyRead keeps draining the socket until the server closes
    // or the timeout passes.
    if (closed.isEmpty())
        closed.wait(timeoutMs);
    all += socket.readAll();
    Reply r;
    // The head runs up to the first blank line and the body is everything after it. An answer
    // without a blank line is all head with an empty body.
    const qsizetype end = all.indexOf("\r\n\r\n");
    r.head = end < 0 ? all : all.left(end);
    r.body = end < 0 ? QByteArray() : all.mid(end + 4);
    // The status is the second space-separated token of the first line, e.g. "HTTP/1.1 503 Service
    // Unavailable" gives 503. The trailing \r on that line falls in a later token, so it does no
    // harm.
    const QList<QByteArray> first = r.head.split('\n').value(0).split(' ');
    r.status = first.size() > 1 ? first[1].toInt() : 0;
    return r;
}

// The same with the event loop running all the while, so that a server on
// this thread goes on accepting while the client connects.
Reply exchangeWhileServing(const QHostAddress &host, quint16 port, const QByteArray &request,
                           const QHostAddress &from, int timeoutMs)
{
    QTcpSocket socket;
    if (!socket.bind(from))
        return {};
    QByteArray all;
    bool closed = false;
    // The request goes out only once connected, so nothing is written to a socket still in its
    // handshake.
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { all += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    // An error also ends the wait, so a reset or refused connect returns what arrived so far
    // instead of waiting out the whole timeout.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHost(host, port);
    // qWaitFor processes events while polling the flag. Without that, the server on this thread
    // would never accept the connection. A timeout returns status 0.
    if (!QTest::qWaitFor([&] { return closed; }, timeoutMs))
        return {};
    all += socket.readAll();
    Reply r;
    const qsizetype end = all.indexOf("\r\n\r\n");
    r.head = end < 0 ? all : all.left(end);
    r.body = end < 0 ? QByteArray() : all.mid(end + 4);
    const QList<QByteArray> first = r.head.split('\n').value(0).split(' ');
    r.status = first.size() > 1 ? first[1].toInt() : 0;
    return r;
}

// Only a null host leaves out the Host line. A non-null empty QByteArray still writes "Host: "
// with nothing after it.
QByteArray get(const QByteArray &target, const QByteArray &host)
{
    QByteArray r = "GET " + target + " HTTP/1.1\r\n";
    if (!host.isNull())
        r += "Host: " + host + "\r\n";
    return r + "\r\n";
}

// Strangers pressing on the server from their own thread with plain
// sockets, each kind from every given address, until stopped: connections
// held without a word, heads sent a byte at a time, and requests without the
// token or with a wrong one, each client asking again as soon as answered.
class Strangers
{
public:
    // Bit values, so several kinds can be ORed into the constructor's kinds argument.
    enum Kind { Idle = 1, Dribbling = 2, Tokenless = 4, WrongToken = 8 };

    // Every client is created before the thread starts, so the thread indexes a vector that never
    // changes size. With all four kinds and two addresses that is 2 × (12 + 12 + 16 + 16) = 112
    // clients.
    Strangers(int kinds, const QList<QHostAddress> &from, const QHostAddress &server, quint16 port)
    {
        // Adds perAddress clients of one kind for each source address, but only if that kind's bit
        // is set in kinds.
        const auto add = [&](int kind, int perAddress) {
            if (kinds & kind)
                for (const QHostAddress &a : from)
                    for (int i = 0; i < perAddress; ++i) {
                        Client c;
                        c.kind = kind;
                        c.from = a.toIPv4Address();
                        m_clients.push_back(c);
                    }
        };
        add(Idle, 12);
        add(Dribbling, 12);
        add(Tokenless, 16); // 32 clients from two addresses
        add(WrongToken, 16);
        // The server's address is stored in network byte order, ready for every connect() call in
        // open().
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(server.toIPv4Address());
        // The thread starts last, after m_clients and m_to are complete, because run() reads both
        // at once.
        m_thread = std::thread([this] { run(); });
    }
    // m_stop ends run()'s loop within one poll timeout of 20 ms. join() must come before the
    // closes, so the thread no longer touches any client when its socket is released.
    ~Strangers()
    {
        m_stop = true;
        m_thread.join();
        for (Client &c : m_clients)
            if (c.fd >= 0)
                ::close(c.fd);
    }
    // Clients are fixed at construction. Reconnections reuse the same entries, so this count never
    // changes.
    int clients() const { return int(m_clients.size()); }
    int connects() const { return m_connects; }
    int answers() const { return m_answers; } // connections the server ended

private:
    // One stranger connection: its kind, its source address, its socket, the bytes it has to send
    // and how many of them are already out.
    struct Client
    {
        int kind = 0;
        // IPv4 address in host byte order, as toIPv4Address returns it; open() converts it with
        // htonl.
        quint32 from = 0;
        int fd = -1;
        QByteArray out;
        // Offset into out of the next byte to send. It is reset to 0 on each new connection, so a
        // returning client sends its request again.
        qsizetype sent = 0;
        // The earliest time the next byte may go out. Only dribbling clients set it. The default
        // lies in the past, so the first byte can go at once.
        std::chrono::steady_clock::time_point next{};
    };

    // Opens a non-blocking socket, binds it to the client's source address and starts connecting.
    // A non-blocking connect normally fails with EINPROGRESS, which counts as started. On any
    // other failure the fd is left at -1, and the next pass of run() tries again.
    void open(Client &c)
    {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(c.from);
        if (c.fd < 0 || ::bind(c.fd, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0 ||
            (::connect(c.fd, reinterpret_cast<const sockaddr *>(&m_to), sizeof m_to) != 0 &&
             errno != EINPROGRESS)) {
            close(c);
            return;
        }
        // Counts every started attempt, including each return after the server ended a connection.
        ++m_connects;
        c.sent = 0;
        switch (c.kind) {
        case Idle:
            c.out.clear();
            break;
        case Dribbling:
            // A header value of 8000 bytes that never ends in CRLF. At one byte per 100 ms,
            // sending it all would take 800 seconds, so the head never completes during a test.
            c.out = "GET /api/state HTTP/1.1\r\nHost: evil.example\r\nX-Slow: " + QByteArray(8000, 'a');
            break;
        case Tokenless:
            c.out = get("/api/state", "evil.example");
            break;
        default:
            // The token has 43 characters but is never the server's, so the request must be
            // refused like a tokenless one.
            c.out = get("/api/state?t=" + QByteArray(43, 'A'), "evil.example");
            break;
        }
    }
    // Static and named like the system call, which is why the calls on raw descriptors are written
    // ::close. Resetting fd to -1 marks the client for reopening.
    static void close(Client &c)
    {
        if (c.fd >= 0)
            ::close(c.fd);
        c.fd = -1;
    }

    // One pass per loop: reopen closed clients, poll all sockets for up to 20 ms, then read and
    // send. Because closed clients reopen on the next pass, each answered stranger comes straight
    // back.
    void run()
    {
        using namespace std::chrono;
        // polls[i] belongs to m_clients[i], and both loops below rely on this shared index.
        std::vector<pollfd> polls(m_clients.size());
        while (!m_stop) {
            const auto now = steady_clock::now();
            for (size_t i = 0; i < m_clients.size(); ++i) {
                Client &c = m_clients[i];
                // A client whose open() failed still has fd -1 after this line. poll() ignores
                // negative fds, and the second loop skips them.
                if (c.fd < 0)
                    open(c);
                // Idle clients have empty out and never ask to write. The others write until out
                // is all sent, and dribbling ones also wait for next.
                const bool wantsToSend = c.sent < c.out.size() && now >= c.next;
                // POLLIN is always requested, so a close or reset by the server is noticed even by
                // clients that are still sending.
                polls[i] = pollfd{c.fd, short(POLLIN | (wantsToSend ? POLLOUT : 0)), 0};
            }
            // The pace of the dribbling ones; the rest wait on their sockets.
            ::poll(polls.data(), polls.size(), 20);
            for (size_t i = 0; i < m_clients.size(); ++i) {
                Client &c = m_clients[i];
                // c.fd is checked as well as polls[i].fd, because a socket's entry from this pass
                // may belong to a client already closed.
                if (c.fd < 0 || polls[i].fd < 0)
                    continue;
                // Any data the server sends is read and thrown away. Only end of stream or a hard
                // error counts as the server ending the connection.
                if (polls[i].revents & (POLLIN | POLLERR | POLLHUP)) {
                    char buffer[4096];
                    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                    // Zero bytes means an orderly close. EAGAIN or EWOULDBLOCK only mean nothing
                    // to read yet, and the client stays open.
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        ++m_answers;
                        close(c);
                        continue;
                    }
                }
                if (polls[i].revents & POLLOUT) {
                    // Dribbling clients send one byte per turn; the others send all that remains.
                    const qsizetype size = c.kind == Dribbling ? 1 : c.out.size() - c.sent;
                    // MSG_NOSIGNAL stops a send on a connection the server has already closed from
                    // raising SIGPIPE and killing the test process.
                    const ssize_t n = ::send(c.fd, c.out.constData() + c.sent, size_t(size), MSG_NOSIGNAL);
                    if (n > 0)
                        c.sent += n;
                    // The next byte may go only after 100 ms, whether or not this send succeeded.
                    if (c.kind == Dribbling)
                        c.next = steady_clock::now() + milliseconds(100);
                }
            }
        }
    }

    std::vector<Client> m_clients;
    sockaddr_in m_to{};
    // These three are atomic because the stranger thread writes them while the test thread reads
    // them or sets m_stop.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connects{0};
    std::atomic<int> m_answers{0};
    std::thread m_thread;
};
} // namespace

// Each private slot is one test. A slot named X_data supplies the rows that QFETCH reads in slot
// X.
class MonitorServerTest : public QObject
{
    Q_OBJECT

private slots:
    void parserBounds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("state");
        using S = HttpRequest::State;
        // Complete with a query in the target and a port in Host.
        QTest::newRow("plain GET") << QByteArray("GET /a?t=1 HTTP/1.1\r\nHost: x:1\r\n\r\n")
                                   << int(S::Complete);
        QTest::newRow("HEAD") << QByteArray("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n") << int(S::Complete);
        // HTTP/1.0 may omit Host; the next row shows that 1.1 may not.
        QTest::newRow("1.0 without Host") << QByteArray("GET / HTTP/1.0\r\n\r\n") << int(S::Complete);
        QTest::newRow("unfinished head") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << int(S::Incomplete);
        QTest::newRow("1.1 without Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << int(S::Bad);
        QTest::newRow("two Hosts") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n")
                                   << int(S::Bad);
        // Bytes that are not a request line at all are Bad; the parser does not wait for more.
        QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x05\r\n\r\n") << int(S::Bad);
        QTest::newRow("no target") << QByteArray("GET HTTP/1.1\r\nHost: x\r\n\r\n") << int(S::Bad);
        QTest::newRow("absolute form")
            << QByteArray("GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n") << int(S::Complete);
        // The scheme is matched without regard to case, and an absolute target with no path but a
        // query is still Complete.
        QTest::newRow("absolute form without path")
            << QByteArray("GET HTTP://x:8080?t=1 HTTP/1.1\r\nHost: x\r\n\r\n") << int(S::Complete);
        // An absolute target with user information is refused, as are the next rows: one with an
        // empty host, and one with another scheme.
        QTest::newRow("absolute form with user")
            << QByteArray("GET http://u@x/ HTTP/1.1\r\nHost: x\r\n\r\n") << int(S::Bad);
        QTest::newRow("absolute form without host")
            << QByteArray("GET http:///a HTTP/1.1\r\nHost: x\r\n\r\n") << int(S::Bad);
        QTest::newRow("another scheme")
            << QByteArray("GET ftp://x/ HTTP/1.1\r\nHost: x\r\n\r\n") << int(S::Bad);
        QTest::newRow("control char in value")
            << QByteArray("GET / HTTP/1.1\r\nHost: x\x01y\r\n\r\n") << int(S::Bad);
        // A line starting with a space, which would continue the previous header, is Bad rather
        // than joined to it.
        QTest::newRow("folded header")
            << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n y\r\n\r\n") << int(S::Bad);
        QTest::newRow("header without colon")
            << QByteArray("GET / HTTP/1.1\r\nHost x\r\n\r\n") << int(S::Bad);
        // A request that announces a body, by Content-Length or by chunked Transfer-Encoding, is
        // Bad, since the server takes GET and HEAD without bodies.
        QTest::newRow("a body") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello")
                                << int(S::Bad);
        QTest::newRow("chunked") << QByteArray(
                                        "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
                                 << int(S::Bad);
        // Other methods get a state of their own, distinct from Bad; the server answers it with
        // 405 (see routesAndMalformedRequests).
        QTest::newRow("POST") << QByteArray("POST / HTTP/1.1\r\nHost: x\r\n\r\n") << int(S::NotAllowed);
        QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\nHost: x\r\n\r\n") << int(S::BadVersion);
        // 9000 bytes of one header value with no end of head reach the size bound while still
        // Incomplete.
        QTest::newRow("endless head")
            << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(9000, 'a') << int(S::TooLarge);
        // Host plus 70 short lines of 7 or 8 bytes come to well under the 9000 bytes of the row
        // above, yet they are TooLarge. The bound here is the number of headers, not the size.
        QByteArray many = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 70; ++i)
            many += "X" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("too many headers") << many + "\r\n" << int(S::TooLarge);
    }

    void parserBounds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        // Fed in pieces as a network would deliver them.
        HttpRequest r;
        HttpRequest::State s = HttpRequest::State::Incomplete;
        // The bytes go in 7 at a time. The 34-byte plain GET arrives as 7, 7, 7, 7 and 6 bytes.
        // Only the state after the last piece is checked, so once a request is Bad or TooLarge it
        // must stay so while further bytes are fed.
        for (qsizetype i = 0; i < bytes.size(); i += 7)
            s = r.feed(bytes.mid(i, 7));
        QCOMPARE(int(s), state);
    }

    void listenAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        // A bare port listens on 127.0.0.1.
        QTest::newRow("port only") << "8080" << true << "127.0.0.1" << 8080;
        QTest::newRow("address and port") << "192.168.1.5:8080" << true << "192.168.1.5" << 8080;
        QTest::newRow("all IPv4") << "0.0.0.0:80" << true << "0.0.0.0" << 80;
        // An IPv6 address is written in brackets before the port.
        QTest::newRow("IPv6") << "[::1]:9000" << true << "::1" << 9000;
        QTest::newRow("port too big") << "70000" << false << "" << 0;
        // Names are not resolved; only numeric addresses are accepted.
        QTest::newRow("host name") << "example.org:80" << false << "" << 0;
        QTest::newRow("no port") << "10.0.0.1:" << false << "" << 0;
        QTest::newRow("text") << "many" << false << "" << 0;
    }

    void listenAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        // The result carries ok(). Its fields are read through -> only after a success, so failing
        // rows stop before fetching address and port.
        const auto a = ListenAddress::parse(text);
        QCOMPARE(a.ok(), ok);
        if (!ok)
            return;
        QFETCH(QString, address);
        QFETCH(int, port);
        QCOMPARE(a->address, QHostAddress(address));
        QCOMPARE(int(a->port), port);
    }

    void tokensAreFreshLongAndComparedWhole()
    {
        const QByteArray a = AccessToken::generate();
        const QByteArray b = AccessToken::generate();
        QVERIFY(a != b);
        // Decoded as base64url, the token must hold at least 16 bytes, i.e. 128 bits.
        QVERIFY(QByteArray::fromBase64(a, QByteArray::Base64UrlEncoding).size() * 8 >= 128);
        QVERIFY(AccessToken::equal(a, QByteArray(a)));
        QByteArray lastDiffers = a;
        // Changes only the last character, A to B and anything else to A, so a comparison that
        // stopped early would wrongly find the two equal.
        lastDiffers[lastDiffers.size() - 1] = lastDiffers.back() == 'A' ? 'B' : 'A';
        QVERIFY(!AccessToken::equal(a, lastDiffers));
        // A prefix and an empty token must not match either, so equal() compares lengths as well
        // as bytes.
        QVERIFY(!AccessToken::equal(a, a.left(a.size() - 1)));
        QVERIFY(!AccessToken::equal(a, QByteArray()));
    }

    void access_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("token"); // "none", "wrong", "right"
        QTest::addColumn<QString>("host");  // Host header; "self" names the server
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("bearer");

        // On loopback a request without a token passes only when Host names this server with its
        // port, as "self" or as localhost:port.
        QTest::newRow("loopback, no token, own Host") << "127.0.0.1"
                                                      << "none"
                                                      << "self" << 200 << false;
        QTest::newRow("loopback, no token, localhost") << "127.0.0.1"
                                                       << "none"
                                                       << "localhost" << 200 << false;
        QTest::newRow("loopback, no token, foreign Host") << "127.0.0.1"
                                                          << "none"
                                                          << "evil.example:80" << 403 << false;
        // The right address without the port is refused, which shows the port is part of the Host
        // match.
        QTest::newRow("loopback, no token, Host without port") << "127.0.0.1"
                                                               << "none"
                                                               << "127.0.0.1" << 403 << false;
        QTest::newRow("loopback, wrong token") << "127.0.0.1"
                                               << "wrong"
                                               << "self" << 403 << false;
        // The right token lets a request through even with a foreign Host.
        QTest::newRow("loopback, right token, foreign Host") << "127.0.0.1"
                                                             << "right"
                                                             << "evil.example" << 200 << false;

        // The rows off loopback run only when the environment variable names an address of this
        // machine.
        const QString off = qEnvironmentVariable("ALEMBIX_MONITOR_OFFLOOPBACK");
        if (off.isEmpty())
            return;
        // Off loopback, a missing or wrong token is refused whatever the Host says, localhost
        // included. The token may come in the query or as a Bearer header.
        QTest::newRow("off loopback, no token") << off << "none"
                                                << "self" << 403 << false;
        QTest::newRow("off loopback, no token, Host localhost") << off << "none"
                                                                << "localhost" << 403 << false;
        QTest::newRow("off loopback, wrong token") << off << "wrong"
                                                   << "self" << 403 << false;
        QTest::newRow("off loopback, right token") << off << "right"
                                                   << "self" << 200 << false;
        QTest::newRow("off loopback, right token as bearer") << off << "right"
                                                             << "self" << 200 << true;
        QTest::newRow("off loopback, wrong token as bearer") << off << "wrong"
                                                             << "self" << 403 << true;
    }

    void access()
    {
        QFETCH(QString, listen);
        QFETCH(QString, token);
        QFETCH(QString, host);
        QFETCH(int, status);
        QFETCH(bool, bearer);

        FakeSource source;
        // A value to look for: no 403 body may contain it.
        source.s.boilerTemp = QStringLiteral("78,4");
        MonitorServer server(source);
        ListenAddress at;
        at.address = QHostAddress(listen);
        const auto listening = server.listen(at);
        QVERIFY2(listening, qPrintable(listening.error()));
        const QByteArray port = QByteArray::number(server.port());
        const QByteArray self = (at.address.protocol() == QAbstractSocket::IPv6Protocol
                                     ? "[" + at.address.toString().toLatin1() + "]"
                                     : at.address.toString().toLatin1()) +
                                ":" + port;
        QByteArray hostHeader = host == QLatin1String("self")        ? self
                                : host == QLatin1String("localhost") ? "localhost:" + port
                                                                     : host.toLatin1();
        // A wrong token is freshly generated, so it has the right form but is not this server's.
        QByteArray t = token == QLatin1String("right")   ? server.token()
                       : token == QLatin1String("wrong") ? AccessToken::generate()
                                                         : QByteArray();
        // The page, the JSON state and the graph must all give the same status under the same
        // access rules.
        for (const QByteArray &path : {QByteArray("/api/state"), QByteArray("/"), QByteArray("/graph.png")}) {
            QByteArray request;
            // With bearer set the token goes in an Authorization header. With no token the target
            // carries no query. Otherwise the token goes in the query as ?t=.
            if (bearer || t.isEmpty()) {
                request = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
                if (!t.isEmpty())
                    request += "Authorization: Bearer " + t + "\r\n";
                request += "\r\n";
            } else {
                request = get(path + "?t=" + t, hostHeader);
            }
            const Reply r = exchange(at.address, server.port(), request);
            QCOMPARE(r.status, status);
            if (status == 403) {
                // Nothing of the run in a refusal.
                QVERIFY(!r.body.contains("78,4"));
                // Neither the run's data nor the real token may leak into a refusal.
                QVERIFY(!r.body.contains(server.token()));
            }
        }
        // The link the window shows opens the page, token and all.
        const QUrl url = server.url();
        // A link to a loopback server has no query, so it carries no token; any other link has
        // one.
        QCOMPARE(url.query().isEmpty(), at.isLoopback());
        // The target is rebuilt from the link's encoded path and query, as a browser opening the
        // link would send it.
        const Reply viaLink =
            exchange(at.address, server.port(),
                     get(url.path(QUrl::FullyEncoded).toLatin1() +
                             (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toLatin1() : ""),
                         self));
        QCOMPARE(viaLink.status, 200);
    }

    void theOwnerIsAnsweredWhateverStrangersDo_data()
    {
        QTest::addColumn<bool>("flood"); // tokenless requests; else connections held without a head
        QTest::addColumn<int>("strangers");
        QTest::addColumn<int>("each");
        // Each stranger holds as many connections as the per-peer cap allows; 16 from one address
        // tests that cap, and 8 × 2 tests the cap on waiting heads.
        QTest::newRow("16 held connections, one stranger") << false << 1 << 16;
        QTest::newRow("16 held connections, 8 strangers") << false << 8 << 2;
        // 60 requests from one address, or 8 × 8 = 64 from eight: either way, more tokenless
        // requests than the budget allows.
        QTest::newRow("tokenless requests, one stranger") << true << 1 << 60;
        QTest::newRow("tokenless requests, 8 strangers") << true << 8 << 8;
    }

    // The owner, with the token, from an address of its own, is answered
    // every time while others without it try to crowd it out. Off loopback
    // (the run inside its own network namespace) the strangers come from
    // other addresses there; else from other loopback addresses.
    void theOwnerIsAnsweredWhateverStrangersDo()
    {
        QFETCH(bool, flood);
        QFETCH(int, strangers);
        QFETCH(int, each);
        const QString off = qEnvironmentVariable("ALEMBIX_MONITOR_OFFLOOPBACK");
        const QHostAddress at(off.isEmpty() ? QStringLiteral("127.0.0.1") : off);
        QList<QHostAddress> from;
        const QStringList given =
            qEnvironmentVariable("ALEMBIX_MONITOR_STRANGERS").split(u',', Qt::SkipEmptyParts);
        for (int i = 0; i < strangers; ++i)
            from << QHostAddress(off.isEmpty() ? QStringLiteral("127.0.0.%1").arg(i + 2) : given.value(i));
        QVERIFY2(!from.contains(QHostAddress()), "too few addresses in ALEMBIX_MONITOR_STRANGERS");

        FakeSource source;
        MonitorServer server(source);
        MonitorServer::Limits limits;
        // Held heads stay for the whole case and budgets never refill: the
        // owner gets through by the rules, not by the clock.
        limits.headTimeoutMs = 600'000;
        limits.tokenlessPerSecond = 1e-6;
        server.setLimits(limits);
        QVERIFY(server.listen(ListenAddress{at, 0}));
        const QByteArray self = at.toString().toLatin1() + ':' + QByteArray::number(server.port());
        const QByteArray tokenless = get("/api/state", "evil.example");

        // The held sockets live until the end of the test, so their connections stay open through
        // every poll.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        // Sends only a request line, never the blank line that ends the head. With a head timeout
        // of 600 s, each such connection stays waiting for the whole case.
        auto hold = [&](const QHostAddress &stranger) {
            held.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket &s = *held.back();
            QVERIFY(s.bind(stranger));
            s.connectToHost(at, server.port());
            QVERIFY(s.waitForConnected(5000));
            s.write("GET /api/state HTTP/1.1\r\n");
            QVERIFY(s.waitForBytesWritten(5000));
        };
        QList<int> strangerStatuses;
        // Each round makes one attempt per stranger, so there are strangers × each attempts in
        // all.
        for (int round = 0; round < each; ++round) {
            for (const QHostAddress &stranger : from) {
                if (flood)
                    strangerStatuses << exchange(at, server.port(), tokenless, 5000, stranger).status;
                else
                    hold(stranger);
            }
        }
        if (flood) {
            // The strangers' budget is spent.
            QCOMPARE(strangerStatuses.count(403), limits.tokenlessBurst);
            QCOMPARE(strangerStatuses.count(429), strangers * each - limits.tokenlessBurst);
        } else {
            // Open connections are bounded by the per-peer cap and by the cap on waiting heads.
            // With 8 strangers and 2 each, kept is min(8 × min(2, per-peer cap), waiting-head
            // cap): 16 when neither cap is lower.
            const int kept =
                std::min(strangers * std::min(each, limits.maxConnectionsPerPeer), limits.maxWaitingHeads);
            QTRY_COMPARE(server.openConnections(), kept);
        }

        // The owner connects from the server's own address, which is never among the strangers'.
        const QHostAddress owner = at;
        const QByteArray poll = get("/api/state?t=" + server.token(), self);
        for (int i = 0; i < 25; ++i) {
            // The pressure goes on between the polls.
            const QHostAddress &stranger = from[i % from.size()];
            if (flood)
                QCOMPARE(exchange(at, server.port(), tokenless, 5000, stranger).status, 429);
            else
                hold(stranger);
            const Reply r = exchange(at, server.port(), poll, 5000, owner);
            QVERIFY2(r.status == 200, qPrintable(QStringLiteral("poll %1: %2").arg(i).arg(r.status)));
            // A 200 is not enough: the body must be the JSON state.
            QVERIFY(r.body.contains("\"boilerTemp\""));
        }
    }

    void theOwnerIsNeverLockedOut_data()
    {
        QTest::addColumn<int>("kinds");
        QTest::newRow("idle") << int(Strangers::Idle);
        QTest::newRow("dribbling") << int(Strangers::Dribbling);
        QTest::newRow("tokenless flood") << int(Strangers::Tokenless);
        QTest::newRow("wrong token") << int(Strangers::WrongToken);
        QTest::newRow("all") << int(Strangers::Idle | Strangers::Dribbling | Strangers::Tokenless |
                                    Strangers::WrongToken);
    }

    // Strangers on two addresses press all the time, on a thread of their
    // own, while the owner polls with the token from a third, with the
    // server's usual limits: the owner is answered every time.
    void theOwnerIsNeverLockedOut()
    {
        QFETCH(int, kinds);
        const QString off = qEnvironmentVariable("ALEMBIX_MONITOR_OFFLOOPBACK");
        const QHostAddress at(off.isEmpty() ? QStringLiteral("127.0.0.1") : off);
        // On loopback, three fixed addresses: the first two for strangers, the third for the
        // owner. Off loopback the list must hold at least three.
        const QStringList given =
            off.isEmpty() ? QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                                        QStringLiteral("127.0.0.4")}
                          : qEnvironmentVariable("ALEMBIX_MONITOR_STRANGERS").split(u',', Qt::SkipEmptyParts);
        QVERIFY2(given.size() >= 3, "too few addresses in ALEMBIX_MONITOR_STRANGERS");
        const QHostAddress owner(given[2]);

        FakeSource source;
        MonitorServer server(source);
        QVERIFY(server.listen(ListenAddress{at, 0}));
        const QByteArray self = at.toString().toLatin1() + ':' + QByteArray::number(server.port());
        const QByteArray poll = get("/api/state?t=" + server.token(), self);

        // The constructor starts the stranger thread at once, and the destructor at the end of the
        // test stops it and closes every socket.
        Strangers strangers(kinds, {QHostAddress(given[0]), QHostAddress(given[1])}, at, server.port());
        // The strangers are all in, and those that are answered have come back.
        QTRY_VERIFY_WITH_TIMEOUT(strangers.connects() >= strangers.clients(), 20000);
        if (kinds & (Strangers::Tokenless | Strangers::WrongToken))
            QTRY_VERIFY_WITH_TIMEOUT(strangers.answers() >= 2 * strangers.clients(), 20000);
        if (kinds & (Strangers::Idle | Strangers::Dribbling))
            QTRY_VERIFY_WITH_TIMEOUT(server.openConnections() >= 8, 20000);
        const int before = strangers.connects();
        for (int i = 0; i < 30; ++i) {
            // The event loop must run during each poll, since the server lives on this thread and
            // is still being pressed.
            const Reply r = exchangeWhileServing(at, server.port(), poll, owner, 10000);
            QVERIFY2(r.status == 200, qPrintable(QStringLiteral("poll %1: %2").arg(i).arg(r.status)));
            QVERIFY(r.body.contains("\"boilerTemp\""));
        }
        // They pressed all along.
        QTRY_VERIFY_WITH_TIMEOUT(strangers.connects() > before, 10000);
    }

    void eachStartMakesANewToken()
    {
        FakeSource source;
        MonitorServer server(source);
        // Listening again on the same server generates a new token.
        QVERIFY(server.listen(ListenAddress{}));
        const QByteArray first = server.token();
        QVERIFY(server.listen(ListenAddress{}));
        QVERIFY(server.token() != first);
    }

    void routesAndMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bodyHas");
        // %1 stands for this server's Host.
        QTest::newRow("page") << QByteArray("GET / HTTP/1.1\r\nHost: %1\r\n\r\n") << 200
                              << QByteArray("<!DOCTYPE html>");
        QTest::newRow("state") << QByteArray("GET /api/state HTTP/1.1\r\nHost: %1\r\n\r\n") << 200
                               << QByteArray("\"boilerTemp\"");
        QTest::newRow("graph") << QByteArray("GET /graph.png HTTP/1.1\r\nHost: %1\r\n\r\n") << 200
                               << QByteArray("PNG");
        // HEAD gets the same status as GET, and the test below requires its body to be empty.
        QTest::newRow("HEAD has no body")
            << QByteArray("HEAD /api/state HTTP/1.1\r\nHost: %1\r\n\r\n") << 200 << QByteArray();
        // %1 appears twice here, and replace() below substitutes both.
        QTest::newRow("absolute form") << QByteArray("GET http://%1/api/state HTTP/1.1\r\nHost: %1\r\n\r\n")
                                       << 200 << QByteArray("\"boilerTemp\"");
        QTest::newRow("absolute form without path")
            << QByteArray("GET http://%1 HTTP/1.1\r\nHost: %1\r\n\r\n") << 200
            << QByteArray("<!DOCTYPE html>");
        // The target's host counts, not the Host header (RFC 9112 3.2.2).
        QTest::newRow("absolute form naming another host")
            << QByteArray("GET http://evil.example/api/state HTTP/1.1\r\nHost: %1\r\n\r\n") << 403
            << QByteArray();
        // w, h and d are the graph's width, height and ratio; graphSizesAreBounded checks their
        // bounds.
        QTest::newRow("graph at a size")
            << QByteArray("GET /graph.png?w=412&h=250&d=2.5 HTTP/1.1\r\nHost: %1\r\n\r\n") << 200
            << QByteArray("PNG");
        // A width that is not a number gets 400, with an error text containing the fragment in the
        // last column.
        QTest::newRow("graph size not a number")
            << QByteArray("GET /graph.png?w=wide&h=250 HTTP/1.1\r\nHost: %1\r\n\r\n") << 400
            << QByteArray("w и h");
        // A size needs both w and h, and a ratio that is not a finite number is refused too.
        QTest::newRow("graph width without height")
            << QByteArray("GET /graph.png?w=412 HTTP/1.1\r\nHost: %1\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("graph ratio not a number")
            << QByteArray("GET /graph.png?w=412&h=250&d=nan HTTP/1.1\r\nHost: %1\r\n\r\n") << 400
            << QByteArray();
        // Both favicon paths serve the page's SVG icon.
        QTest::newRow("favicon.ico") << QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: %1\r\n\r\n") << 200
                                     << QByteArray("<svg");
        QTest::newRow("favicon.svg") << QByteArray("GET /favicon.svg HTTP/1.1\r\nHost: %1\r\n\r\n") << 200
                                     << QByteArray("<svg");
        QTest::newRow("unknown path")
            << QByteArray("GET /admin HTTP/1.1\r\nHost: %1\r\n\r\n") << 404 << QByteArray();
        // The path is matched as a route, never looked up as a file, so climbing directories gives
        // 404.
        QTest::newRow("path traversal")
            << QByteArray("GET /../../etc/passwd HTTP/1.1\r\nHost: %1\r\n\r\n") << 404 << QByteArray();
        // POST is answered 405 even with an empty body.
        QTest::newRow("POST") << QByteArray(
                                     "POST /api/state HTTP/1.1\r\nHost: %1\r\nContent-Length: 0\r\n\r\n")
                              << 405 << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02\x03 hello\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("missing Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400 << QByteArray();
        // A 64 KiB header gets 431, distinct from the 400 for a malformed request.
        QTest::newRow("oversized header")
            << QByteArray("GET / HTTP/1.1\r\nHost: %1\r\nX-Big: ") + QByteArray(64 * 1024, 'x') + "\r\n\r\n"
            << 431 << QByteArray();
    }

    void routesAndMalformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, bodyHas);
        FakeSource source;
        MonitorServer server(source);
        QVERIFY(server.listen(ListenAddress{}));
        const QByteArray self = "127.0.0.1:" + QByteArray::number(server.port());
        // replace() changes request in place, so the HEAD check below sees the substituted text.
        const Reply r = exchange(QHostAddress::LocalHost, server.port(), request.replace("%1", self));
        QCOMPARE(r.status, status);
        if (!bodyHas.isEmpty())
            QVERIFY2(r.body.contains(bodyHas), r.body.left(200).constData());
        // A HEAD reply must be empty even in rows that check no body text.
        if (request.startsWith("HEAD"))
            QVERIFY(r.body.isEmpty());
        // And it still answers the next one.
        QCOMPARE(exchange(QHostAddress::LocalHost, server.port(), get("/api/state", self)).status, 200);
        // Every connection, the bad ones included, is closed afterwards.
        QTRY_COMPARE(server.openConnections(), 0);
    }

    void aHeadThatNeverEndsIsCutOff()
    {
        FakeSource source;
        MonitorServer server(source);
        QVERIFY(server.listen(ListenAddress{}));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // Header lines keep coming; the server stops at its bound, not at
        // the sender's pleasure.
        const QByteArray line = "X-Filler: " + QByteArray(1000, 'f') + "\r\n";
        qint64 sent = 0;
        for (int i = 0; i < 4000 && closed.isEmpty() && socket.state() == QAbstractSocket::ConnectedState;
             ++i) {
            sent += socket.write(line);
            // A wait of at most 100 ms per line keeps the socket's buffer from growing without
            // bound while the server still reads.
            socket.waitForBytesWritten(100);
            QCoreApplication::processEvents();
        }
        if (closed.isEmpty())
            QVERIFY(closed.wait(5000));
        // Closing before the whole flood was written shows the server gave up at its head bound,
        // not at the end of the input.
        QVERIFY2(sent < 4000 * line.size(), "the server read the whole flood");
        QTRY_COMPARE(server.openConnections(), 0);
    }

    void silentConnectionsTimeOut()
    {
        FakeSource source;
        MonitorServer server(source);
        MonitorServer::Limits limits;
        limits.headTimeoutMs = 300;
        server.setLimits(limits);
        QVERIFY(server.listen(ListenAddress{}));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        // Part of a request line that is never finished; with headTimeoutMs at 300 the server
        // closes on its own.
        socket.write("GET / HTT");
        QVERIFY(closed.wait(5000));
        QTRY_COMPARE(server.openConnections(), 0);
    }

    void connectionsAreCapped()
    {
        FakeSource source;
        MonitorServer server(source);
        MonitorServer::Limits limits;
        limits.maxConnections = 4;
        server.setLimits(limits);
        QVERIFY(server.listen(ListenAddress{}));
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // Four connections that send nothing fill a cap of 4.
        for (int i = 0; i < 4; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(idle.back()->waitForConnected(5000));
        }
        // The server has accepted all four before the fifth is tried.
        QTRY_COMPARE(server.openConnections(), 4);
        const QByteArray self = "127.0.0.1:" + QByteArray::number(server.port());
        // The fifth connection is over the cap and is answered 503.
        QCOMPARE(exchange(QHostAddress::LocalHost, server.port(), get("/api/state", self)).status, 503);
        // Destroying the sockets closes their connections; once the count reaches 0, a new request
        // gets 200 again.
        idle.clear();
        QTRY_COMPARE(server.openConnections(), 0);
        QCOMPARE(exchange(QHostAddress::LocalHost, server.port(), get("/api/state", self)).status, 200);
    }

    // The 503 over a cap arrives whole, not as a reset: the server reads
    // the head before it answers and closes.
    void aRefusedConnectionGetsItsAnswer()
    {
        FakeSource source;
        MonitorServer server(source);
        MonitorServer::Limits limits;
        // Over the cap for one address: held heads give way only to others.
        limits.maxConnectionsPerPeer = 2;
        limits.headTimeoutMs = 600'000;
        server.setLimits(limits);
        QVERIFY(server.listen(ListenAddress{}));
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 2; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(idle.back()->waitForConnected(5000));
        }
        QTRY_COMPARE(server.openConnections(), 2);
        const QByteArray self = "127.0.0.1:" + QByteArray::number(server.port());
        // A head of some size, as a browser with cookies sends one.
        const QByteArray request = "GET /api/state HTTP/1.1\r\nHost: " + self +
                                   "\r\nUser-Agent: test\r\nCookie: " + QByteArray(6000, 'c') + "\r\n\r\n";
        // Twenty tries over the cap, each with the full head in one write, must all read a whole
        // 503.
        for (int i = 0; i < 20; ++i) {
            const Reply r = exchange(QHostAddress::LocalHost, server.port(), request);
            QVERIFY2(r.status == 503, qPrintable(QStringLiteral("try %1: %2").arg(i).arg(r.status)));
        }
        // A head that comes in pieces, as over a slow link: the client's
        // later pieces find the connection still open, and the whole 503
        // arrives.
        for (int i = 0; i < 5; ++i) {
            // A plain blocking socket, so the result of each send can be checked byte for byte.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(server.port());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
            const QByteArray first = request.left(100);
            QCOMPARE(::send(fd, first.constData(), size_t(first.size()), MSG_NOSIGNAL),
                     ssize_t(first.size()));
            // The server has taken the connection: it drains it, or (as it
            // did) has answered and closed it already.
            pollfd p{fd, POLLIN, 0};
            // Continue once the server counts the connection as refused, or once something is
            // readable, which covers a server that has already answered and closed.
            QVERIFY(QTest::qWaitFor([&] { return server.refusedConnections() == 1 || ::poll(&p, 1, 0) > 0; },
                                    5000));
            bool sent = true;
            // The rest of the head goes from offset 100 in pieces of 1000 bytes: six pieces for a
            // head of about 6,078 bytes. Every piece must be fully accepted, with no reset or
            // broken pipe.
            for (qsizetype at = 100; at < request.size() && sent; at += 1000) {
                const QByteArray piece = request.mid(at, 1000);
                sent = ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) == piece.size();
                QCoreApplication::processEvents();
            }
            // errno is saved at once, before the recv calls and event processing below can
            // overwrite it.
            const int sendError = sent ? 0 : errno;
            QByteArray answer;
            char buffer[256];
            // Reads without blocking until end of stream or a hard error, keeping everything that
            // arrives.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0)
                        answer.append(buffer, n);
                    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                },
                5000));
            ::close(fd);
            QVERIFY2(
                sent,
                qPrintable(
                    QStringLiteral("try %1: %2").arg(i).arg(QString::fromLocal8Bit(strerror(sendError)))));
            QVERIFY2(answer.startsWith("HTTP/1.1 503 "), answer.constData());
            // Each refused connection stops being counted once it is answered and closed.
            QTRY_COMPARE(server.refusedConnections(), 0);
        }
        // The two idle connections were never touched by the refusals.
        QCOMPARE(server.openConnections(), 2);
    }

    void requestRateIsCapped()
    {
        FakeSource source;
        MonitorServer server(source);
        MonitorServer::Limits limits;
        // Burst 5: eight requests give five 200 and three 429.
        limits.burst = 5;
        // No refill within any run of this test, however slow the machine.
        limits.requestsPerSecond = 1e-6;
        server.setLimits(limits);
        QVERIFY(server.listen(ListenAddress{}));
        const QByteArray self = "127.0.0.1:" + QByteArray::number(server.port());
        QList<int> statuses;
        for (int i = 0; i < 8; ++i)
            statuses << exchange(QHostAddress::LocalHost, server.port(), get("/api/state", self)).status;
        QCOMPARE(statuses.count(200), 5);
        QCOMPARE(statuses.count(429), 3);
        // Refused requests cost the run nothing.
        QCOMPARE(source.snapshots, 5);
    }

    // The graph's size comes from the page, within bounds: a request may not
    // make the program draw a huge picture.
    void graphSizesAreBounded_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("ratio");
        const QSize least = MonitorServer::MinGraphSize;
        const QSize most = MonitorServer::MaxGraphSize;
        // Without w and h the source gets QSize(), meaning the window's own size, and ratio 1.
        QTest::newRow("none: the window's sizes") << QByteArray() << QSize() << 1.0;
        // A ratio alone is ignored without a size.
        QTest::newRow("a ratio alone") << QByteArray("?d=2") << QSize() << 1.0;
        QTest::newRow("a phone") << QByteArray("?w=412&h=250&d=2.5") << QSize(412, 250) << 2.5;
        QTest::newRow("without a ratio") << QByteArray("?w=412&h=250") << QSize(412, 250) << 1.0;
        // A size below the minimum, even a negative height, is raised to MinGraphSize.
        QTest::newRow("tiny") << QByteArray("?w=5&h=-7") << least << 1.0;
        // The ratio is kept between 1 and 3.
        QTest::newRow("ratio below 1") << QByteArray("?w=412&h=250&d=0.5") << QSize(412, 250) << 1.0;
        QTest::newRow("ratio above 3") << QByteArray("?w=412&h=250&d=9") << QSize(412, 250) << 3.0;
        // At the largest size the ratio gives way, so the pixels stay bounded.
        QTest::newRow("huge") << QByteArray("?w=100000&h=100000&d=3") << most
                              << std::sqrt(MonitorServer::MaxGraphPixels /
                                           (double(most.width()) * most.height()));
    }

    void graphSizesAreBounded()
    {
        QFETCH(QByteArray, query);
        QFETCH(QSize, size);
        QFETCH(double, ratio);
        FakeSource source;
        MonitorServer server(source);
        QVERIFY(server.listen(ListenAddress{}));
        const QByteArray self = "127.0.0.1:" + QByteArray::number(server.port());
        QCOMPARE(exchange(QHostAddress::LocalHost, server.port(), get("/graph.png" + query, self)).status,
                 200);
        // The source records what the server actually asked it to draw.
        QCOMPARE(source.graphSize, size);
        QCOMPARE(source.graphRatio, ratio);
        // QSize() counts as empty, so the unsized rows skip the pixel bound. The + 1 allows for
        // rounding in the square root.
        QVERIFY(size.isEmpty() ||
                size.width() * size.height() * ratio * ratio <= MonitorServer::MaxGraphPixels + 1);
    }

    // The page writes dates in Russian with seconds, carries its favicon, and
    // its policy lets that in.
    void thePageWritesRussianDatesAndCarriesItsIcon()
    {
        const QLocale before = Regional::locale();
        // Under an English locale the page must still write its own Russian dates, so it does not
        // follow the program's regional setting.
        Regional::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        FakeSource source;
        // A fixed offset of three hours, so the ISO times below end in +03:00 wherever the test
        // runs.
        const QTimeZone zone(3 * 3600);
        source.s.startAt = QDateTime(QDate(2026, 12, 13), QTime(8, 5, 1), zone);
        source.s.nowAt = QDateTime(QDate(2026, 12, 13), QTime(20, 25, 9), zone);
        source.s.elapsedSeconds = 44048;
        MonitorServer server(source);
        QVERIFY(server.listen(ListenAddress{}));
        const Reply r = exchange(QHostAddress::LocalHost, server.port(),
                                 get("/", "127.0.0.1:" + QByteArray::number(server.port())));
        // The locale is restored before any check, because a failing QVERIFY returns at once and
        // would leave it changed.
        Regional::setLocale(before);
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.contains("13 декабря 2026 г., 08:05:01"), r.body.constData());
        QVERIFY(r.body.contains("13 декабря 2026 г., 20:25:09"));
        // The icon is inlined as a base64 data URL, which is why the content security policy must
        // allow data: images.
        QVERIFY(
            r.body.contains("<link rel=\"icon\" type=\"image/svg+xml\" href=\"data:image/svg+xml;base64," +
                            MonitorPage::icon().toBase64() + "\">"));
        QVERIFY(MonitorPage::icon().contains("<svg"));
        QVERIFY(r.head.contains("img-src 'self' data:;"));
        // And the same times for the script, which writes them the same way.
        const QJsonObject times = source.s.toJson().value("times").toObject();
        QCOMPARE(times.value("startIso").toString(), QStringLiteral("2026-12-13T08:05:01+03:00"));
        QCOMPARE(times.value("nowIso").toString(), QStringLiteral("2026-12-13T20:25:09+03:00"));
        // No end time was set, so endIso is null.
        QVERIFY(times.value("endIso").isNull());
        QCOMPARE(times.value("elapsedSeconds").toInt(), 44048);
    }

    void nothingIsBuiltWhileNobodyAsks()
    {
        FakeSource source;
        MonitorServer server(source);
        MonitorServer::Limits limits;
        // A 300 ms timeout closes the silent connection soon enough for this test.
        limits.headTimeoutMs = 300;
        server.setLimits(limits);
        QVERIFY(server.listen(ListenAddress{}));
        // A connection that says nothing until the server gives up on it, and
        // answers that need no state: the server works through each, and
        // builds no snapshot for any.
        QTcpSocket silent;
        QSignalSpy closed(&silent, &QTcpSocket::disconnected);
        silent.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(silent.waitForConnected(5000));
        // The silent connection has been accepted before the other requests start.
        QTRY_COMPARE(server.openConnections(), 1);
        const QByteArray self = "127.0.0.1:" + QByteArray::number(server.port());
        // The graph comes from graphPng, so it needs no snapshot.
        QCOMPARE(exchange(QHostAddress::LocalHost, server.port(), get("/graph.png", self)).status, 200);
        QCOMPARE(exchange(QHostAddress::LocalHost, server.port(), get("/admin", self)).status, 404);
        // The silent connection is closed by the head timeout.
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 5000);
        QTRY_COMPARE(server.openConnections(), 0);
        // Neither the graph, the 404 nor the silent connection built a snapshot.
        QCOMPARE(source.snapshots, 0);
    }

    void runTextsAreEscaped()
    {
        FakeSource source;
        // Contains all five characters that HTML escaping must handle: <, >, ', & and ".
        const QString evil = QStringLiteral("<script>alert('x')</script>&\"");
        source.s.stage = evil;
        source.s.question = evil;
        source.s.failure = evil;
        source.s.log = {evil};
        // Each run text shown on the page carries the same string.
        source.s.devices = {{evil, QStringLiteral("28FF"), QStringLiteral("20,0")}};
        source.s.estimates = {{QStringLiteral("k"), evil, evil}};
        MonitorServer server(source);
        QVERIFY(server.listen(ListenAddress{}));
        const Reply r = exchange(QHostAddress::LocalHost, server.port(),
                                 get("/", "127.0.0.1:" + QByteArray::number(server.port())));
        QCOMPARE(r.status, 200);
        QVERIFY(!r.body.contains(evil.toUtf8()));
        QVERIFY(!r.body.contains("<script>alert"));
        // Each character must be replaced: < by &lt;, > by &gt;, ' by &#39;, & by &amp; and " by
        // &quot;.
        QVERIFY(r.body.contains("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;"));
        // The only script is ours, and the policy allows no other.
        QCOMPARE(r.body.count("<script"), 1);
        // The policy allows scripts only with a nonce, so any injected script tag would not run.
        QVERIFY(r.head.contains("script-src 'nonce-"));
        // Nor may a <base> move its links, nor a frame of another page hold it.
        QVERIFY(r.head.contains("base-uri 'none'"));
        QVERIFY(r.head.contains("frame-ancestors 'none'"));
    }

    // At exit the answer on its way arrives whole, and a connection that
    // came but was not taken yet gets a 503, not a reset.
    void exitDeliversWhatIsOwed()
    {
        FakeSource source;
        // 100,000 bytes, so part of the answer is still waiting when the server is destroyed.
        source.png = QByteArray(100'000, 'p');
        auto server = std::make_unique<MonitorServer>(source);
        QVERIFY(server->listen(ListenAddress{}));
        const quint16 port = server->port();
        const QByteArray self = "127.0.0.1:" + QByteArray::number(port);
        // Reads until the server closes, or until 5 s pass with nothing to read.
        const auto readToEnd = [](QTcpSocket &s) {
            QByteArray all;
            while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000))
                all += s.readAll();
            return all + s.readAll();
        };
        // A client that asks for a large answer and reads it only later.
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(slow.waitForConnected(5000));
        // A large receive buffer lets the whole answer arrive even though the client reads it only
        // later.
        slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
        slow.write(get("/graph.png", self));
        QVERIFY(slow.waitForBytesWritten(5000));
        // graphSize leaves its starting value once the server has built the graph answer.
        QTRY_VERIFY(source.graphSize != QSize(-2, -2));
        // One that comes while the program is closing.
        QTcpSocket late;
        // This connection is made but its request not yet taken when the server goes.
        late.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(late.waitForConnected(5000));
        late.write(get("/api/state", self));
        QVERIFY(late.waitForBytesWritten(5000));

        // Destroying the server must finish the owed answer and answer the waiting connection
        // before the port closes.
        server.reset();
        const QByteArray answer = readToEnd(slow);
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.left(100).constData());
        // The body ends with every byte of the picture.
        QVERIFY(answer.endsWith(source.png));
        const QByteArray refused = readToEnd(late);
        QVERIFY2(refused.startsWith("HTTP/1.1 503 "), refused.constData());
        // The port is closed.
        QTcpSocket after;
        after.connectToHost(QHostAddress::LocalHost, port);
        // Once the server is gone, nothing accepts on the port.
        QVERIFY(!after.waitForConnected(5000));
    }

    void stateJsonCarriesTheDocumentedFields()
    {
        FakeSource source;
        source.s.running = true;
        source.s.tick = 42;
        source.s.boilerTemp = QStringLiteral("78,4");
        source.s.stage = QStringLiteral("НАГРЕВ");
        source.s.question = QStringLiteral("Включил режим ректификация?");
        const QJsonObject o = source.s.toJson();
        // These are the keys the JSON state always carries, whether or not they are set.
        for (const char *key : {"running", "tick", "boilerTemp", "stage", "heater", "takeoff", "times",
                                "estimates", "devices", "question", "failure", "log"})
            QVERIFY2(o.contains(QLatin1String(key)), key);
        QCOMPARE(o.value("tick").toInt(), 42);
        QCOMPARE(o.value("question").toString(), QStringLiteral("Включил режим ректификация?"));
        // An unset failure is null rather than an empty string.
        QVERIFY(o.value("failure").isNull());
    }

    void promptWatchShowsTheQuestionOnlyWhileItWaits()
    {
        // The prompter moves into the watch, and a raw pointer is kept to script its answers.
        auto inner = std::make_unique<ScriptedPrompter>();
        ScriptedPrompter *scripted = inner.get();
        PromptWatch watch(std::move(inner));
        QString seenInside;
        // whileOpen runs while the question is open, so it sees what the watch shows during the
        // wait.
        scripted->whileOpen = [&](const ScriptedPrompter::Asked &) { seenInside = watch.openQuestion(); };
        scripted->queueYesNo(true);
        QVERIFY(watch.askYesNo(QStringLiteral("вопрос"), QStringLiteral("Включил режим разгона?")));
        QCOMPARE(seenInside, QStringLiteral("Включил режим разгона?"));
        // After the answer the watch shows no question.
        QVERIFY(watch.openQuestion().isEmpty());
    }

    void windowShowsTheLinkAndItsQrCode()
    {
        FakeSource source;
        MonitorServer server(source);
        ListenAddress at;
        at.address = QHostAddress(QStringLiteral("127.0.0.1"));
        QVERIFY(server.listen(at));
        MonitorWindow w;
        QUrl url = server.url();
        // The token is added to the query by hand, since a loopback link carries none (see
        // access).
        url.setQuery(QStringLiteral("t=") + QString::fromLatin1(server.token()));
        w.setLink(url);
        auto *link = w.findChild<QLineEdit *>(QStringLiteral("MonitorLink"));
        auto *qr = w.findChild<QLabel *>(QStringLiteral("MonitorQr"));
        QVERIFY(link && qr);
        QVERIFY(link->text().contains(QString::fromLatin1(server.token())));
        QVERIFY(link->isReadOnly());
        // The window shows the link as read-only text and draws a QR code of it.
        QVERIFY(!qr->pixmap().isNull());
        // A QR code of the link is square, with room for the whole URL.
        const QImage code = QrCode::image(link->text().toUtf8(), 1);
        QCOMPARE(code.width(), code.height());
        QVERIFY(code.width() >= 21 + 8);
        // An empty link clears both the text and the code.
        w.setLink({});
        QVERIFY(link->text().isEmpty());
        QVERIFY(qr->pixmap().isNull());
    }
};

// QTEST_MAIN creates the application object and runs every private slot, each with the rows of its
// _data slot.
QTEST_MAIN(MonitorServerTest)
#include "monitorserver_test.moc"
