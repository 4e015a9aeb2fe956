// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks for. Unset options leave the control's value (or the one
// loaded from a properties file) alone.
struct SendOptions
{
    std::optional<QString> host;
    std::optional<int> port;
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<QString> cc;
    std::optional<QString> bcc;
    std::optional<QString> subject;
    std::optional<QString> body;
    std::optional<int> encoding;
    QStringList attachments;
    std::optional<QString> activityLog;
    std::optional<QString> errorLog;
    QString saveProperties;
    QString loadProperties;
    int timeoutSeconds = 0;
    std::optional<int> security;
    std::optional<QString> user;
    // From --password-file, --oauth2-token-file or MAILRUN_PASSWORD, never the command line.
    std::optional<QString> password;
    std::optional<int> authMethod;
    std::optional<QString> caFile;
    std::optional<int> replyTimeout;
    bool encodeHeaders = false;
    bool lossyCharset = false;
    bool useEhlo = false;
    std::optional<QString> heloName;
    std::optional<QString> envelopeFrom;
    QStringList headers; // "Name: value" lines of --header
};

struct ParsedOptions
{
    std::optional<SendOptions> options;
    QString error; // set when the arguments are wrong
    bool helpShown = false;
};

// `environmentPassword` is MAILRUN_PASSWORD, taken from the environment before anything else ran.
ParsedOptions parseSendOptions(const QStringList &arguments,
                               const std::optional<QString> &environmentPassword);
