// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "monitor/listenaddress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUrl>

#include <memory>

class MonitorSource;
struct GraphRequest;
class QTcpServer;
class QTcpSocket;

// The read-only status page: HTTP/1.1 on a QTcpServer with our own bounded
// request parser. Every answer closes its connection. It does work only when
// a request arrives; the run never calls it.
//
// Access: on an address other than loopback every request needs the access
// token (query "t" or "Authorization: Bearer"); on loopback a request
// without one must name the server in its Host header, which stops a DNS
// rebinding page from reading it.
class MonitorServer final : public QObject
{
    Q_OBJECT

public:
    // A stranger without the token must not crowd out the owner: limits
    // hold per peer address, requests without a valid token draw on a small
    // budget of their own, and a connection over a cap is read before
    // anything gives way for it. A head that has not come gives way only to
    // a peer that holds fewer, never for its own address, and never if its
    // address has shown the token.
    struct Limits
    {
        int maxConnections = 16;
        int maxConnectionsPerPeer = 4;
        int maxWaitingHeads = 8;       // connections whose head has not come yet
        double requestsPerSecond = 20; // per peer, requests with access
        int burst = 40;                // per peer
        double tokenlessPerSecond = 2; // all requests without access together
        int tokenlessBurst = 10;
        int headTimeoutMs = 2000;     // a head must arrive within this
        int answerTimeoutMs = 10'000; // an answer must be taken within this
        int pollMs = 1000;            // how often the page asks
        int lobbyMs = 1000;           // a head over a cap must arrive within this
    };

    // Bounds of /graph.png?w=…&h=…&d=…: CSS pixels and device pixels to one.
    static constexpr QSize MinGraphSize{160, 120};
    static constexpr QSize MaxGraphSize{1600, 1200};
    static constexpr qreal MaxGraphRatio = 3;
    static constexpr double MaxGraphPixels = 4e6; // device pixels in all

    explicit MonitorServer(MonitorSource &source, QObject *parent = nullptr);
    ~MonitorServer() override;

    // Made afresh for each server; shown only in the window's link.
    void setLimits(const Limits &limits) { m_limits = limits; }

    Result<void> listen(const ListenAddress &at);
    void close();
    bool isListening() const;

    quint16 port() const;
    ListenAddress address() const { return m_at; }
    QByteArray token() const { return m_token; }
    // The page's link with the token, for the window and its QR code. A
    // wildcard address is shown as the machine's first LAN address.
    QUrl url() const;

    // Connections within the caps, and those over a cap whose head is read
    // before they are answered or refused.
    int openConnections() const;
    int refusedConnections() const;

private:
    struct Connection;
    // A token bucket: `burst` requests at once, refilled at `rate` a second.
    struct Budget
    {
        double level = -1;
        QElapsedTimer clock;
        bool take(double rate, int burst);
    };

    void accept();
    void read(QTcpSocket *socket);
    void respond(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body,
                 bool headOnly = false, const QByteArray &extraHeaders = {});
    void handle(QTcpSocket *socket, Connection &c);
    // /graph.png: answered when the picture is drawn, which may be later.
    void respondWithGraph(QTcpSocket *socket, Connection &c, const GraphRequest &request, bool headOnly);
    bool authorised(const Connection &c) const;
    void refuse(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    void headLate(QTcpSocket *socket);
    int connectionsFrom(const QByteArray &peer, bool inLobby = false) const;
    int waitingHeads() const;
    bool roomFor(const QByteArray &peer) const;
    QTcpSocket *fairVictim(const QByteArray &peer, bool inLobby) const;

    MonitorSource &m_source;
    Limits m_limits;
    QTcpServer *m_server = nullptr;
    ListenAddress m_at;
    QByteArray m_token;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    QHash<QByteArray, Budget> m_peerBudgets; // by peer address
    QSet<QByteArray> m_trusted;              // addresses that have shown the token
    Budget m_tokenless;
    quint64 m_accepted = 0;
};
