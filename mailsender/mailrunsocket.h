#pragma once

#include "mailrunglobal.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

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

    // Starts connecting and returns at once; the failure text when it cannot even start.
    std::optional<QString> Connect(const QString &host, quint16 port);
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

private:
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onError(int socketError);
    void reportProgress();
    void topUp();
    void write(const QByteArray &bytes);
    qint64 pendingBytes() const;

    QTcpSocket *m_tcp = nullptr;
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
};
