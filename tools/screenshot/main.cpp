// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Renders the main window during a simulated run into a PNG: a fresh home
// with the demonstration settings, «start» answered with fixed values, the
// heater turned up and a stretch of run time passed on a manual clock, so
// the picture is the same on every machine.
#include "app/application.h"
#include "app/onewirewiring.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/regional.h"
#include "onewire/busexecutor.h"
#include "onewire/bussupervisor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace
{
// The boiler's volume and strength at «start»; every other box keeps its
// default, and questions during the run are answered Yes.
class FixedAnswers final : public Prompter
{
public:
    bool askYesNo(const QString &, const QString &) override { return true; }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &defaultText) override
    {
        ++m_asked;
        if (m_asked == 1)
            return QStringLiteral("30");
        if (m_asked == 2)
            return QStringLiteral("40");
        return defaultText;
    }
    void message(const QString &, const QString &) override {}

private:
    int m_asked = 0;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Снимок главного окна во время имитированного прогона."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("папка с txt/ и sound/"),
                                        QStringLiteral("DIR"));
    const QCommandLineOption minutesOption(QStringLiteral("minutes"),
                                           QStringLiteral("минут прогона (по умолчанию 40)"),
                                           QStringLiteral("N"), QStringLiteral("40"));
    parser.addOption(dataOption);
    parser.addOption(minutesOption);
    parser.addPositionalArgument(QStringLiteral("png"), QStringLiteral("файл снимка"));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fputs("alembix-screenshot: нужен один файл снимка\n", stderr);
        return 2;
    }

    QTemporaryDir home;
    AppPaths::setHome(home.path());
    if (parser.isSet(dataOption))
        AppPaths::setInstalledDataDir(parser.value(dataOption));
    if (const auto written = BusSupervisor::writeDemoDeviceLine(AppPaths::iniPath()); !written) {
        std::fprintf(stderr, "alembix-screenshot: %s\n", qPrintable(written.error()));
        return 1;
    }
    Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    QLocale::setDefault(Regional::locale());

    auto clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0)));
    ManualClock *manual = clock.get();
    Application::Seams seams;
    seams.clock = std::move(clock);
    seams.prompter = std::make_unique<FixedAnswers>();
    // Every answer at once, so the manual clock alone drives the run.
    seams.busExecutor = std::make_unique<SyncBusExecutor>();
    seams.quit = [] {};
    StartOptions options;
    options.adapter = QStringLiteral("sim");
    Application program(options, std::move(seams));
    program.startUp();
    Form1 &form = program.window();
    form.resize(1040, 720);
    form.show();

    form.control<QAction>(QStringLiteral("start"))->trigger();
    // Both heaters on for the run-up, so the graph climbs.
    for (const char *heater : {"Check1", "Check2"}) {
        if (auto *box = form.control<QAbstractButton>(QString::fromLatin1(heater)); box && !box->isChecked())
            box->click();
    }
    const qint64 runMs = parser.value(minutesOption).toLongLong() * 60 * 1000;
    for (qint64 passed = 0; passed < runMs; passed += 500) {
        manual->advance(500);
        QApplication::processEvents();
    }

    const QString out = parser.positionalArguments().constFirst();
    if (!form.grab().save(out, "PNG")) {
        std::fprintf(stderr, "alembix-screenshot: не удалось записать %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
