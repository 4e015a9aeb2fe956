// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/monitorserver.h"

#include "monitor/accesstoken.h"
#include "monitor/httprequest.h"
#include "monitor/monitorpage.h"
#include "monitor/monitorsnapshot.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QNetworkInterface>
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
    bool lobby = false; // over a cap: read first, then answered or refused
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
    // A flood of connections should not fill the system's queue before the
    // owner's is taken.
    m_server->setListenBacklogSize(128);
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
    m_trusted.clear();
    m_tokenless = {};
    connect(m_server, &QTcpServer::newConnection, this, &MonitorServer::accept);
    return {};
}

void MonitorServer::close()
{
    // At exit there is no event loop left: what is owed is delivered here,
    // within a second in all. An answer on its way is finished, and those
    // that arrive until the port closes, or wait unanswered, get a 503
    // rather than a reset.
    QElapsedTimer spent;
    spent.start();
    const auto left = [&] { return int(std::max<qint64>(0, 1000 - spent.elapsed())); };
    QList<QTcpSocket *> sockets = m_connections.keys();
    QList<QTcpSocket *> owed; // sockets that have no answer yet
    for (QTcpSocket *s : std::as_const(sockets)) {
        const auto c = m_connections.value(s);
        c->timeout->stop();
        if (!c->answered)
            owed << s;
    }
    m_connections.clear();
    if (m_server) {
        // Newcomers are taken here, not by accept().
        m_server->disconnect(this);
        while (m_server->hasPendingConnections() || m_server->waitForNewConnection(0)) {
            QTcpSocket *s = m_server->nextPendingConnection();
            if (!s)
                break;
            sockets << s;
            owed << s;
        }
        m_server->close();
    }
    static const QByteArray busy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n";
    for (QTcpSocket *s : std::as_const(owed)) {
        s->disconnect(this);
        // The head that came is taken first: unread bytes make the close a reset.
        s->waitForReadyRead(std::min(left(), 50));
        s->readAll();
        s->write(busy);
    }
    for (QTcpSocket *s : std::as_const(sockets)) {
        s->disconnect(this);
        s->disconnectFromHost();
        while (s->state() != QAbstractSocket::UnconnectedState && s->bytesToWrite() > 0 && left() > 0)
            s->waitForBytesWritten(left());
        s->readAll();
        // Only what could not be delivered in time is cut off.
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->abort();
        s->deleteLater();
    }
    delete m_server;
    m_server = nullptr;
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
        // Over a cap the newcomer waits in the lobby until its head shows
        // what it is; nothing gives way for it before that.
        const bool lobby = !roomFor(peer);
        if (lobby) {
            const int mine = connectionsFrom(peer, true);
            QTcpSocket *victim = nullptr;
            if (mine < 2 * m_limits.maxConnectionsPerPeer &&
                refusedConnections() >= 2 * m_limits.maxConnections)
                victim = fairVictim(peer, true);
            if (mine >= 2 * m_limits.maxConnectionsPerPeer ||
                (refusedConnections() >= 2 * m_limits.maxConnections && !victim)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            if (victim)
                drop(victim);
        }
        // Qt stops reading from the system once this much waits, so a
        // flood cannot grow the buffer.
        socket->setReadBufferSize(HttpRequest::MaxHeadBytes + 1024);
        auto c = std::make_shared<Connection>();
        c->peer = peer;
        c->order = ++m_accepted;
        c->lobby = lobby;
        c->timeout = new QTimer(socket);
        c->timeout->setSingleShot(true);
        connect(c->timeout, &QTimer::timeout, socket, [this, socket] {
            const auto it = m_connections.find(socket);
            if (it == m_connections.end() || it.value()->answered)
                socket->abort();
            else if (it.value()->lobby)
                headLate(socket);
            else
                respond(socket, 408, kText, "Запрос не пришёл вовремя\n");
        });
        c->timeout->start(lobby ? m_limits.lobbyMs : m_limits.headTimeoutMs);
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

int MonitorServer::openConnections() const
{
    return static_cast<int>(
        std::count_if(m_connections.cbegin(), m_connections.cend(), [](const auto &c) { return !c->lobby; }));
}

int MonitorServer::refusedConnections() const
{
    return static_cast<int>(m_connections.size()) - openConnections();
}

int MonitorServer::connectionsFrom(const QByteArray &peer, bool inLobby) const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += c->peer == peer && c->lobby == inLobby ? 1 : 0;
    return n;
}

int MonitorServer::waitingHeads() const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += !c->lobby && !c->headDone ? 1 : 0;
    return n;
}

