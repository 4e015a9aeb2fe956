// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// mailrun-send: sends one message through MailrunAgent from the command line.
// Exit codes: 0 the server accepted the message, 1 the session failed or timed out,
// 2 bad arguments. Ctrl-C asks the session to stop; a second Ctrl-C ends the program.

#include "consoleboard.h"
#include "sendoptions.h"

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"
#include "mailsender/propertybag.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
int interruptPipe[2] = {-1, -1};

void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(interruptPipe[1], &byte, 1);
}

// The kernel keeps the environment the program started with (/proc/PID/environ, ps e), and
// unsetenv() only drops the pointer to it: the value is taken, overwritten where it lies, then
// unset, so that nothing started from here inherits it either.
std::optional<QString> takePasswordVariable()
{
    char *value = std::getenv("MAILRUN_PASSWORD");
    if (!value)
        return std::nullopt;
    QString password = QString::fromLocal8Bit(value);
    explicit_bzero(value, std::strlen(value));
    ::unsetenv("MAILRUN_PASSWORD");
    return password;
}

void wipe(std::optional<QString> &secret)
{
    if (!secret)
        return;
    // Where another copy shares the buffer, data() detaches; each holder wipes its own.
    explicit_bzero(secret->data(), static_cast<size_t>(secret->size()) * sizeof(QChar));
    secret.reset();
}

void printError(const QString &text)
{
    std::fprintf(stderr, "mailrun-send: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// What a send cannot do without, from the options or a loaded properties file: the option that
// is missing, or none.
QString missingArgument(const MailrunAgent &agent)
{
    if (agent.HostSMTP().trimmed().isEmpty())
        return QStringLiteral("не задан адрес сервера SMTP (--host)");
    if (agent.Sender().trimmed().isEmpty())
        return QStringLiteral("не задан адрес отправителя (--from)");
    if (agent.msgRecipient().trimmed().isEmpty())
        return QStringLiteral("не задан адрес получателя (--to)");
    return {};
}

void applyOptions(MailrunAgent &agent, const SendOptions &options)
{
    if (options.host)
        agent.setHostSMTP(*options.host);
    if (options.port)
        agent.setPortSMTP(*options.port);
    if (options.from)
        agent.setSender(*options.from);
    if (options.to)
        agent.setMsgRecipient(*options.to);
    if (options.cc)
        agent.setMsgCc(*options.cc);
    if (options.bcc)
        agent.setMsgBcc(*options.bcc);
    if (options.subject)
        agent.setMsgSubject(*options.subject);
    if (options.body)
        agent.setMsgBody(*options.body);
    if (options.encoding)
        agent.setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(*options.encoding));
    if (options.activityLog)
        agent.setActivityLog(*options.activityLog);
    if (options.errorLog)
        agent.setErrorLog(*options.errorLog);
    if (options.security)
        agent.setSecurity(static_cast<MailrunAgent::MAIL_SECURITY>(*options.security));
    if (options.user)
        agent.setUserName(*options.user);
    if (options.password)
        agent.setPassword(*options.password);
    if (options.authMethod)
        agent.setAuthMethod(static_cast<MailrunAgent::MAIL_AUTH>(*options.authMethod));
    if (options.caFile)
        agent.setTlsCaFile(*options.caFile);
    if (options.replyTimeout)
        agent.setTimeoutSeconds(*options.replyTimeout);
    if (options.encodeHeaders)
        agent.setEncodeHeaders(true);
    if (options.lossyCharset)
        agent.setLossyCharset(true);
    if (options.useEhlo)
        agent.setUseEhlo(true);
    if (options.heloName)
        agent.setHeloName(*options.heloName);
    if (options.envelopeFrom)
        agent.setEnvelopeFrom(*options.envelopeFrom);
    if (!options.headers.isEmpty())
        agent.setMsgHeaders(options.headers);
}
} // namespace

