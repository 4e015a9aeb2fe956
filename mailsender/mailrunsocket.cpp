// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailrunsocket.h"

#include <QHostAddress>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// How much the socket's own buffer holds before the source is asked for more.
constexpr qint64 LowWater = 256 * 1024;
constexpr qint64 Chunk = 256 * 1024;
// A closed connection still flushing its last command gets this long.
constexpr int LingerMs = 5000;

// Nesting of this component's signals that run host code. Kept outside the instances,
// because a handler may destroy the instance whose signal it is handling.
thread_local int eventDepth = 0;

// Over TLS the plain bytes are encrypted at once and wait as encrypted bytes.
qint64 unsentBytes(const QTcpSocket &socket)
{
    const auto *tls = qobject_cast<const QSslSocket *>(&socket);
    return socket.bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// A host in brackets, "[::1]" or "[192.0.2.1]" as in URLs, or an SMTP address literal
// "[IPv6:::1]", is that address; anything else is looked up as given.
QString hostToConnect(const QString &host)
{
    if (host.size() < 3 || !host.startsWith(QLatin1Char('[')) || !host.endsWith(QLatin1Char(']')))
        return host;
    QString inner = host.mid(1, host.size() - 2);
    if (inner.startsWith(QLatin1String("IPv6:"), Qt::CaseInsensitive))
        inner.remove(0, 5);
    return QHostAddress().setAddress(inner) ? inner : host;
}

struct DepthScope
{
    DepthScope() { ++eventDepth; }
    ~DepthScope() { --eventDepth; }
    DepthScope(const DepthScope &) = delete;
    DepthScope &operator=(const DepthScope &) = delete;
};
} // namespace

MailrunByteSource::~MailrunByteSource() = default;

MailrunSocket::MailrunSocket(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("Winsock1"));
}

MailrunSocket::~MailrunSocket()
{
    const auto sockets = findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket *socket : sockets) {
        // A last command (QUIT) still queued goes to the system before the socket goes.
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->flush();
        // Destroyed from inside one of our own events (a host deleting the control in a
        // handler): a QTcpSocket still emitting must outlive this, so hand it to the loop.
        if (eventDepth > 0) {
            socket->setParent(nullptr);
            socket->abort();
            socket->deleteLater();
        }
    }
}

int MailrunSocket::errorNumber(int qtSocketError)
{
    switch (static_cast<QAbstractSocket::SocketError>(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
        return 10053;
    case QAbstractSocket::HostNotFoundError:
        return 11001;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::NetworkError:
        return 10050;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    default:
        return 10000 + qtSocketError + 1;
    }
}

std::optional<QString> MailrunSocket::Connect(const QString &host, quint16 port)
{
    if (m_tcp)
        return QStringLiteral("Операция недопустима: соединение ещё не закрыто");
    // A plain socket: the TLS library and its configuration are loaded only when a session
    // asks for TLS (StartTls then carries the connection over to a TLS socket).
    m_tcp = newSocket();
    m_tcp->connectToHost(hostToConnect(host), port);
    return std::nullopt;
}

std::optional<QString> MailrunSocket::ConnectEncrypted(const QString &host, quint16 port)
{
    if (m_tcp)
        return QStringLiteral("Операция недопустима: соединение ещё не закрыто");
    if (!QSslSocket::supportsSsl())
        return QStringLiteral("TLS недоступен: нет библиотеки TLS");
    m_tcp = newSocket();
    const QString name = hostToConnect(host);
    // TLS from the first byte: the handshake starts as soon as the connection stands.
    connect(m_tcp, &QTcpSocket::connected, this, [this, name] {
        if (const auto failure = StartTls(name)) {
            DepthScope depth;
            emit TlsFailed(*failure);
        }
    });
    m_tcp->connectToHost(name, port);
    return std::nullopt;
}

// A plain socket for a new connection; while a plain connection is open (StartTls), the TLS
// socket that takes it over, with what has been sent and reported kept.
QTcpSocket *MailrunSocket::newSocket()
{
    QTcpSocket *tcp = nullptr;
    if (!m_tcp) {
        m_received.clear();
        m_sending = false;
        m_handedOver = 0;
        m_reported = 0;
        m_tlsErrors.clear();
        tcp = new QTcpSocket(this);
    } else {
        auto *tls = new QSslSocket(this);
        // Verification is never switched off: the system's store, plus the CAs the host names.
        // The path form of addCaCertificates keeps the system's store looked up on demand, one
        // file per issuer; the list forms would have every system certificate parsed first (a
        // tenth of a second, and megabytes, for each connection).
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        configuration.setProtocol(QSsl::TlsV1_2OrLater);
        if (!m_extraCaFile.isEmpty())
            configuration.addCaCertificates(m_extraCaFile, QSsl::Pem,
                                            QSslCertificate::PatternSyntax::FixedString);
        tls->setSslConfiguration(configuration);
        connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            for (const QSslError &error : errors) {
                if (!m_tlsErrors.contains(error.errorString()))
                    m_tlsErrors.append(error.errorString());
            }
        });
        // Over TLS, bytesWritten comes when bytes are encrypted; the refill waits for the network.
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &MailrunSocket::onEncryptedBytesWritten);
        connect(tls, &QSslSocket::encrypted, this, [this] {
            DepthScope depth;
            emit Encrypted();
        });
        tcp = tls;
    }
    connect(tcp, &QTcpSocket::readyRead, this, &MailrunSocket::onReadyRead);
    connect(tcp, &QTcpSocket::bytesWritten, this, &MailrunSocket::onBytesWritten);
    connect(tcp, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { onError(static_cast<int>(error)); });
    return tcp;
}

