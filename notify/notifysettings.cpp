// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notify/notifysettings.h"

#include "core/clock.h"
#include "core/inifile.h"
#include "notify/notifier.h"
#include "notify/notifysecrets.h"
#include "notify/webhooksender.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace
{
const QString Section = QStringLiteral("Notify");

QString key(const QString &name, const QString &iniPath)
{
    return ReadIni(Section, name, iniPath).trimmed();
}

QStringList addressList(const QString &text)
{
    QStringList out;
    for (const QString &part : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
        if (const QString address = part.trimmed(); !address.isEmpty())
            out.append(address);
    return out;
}

Result<QUrl> webhookUrl(const QString &text, bool fromSecrets)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.host().isEmpty()) {
        // A URL from the credentials file may hold a secret: not repeated.
        return Result<QUrl>::failure(fromSecrets ? QStringLiteral("Адрес веб-хука в файле учётных данных не "
                                                                  "годится: нужен http:// или https://")
                                                 : QStringLiteral("Адрес веб-хука «%1» не годится: нужен "
                                                                  "http:// или https://")
                                                       .arg(WebhookSender::shownUrl(url)));
    }
    return url;
}
} // namespace

Result<void> parseMailServer(const QString &text, MailNotifySettings &mail)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() ||
        (scheme != QLatin1String("smtp") && scheme != QLatin1String("smtps")))
        return Result<void>::failure(
            QStringLiteral(
                "Почтовый сервер «%1» не годится: нужен smtp://СЕРВЕР:ПОРТ или smtps://СЕРВЕР:ПОРТ "
                "(имя и пароль — в файле учётных данных)")
                .arg(url.toString(QUrl::RemoveUserInfo)));
    const bool tls = scheme == QLatin1String("smtps");
    mail.host = url.host();
    mail.port = url.port(tls ? 465 : 587);
    mail.security = tls ? MailNotifySettings::Security::Tls : MailNotifySettings::Security::StartTls;
    return {};
}

