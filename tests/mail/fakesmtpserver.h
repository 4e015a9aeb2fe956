// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A scripted SMTP peer on 127.0.0.1, port 0, one connection. Script lines:
//   "S: text"  send text and CR LF ("\r\n" inside the text stands for a line end)
//   "P: text"  send text without a line end
//   "C: text"  expect this line from the client
//   "D"        take the message up to and including the end-of-data line
//   "W"        wait until resume() is called
//   "Z: n"     send n bytes of 'x' without a line end
//   "X"        close the connection
//   "E"        expect the client to close, sending nothing more
//   "Q"        take anything until the client closes
class FakeSmtpServer final : public QObject
{
    Q_OBJECT

public:
    explicit FakeSmtpServer(QStringList script, QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    bool isDone() const { return m_done; }
    QString failure() const { return m_failure; }
    QByteArray data() const { return m_data; }
    int connections() const { return m_connections; }
    bool isWaiting() const;
    void resume();

    std::function<void()> onData; // when "D" has taken the message

private:
    void onConnection();
    void advance();
    void fail(const QString &why);

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QStringList m_script;
    qsizetype m_step = 0;
    QByteArray m_buffer;
    QByteArray m_data;
    QString m_failure;
    bool m_done = false;
    bool m_resumed = false;
    bool m_closed = false;
    int m_connections = 0;
};