std::optional<QString> MailrunSocket::setExtraCaFile(const QString &path)
{
    m_extraCaFile.clear();
    if (path.isEmpty())
        return std::nullopt;
    if (QSslCertificate::fromPath(path, QSsl::Pem).isEmpty())
        return QStringLiteral("Нет сертификатов в файле TlsCaFile: ") + path;
    m_extraCaFile = path;
    return std::nullopt;
}

std::optional<QString> MailrunSocket::StartTls(const QString &peerName)
{
    if (!m_tcp || m_tcp->state() != QAbstractSocket::ConnectedState)
        return QStringLiteral("Соединение закрыто");
    if (!QSslSocket::supportsSsl())
        return QStringLiteral("TLS недоступен: нет библиотеки TLS");
    if (!m_received.isEmpty() || m_tcp->bytesAvailable() > 0)
        return QStringLiteral("Сервер прислал данные до начала TLS");
    auto *tls = qobject_cast<QSslSocket *>(m_tcp);
    if (!tls) {
        // Everything handed to the plain socket has left (the server has answered STARTTLS).
        // The TLS socket gets a duplicate of the descriptor; closing the plain socket's own one
        // leaves the connection open.
        m_tcp->flush();
        const int descriptor = m_tcp->bytesToWrite() > 0
                                   ? -1
                                   : ::fcntl(static_cast<int>(m_tcp->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0)
            return QStringLiteral("Не удаётся начать TLS на этом соединении");
        tls = static_cast<QSslSocket *>(newSocket());
        QTcpSocket *plain = std::exchange(m_tcp, tls);
        plain->disconnect(this);
        plain->abort();
        plain->deleteLater();
        if (!tls->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            return QStringLiteral("Не удаётся начать TLS на этом соединении");
        }
    }
    tls->setPeerVerifyName(hostToConnect(peerName));
    tls->startClientEncryption();
    return std::nullopt;
}

bool MailrunSocket::isEncrypted() const
{
    const auto *tls = qobject_cast<const QSslSocket *>(m_tcp);
    return tls && tls->isEncrypted();
}

QString MailrunSocket::tlsDescription() const
{
    if (!isEncrypted())
        return {};
    const QSslCipher cipher = static_cast<const QSslSocket *>(m_tcp)->sessionCipher();
    return cipher.protocolString() + QStringLiteral(", ") + cipher.name();
}

QString MailrunSocket::localAddressLiteral() const
{
    if (!m_tcp)
        return {};
    QHostAddress address = m_tcp->localAddress();
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4)
        return QLatin1Char('[') + QHostAddress(ipv4).toString() + QLatin1Char(']');
    address.setScopeId(QString());
    return QStringLiteral("[IPv6:") + address.toString() + QLatin1Char(']');
}

void MailrunSocket::SendData(const QByteArray &bytes)
{
    if (!m_tcp || bytes.isEmpty())
        return;
    m_sending = true;
    if (m_source)
        m_afterSource.append(bytes);
    else
        write(bytes);
}

void MailrunSocket::write(const QByteArray &bytes)
{
    const qint64 written = m_tcp->write(bytes);
    if (written > 0)
        m_handedOver += written;
}

void MailrunSocket::SendStream(std::unique_ptr<MailrunByteSource> source)
{
    if (!m_tcp || !source)
        return;
    m_sending = true;
    if (m_source) {
        // Only one stream at a time; a second one waits its turn as plain bytes.
        while (source->remaining() > 0)
            m_afterSource.append(source->read(Chunk));
        return;
    }
    m_source = std::move(source);
    topUp();
}

