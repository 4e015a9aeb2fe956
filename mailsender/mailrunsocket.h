// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSslSocket;
class QTcpSocket;

// Bytes produced on demand, so a large message goes out as the socket drains.
class MAILRUN_EXPORT MailrunByteSource
{
public:
    virtual ~MailrunByteSource();
    virtual QByteArray read(qint64 max) = 0;
    virtual qint64 remaining() const = 0;
};

// The control's TCP socket component (`Winsock1`): the operations and events the session
// is written against, on top of one QTcpSocket per connection.
class MAILRUN_EXPORT MailrunSocket final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Protocol READ Protocol WRITE setProtocol)

public:
    explicit MailrunSocket(QObject *parent = nullptr);
    ~MailrunSocket() override;

    // 0 is TCP, the only protocol the control speaks; the value is kept for the container.
    int Protocol() const { return m_protocol; }
    void setProtocol(int protocol) { m_protocol = protocol; }

    // Starts connecting and returns at once; the failure text when it cannot even start. An
    // address may come in brackets: "[::1]", "[IPv6:::1]", "[127.0.0.1]".
    std::optional<QString> Connect(const QString &host, quint16 port);
    // The same with TLS from the first byte; the certificate must match `host`.
    std::optional<QString> ConnectEncrypted(const QString &host, quint16 port);
    // Turns the open connection into TLS. Refused while received bytes wait unread: they came
    // before the handshake and would pass for the server's.
    std::optional<QString> StartTls(const QString &peerName);
    // CAs trusted beside the system's store for the next connection (PEM); the failure text when
    // the file gives no certificate.
    std::optional<QString> setExtraCaFile(const QString &path);
    bool isEncrypted() const;
    // "TLSv1.3, TLS_AES_256_GCM_SHA384" once encrypted.
    QString tlsDescription() const;
    // The local end of the connection as an address literal: "[127.0.0.1]", "[IPv6:::1]".
    QString localAddressLiteral() const;
    void SendData(const QByteArray &bytes);
    void SendStream(std::unique_ptr<MailrunByteSource> source);
    QByteArray GetData();
    void Close();
    bool isOpen() const { return m_tcp != nullptr; }
    // Bytes that have left since the last SendProgress, taken as reported without the event:
    // for a reply that overtook the report (a host's Refresh ran events meanwhile).
    qint64 takeUnreportedBytes();

    // Winsock-style numbers for the failures a QTcpSocket reports.
    static int errorNumber(int qtSocketError);

signals:
    void DataArrival(qint64 bytesTotal);
    void Error(int number, const QString &description);
    void SendProgress(qint64 bytesSent, qint64 bytesRemaining);
    void SendComplete();
    void Encrypted();
    // The handshake failed; `reasons` names why (certificate checks first).
    void TlsFailed(const QString &reasons);

private:
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onError(int socketError);
    void onEncryptedBytesWritten();
    QTcpSocket *newSocket();
    void reportProgress();
    void topUp();
    void write(const QByteArray &bytes);
    qint64 pendingBytes() const;

    QTcpSocket *m_tcp = nullptr; // a QSslSocket once TLS is asked for
    std::unique_ptr<MailrunByteSource> m_source;
    QByteArray m_afterSource;
    QByteArray m_received;
    bool m_sending = false;
    // Counted from what the socket has taken and still holds, not from bytesWritten: Qt does
    // not emit that signal again while a handler of it runs (a host's Refresh may run events).
    qint64 m_handedOver = 0;
    qint64 m_reported = 0;
    bool m_reporting = false;
    bool m_reportAgain = false;
    bool m_reportQueued = false;
    int m_protocol = 0;
    QString m_extraCaFile;
    QStringList m_tlsErrors;
};
