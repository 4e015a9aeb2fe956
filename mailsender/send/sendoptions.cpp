// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "sendoptions.h"

#include "mailsender/messagelayout.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace
{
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

using OptionError = std::optional<QString>;
constexpr OptionError Fine = std::nullopt;

// How the values of one option land in SendOptions: the error text when they cannot.
using Apply = OptionError (*)(SendOptions &options, const QStringList &values);

struct OptionSpec
{
    const char *name;
    const char *valueName; // nullptr: a switch without a value
    const char *description;
    Apply apply;
};

template <std::optional<QString> SendOptions::*Field>
OptionError text(SendOptions &options, const QStringList &values)
{
    options.*Field = values.last();
    return Fine;
}

// Several of these make one list; a single one goes in as given.
template <std::optional<QString> SendOptions::*Field>
OptionError addressList(SendOptions &options, const QStringList &values)
{
    options.*Field = values.join(QStringLiteral(", "));
    return Fine;
}

// The control takes full paths only; the command line is friendlier.
template <std::optional<QString> SendOptions::*Field>
OptionError path(SendOptions &options, const QStringList &values)
{
    options.*Field = QFileInfo(values.last()).absoluteFilePath();
    return Fine;
}

template <bool SendOptions::*Field> OptionError flag(SendOptions &options, const QStringList &)
{
    options.*Field = true;
    return Fine;
}

struct Choice
{
    const char *word;
    int value;
};

std::optional<int> choose(std::initializer_list<Choice> choices, const QString &word)
{
    for (const Choice &choice : choices) {
        if (word == QLatin1String(choice.word))
            return choice.value;
    }
    return std::nullopt;
}

// A whole number from `min` to `max`; the error names what it is.
std::optional<int> number(const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= min && value <= max ? std::optional<int>(value) : std::nullopt;
}

OptionError badValue(const char *what, const QString &value)
{
    return QString::fromUtf8(what) + value;
}

// The timers count milliseconds in an int.
constexpr int MaxSeconds = std::numeric_limits<int>::max() / 1000;

const OptionSpec Options[] = {
    {"host", "HOST", "Адрес сервера SMTP.", text<&SendOptions::host>},
    {"port", "PORT", "Порт сервера SMTP (25).",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         o.port = number(v.last(), 0, 65535);
         return o.port ? Fine : badValue("неверный порт: ", v.last());
     }},
    {"from", "ADDR", "Адрес отправителя.", text<&SendOptions::from>},
    {"to", "ADDR", "Адрес получателя (можно повторять).", addressList<&SendOptions::to>},
    {"cc", "ADDR", "Адрес получателя копии (можно повторять).", addressList<&SendOptions::cc>},
    {"bcc", "ADDR", "Адрес скрытого получателя, не названного в письме (можно повторять).",
     addressList<&SendOptions::bcc>},
    {"subject", "TEXT", "Тема.", text<&SendOptions::subject>},
    {"body", "TEXT", "Текст письма.", text<&SendOptions::body>},
    {"body-file", "FILE", "Текст письма из файла (UTF-8).",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         QFile file(v.last());
         if (!file.open(QIODevice::ReadOnly))
             return QStringLiteral("не удаётся прочитать ") + file.fileName() + QStringLiteral(": ") +
                    file.errorString();
         o.body = QString::fromUtf8(file.readAll());
         return Fine;
     }},
    {"encoding", "ENC", "Кодировка тела: win1251, koi8r, utf8 или число.",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         o.encoding = choose({{"win1251", 0}, {"koi8r", 1}, {"utf8", 2}}, v.last());
         if (!o.encoding)
             o.encoding = number(v.last(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
         return o.encoding ? Fine : badValue("неверная кодировка: ", v.last());
     }},
    {"attach", "FILE", "Вложить файл (можно повторять).",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         for (const QString &file : v)
             o.attachments.append(QFileInfo(file).absoluteFilePath());
         return Fine;
     }},
    {"header", "\"NAME: VALUE\"",
     "Своё поле заголовка письма (можно повторять); From, To, Subject, Date, Content-* и другие, "
     "которые пишет сам элемент, не принимаются.",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         for (const QString &line : v) {
             if (const QString problem = Mailrun::headerFieldProblem(line); !problem.isEmpty())
                 return QStringLiteral("неверное поле --header «%1»: %2").arg(line, problem);
         }
         o.headers = v;
         return Fine;
     }},
    {"helo-name", "NAME",
     "Имя этой машины в HELO/EHLO (полное доменное имя, или адрес в квадратных скобках).",
     text<&SendOptions::heloName>},
    {"envelope-from", "ADDR", "Адрес для MAIL FROM, куда придут уведомления о недоставке (иначе --from).",
     text<&SendOptions::envelopeFrom>},
    {"activity-log", "FILE", "Журнал SMTP-сессии.", path<&SendOptions::activityLog>},
    {"error-log", "FILE", "Журнал ошибок.", path<&SendOptions::errorLog>},
    {"save-properties", "FILE", "Сохранить свойства в файл и выйти, ничего не отправляя.",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         o.saveProperties = v.last();
         return Fine;
     }},
    {"load-properties", "FILE", "Загрузить свойства из файла; остальные параметры их дополняют.",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         o.loadProperties = v.last();
         if (!QFileInfo(o.loadProperties).isFile())
             return QStringLiteral("нет файла свойств: ") + o.loadProperties;
         return Fine;
     }},
    {"timeout", "SECONDS", "Прервать сессию, не завершившуюся за это время (секунды).",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         const auto seconds = number(v.last(), 1, MaxSeconds);
         o.timeoutSeconds = seconds.value_or(0);
         return seconds ? Fine : badValue("неверное время ожидания: ", v.last());
     }},
    {"security", "MODE", "Защита соединения: none, starttls (порт 587) или tls (порт 465).",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         o.security = choose({{"none", 0}, {"starttls", 1}, {"tls", 2}}, v.last());
         return o.security ? Fine : badValue("неверный режим защиты: ", v.last());
     }},
    {"user", "NAME", "Имя пользователя для AUTH (только с TLS).", text<&SendOptions::user>},
    // The secrets' files are read after every option is known (see below).
    {"password-file", "FILE",
     "Пароль из первой строки файла; иначе из переменной окружения MAILRUN_PASSWORD.", nullptr},
    {"oauth2-token-file", "FILE",
     "Маркер доступа OAuth 2.0 из первой строки файла (права не шире 0600); авторизация AUTH XOAUTH2, "
     "если --auth-method не задан.",
     nullptr},
    {"auth-method", "METHOD", "Способ авторизации: auto (PLAIN, затем LOGIN), xoauth2 или oauthbearer.",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         o.authMethod = choose({{"auto", 0}, {"xoauth2", 1}, {"oauthbearer", 2}}, v.last());
         return o.authMethod ? Fine : badValue("неверный способ авторизации: ", v.last());
     }},
    {"ca-file", "FILE", "Доверять также центрам сертификации из файла PEM.", path<&SendOptions::caFile>},
    {"reply-timeout", "SECONDS", "Сколько секунд ждать каждого ответа сервера (0 — всегда).",
     [](SendOptions &o, const QStringList &v) -> OptionError {
         o.replyTimeout = number(v.last(), 0, MaxSeconds);
         return o.replyTimeout ? Fine : badValue("неверное время ожидания ответа: ", v.last());
     }},
    {"encode-headers", nullptr, "Кодировать тему и имена вложений не из ASCII (RFC 2047/2231).",
     flag<&SendOptions::encodeHeaders>},
    {"use-ehlo", nullptr, "Приветствовать сервер командой EHLO вместо HELO.", flag<&SendOptions::useEhlo>},
    {"lossy-charset", nullptr,
     "Символы, которых нет в кодировке win1251 или koi8r, отправить как «?» (иначе ошибка).",
     flag<&SendOptions::lossyCharset>},
};