int main(int argc, char *argv[])
{
    // Before anything else: until here any user of the machine may read it.
    std::optional<QString> environmentPassword = takePasswordVariable();
    // Qt's and OpenSSL's buffers for a large message come and go by the hundred kilobytes; by
    // default each comes from fresh pages (mmap, or a heap top trimmed back after every free),
    // which the kernel faults in and zeroes every time. Kept for reuse, they cost nothing again.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // The control's headless build: no window, no display platform, no fonts.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mailrun-send"));

    ParsedOptions parsed = parseSendOptions(QCoreApplication::arguments(), environmentPassword);
    wipe(environmentPassword);
    if (parsed.helpShown)
        return 0;
    if (!parsed.options) {
        printError(parsed.error);
        return 2;
    }
    SendOptions &options = *parsed.options;

    // The host's objects, by the names a saved properties file refers to.
    QObject host;
    host.setObjectName(QStringLiteral("mailrun-send"));
    auto *files = new MailrunFileList(&host);
    files->setObjectName(QStringLiteral("List1"));
    auto *console = new ConsoleBoard(&host);
    console->setObjectName(QStringLiteral("Console"));

    auto *agent = new MailrunAgent;
    agent->setObjectName(QStringLiteral("MailrunAgent1"));
    std::unique_ptr<MailrunAgent> owner(agent);
    if (!options.loadProperties.isEmpty()) {
        QSettings settings(options.loadProperties, QSettings::IniFormat);
        SettingsPropertyBag bag(settings, agent->objectName(), &host);
        agent->ReadProperties(bag);
    }
    applyOptions(*agent, options);
    // The control keeps a copy of its own.
    wipe(options.password);
    for (const QString &file : options.attachments)
        files->AddItem(file);
    // The list holds only this run's --attach files, and an empty list would be refused, so no
    // files means no list, whatever a loaded properties file says.
    agent->setMsgListOfFiles(options.attachments.isEmpty() ? nullptr : files);
    agent->setProgressMeter(console);
    agent->setStateBoard(console);

    if (!options.saveProperties.isEmpty()) {
        QSettings settings(options.saveProperties, QSettings::IniFormat);
        SettingsPropertyBag bag(settings, agent->objectName(), &host);
        agent->WriteProperties(bag);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            printError(QStringLiteral("не удаётся записать ") + options.saveProperties);
            return 1;
        }
        return 0;
    }

    if (const QString missing = missingArgument(*agent); !missing.isEmpty()) {
        printError(missing + QStringLiteral("; mailrun-send --help перечисляет параметры"));
        return 2;
    }

    int exitCode = -1;
    auto finish = [&exitCode](int code) {
        if (exitCode < 0) {
            exitCode = code;
            QCoreApplication::exit(code);
        }
    };
    QObject::connect(agent, &MailrunAgent::SessionOver, &app, [&] { finish(0); });
    QObject::connect(agent, &MailrunAgent::SessionError, &app, [&](QString &errMsg) {
        printError(errMsg);
        finish(1);
    });

    int interrupts = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, interruptPipe) == 0) {
        auto *notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&, notifier] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(interruptPipe[0], &byte, 1);
            if (++interrupts == 1) {
                printError(QStringLiteral("прерывание сессии… (повторное Ctrl-C завершит программу)"));
                agent->BreakSession();
            } else {
                notifier->setEnabled(false);
                finish(130);
            }
        });
        std::signal(SIGINT, onInterrupt);
    }

    if (options.timeoutSeconds > 0) {
        QTimer::singleShot(options.timeoutSeconds * 1000, &app, [&] {
            printError(QStringLiteral("время ожидания истекло: сессия не завершилась за %1 с")
                           .arg(options.timeoutSeconds));
            finish(1);
        });
    }

    QTimer::singleShot(0, agent, [agent] {
        agent->SendMessage();
        // The session holds its own copy until AUTH has gone out.
        agent->setPassword(QString());
    });
    const int code = QCoreApplication::exec();
    std::signal(SIGINT, SIG_DFL);
    owner.reset();
    return code;
}
