#pragma once

#include "monitor/listenaddress.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <memory>

class MonitorSource;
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
    struct Limits
    {
        int maxConnections = 16;
        double requestsPerSecond = 20; // refill of the request budget
        int burst = 40;                // the budget's size
        int headTimeoutMs = 10'000;    // a head must arrive within this
        int pollMs = 1000;             // how often the page asks
    };

    explicit MonitorServer(MonitorSource &source, QObject *parent = nullptr);
    ~MonitorServer() override;

    // Made afresh for each server; shown only in the window's link.
    void setLimits(const Limits &limits) { m_limits = limits; }

    bool listen(const ListenAddress &at, QString *error = nullptr);
    void close();
    bool isListening() const;

    quint16 port() const;
    ListenAddress address() const { return m_at; }
    QByteArray token() const { return m_token; }
    // The page's link with the token, for the window and its QR code. A
    // wildcard address is shown as the machine's first LAN address.
    QUrl url() const;

    int openConnections() const { return static_cast<int>(m_connections.size()); }

private:
    struct Connection;

    void accept();
    void read(QTcpSocket *socket);
    void respond(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body,
                 bool headOnly = false, const QByteArray &extraHeaders = {});
    void handle(QTcpSocket *socket, Connection &c);
    bool authorised(const Connection &c) const;
    bool takeBudget();

    MonitorSource &m_source;
    Limits m_limits;
    QTcpServer *m_server = nullptr;
    ListenAddress m_at;
    QByteArray m_token;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    double m_budget = 0;
    QElapsedTimer m_budgetClock;
};
