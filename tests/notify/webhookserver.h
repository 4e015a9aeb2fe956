// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback HTTP server that takes POSTs and answers 200; stop() and
// listen() again on the same port play a server that goes down and comes back.
class WebhookServer final : public QObject
{
public:
    // One request as the server parsed it; the test's told() lambda searches body and
    // requests().first() checks the first body.
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    WebhookServer()
    {
        // Each accepted socket is parented to the server, so it is deleted with it; readyRead may
        // fire several times for one request, and read() keeps its bytes until the request is
        // whole.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    // Port 0 lets the system pick a free loopback port; pass the earlier port() to come back on
    // the same one.
    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    // QTcpServer::close stops new connections only; sockets already accepted keep being read and
    // answered.
    void stop() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    const QList<Request> &requests() const { return m_requests; }

private:
    void read(QTcpSocket *socket)
    {
        // The per-socket buffer grows across calls; until the blank line ending the headers
        // arrives, nothing is parsed.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        // Splitting on '\n' and trimming each piece copes with CRLF endings; for "POST /w
        // HTTP/1.1" the first line gives method POST and path /w.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines with no colon, or one at the start, are dropped instead of giving an empty
            // header name.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // A missing content-length gives 0 and an empty body; with headers ending at end = 100 and
        // length 20, the buffer must hold 124 bytes before the request is kept.
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // The buffer is dropped once the request is stored, and the reply closes the connection,
        // so each socket carries one request.
        m_buffers.remove(socket);
        m_requests.append(request);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};
