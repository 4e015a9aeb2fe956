// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/monitorserver.h"

#include "monitor/accesstoken.h"
#include "monitor/httprequest.h"
#include "monitor/monitorpage.h"
#include "monitor/monitorsnapshot.h"

#include <QFuture>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>

struct MonitorServer::Connection
{
    HttpRequest request;
    QTimer *timeout = nullptr;
    QByteArray peer;
    quint64 order = 0; // accepted as the order-th
    bool headDone = false;
    bool answered = false;
};

namespace
{
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

const QByteArray kText = "text/plain; charset=utf-8";

// The graph's size from "w" and "h" (CSS pixels) and "d" (device pixels to
// one of them), each held within bounds, so that no request can ask for a
// picture that costs much to draw. Without w and h: the window's sizes.
bool graphSize(const HttpRequest &r, QSize *size, qreal *ratio)
{
    const QByteArray w = r.queryValue("w");
    const QByteArray h = r.queryValue("h");
    const QByteArray d = r.queryValue("d");
    bool ok = true;
    if (!d.isEmpty()) {
        const double v = d.toDouble(&ok);
        if (!ok || !(v > 0) || v > 100)
            return false;
        *ratio = std::clamp(v, 1.0, MonitorServer::MaxGraphRatio);
    }
    if (w.isEmpty() && h.isEmpty()) {
        *ratio = 1;
        return true;
    }
    bool okW = false;
    bool okH = false;
    const int width = w.toInt(&okW);
    const int height = h.toInt(&okH);
    if (!okW || !okH)
        return false;
    *size =
        QSize(std::clamp(width, MonitorServer::MinGraphSize.width(), MonitorServer::MaxGraphSize.width()),
              std::clamp(height, MonitorServer::MinGraphSize.height(), MonitorServer::MaxGraphSize.height()));
    const double most = std::sqrt(MonitorServer::MaxGraphPixels / (double(size->width()) * size->height()));
    *ratio = std::max(1.0, std::min(*ratio, most));
    return true;
}

// IPv4 as dotted quad even when the socket reports it IPv4-mapped.
QByteArray peerKey(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return (v4 ? QHostAddress(ip4) : address).toString().toLatin1();
}

QByteArray bearer(const QByteArray &authorization)
{
    static const QByteArray prefix = "bearer ";
    if (authorization.size() > prefix.size() && authorization.left(prefix.size()).toLower() == prefix)
        return authorization.mid(prefix.size()).trimmed();
    return {};
}
} // namespace

MonitorServer::MonitorServer(MonitorSource &source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
}

MonitorServer::~MonitorServer()
{
    close();
}

Result<void> MonitorServer::listen(const ListenAddress &at)
{
    close();
    m_at = at;
    m_token = AccessToken::generate();
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(m_limits.maxConnections);
    if (!m_server->listen(at.address, at.port)) {
        const QString why = QStringLiteral("Страница наблюдения не открыта на %1:%2: %3")
                                .arg(at.address.toString())
                                .arg(at.port)
                                .arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return Result<void>::failure(why);
    }
    m_peerBudgets.clear();
    m_tokenless = {};
    connect(m_server, &QTcpServer::newConnection, this, &MonitorServer::accept);
    return {};
}

void MonitorServer::close()
{
    const auto sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *s : sockets) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

bool MonitorServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 MonitorServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QUrl MonitorServer::url() const
{
    QHostAddress host = m_at.address;
    if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4 || host == QHostAddress::AnyIPv6) {
        host = QHostAddress(QHostAddress::LocalHost);
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                host = a;
                break;
            }
        }
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host.toString());
    url.setPort(port());
    url.setPath(QStringLiteral("/"));
    if (!host.isLoopback())
        url.setQuery(QStringLiteral("t=") + QString::fromLatin1(m_token));
    return url;
}

void MonitorServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const QByteArray peer = peerKey(socket->peerAddress());
        if (connectionsFrom(peer) >= m_limits.maxConnectionsPerPeer || !makeRoomForAHead()) {
            refuse(socket);
            continue;
        }
        // Qt stops reading from the system once this much waits, so a
        // flood cannot grow the buffer.
        socket->setReadBufferSize(HttpRequest::MaxHeadBytes + 1024);
        auto c = std::make_shared<Connection>();
        c->peer = peer;
        c->order = ++m_accepted;
        c->timeout = new QTimer(socket);
        c->timeout->setSingleShot(true);
        connect(c->timeout, &QTimer::timeout, socket, [this, socket] {
            const auto it = m_connections.find(socket);
            if (it != m_connections.end() && !it.value()->answered)
                respond(socket, 408, kText, "Запрос не пришёл вовремя\n");
            else
                socket->abort();
        });
        c->timeout->start(m_limits.headTimeoutMs);
        m_connections.insert(socket, c);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
            if (m_connections.remove(socket))
                socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

