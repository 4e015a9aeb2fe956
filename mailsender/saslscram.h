// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Mailrun
{
// The client side of SCRAM-SHA-256 (RFC 5802, RFC 7677) without channel binding: the password
// never crosses the wire, and the server proves that it knows it too.
class ScramSha256 final
{
public:
    // `nonce`: the client's nonce, printable ASCII without ","; empty: 24 random bytes in Base64.
    explicit ScramSha256(const QString &user, QByteArray nonce = {});
    ~ScramSha256();
    ScramSha256(const ScramSha256 &) = delete;
    ScramSha256 &operator=(const ScramSha256 &) = delete;

    // "n,,n=USER,r=NONCE", the first message.
    QByteArray clientFirst() const;
    // The final message for the server's first one, or nothing (failure() says why).
    std::optional<QByteArray> clientFinal(const QByteArray &serverFirst, const QByteArray &password);
    // Whether the server's final message carries the signature only a server knowing the
    // password can make.
    bool serverVerified(const QByteArray &serverFinal);
    QString failure() const { return m_failure; }

private:
    QByteArray m_bare; // client-first-message-bare
    QByteArray m_nonce;
    QByteArray m_serverSignature;
    QString m_failure;
};
} // namespace Mailrun
