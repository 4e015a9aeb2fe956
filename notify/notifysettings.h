// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/result.h"
#include "notify/mailnotifysender.h"
#include "notify/notifymessage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class Notifier;
class QTextStream;

// The --notify-* options; each wins over its key in section Notify.
struct NotifyOptions
{
    QString mail;        // --notify-mail smtp://HOST:PORT or smtps://HOST:PORT
    QString from;        // --notify-from
    QStringList to;      // --notify-to, repeatable
    QString credentials; // --notify-credentials FILE
    QString webhook;     // --notify-webhook URL
};

struct NotifySettings
{
    MailNotifySettings mail; // host empty: no mail
    QUrl webhook;            // empty: no web hook
    int questionMinutes = 5;
    QList<NotifyKind> unwanted;

    bool enabled() const { return !mail.host.isEmpty() || !webhook.isEmpty(); }
};

// smtp://HOST[:PORT] (STARTTLS, port 587) or smtps://HOST[:PORT] (TLS, port 465).
Result<void> parseMailServer(const QString &text, MailNotifySettings &mail);

// Section Notify of alembix.ini and the options, with the secrets from the
// credentials file (Credentials, else notify.secret beside alembix.ini when it
// exists). Errors never quote a secret.
Result<NotifySettings> loadNotifySettings(const QString &iniPath, const NotifyOptions &options);

// The senders the settings name, given to the notifier.
void addNotifySenders(Notifier &notifier, const NotifySettings &settings);

// --notify-test: one test message by every configured way, a line for each on
// out; 0 only when every one was sent, 1 otherwise, 2 when none is configured.
int runNotifyTest(const NotifySettings &settings, const QString &still, QTextStream &out);