int MonitorServer::connectionsFrom(const QByteArray &peer) const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += c->peer == peer ? 1 : 0;
    return n;
}

// A newcomer may be the owner: the oldest connection still without its
// head gives way, so connections held open by others keep no one out.
bool MonitorServer::makeRoomForAHead()
{
    int waiting = 0;
    QTcpSocket *oldest = nullptr;
    quint64 oldestOrder = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it.value()->headDone)
            continue;
        ++waiting;
        if (!oldest || it.value()->order < oldestOrder) {
            oldest = it.key();
            oldestOrder = it.value()->order;
        }
    }
    if (m_connections.size() < m_limits.maxConnections && waiting < m_limits.maxWaitingHeads)
        return true;
    if (!oldest)
        return false;
    drop(oldest);
    return true;
}

void MonitorServer::drop(QTcpSocket *socket)
{
    m_connections.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void MonitorServer::refuse(QTcpSocket *socket)
{
    // Over a cap: a short refusal. The head that came is read and dropped
    // first, since closing on unread bytes sends a reset that the client
    // may see instead of the 503. The drained ones are bounded too.
    if (m_refusing >= 2 * m_limits.maxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_refusing;
    connect(socket, &QObject::destroyed, this, [this] { --m_refusing; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    struct Drain
    {
        QByteArray tail; // enough to find the head's end across reads
        qint64 total = 0;
        bool answered = false;
    };
    auto d = std::make_shared<Drain>();
    auto answer = [socket, d] {
        if (d->answered || socket->state() != QAbstractSocket::ConnectedState)
            return;
        d->answered = true;
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        QTimer::singleShot(1000, socket, &QTcpSocket::abort);
    };
    auto drain = [socket, d, answer] {
        while (socket->bytesAvailable() > 0) {
            const QByteArray bytes = socket->read(4096);
            if (d->answered)
                continue;
            d->total += bytes.size();
            d->tail = d->tail.right(3) + bytes;
            if (d->tail.contains("\r\n\r\n") || d->tail.contains("\n\n") ||
                d->total > HttpRequest::MaxHeadBytes)
                answer();
        }
    };
    connect(socket, &QTcpSocket::readyRead, socket, drain);
    // A head that does not come soon is not waited for.
    QTimer::singleShot(1000, socket, answer);
    drain();
}

void MonitorServer::read(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> c = it.value();
    if (c->answered) {
        socket->readAll(); // the rest of a request we have answered
        return;
    }
    const HttpRequest::State state = c->request.feed(socket->read(HttpRequest::MaxHeadBytes + 1));
    c->headDone = state != HttpRequest::State::Incomplete;
    switch (state) {
    case HttpRequest::State::Incomplete:
        return;
    case HttpRequest::State::Complete: {
        // The token is read before any budget is charged: requests without
        // access draw on their own small budget, and never on the owner's.
        const bool allowed = authorised(*c);
        Budget &budget = allowed ? m_peerBudgets[c->peer] : m_tokenless;
        const bool within = allowed ? budget.take(m_limits.requestsPerSecond, m_limits.burst)
                                    : budget.take(m_limits.tokenlessPerSecond, m_limits.tokenlessBurst);
        if (!within)
            respond(socket, 429, kText, "Слишком много запросов\n", false, "Retry-After: 1\r\n");
        else if (!allowed)
            respond(socket, 403, kText, "Доступ запрещён\n", c->request.method() == "HEAD");
        else
            handle(socket, *c);
        // Budgets of peers that have spent nothing are the same as none.
        if (m_peerBudgets.size() > 1024)
            m_peerBudgets.removeIf([this](const auto &it) { return it.value().level >= m_limits.burst; });
        return;
    }
    case HttpRequest::State::Bad:
        respond(socket, 400, kText, "Неверный запрос\n");
        return;
    case HttpRequest::State::TooLarge:
        respond(socket, 431, kText, "Слишком длинный заголовок\n");
        return;
    case HttpRequest::State::NotAllowed:
        respond(socket, 405, kText, "Страница только для чтения\n", false, "Allow: GET, HEAD\r\n");
        return;
    case HttpRequest::State::BadVersion:
        respond(socket, 505, kText, "Нужен HTTP/1.1\n");
        return;
    }
}

bool MonitorServer::Budget::take(double rate, int burst)
{
    if (level < 0) {
        level = burst;
        clock.start();
    }
    const double seconds = static_cast<double>(clock.restart()) / 1000.0;
    level = std::min<double>(burst, level + seconds * rate);
    if (level < 1)
        return false;
    level -= 1;
    return true;
}

bool MonitorServer::authorised(const Connection &c) const
{
    const HttpRequest &r = c.request;
    QByteArray given = r.queryValue("t");
    if (given.isEmpty())
        given = bearer(r.header("authorization"));
    if (!given.isEmpty())
        return AccessToken::equal(given, m_token);
    if (!m_at.isLoopback())
        return false;
    // Without a token on loopback: the Host must name this server, so a
    // page from elsewhere that rebinds its name to 127.0.0.1 gets nothing.
    const QByteArray port = QByteArray::number(this->port());
    const QByteArray host = r.host().toLower();
    return host == "127.0.0.1:" + port || host == "localhost:" + port || host == "[::1]:" + port;
}

void MonitorServer::handle(QTcpSocket *socket, Connection &c)
{
    const HttpRequest &r = c.request;
    const bool head = r.method() == "HEAD";
    const QByteArray path = r.path();
    if (path == "/" || path == "/index.html") {
        const QByteArray nonce = AccessToken::generate().left(22);
        // data: for the favicon, which the page carries itself.
        const QByteArray csp =
            "Content-Security-Policy: default-src 'none'; img-src 'self' data:; connect-src 'self'; "
            "style-src 'unsafe-inline'; script-src 'nonce-" +
            nonce + "'\r\n";
        respond(socket, 200, "text/html; charset=utf-8",
                MonitorPage::html(m_source.snapshot(), nonce, m_limits.pollMs), head, csp);
    } else if (path == "/api/state") {
        respond(socket, 200, "application/json; charset=utf-8",
                QJsonDocument(m_source.snapshot().toJson()).toJson(QJsonDocument::Compact), head);
    } else if (path == "/graph.png") {
        QSize size;
        qreal ratio = 1;
        if (!graphSize(r, &size, &ratio))
            respond(socket, 400, kText, "Неверный размер графика: w и h — целые числа, d — число\n", head);
        else
            respondWithGraph(socket, c, {size, ratio, r.queryValue("whole") == "1"}, head);
    } else if (path == "/favicon.ico" || path == "/favicon.svg") {
        respond(socket, 200, "image/svg+xml", MonitorPage::icon(), head);
    } else {
        respond(socket, 404, kText, "Нет такой страницы\n", head);
    }
}

void MonitorServer::respond(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body,
                            bool headOnly, const QByteArray &extraHeaders)
{
    if (const auto it = m_connections.find(socket); it != m_connections.end()) {
        it.value()->answered = true;
        it.value()->headDone = true;
        // Time to deliver the answer, then the connection goes.
        it.value()->timeout->start(m_limits.answerTimeoutMs);
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
           "X-Frame-Options: DENY\r\nConnection: close\r\n";
    out += extraHeaders;
    out += "\r\n";
    if (!headOnly)
        out += body;
    socket->write(out);
    socket->disconnectFromHost();
}

void MonitorServer::respondWithGraph(QTcpSocket *socket, Connection &c, const GraphRequest &request,
                                     bool headOnly)
{
    QFuture<QByteArray> png = m_source.graphPngLater(request);
    if (png.isFinished()) {
        respond(socket, 200, "image/png", png.result(), headOnly);
        return;
    }
    // Drawn on another thread: the server answers others meanwhile, and
    // this connection keeps its place until the picture comes.
    c.timeout->start(m_limits.answerTimeoutMs);
    const QPointer<QTcpSocket> waiting(socket);
    png.then(this, [this, waiting, headOnly](const QByteArray &bytes) {
        const auto it = waiting ? m_connections.find(waiting.data()) : m_connections.end();
        if (it != m_connections.end() && !it.value()->answered)
            respond(waiting.data(), 200, "image/png", bytes, headOnly);
    });
}
