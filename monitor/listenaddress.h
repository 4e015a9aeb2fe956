// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

// Where the status page listens: "[ADDR:]PORT", with 127.0.0.1 when no
// address is given. An IPv6 address goes in brackets: "[::1]:8080".
struct ListenAddress
{
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;

    bool isLoopback() const { return address.isLoopback(); }

    // nullopt with a Russian message in *error when the text is not one.
    static std::optional<ListenAddress> parse(const QString &text, QString *error = nullptr);
};

// An MQTT broker: "HOST[:PORT]", port 1883 unless given.
struct BrokerAddress
{
    QString host;
    int port = 1883;

    static std::optional<BrokerAddress> parse(const QString &text, QString *error = nullptr);
};
