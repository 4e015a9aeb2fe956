// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "fakesmtpserver.h"

namespace
{
QByteArray unescaped(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace("\\r\\n", "\r\n");
    return bytes;
}
} // namespace

FakeSmtpServer::FakeSmtpServer(QStringList script, QObject *parent)
    : QObject(parent)
    , m_script(std::move(script))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &FakeSmtpServer::onConnection);
}

bool FakeSmtpServer::isWaiting() const
{
    return m_step < m_script.size() && m_script.at(m_step) == QLatin1String("W");
}

void FakeSmtpServer::resume()
{
    if (!isWaiting())
        return;
    m_resumed = true;
    advance();
}

void FakeSmtpServer::fail(const QString &why)
{
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("step %1 (%2): %3").arg(m_step).arg(m_script.value(m_step), why);
    m_step = m_script.size();
    if (m_socket)
        m_socket->abort();
}

void FakeSmtpServer::onConnection()
{
    QTcpSocket *socket = m_server.nextPendingConnection();
    ++m_connections;
    if (m_socket) {
        socket->abort();
        socket->deleteLater();
        fail(QStringLiteral("a second connection"));
        return;
    }
    m_socket = socket;
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        m_buffer += m_socket->readAll();
        advance();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_socket->isOpen())
            m_buffer += m_socket->readAll();
        m_closed = true;
        advance();
    });
    advance();
}

void FakeSmtpServer::advance()
{
    while (m_step < m_script.size() && m_failure.isEmpty()) {
        const QString line = m_script.at(m_step);
        const QString arg = line.mid(3);
        if (line.startsWith(QLatin1String("S: "))) {
            m_socket->write(unescaped(arg) + "\r\n");
        } else if (line.startsWith(QLatin1String("P: "))) {
            m_socket->write(unescaped(arg));
            m_socket->flush();
        } else if (line.startsWith(QLatin1String("Z: "))) {
            m_socket->write(QByteArray(arg.toInt(), 'x'));
        } else if (line.startsWith(QLatin1String("C: "))) {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end < 0) {
                if (m_closed)
                    fail(QStringLiteral("client closed; had ") + QString::fromLatin1(m_buffer));
                return;
            }
            const QByteArray got = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            if (got != arg.toUtf8()) {
                fail(QStringLiteral("got \"%1\"").arg(QString::fromUtf8(got)));
                return;
            }
        } else if (line == QLatin1String("D")) {
            const qsizetype end = m_buffer.startsWith(".\r\n") ? 0 : m_buffer.indexOf("\r\n.\r\n");
            if (end < 0) {
                if (m_closed)
                    fail(QStringLiteral("client closed inside the message"));
                return;
            }
            const qsizetype length = end == 0 ? 3 : end + 5;
            m_data = m_buffer.left(length);
            m_buffer.remove(0, length);
            if (onData)
                onData();
        } else if (line == QLatin1String("W")) {
            if (!m_resumed)
                return;
            m_resumed = false;
        } else if (line == QLatin1String("X")) {
            m_socket->disconnectFromHost();
        } else if (line == QLatin1String("Q")) {
            m_buffer.clear();
            if (!m_closed)
                return;
        } else if (line == QLatin1String("E")) {
            if (!m_buffer.isEmpty()) {
                fail(QStringLiteral("unexpected \"%1\"").arg(QString::fromLatin1(m_buffer.left(200))));
                return;
            }
            if (!m_closed)
                return;
        } else {
            fail(QStringLiteral("bad script line"));
            return;
        }
        ++m_step;
    }
    if (m_step >= m_script.size() && m_failure.isEmpty())
        m_done = true;
}