bool MonitorServer::roomFor(const QByteArray &peer) const
{
    return connectionsFrom(peer) < m_limits.maxConnectionsPerPeer &&
           openConnections() < m_limits.maxConnections && waitingHeads() < m_limits.maxWaitingHeads;
}

// The connection that gives way for one from `peer`: a head still to come,
// from the address that holds the most, and only if that address holds
// at least two more than `peer` (so that equals never take turns), or any
// stranger's when `peer` has shown the token. The oldest of them, and never
// one from an address that has shown the token.
QTcpSocket *MonitorServer::fairVictim(const QByteArray &peer, bool inLobby) const
{
    QHash<QByteArray, int> held;
    for (const auto &c : m_connections)
        if (c->lobby == inLobby)
            ++held[c->peer];
    const bool trusted = m_trusted.contains(peer);
    const int mine = held.value(peer);
    QTcpSocket *victim = nullptr;
    int victimHeld = 0;
    quint64 victimOrder = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        const Connection &c = *it.value();
        if (c.lobby != inLobby || c.headDone || c.answered || c.peer == peer || m_trusted.contains(c.peer))
            continue;
        const int n = held.value(c.peer);
        if (!trusted && n < mine + 2)
            continue;
        if (!victim || n > victimHeld || (n == victimHeld && c.order < victimOrder)) {
            victim = it.key();
            victimHeld = n;
            victimOrder = c.order;
        }
    }
    return victim;
}

// A newcomer over a cap whose head has not come in the lobby's time: it
// takes a place if one is free or fairly freed, else it is refused.
void MonitorServer::headLate(QTcpSocket *socket)
{
    const std::shared_ptr<Connection> c = m_connections.value(socket);
    if (connectionsFrom(c->peer) < m_limits.maxConnectionsPerPeer && !roomFor(c->peer)) {
        if (QTcpSocket *victim = fairVictim(c->peer, false))
            drop(victim);
    }
    if (roomFor(c->peer)) {
        c->lobby = false;
        c->timeout->start(std::max(0, m_limits.headTimeoutMs - m_limits.lobbyMs));
        return;
    }
    refuse(socket);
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
    // Its head, or what came of it, has been read, and the rest is drained:
    // closing on unread bytes sends a reset that the client may see
    // instead of the 503.
    respond(socket, 503, kText, "Сервер занят, попробуйте позже\n", false, "Retry-After: 1\r\n");
    if (const auto it = m_connections.find(socket); it != m_connections.end())
        it.value()->timeout->start(m_limits.lobbyMs);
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
    if (state == HttpRequest::State::Incomplete)
        return;
    if (c->lobby) {
        // Its address has all its places: refused, whoever asks.
        if (connectionsFrom(c->peer) >= m_limits.maxConnectionsPerPeer) {
            refuse(socket);
            return;
        }
        // Answered at once, it needs no place held for a head.
        c->lobby = false;
    }
    switch (state) {
    case HttpRequest::State::Incomplete:
        return;
    case HttpRequest::State::Complete: {
        // The token is read before any budget is charged: requests without
        // access draw on their own small budget, and never on the owner's.
        const bool allowed = authorised(*c);
        if (allowed && m_trusted.size() < 256)
            m_trusted.insert(c->peer);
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
            "style-src 'unsafe-inline'; base-uri 'none'; frame-ancestors 'none'; script-src 'nonce-" +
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
    // A watcher, not then(): it hears a drawing that ends while it is being
    // set up, and goes with the socket.
    auto *watcher = new QFutureWatcher<QByteArray>(socket);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, socket, watcher, headOnly] {
        watcher->deleteLater();
        const auto it = m_connections.find(socket);
        if (it != m_connections.end() && !it.value()->answered)
            respond(socket, 200, "image/png", watcher->result(), headOnly);
    });
    watcher->setFuture(png);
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
