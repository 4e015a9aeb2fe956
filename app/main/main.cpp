// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/application.h"
#include "app/commandline.h"
#include "app/demosettings.h"
#include "app/stopsignals.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "notify/notifysettings.h"
#include "onewire/bussupervisor.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSysInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace
{
void print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}
} // namespace

int main(int argc, char *argv[])
{
    // A crash still stops the valve's pulse on the serial adapter.
    StopSignals::guardCrashes();
    // Options are read before Qt starts, so --help and errors need no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine cl = parseCommandLine(arguments);
    if (!cl.error.isEmpty()) {
        print(stderr, QStringLiteral("alembix: %1\n").arg(cl.error));
        return 2;
    }
    if (cl.help) {
        print(stdout, commandLineHelp());
        return 0;
    }
    if (!cl.writeDemoSettings.isEmpty()) {
        if (const auto written = writeDemoSettings(cl.writeDemoSettings); !written) {
            print(stderr, QStringLiteral("alembix: не удалось записать %1: %2\n")
                              .arg(cl.writeDemoSettings, written.error()));
            return 1;
        }
        return 0;
    }

    if (cl.printPaths) {
        QCoreApplication core(argc, argv); // for the executable's folder
        if (!cl.home.isEmpty())
            AppPaths::setHome(cl.home);
        print(stdout, QStringLiteral("home=%1\nsettings=%2\nlogs=%3\ndata=%4\n")
                          .arg(AppPaths::home(), AppPaths::iniPath(), AppPaths::logsDir(),
                               AppPaths::installedDataDir()));
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("alembix"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.alembix.Alembix"));
    Regional::setLocale(cl.locale ? *cl.locale : QLocale::system());
    QLocale::setDefault(Regional::locale());
    if (!cl.home.isEmpty())
        AppPaths::setHome(cl.home);
    // A home that cannot be made still starts the program; writes then fail
    // and show in the status bar. An installed program's home is made here.
    if (!cl.home.isEmpty() || AppPaths::installed())
        QDir().mkpath(AppPaths::home());

    // --notify-test: a test message by every configured way, what each did,
    // then the exit code (0: all sent, 1: one was not, 2: none configured).
    if (cl.notifyTest) {
        const auto notify = loadNotifySettings(AppPaths::iniPath(), cl.notify);
        if (!notify) {
            print(stderr, QStringLiteral("alembix: %1\n").arg(notify.error()));
            return 2;
        }
        QString still = cl.name;
        if (still.isEmpty())
            still = ReadIni(QStringLiteral("Main"), QStringLiteral("Name"), AppPaths::iniPath()).trimmed();
        if (still.isEmpty())
            still = QSysInfo::machineHostName();
        QTextStream out(stdout);
        return runNotifyTest(*notify, still, out);
    }

    // An adapter string that names no known adapter ends start-up here, and
    // so does a valve output that is not understood or that the adapter
    // cannot drive. A refused option is a bad argument like any other; a
    // refused key is the settings file's fault.
    const auto refuse = [&cl](const QString &why, bool fromOption) {
        print(stderr, QStringLiteral("alembix: %1\n").arg(why));
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            QMessageBox box(QMessageBox::Critical, AppPaths::programCaption(), why);
            // --quit-after closes the refusal as it would the window.
            if (cl.quitAfter)
                QTimer::singleShot(std::chrono::milliseconds(qRound64(*cl.quitAfter * 1000)), &box,
                                   &QMessageBox::reject);
            box.exec();
        }
        return fromOption ? 2 : 1;
    };
    if (const auto understood = BusSupervisor::checkConnection(cl.adapter, AppPaths::iniPath()); !understood)
        return refuse(understood.error(), !cl.adapter.isEmpty());
    if (const auto valve = BusSupervisor::checkValve(cl.valve, cl.adapter, AppPaths::iniPath()); !valve)
        return refuse(valve.error(), !cl.valve.isEmpty() || !cl.adapter.isEmpty());

    StartOptions options;
    options.adapter = cl.adapter;
    options.valve = cl.valve;
    options.resume = cl.resume;
    options.simSpeed = cl.simSpeed.value_or(1.0);
    options.watching.monitor = cl.monitor;
    options.watching.mqtt = cl.mqtt;
    options.watching.mqttCredentials = cl.mqttCredentials;
    options.watching.mqttCa = cl.mqttCa;
    options.watching.mqttTls = cl.mqttTls;
    options.notify = cl.notify;
    options.watching.name = cl.name;
    Application program(options);
    // A stop from outside (kill, Ctrl+C, a closed terminal) ends the program
    // as the close box does, and the run's log says it stopped.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &program.window(), [&program] {
        if (program.runCycle().running())
            program.runLog().Save2Log(RunLog::zeroPrefix() + QStringLiteral("STOP"));
        program.window().close();
    });
    program.startUp();
    program.window().showMaximized();
    if (cl.quitAfter)
        QTimer::singleShot(std::chrono::milliseconds(qRound64(*cl.quitAfter * 1000)), &program.window(),
                           &QWidget::close);
    return app.exec();
}
