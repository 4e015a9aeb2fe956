// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

// The status page's access token: made afresh at every start from the
// system's random source, never written anywhere.
namespace AccessToken
{
// 32 random bytes (256 bits) as base64url without padding: 43 characters
// that need no escaping in a URL.
QByteArray generate();

// Equal in time that does not depend on where the first difference lies.
bool equal(const QByteArray &a, const QByteArray &b);
} // namespace AccessToken
