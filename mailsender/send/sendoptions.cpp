// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "sendoptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace
{
std::optional<int> parseEncoding(const QString &text)
{
    if (text == QLatin1String("win1251"))
        return 0;
    if (text == QLatin1String("koi8r"))
        return 1;
    if (text == QLatin1String("utf8"))
        return 2;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> parseAuthMethod(const QString &text)
{
    if (text == QLatin1String("auto"))
        return 0;
    if (text == QLatin1String("xoauth2"))
        return 1;
    if (text == QLatin1String("oauthbearer"))
        return 2;
    return std::nullopt;
}

// The first line of a secret's file, or the reason it is not taken. As ssh with a private key, a
// file that others may read or write is refused. Read unbuffered, and every buffer that held the
// secret is overwritten before it goes back.
std::optional<QString> readSecretFile(const QString &path, bool ownerOnly, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("не удаётся прочитать ") + path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    struct stat st
    {
    };
    if (ownerOnly && (::fstat(file.handle(), &st) != 0 || (st.st_mode & 077) != 0)) {
        *error = QStringLiteral("файл %1 доступен не только владельцу (права %2); закройте его: chmod 600 %1")
                     .arg(path, QString::number(st.st_mode & 0777, 8).rightJustified(4, QLatin1Char('0')));
        return std::nullopt;
    }
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QString secret = QString::fromUtf8(line);
    explicit_bzero(line.data(), static_cast<size_t>(line.size()));
    return secret;
}

std::optional<int> parseSecurity(const QString &text)
{
    if (text == QLatin1String("none"))
        return 0;
    if (text == QLatin1String("starttls"))
        return 1;
    if (text == QLatin1String("tls"))
        return 2;
    return std::nullopt;
}
} // namespace

ParsedOptions parseSendOptions(const QStringList &arguments,
                               const std::optional<QString> &environmentPassword)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Отправляет одно письмо через элемент управления Mailrun."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Адрес сервера SMTP."),
                                  QStringLiteral("HOST"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Порт сервера SMTP (25)."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Адрес отправителя."),
                                  QStringLiteral("ADDR"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Адрес получателя (можно повторять)."),
                                QStringLiteral("ADDR"));
    const QCommandLineOption cc(QStringLiteral("cc"),
                                QStringLiteral("Адрес получателя копии (можно повторять)."),
                                QStringLiteral("ADDR"));
    const QCommandLineOption bcc(
        QStringLiteral("bcc"),
        QStringLiteral("Адрес скрытого получателя, не названного в письме (можно повторять)."),
        QStringLiteral("ADDR"));
    const QCommandLineOption subject(QStringLiteral("subject"), QStringLiteral("Тема."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption body(QStringLiteral("body"), QStringLiteral("Текст письма."),
                                  QStringLiteral("TEXT"));
    const QCommandLineOption bodyFile(QStringLiteral("body-file"),
                                      QStringLiteral("Текст письма из файла (UTF-8)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption encoding(QStringLiteral("encoding"),
                                      QStringLiteral("Кодировка тела: win1251, koi8r, utf8 или число."),
                                      QStringLiteral("ENC"));
    const QCommandLineOption attach(
        QStringLiteral("attach"), QStringLiteral("Вложить файл (можно повторять)."), QStringLiteral("FILE"));
    const QCommandLineOption activityLog(QStringLiteral("activity-log"),
                                         QStringLiteral("Журнал SMTP-сессии."), QStringLiteral("FILE"));
    const QCommandLineOption errorLog(QStringLiteral("error-log"), QStringLiteral("Журнал ошибок."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption save(QStringLiteral("save-properties"),
                                  QStringLiteral("Сохранить свойства в файл и выйти, ничего не отправляя."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption load(
        QStringLiteral("load-properties"),
        QStringLiteral("Загрузить свойства из файла; остальные параметры их дополняют."),
        QStringLiteral("FILE"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Прервать сессию, не завершившуюся за это время (секунды)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption security(
        QStringLiteral("security"),
        QStringLiteral("Защита соединения: none, starttls (порт 587) или tls (порт 465)."),
        QStringLiteral("MODE"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("Имя пользователя для AUTH (только с TLS)."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        QStringLiteral("Пароль из первой строки файла; иначе из переменной окружения MAILRUN_PASSWORD."),
        QStringLiteral("FILE"));
    const QCommandLineOption oauthTokenFile(
        QStringLiteral("oauth2-token-file"),
        QStringLiteral("Маркер доступа OAuth 2.0 из первой строки файла (права не шире 0600); "
                       "авторизация AUTH XOAUTH2, если --auth-method не задан."),
        QStringLiteral("FILE"));
    const QCommandLineOption authMethod(QStringLiteral("auth-method"),
                                        QStringLiteral("Способ авторизации: auto (PLAIN, затем LOGIN), "
                                                       "xoauth2 или oauthbearer."),
                                        QStringLiteral("METHOD"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
                                    QStringLiteral("Доверять также центрам сертификации из файла PEM."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption replyTimeout(
        QStringLiteral("reply-timeout"),
        QStringLiteral("Сколько секунд ждать каждого ответа сервера (0 — всегда)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption encodeHeaders(
        QStringLiteral("encode-headers"),
        QStringLiteral("Кодировать тему и имена вложений не из ASCII (RFC 2047/2231)."));
    const QCommandLineOption useEhlo(QStringLiteral("use-ehlo"),
                                     QStringLiteral("Приветствовать сервер командой EHLO вместо HELO."));
    const QCommandLineOption lossyCharset(
        QStringLiteral("lossy-charset"),
        QStringLiteral(
            "Символы, которых нет в кодировке win1251 или koi8r, отправить как «?» (иначе ошибка)."));
    parser.addOptions({host,           port,          from,         to,          subject,      body,
                       bodyFile,       encoding,      attach,       activityLog, errorLog,     save,
                       load,           timeout,       security,     user,        passwordFile, caFile,
                       replyTimeout,   encodeHeaders, lossyCharset, useEhlo,     cc,           bcc,
                       oauthTokenFile, authMethod});

    ParsedOptions result;
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fprintf(stdout, "%s", qPrintable(parser.helpText()));
        result.helpShown = true;
        return result;
    }
    // Qt's own options are only in the help that process() prints; it exits.
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        result.error =
            QStringLiteral("лишние аргументы: ") + parser.positionalArguments().join(QLatin1Char(' '));
        return result;
    }
    SendOptions options;
    if (parser.isSet(host))
        options.host = parser.value(host);
    if (parser.isSet(port)) {
        bool ok = false;
        const int value = parser.value(port).toInt(&ok);
        if (!ok || value < 0 || value > 65535) {
            result.error = QStringLiteral("неверный порт: ") + parser.value(port);
            return result;
        }
        options.port = value;
    }
    if (parser.isSet(from))
        options.from = parser.value(from);
    // Several --to make one list; a single one goes in as given.
    if (parser.isSet(to))
        options.to = parser.values(to).join(QStringLiteral(", "));
    if (parser.isSet(cc))
        options.cc = parser.values(cc).join(QStringLiteral(", "));
    if (parser.isSet(bcc))
        options.bcc = parser.values(bcc).join(QStringLiteral(", "));
    if (parser.isSet(subject))
        options.subject = parser.value(subject);
    if (parser.isSet(body) && parser.isSet(bodyFile)) {
        result.error = QStringLiteral("--body и --body-file нельзя задавать вместе");
        return result;
    }
    if (parser.isSet(body))
        options.body = parser.value(body);
    if (parser.isSet(bodyFile)) {
        QFile file(parser.value(bodyFile));
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("не удаётся прочитать ") + file.fileName() + QStringLiteral(": ") +
                           file.errorString();
            return result;
        }
        options.body = QString::fromUtf8(file.readAll());
    }
    if (parser.isSet(encoding)) {
        options.encoding = parseEncoding(parser.value(encoding));
        if (!options.encoding) {
            result.error = QStringLiteral("неверная кодировка: ") + parser.value(encoding);
            return result;
        }
    }
    // The control takes full paths only; the command line is friendlier.
    for (const QString &file : parser.values(attach))
        options.attachments.append(QFileInfo(file).absoluteFilePath());
    if (parser.isSet(activityLog))
        options.activityLog = QFileInfo(parser.value(activityLog)).absoluteFilePath();
    if (parser.isSet(errorLog))
        options.errorLog = QFileInfo(parser.value(errorLog)).absoluteFilePath();
    options.saveProperties = parser.value(save);
    options.loadProperties = parser.value(load);
    if (parser.isSet(timeout)) {
        bool ok = false;
        options.timeoutSeconds = parser.value(timeout).toInt(&ok);
        // The timer counts milliseconds in an int.
        if (!ok || options.timeoutSeconds <= 0 ||
            options.timeoutSeconds > std::numeric_limits<int>::max() / 1000) {
            result.error = QStringLiteral("неверное время ожидания: ") + parser.value(timeout);
            return result;
        }
    }
    if (parser.isSet(security)) {
        options.security = parseSecurity(parser.value(security));
        if (!options.security) {
            result.error = QStringLiteral("неверный режим защиты: ") + parser.value(security);
            return result;
        }
    }
    if (parser.isSet(user))
        options.user = parser.value(user);
    if (parser.isSet(authMethod)) {
        options.authMethod = parseAuthMethod(parser.value(authMethod));
        if (!options.authMethod) {
            result.error = QStringLiteral("неверный способ авторизации: ") + parser.value(authMethod);
            return result;
        }
    }
    if (parser.isSet(caFile))
        options.caFile = QFileInfo(parser.value(caFile)).absoluteFilePath();
    if (parser.isSet(replyTimeout)) {
        bool ok = false;
        const int value = parser.value(replyTimeout).toInt(&ok);
        if (!ok || value < 0 || value > std::numeric_limits<int>::max() / 1000) {
            result.error = QStringLiteral("неверное время ожидания ответа: ") + parser.value(replyTimeout);
            return result;
        }
        options.replyTimeout = value;
    }
    options.encodeHeaders = parser.isSet(encodeHeaders);
    options.lossyCharset = parser.isSet(lossyCharset);
    options.useEhlo = parser.isSet(useEhlo);
    // The password never comes from the command line, where every user of the machine can read it.
    if (parser.isSet(passwordFile) && parser.isSet(oauthTokenFile)) {
        result.error = QStringLiteral("--password-file и --oauth2-token-file нельзя задавать вместе");
        return result;
    }
    if (parser.isSet(oauthTokenFile)) {
        // A token is no password: it goes only to an OAuth 2.0 method, XOAUTH2 unless told otherwise.
        if (!options.authMethod)
            options.authMethod = 1;
        if (*options.authMethod == 0) {
            result.error = QStringLiteral("--oauth2-token-file нужен способ xoauth2 или oauthbearer");
            return result;
        }
        options.password = readSecretFile(parser.value(oauthTokenFile), true, &result.error);
        if (!options.password)
            return result;
    } else if (parser.isSet(passwordFile)) {
        options.password = readSecretFile(parser.value(passwordFile), false, &result.error);
        if (!options.password)
            return result;
    } else {
        options.password = environmentPassword;
    }
    if (!options.loadProperties.isEmpty() && !QFileInfo(options.loadProperties).isFile()) {
        result.error = QStringLiteral("нет файла свойств: ") + options.loadProperties;
        return result;
    }
    result.options = options;
    return result;
}