// Options that exclude each other.
const std::pair<const char *, const char *> Exclusive[] = {
    {"body", "body-file"},
    {"password-file", "oauth2-token-file"},
};
} // namespace

ParsedOptions parseSendOptions(const QStringList &arguments,
                               const std::optional<QString> &environmentPassword)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Отправляет одно письмо через элемент управления Mailrun."));
    parser.addHelpOption();
    for (const OptionSpec &spec : Options) {
        parser.addOption(
            spec.valueName
                ? QCommandLineOption(QString::fromLatin1(spec.name), QString::fromUtf8(spec.description),
                                     QString::fromLatin1(spec.valueName))
                : QCommandLineOption(QString::fromLatin1(spec.name), QString::fromUtf8(spec.description)));
    }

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
    for (const auto &[first, second] : Exclusive) {
        if (parser.isSet(QLatin1String(first)) && parser.isSet(QLatin1String(second))) {
            result.error = QStringLiteral("--%1 и --%2 нельзя задавать вместе")
                               .arg(QLatin1String(first), QLatin1String(second));
            return result;
        }
    }
    SendOptions options;
    for (const OptionSpec &spec : Options) {
        const QString name = QString::fromLatin1(spec.name);
        if (!spec.apply || !parser.isSet(name))
            continue;
        if (const OptionError error = spec.apply(options, parser.values(name))) {
            result.error = *error;
            return result;
        }
    }
    // The password never comes from the command line, where every user of the machine can read it.
    if (parser.isSet(QStringLiteral("oauth2-token-file"))) {
        // A token is no password: it goes only to an OAuth 2.0 method, XOAUTH2 unless told otherwise.
        if (!options.authMethod)
            options.authMethod = 1;
        if (*options.authMethod == 0) {
            result.error = QStringLiteral("--oauth2-token-file нужен способ xoauth2 или oauthbearer");
            return result;
        }
        options.password =
            readSecretFile(parser.value(QStringLiteral("oauth2-token-file")), true, &result.error);
        if (!options.password)
            return result;
    } else if (parser.isSet(QStringLiteral("password-file"))) {
        options.password =
            readSecretFile(parser.value(QStringLiteral("password-file")), false, &result.error);
        if (!options.password)
            return result;
    } else {
        options.password = environmentPassword;
    }
    result.options = options;
    return result;
}
