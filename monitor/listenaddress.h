// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QHostAddress>
#include <QString>

// Where the status page listens: "[ADDR:]PORT", with 127.0.0.1 when no
// address is given. An IPv6 address goes in brackets: "[::1]:8080".
struct ListenAddress
{
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;

    bool isLoopback() const { return address.isLoopback(); }

    // A Russian message when the text is not one.
    static Result<ListenAddress> parse(const QString &text);
};

// An MQTT broker: "HOST[:PORT]", port 1883 unless given.
struct BrokerAddress
{
    QString host;
    int port = 1883;

    static Result<BrokerAddress> parse(const QString &text);
};
