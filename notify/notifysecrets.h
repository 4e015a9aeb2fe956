// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"

#include <QString>

// The secrets of notifications, kept out of alembix.ini: a file of
// "key = value" lines (user, password, token, webhook) that only its owner may read.
struct NotifySecrets
{
    QString user;
    QString password;
    QString token;   // an OAuth 2.0 access token instead of the password
    QString webhook; // a web-hook URL that carries its own secret
};

// Refused, with the chmod 600 advice, when the group or others may read it.
Result<NotifySecrets> readNotifySecrets(const QString &path);
