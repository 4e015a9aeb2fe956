// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/listenaddress.h"

namespace
{
std::optional<int> portOf(const QString &text, int lowest)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < lowest || port > 65535)
        return std::nullopt;
    return port;
}

// Splits "host:port", "[v6]:port", "host" or "port" (when portOnly allows).
bool split(const QString &text, QString &host, QString &port)
{
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return false;
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (rest.isEmpty())
            return true;
        if (!rest.startsWith(u':'))
            return false;
        port = rest.mid(1);
        return true;
    }
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0) {
        host = text;
        return true;
    }
    if (text.indexOf(u':') != colon)
        return false; // an IPv6 address without brackets
    host = text.left(colon);
    port = text.mid(colon + 1);
    return true;
}
} // namespace

Result<ListenAddress> ListenAddress::parse(const QString &text)
{
    auto fail = [&] {
        return Result<ListenAddress>::failure(
            QStringLiteral("«%1» — не адрес наблюдения; нужно [АДРЕС:]ПОРТ, например 8080 или "
                           "192.168.1.5:8080")
                .arg(text));
    };
    const QString t = text.trimmed();
    ListenAddress result;
    QString host;
    QString port;
    if (!t.contains(u':') && !t.startsWith(u'[')) {
        port = t;
    } else if (!split(t, host, port) || port.isEmpty()) {
        return fail();
    }
    // Port 0 lets the system choose; tests use it.
    const auto p = portOf(port, 0);
    if (!p)
        return fail();
    result.port = static_cast<quint16>(*p);
    if (!host.isEmpty()) {
        QHostAddress a;
        if (!a.setAddress(host))
            return fail();
        result.address = a;
    }
    return result;
}

Result<BrokerAddress> BrokerAddress::parse(const QString &text)
{
    const QString t = text.trimmed();
    QString host;
    QString port;
    BrokerAddress result;
    if (t.isEmpty() || !split(t, host, port) || host.isEmpty() || host.contains(u' ')) {
        return Result<BrokerAddress>::failure(
            QStringLiteral("«%1» — не адрес брокера MQTT; нужно ХОСТ[:ПОРТ]").arg(text));
    }
    result.host = host;
    if (!port.isEmpty()) {
        const auto p = portOf(port, 1);
        if (!p) {
            return Result<BrokerAddress>::failure(QStringLiteral("«%1» — не порт брокера MQTT").arg(port));
        }
        result.port = *p;
    }
    return result;
}