Result<NotifySettings> loadNotifySettings(const QString &iniPath, const NotifyOptions &options)
{
    NotifySettings settings;
    const QString mail = options.mail.isEmpty() ? key(QStringLiteral("Mail"), iniPath) : options.mail;
    if (!mail.isEmpty()) {
        if (auto parsed = parseMailServer(mail, settings.mail); !parsed)
            return Result<NotifySettings>::failure(parsed.error());
        // A relay on this machine may speak plain SMTP, if the owner says so.
        const QString security = key(QStringLiteral("Security"), iniPath).toLower();
        if (security == QLatin1String("none"))
            settings.mail.security = MailNotifySettings::Security::None;
        else if (security == QLatin1String("tls"))
            settings.mail.security = MailNotifySettings::Security::Tls;
        else if (security == QLatin1String("starttls"))
            settings.mail.security = MailNotifySettings::Security::StartTls;
        else if (!security.isEmpty())
            return Result<NotifySettings>::failure(
                QStringLiteral("Ключ Security раздела Notify: starttls, tls или none, а не «%1»")
                    .arg(security));
        settings.mail.from = options.from.isEmpty() ? key(QStringLiteral("From"), iniPath) : options.from;
        settings.mail.to =
            options.to.isEmpty() ? addressList(key(QStringLiteral("To"), iniPath)) : options.to;
        settings.mail.user = key(QStringLiteral("User"), iniPath);
        settings.mail.caFile = key(QStringLiteral("CaFile"), iniPath);
        if (!settings.mail.from.contains(QLatin1Char('@')) || settings.mail.to.isEmpty())
            return Result<NotifySettings>::failure(QStringLiteral(
                "Для уведомлений по почте нужны адрес отправителя (--notify-from, ключ From) и "
                "получатели (--notify-to, ключ To)"));
    }
    const QString webhook =
        options.webhook.isEmpty() ? key(QStringLiteral("Webhook"), iniPath) : options.webhook;
    if (!webhook.isEmpty()) {
        auto url = webhookUrl(webhook, false);
        if (!url)
            return Result<NotifySettings>::failure(url.error());
        settings.webhook = *url;
    }
    bool ok = false;
    if (const int minutes = key(QStringLiteral("QuestionMinutes"), iniPath).toInt(&ok); ok && minutes > 0)
        settings.questionMinutes = minutes;
    if (const QString events = key(QStringLiteral("Events"), iniPath); !events.isEmpty()) {
        const QList<std::pair<QString, NotifyKind>> names = {
            {QStringLiteral("lost"), NotifyKind::ThermometerLost},
            {QStringLiteral("valve"), NotifyKind::ValveFailed},
            {QStringLiteral("adapter"), NotifyKind::AdapterGone},
            {QStringLiteral("question"), NotifyKind::QuestionWaiting},
            {QStringLiteral("run"), NotifyKind::Run},
            {QStringLiteral("unclean"), NotifyKind::UncleanEnd}};
        const QStringList wanted = addressList(events.toLower());
        for (const auto &[name, kind] : names)
            if (!wanted.contains(name))
                settings.unwanted.append(kind);
    }

    QString secretsPath =
        options.credentials.isEmpty() ? key(QStringLiteral("Credentials"), iniPath) : options.credentials;
    if (secretsPath.isEmpty()) {
        const QString beside = QFileInfo(iniPath).dir().filePath(QStringLiteral("notify.secret"));
        if (QFileInfo::exists(beside))
            secretsPath = beside;
    }
    if (!secretsPath.isEmpty() && settings.enabled()) {
        auto secrets = readNotifySecrets(secretsPath);
        if (!secrets)
            return Result<NotifySettings>::failure(secrets.error());
        if (!secrets->user.isEmpty())
            settings.mail.user = secrets->user;
        settings.mail.password = secrets->token.isEmpty() ? secrets->password : secrets->token;
        settings.mail.oauth = !secrets->token.isEmpty();
        if (!secrets->webhook.isEmpty()) {
            auto url = webhookUrl(secrets->webhook, true);
            if (!url)
                return Result<NotifySettings>::failure(url.error());
            settings.webhook = *url;
        }
    }
    return settings;
}

void addNotifySenders(Notifier &notifier, const NotifySettings &settings)
{
    if (!settings.mail.host.isEmpty())
        notifier.addSender(new MailNotifySender(settings.mail));
    if (!settings.webhook.isEmpty())
        notifier.addSender(new WebhookSender(settings.webhook));
    notifier.setQuestionMinutes(settings.questionMinutes);
    for (const NotifyKind kind : settings.unwanted)
        notifier.setWanted(kind, false);
}

int runNotifyTest(const NotifySettings &settings, const QString &still, QTextStream &out)
{
    if (!settings.enabled()) {
        out << QStringLiteral(
            "Уведомления не настроены: нет ни --notify-mail, ни --notify-webhook, ни ключей "
            "Mail и Webhook в разделе Notify\n");
        out.flush();
        return 2;
    }
    SystemClock clock;
    Notifier notifier(clock, [still] {
        NotifySnapshot s;
        s.still = still;
        return s;
    });
    addNotifySenders(notifier, settings);
    const int ways = (settings.mail.host.isEmpty() ? 0 : 1) + (settings.webhook.isEmpty() ? 0 : 1);
    int answered = 0;
    bool allSent = true;
    QEventLoop loop;
    QObject::connect(
        &notifier, &Notifier::testResult, &loop,
        [&](const QString &sender, const QString &where, bool sent, const QString &reason) {
            const QString way =
                sender == QLatin1String("mail") ? QStringLiteral("почта") : QStringLiteral("веб-хук");
            out << way << ' ' << where << ": "
                << (sent ? QStringLiteral("отправлено") : QStringLiteral("не отправлено: ") + reason) << '\n';
            out.flush();
            allSent = allSent && sent;
            if (++answered == ways)
                loop.quit();
        });
    notifier.sendTest();
    if (answered < ways)
        loop.exec();
    return allSent ? 0 : 1;
}
