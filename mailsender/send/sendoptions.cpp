// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "sendoptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <limits>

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

ParsedOptions parseSendOptions(const QStringList &arguments)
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
    parser.addOptions({host,         port,          from,         to,          subject,      body,
                       bodyFile,     encoding,      attach,       activityLog, errorLog,     save,
                       load,         timeout,       security,     user,        passwordFile, caFile,
                       replyTimeout, encodeHeaders, lossyCharset, useEhlo,     cc,           bcc});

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
    if (parser.isSet(passwordFile)) {
        // Unbuffered: no copy of the password is left in QFile's buffer.
        QFile file(parser.value(passwordFile));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            result.error = QStringLiteral("не удаётся прочитать ") + file.fileName() + QStringLiteral(": ") +
                           file.errorString();
            return result;
        }
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        options.password = QString::fromUtf8(line);
        explicit_bzero(line.data(), static_cast<size_t>(line.size()));
    } else if (qEnvironmentVariableIsSet("MAILRUN_PASSWORD")) {
        options.password = qEnvironmentVariable("MAILRUN_PASSWORD");
    }
    if (!options.loadProperties.isEmpty() && !QFileInfo(options.loadProperties).isFile()) {
        result.error = QStringLiteral("нет файла свойств: ") + options.loadProperties;
        return result;
    }
    result.options = options;
    return result;
}
