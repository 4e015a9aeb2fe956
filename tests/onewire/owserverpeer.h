// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

// Debian's owserver on a free loopback port of its own, in the foreground,
// stopped with this object. Debian's owserver daemon is never started.
class OwserverPeer final
{
public:
    OwserverPeer() = default;
    ~OwserverPeer() { stop(); }
    OwserverPeer(const OwserverPeer &) = delete;
    OwserverPeer &operator=(const OwserverPeer &) = delete;

    static QString program()
    {
        const QString path = QStandardPaths::findExecutable(QStringLiteral("owserver"));
        EXPECT_FALSE(path.isEmpty()) << "owserver is missing: scripts/deps installs it";
        return path;
    }

    // Starts owserver with the device arguments on `port` (0: a free one)
    // and waits until it accepts connections.
    bool start(const QStringList &deviceArgs, quint16 port = 0)
    {
        if (port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            port = probe.serverPort();
        }
        m_port = port;
        m_process.start(program(),
                        QStringList{QStringLiteral("--foreground"), QStringLiteral("-p"), address()} +
                            deviceArgs);
        if (!m_process.waitForStarted(10'000))
            return false;
        for (int attempt = 0; attempt < 400 && m_process.state() == QProcess::Running; ++attempt) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(200))
                return true;
            m_process.waitForFinished(100); // returns early only if the server died
        }
        ADD_FAILURE() << "owserver did not listen: "
                      << QString::fromLocal8Bit(m_process.readAllStandardError()).toStdString();
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString connection() const { return QStringLiteral("owfs:") + address(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
