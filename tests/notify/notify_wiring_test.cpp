// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The program on the simulated still and a manual clock, with section Notify
// naming a local web hook: the run's start and a thermometer that vanishes
// reach it; without the section, no spool is made and nothing is sent.
#include "app/application.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "onewire/bussupervisor.h"
#include "tests/notify/webhookserver.h"
#include "tests/support/scriptedseams.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

class NotifyWiringTest : public QObject
{
    Q_OBJECT

private slots:
    void runAndLostThermometer_data();
    void runAndLostThermometer();
};

void NotifyWiringTest::runAndLostThermometer_data()
{
    QTest::addColumn<bool>("configured");
    QTest::newRow("section Notify names a web hook") << true;
    QTest::newRow("no section Notify") << false;
}

void NotifyWiringTest::runAndLostThermometer()
{
    QFETCH(bool, configured);
    WebhookServer server;
    QVERIFY(server.listen());
    QTemporaryDir home;
    AppPaths::setHome(home.path());
    QVERIFY(bool(BusSupervisor::writeDemoDeviceLine(AppPaths::iniPath())));
    QVERIFY(bool(WriteIni(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("Kub2"),
                          AppPaths::iniPath())));
    if (configured)
        QVERIFY(
            bool(WriteIni(QStringLiteral("Notify"), QStringLiteral("Webhook"),
                          QStringLiteral("http://127.0.0.1:%1/w").arg(server.port()), AppPaths::iniPath())));
    ManualClock *clock = nullptr;
    ScriptedPrompter *prompter = nullptr;
    Application::Seams seams = scriptedSeams(clock, prompter);
    StartOptions options;
    options.adapter = QStringLiteral("sim:faults=vanish@60-100000");
    Application app(options, std::move(seams));
    app.startUp();
    auto *bar = app.window().control<QToolBar>(QStringLiteral("Toolbar1"));
    QTest::mouseClick(bar->widgetForAction(app.window().control<QAction>(QStringLiteral("start"))),
                      Qt::LeftButton);

    const auto told = [&](const char *what) {
        for (const WebhookServer::Request &request : server.requests())
            if (request.body.contains(what))
                return true;
        return false;
    };
    // Twenty minutes of the still's time at most; the network answers meanwhile.
    for (int second = 0; second < 20 * 60 && !(told("Потерян термометр") && told("Перегонка начата"));
         ++second) {
        clock->advance(1000);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (configured) {
        QTRY_VERIFY_WITH_TIMEOUT(told("Перегонка начата"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(told("Потерян термометр"), 30000);
        QVERIFY(server.requests().first().body.contains("Куб: Kub2"));
    } else {
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(!QDir(AppPaths::logsDir()).exists(QStringLiteral("notify-spool")));
    }
}

QTEST_MAIN(NotifyWiringTest)
#include "notify_wiring_test.moc"
