// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

// The SASL messages of AUTH PLAIN, LOGIN, XOAUTH2 and OAUTHBEARER, and the wiping of the
// secrets they carry (SCRAM-SHA-256 is ScramSha256).

#include "mailrunglobal.h"

#include <QByteArray>
#include <QString>

namespace Mailrun::Sasl
{
// Overwrites a secret before its memory goes back; the buffers passed here are never shared.
void wipe(QByteArray &bytes);
void wipe(QString &text);
// NUL, user, NUL, password: the message of AUTH PLAIN (RFC 4616), in one buffer.
QByteArray plainMessage(const QString &user, const QString &password);
// The Base64 form of a secret and a line end, for the wire; `secret` is wiped.
QByteArray base64Line(QByteArray prefix, QByteArray &secret);
// The OAuth 2.0 mechanism's name on the wire (AuthMethod); empty for Auto.
QByteArray oauthMechanism(qint32 method);
// A bearer token as RFC 6750 2.1 spells it (b64token): nothing that could end or split a field.
bool isBearerToken(const QString &token);
// The server's error challenge (Base64 JSON) as text fit for a failure message.
QString oauthErrorText(const QByteArray &reply);
} // namespace Mailrun::Sasl