QByteArray MailrunSocket::GetData()
{
    return std::exchange(m_received, QByteArray());
}

void MailrunSocket::Close()
{
    m_source.reset();
    m_afterSource.clear();
    m_received.clear();
    m_sending = false;
    QTcpSocket *tcp = std::exchange(m_tcp, nullptr);
    if (!tcp)
        return;
    // Nothing of this connection reaches the session any more; what was already handed over
    // (a QUIT) may still leave before the socket goes.
    tcp->disconnect(this);
    if (tcp->state() == QAbstractSocket::ConnectedState)
        tcp->flush();
    if (tcp->state() == QAbstractSocket::ConnectedState && tcp->bytesToWrite() > 0) {
        connect(tcp, &QTcpSocket::disconnected, tcp, &QObject::deleteLater);
        connect(tcp, &QTcpSocket::errorOccurred, tcp, &QObject::deleteLater);
        QTimer::singleShot(LingerMs, tcp, [tcp] {
            tcp->abort();
            tcp->deleteLater();
        });
        tcp->disconnectFromHost();
    } else {
        tcp->abort();
        tcp->deleteLater();
    }
}

qint64 MailrunSocket::pendingBytes() const
{
    return (m_tcp ? unsentBytes(*m_tcp) : 0) + (m_source ? m_source->remaining() : 0) + m_afterSource.size();
}

void MailrunSocket::topUp()
{
    while (m_tcp && m_source && unsentBytes(*m_tcp) < LowWater) {
        if (m_source->remaining() <= 0) {
            m_source.reset();
            if (!m_afterSource.isEmpty())
                write(std::exchange(m_afterSource, QByteArray()));
            break;
        }
        const QByteArray chunk = m_source->read(Chunk);
        // A source that cannot go on (a file that changed) stops here; its owner ends the session.
        if (chunk.isEmpty())
            break;
        write(chunk);
    }
}

void MailrunSocket::onReadyRead()
{
    if (!m_tcp)
        return;
    m_received.append(m_tcp->readAll());
    if (m_received.isEmpty())
        return;
    QPointer<MailrunSocket> self(this);
    {
        DepthScope depth;
        emit DataArrival(m_received.size());
    }
    // Data that came while a handler ran events got no readyRead of its own.
    if (self && m_tcp && m_tcp->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &MailrunSocket::onReadyRead, Qt::QueuedConnection);
}

void MailrunSocket::onBytesWritten(qint64)
{
    QPointer<MailrunSocket> self(this);
    reportProgress();
    if (!self)
        return;
    // Whatever a handler's events let leave after the last look is seen once the loop is back.
    if (m_tcp && m_sending && !m_reportQueued) {
        m_reportQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_reportQueued = false;
                reportProgress();
            },
            Qt::QueuedConnection);
    }
}

void MailrunSocket::onEncryptedBytesWritten()
{
    // Over TLS this, not bytesWritten, tells that bytes have left.
    onBytesWritten(0);
}

qint64 MailrunSocket::takeUnreportedBytes()
{
    if (!m_tcp)
        return 0;
    const qint64 sent = m_handedOver - unsentBytes(*m_tcp);
    const qint64 bytes = std::max<qint64>(0, sent - m_reported);
    m_reported += bytes;
    return bytes;
}

void MailrunSocket::reportProgress()
{
    if (m_reporting) {
        m_reportAgain = true;
        return;
    }
    QPointer<MailrunSocket> self(this);
    m_reporting = true;
    do {
        m_reportAgain = false;
        topUp();
        if (!m_tcp)
            break;
        const qint64 sent = m_handedOver - unsentBytes(*m_tcp);
        if (sent > m_reported) {
            const qint64 bytes = sent - m_reported;
            m_reported = sent;
            DepthScope depth;
            emit SendProgress(bytes, pendingBytes());
            if (!self)
                return;
            if (!m_tcp)
                break;
            // The handler may have let more leave; that is reported before any completion.
            m_reportAgain = true;
            continue;
        }
        if (m_sending && pendingBytes() == 0) {
            m_sending = false;
            DepthScope depth;
            emit SendComplete();
            if (!self)
                return;
        }
    } while (m_reportAgain && m_tcp);
    m_reporting = false;
}

void MailrunSocket::onError(int socketError)
{
    if (!m_tcp)
        return;
    const QString description = m_tcp->errorString();
    DepthScope depth;
    if (socketError == QAbstractSocket::SslHandshakeFailedError || !m_tlsErrors.isEmpty()) {
        emit TlsFailed(m_tlsErrors.isEmpty() ? description : m_tlsErrors.join(QStringLiteral("; ")));
        return;
    }
    emit Error(errorNumber(socketError), description);
}
