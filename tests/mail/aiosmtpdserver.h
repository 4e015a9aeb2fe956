// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "testfiles.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace MailTest
{
// tls_smtp_server.py (Debian's aiosmtpd on loopback) for one test, stopped with it.
class AiosmtpdServer final
{
public:
    explicit AiosmtpdServer(const QStringList &arguments = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{scriptPath("tls_smtp_server.py"), m_dir.path()} + arguments);
        if (!m_process.waitForStarted())
            return;
        [[maybe_unused]] const bool ready = QTest::qWaitFor(
            [this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; }, 60000);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("PORT "))
            m_port = static_cast<quint16>(line.mid(5).toUInt());
    }
    ~AiosmtpdServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    AiosmtpdServer(const AiosmtpdServer &) = delete;
    AiosmtpdServer &operator=(const AiosmtpdServer &) = delete;

    quint16 port() const { return m_port; }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QByteArray wire() const { return readAll(file(QStringLiteral("wire.log"))); }
    QList<QByteArray> commands() const { return commandLines(wire()); }
    int stored() const { return int(QDir(m_dir.path()).entryList({QStringLiteral("msg-*.eml")}).size()); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// A test CA (ca.pem) and a certificate for localhost signed by it (server.pem, server.key), made
// by openssl in a directory of their own.
class TestPki final
{
public:
    TestPki()
    {
        m_ready = writeFile(path("server.ext"), "subjectAltName=DNS:localhost\n") == path("server.ext") &&
                  openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                           "ca.pem", "-days", "2", "-subj", "/CN=Mailrun test CA"}) &&
                  openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                           "server.csr", "-subj", "/CN=localhost"}) &&
                  openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                           "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"});
    }
    bool ready() const { return m_ready; }
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private:
    bool openssl(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    bool m_ready = false;
};
} // namespace MailTest
