// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "saslscram.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <string.h>

namespace
{
constexpr int MinIterations = 4096; // RFC 7677 5
constexpr int MaxIterations = 10000000;

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// The attribute `name` of a SCRAM message ("r=...,s=...,i=..."); empty when absent.
QByteArray attribute(const QByteArray &message, char name)
{
    for (const QByteArray &part : message.split(',')) {
        if (part.size() >= 2 && part.at(0) == name && part.at(1) == '=')
            return part.mid(2);
    }
    return {};
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
} // namespace

Mailrun::ScramSha256::ScramSha256(const QString &user, QByteArray nonce)
    : m_nonce(std::move(nonce))
{
    if (m_nonce.isEmpty()) {
        quint32 random[6];
        QRandomGenerator::system()->fillRange(random);
        m_nonce = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toBase64();
    }
    // saslname: "=" and "," escaped (RFC 5802 5.1).
    QByteArray name = user.toUtf8();
    name.replace("=", "=3D").replace(",", "=2C");
    m_bare = "n=" + name + ",r=" + m_nonce;
}

Mailrun::ScramSha256::~ScramSha256()
{
    wipe(m_serverSignature);
}

QByteArray Mailrun::ScramSha256::clientFirst() const
{
    return "n,," + m_bare;
}

std::optional<QByteArray> Mailrun::ScramSha256::clientFinal(const QByteArray &serverFirst,
                                                            const QByteArray &password)
{
    const QByteArray nonce = attribute(serverFirst, 'r');
    const QByteArray salt = QByteArray::fromBase64(attribute(serverFirst, 's'));
    bool numeric = false;
    const int iterations = attribute(serverFirst, 'i').toInt(&numeric);
    if (serverFirst.startsWith("m=") || !nonce.startsWith(m_nonce) || nonce.size() == m_nonce.size() ||
        salt.isEmpty() || !numeric) {
        m_failure = QStringLiteral("неверный ответ сервера SCRAM");
        return std::nullopt;
    }
    if (iterations < MinIterations || iterations > MaxIterations) {
        m_failure = QStringLiteral("сервер SCRAM задал %1 итераций (допустимо %2…%3)")
                        .arg(iterations)
                        .arg(MinIterations)
                        .arg(MaxIterations);
        return std::nullopt;
    }
    QByteArray salted =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations, 32);
    QByteArray clientKey = hmac(salted, "Client Key");
    QByteArray storedKey = QCryptographicHash::hash(clientKey, QCryptographicHash::Sha256);
    const QByteArray withoutProof = "c=biws,r=" + nonce;
    const QByteArray authMessage = m_bare + ',' + serverFirst + ',' + withoutProof;
    const QByteArray signature = hmac(storedKey, authMessage);
    QByteArray proof = clientKey;
    for (qsizetype i = 0; i < proof.size(); ++i)
        proof[i] = static_cast<char>(proof.at(i) ^ signature.at(i));
    QByteArray serverKey = hmac(salted, "Server Key");
    m_serverSignature = hmac(serverKey, authMessage);
    const QByteArray final = withoutProof + ",p=" + proof.toBase64();
    wipe(salted);
    wipe(clientKey);
    wipe(storedKey);
    wipe(serverKey);
    wipe(proof);
    return final;
}

bool Mailrun::ScramSha256::serverVerified(const QByteArray &serverFinal)
{
    if (const QByteArray error = attribute(serverFinal, 'e'); !error.isEmpty()) {
        m_failure = QStringLiteral("сервер SCRAM ответил ошибкой: ") + QString::fromLatin1(error.left(100));
        return false;
    }
    const QByteArray signature = QByteArray::fromBase64(attribute(serverFinal, 'v'));
    if (m_serverSignature.isEmpty() || !sameBytes(signature, m_serverSignature)) {
        m_failure = QStringLiteral("сервер SCRAM не подтвердил, что знает пароль");
        return false;
    }
    return true;
}
