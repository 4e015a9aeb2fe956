// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/commandline.h"

#include "monitor/listenaddress.h"

#include <array>

namespace
{
struct Option
{
    const char *name;
    const char *valueName;
    const char *help;
};

// Sized by the compiler: a row added without a count to match cannot leave
// an empty one behind.
constexpr auto kOptions = std::to_array<Option>({
    {"--home", "DIR",
     "папка программы: файл настроек alembix.ini и папка logs/ (по умолчанию — папка программы, "
     "у установленной программы — ~/.config/alembix и ~/.local/share/alembix/logs)"},
    {"--locale", "NAME", "региональный формат чисел и дат, например ru_RU (по умолчанию — системный)"},
    {"--adapter", "STRING",
     "адаптер 1-Wire: sim (имитация), ds2480b:/dev/ttyUSB0 или owfs:localhost:4304 (owserver)"},
    {"--valve", "TEXT",
     "клапан отбора: line — сильная подтяжка линии 1-Wire (по умолчанию), или канал ключа 1-Wire: "
     "switch:3A.XXXXXXXXXXXX.A (или .B) у DS2413, switch:29.XXXXXXXXXXXX.0 (до .7) у DS2408 — "
     "только с адаптером owfs: или sim"},
    {"--sim-speed", "N", "во сколько раз быстрее идёт время имитированной установки (число больше 0)"},
    {"--resume", "ask|auto|never",
     "запуск, прерванный отключением питания: спросить, продолжить ли его (ask, по умолчанию), "
     "продолжить без вопроса (auto, для установки, которая включается сама) или не продолжать (never)"},
    {"--write-demo-settings", "FILE", "записать демонстрационный файл настроек в FILE и выйти"},
    {"--quit-after", "SECONDS", "закрыть окно через SECONDS секунд (для проверок и снимков экрана)"},
    {"--print-paths", nullptr, "показать папки программы: настройки, журналы, данные — и выйти"},
    {"--monitor", "[ADDR:]PORT",
     "страница наблюдения за перегонкой (только просмотр); без адреса — 127.0.0.1"},
    {"--mqtt", "HOST[:PORT]", "публиковать состояние на брокер MQTT (порт 1883, 8883 — с TLS)"},
    {"--mqtt-credentials", "FILE", "файл с именем (строка 1) и паролем (строка 2) для брокера MQTT"},
    {"--mqtt-tls", nullptr, "связь с брокером MQTT через TLS"},
    {"--mqtt-ca", "FILE", "сертификаты для проверки брокера MQTT (по умолчанию — системные)"},
    {"--name", "NAME",
     "имя этой установки в темах MQTT и в Home Assistant (по умолчанию — имя компьютера); у двух копий "
     "программы на одном брокере имена должны быть разными"},
    {"--notify-mail", "URL",
     "уведомления по почте через сервер smtp://СЕРВЕР:ПОРТ (STARTTLS, порт 587) или smtps://СЕРВЕР:ПОРТ "
     "(TLS, "
     "порт 465)"},
    {"--notify-from", "ADDR", "адрес отправителя уведомлений"},
    {"--notify-to", "ADDR", "получатель уведомлений (параметр можно повторить)"},
    {"--notify-credentials", "FILE",
     "файл (права 600) с user =, password = или token = и webhook = для уведомлений"},
    {"--notify-webhook", "URL", "веб-хук для уведомлений (ntfy, Gotify, Home Assistant): POST текста"},
    {"--notify-test", nullptr,
     "отправить проверочное уведомление всеми настроенными способами, показать итог и выйти (0 — все "
     "отправлены)"},
    {"--help", nullptr, "показать эту справку и выйти"},
});

// Options of QApplication that take a value; they are handed on to it.
const QStringList kQtValueOptions = {QStringLiteral("-platform"),     QStringLiteral("-style"),
                                     QStringLiteral("-display"),      QStringLiteral("-qwindowgeometry"),
                                     QStringLiteral("-qwindowtitle"), QStringLiteral("-platformtheme")};

QString acceptedList()
{
    QStringList names;
    for (const Option &o : kOptions)
        names << (o.valueName ? QStringLiteral("%1 %2").arg(QLatin1String(o.name), QLatin1String(o.valueName))
                              : QString::fromLatin1(o.name));
    return names.join(QStringLiteral(", "));
}

QString rejected(const QString &why)
{
    return QStringLiteral("%1\nДопустимые параметры: %2.").arg(why, acceptedList());
}
} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine cl;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        if (kQtValueOptions.contains(arg) && i + 1 < arguments.size()) {
            cl.qtOptions << arg << arguments.at(i + 1);
            ++i;
            continue;
        }
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg.truncate(eq);
            hasValue = true;
        }
        const Option *option = nullptr;
        for (const Option &o : kOptions) {
            if (arg == QLatin1String(o.name))
                option = &o;
        }
        if (!option) {
            cl.error = rejected(QStringLiteral("Неизвестный параметр «%1».").arg(arguments.at(i)));
            return cl;
        }
        if (!option->valueName) {
            if (hasValue) {
                cl.error = rejected(QStringLiteral("Параметр %1 не принимает значения.").arg(arg));
                return cl;
            }
            if (arg == QLatin1String("--print-paths"))
                cl.printPaths = true;
            else if (arg == QLatin1String("--mqtt-tls"))
                cl.mqttTls = true;
            else if (arg == QLatin1String("--notify-test"))
                cl.notifyTest = true;
            else
                cl.help = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                cl.error = rejected(QStringLiteral("Параметру %1 нужно значение %2.")
                                        .arg(arg, QLatin1String(option->valueName)));
                return cl;
            }
            value = arguments.at(++i);
        }
        if (arg == QLatin1String("--home")) {
            if (value.isEmpty()) {
                cl.error = rejected(QStringLiteral("Параметру --home нужна папка."));
                return cl;
            }
            cl.home = value;
        } else if (arg == QLatin1String("--locale")) {
            const QLocale loc(value);
            // QLocale falls back to "C" for names it does not know.
            if (loc.language() == QLocale::C && value != QLatin1String("C") &&
                value != QLatin1String("POSIX")) {
                cl.error = rejected(QStringLiteral("Неизвестный региональный формат «%1».").arg(value));
                return cl;
            }
            cl.locale = loc;
        } else if (arg == QLatin1String("--adapter")) {
            cl.adapter = value;
        } else if (arg == QLatin1String("--valve")) {
            // Checked with the adapter it goes with, before the window opens.
            cl.valve = value;
        } else if (arg == QLatin1String("--resume")) {
            const QString mode = value.trimmed().toLower();
            if (mode != QLatin1String("ask") && mode != QLatin1String("auto") &&
                mode != QLatin1String("never")) {
                cl.error =
                    rejected(QStringLiteral("Значение --resume должно быть ask, auto или never, а не «%1».")
                                 .arg(value));
                return cl;
            }
            cl.resume = mode;
        } else if (arg == QLatin1String("--sim-speed")) {
            bool ok = false;
            const double n = value.toDouble(&ok);
            if (!ok || !(n > 0)) {
                cl.error =
                    rejected(QStringLiteral("Значение --sim-speed должно быть числом больше 0, а не «%1».")
                                 .arg(value));
                return cl;
            }
            cl.simSpeed = n;
        } else if (arg == QLatin1String("--quit-after")) {
            bool ok = false;
            const double n = value.toDouble(&ok);
            if (!ok || !(n > 0)) {
                cl.error = rejected(
                    QStringLiteral("Значение --quit-after должно быть числом секунд больше 0, а не «%1».")
                        .arg(value));
                return cl;
            }
            cl.quitAfter = n;
        } else if (arg == QLatin1String("--write-demo-settings")) {
            if (value.isEmpty()) {
                cl.error = rejected(QStringLiteral("Параметру --write-demo-settings нужен файл."));
                return cl;
            }
            cl.writeDemoSettings = value;
        } else if (arg == QLatin1String("--monitor")) {
            if (const auto at = ListenAddress::parse(value); !at) {
                cl.error = rejected(at.error() + u'.');
                return cl;
            }
            cl.monitor = value;
        } else if (arg == QLatin1String("--mqtt")) {
            if (const auto broker = BrokerAddress::parse(value); !broker) {
                cl.error = rejected(broker.error() + u'.');
                return cl;
            }
            cl.mqtt = value;
        } else if (arg == QLatin1String("--mqtt-credentials") || arg == QLatin1String("--mqtt-ca")) {
            if (value.isEmpty()) {
                cl.error = rejected(QStringLiteral("Параметру %1 нужен файл.").arg(arg));
                return cl;
            }
            (arg == QLatin1String("--mqtt-ca") ? cl.mqttCa : cl.mqttCredentials) = value;
        } else if (arg == QLatin1String("--notify-mail")) {
            MailNotifySettings mail;
            if (const auto parsed = parseMailServer(value, mail); !parsed) {
                cl.error = rejected(parsed.error() + u'.');
                return cl;
            }
            cl.notify.mail = value;
        } else if (arg == QLatin1String("--notify-from") || arg == QLatin1String("--notify-to")) {
            if (!value.contains(u'@')) {
                cl.error = rejected(QStringLiteral("Параметру %1 нужен почтовый адрес.").arg(arg));
                return cl;
            }
            if (arg == QLatin1String("--notify-from"))
                cl.notify.from = value;
            else
                cl.notify.to.append(value);
        } else if (arg == QLatin1String("--notify-credentials")) {
            if (value.isEmpty()) {
                cl.error = rejected(QStringLiteral("Параметру --notify-credentials нужен файл."));
                return cl;
            }
            cl.notify.credentials = value;
        } else if (arg == QLatin1String("--notify-webhook")) {
            if (!value.startsWith(QLatin1String("https://")) && !value.startsWith(QLatin1String("http://"))) {
                cl.error =
                    rejected(QStringLiteral("Параметру --notify-webhook нужен адрес http:// или https://."));
                return cl;
            }
            cl.notify.webhook = value;
        } else if (arg == QLatin1String("--name")) {
            if (value.trimmed().isEmpty()) {
                cl.error = rejected(QStringLiteral("Параметру --name нужно имя."));
                return cl;
            }
            cl.name = value.trimmed();
        }
    }
    return cl;
}

QString commandLineHelp()
{
    QString text = QStringLiteral("Использование: alembix [параметры]\n\nПараметры:\n");
    for (const Option &o : kOptions) {
        const QString left =
            o.valueName ? QStringLiteral("%1 %2").arg(QLatin1String(o.name), QLatin1String(o.valueName))
                        : QString::fromLatin1(o.name);
        text += QStringLiteral("  %1  %2\n").arg(left, -28).arg(QString::fromUtf8(o.help));
    }
    text += QStringLiteral("\nПапки txt/ и sound/ ищутся в текущей папке, затем в папке программы "
                           "(--home), затем в установленной папке данных (../share/alembix рядом с bin/).\n");
    return text;
}
