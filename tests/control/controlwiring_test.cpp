// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Process control on the real main window: the design names it binds to, and
// a run on the simulated still that heats as the boxes say.
#include "onewire/bussupervisor.h"
#include "qstringprinter.h"

#include "app/application.h"
#include "app/form1.h"
#include "app/onewirewiring.h"
#include "control/processcontrol.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/regional.h"
#include "onewire/simbus.h"
#include "tests/support/scriptedprompter.h"
#include "tests/support/scriptedseams.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace
{
struct WindowRig
{
    QTemporaryDir home;
    ManualClock *clock = nullptr;
    BusExecutor *executor = nullptr;
    ScriptedPrompter *prompter = nullptr;
    std::unique_ptr<Application> app;
    Form1 *form = nullptr;
    ProcessControl *control = nullptr;

    WindowRig()
    {
        AppPaths::setHome(home.path());
        EXPECT_TRUE(BusSupervisor::writeDemoDeviceLine(AppPaths::iniPath()));
        Application::Seams seams = scriptedSeams(clock, prompter, testBusFromEnvironment());
        executor = seams.busExecutor.get();
        StartOptions options;
        options.adapter = QStringLiteral("sim");
        app = std::make_unique<Application>(options, std::move(seams));
        form = &app->window();
        control = &app->processControl();
        app->startUp();
        EXPECT_TRUE(settleBus(*executor));
    }

    template <typename W = QWidget> W *w(const char *name) const
    {
        return form->control<W>(QString::fromLatin1(name));
    }
    QString text(const char *name) const { return w<QObject>(name)->property("text").toString(); }
    SimBus *bus() const { return dynamic_cast<SimBus *>(&app->bus().adapter()); }
    double temp(std::int64_t tick) const { return form->history().value(RunHistory::Temp, tick); }
    void clickToolbar(const char *key)
    {
        auto *bar = w<QToolBar>("Toolbar1");
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(w<QAction>(key)));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(settleBus(*executor));
    }
    void runToTick(std::int64_t n)
    {
        for (int guard = 0; guard < 100000 && form->history().tickCount() < n; ++guard)
            ASSERT_TRUE(advanceSettled(*clock, *executor, 100));
        ASSERT_EQ(form->history().tickCount(), n);
    }
};

class ControlWiring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = Regional::locale();
        Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }
    void TearDown() override { Regional::setLocale(m_saved); }

private:
    QLocale m_saved;
};

TEST_F(ControlWiring, BindsToTheWindowsDesignNames)
{
    WindowRig rig;
    EXPECT_EQ(&rig.app->processControl(), rig.control);

    QTest::mouseClick(rig.w<QPushButton>("Command207"), Qt::LeftButton);
    EXPECT_EQ(rig.text("Text15"), QStringLiteral("1"));
    EXPECT_EQ(rig.text("Text222"), QStringLiteral("22"));
    EXPECT_EQ(rig.text("Text2"), QStringLiteral("-20"));

    rig.w<QCheckBox>("Check1")->click();
    EXPECT_EQ(rig.text("Text2"), QStringLiteral("0"));
    EXPECT_EQ(rig.temp(0), 50);

    rig.w<QAction>("mnuRt")->trigger();
    EXPECT_FALSE(rig.w<QAction>("mnuRt")->isChecked());
    EXPECT_FALSE(rig.w<QAction>("mnuSS")->isChecked());

    auto *indicator = rig.w<QLineEdit>("Text231");
    QTest::mouseDClick(indicator, Qt::LeftButton);
    EXPECT_EQ(indicator->geometry(), rig.form->pxRect(6500, 500, 4500, 800));
    EXPECT_EQ(indicator->font().pointSize(), 80);
    QTest::mouseDClick(indicator, Qt::LeftButton);
    EXPECT_EQ(indicator->geometry(), rig.form->pxRect(11280, 8160, 1575, 615));
}

// The boost question at the sixth tick; a Yes switches the simulated boost
// heater on at the next tick and the boiler warms.
TEST_F(ControlWiring, SimulatedStillFollowsTheHeaters)
{
    WindowRig rig;
    ASSERT_TRUE(rig.bus());
    // Volume, per cent, heater 2 cut-off: above the 85 °C a thermometer reads
    // before its first conversion, so no rectification question comes.
    for (const char *answer : {"20", "40", "90"})
        rig.prompter->queueInput(QString::fromLatin1(answer));
    rig.prompter->queueYesNo(true);
    rig.clickToolbar("start");
    ASSERT_TRUE(rig.app->runCycle().running());

    rig.runToTick(6);
    ASSERT_EQ(rig.prompter->asked().size(), 4) << [&] {
        std::string all;
        for (const auto &a : rig.prompter->asked())
            all += a.text.toStdString() + " | ";
        return all;
    }();
    EXPECT_EQ(rig.prompter->asked().back().text, QStringLiteral("Включил режим разгона?"));
    EXPECT_TRUE(rig.w<QCheckBox>("Check2")->isChecked());
    EXPECT_EQ(rig.bus()->thermal().heaterPower(), 0);
    EXPECT_EQ(rig.text("Label11"), QStringLiteral("ПРОСТОЙ"));
    // The estimate's boxes on the window, for a cold 40 % charge.
    EXPECT_EQ(rig.text("Label22"), QStringLiteral(" Ректификация до 96,3% "));
    EXPECT_EQ(rig.text("Text16"), QStringLiteral("0 %"));
    EXPECT_EQ(rig.text("Text32"), QStringLiteral("0"));
    EXPECT_EQ(rig.text("Label10"), QStringLiteral("Выход на режим"));
    EXPECT_FALSE(rig.text("Text23").isEmpty());
    EXPECT_FALSE(rig.text("Text34").isEmpty());

    rig.runToTick(7);
    EXPECT_TRUE(rig.control->heater2On());
    EXPECT_EQ(rig.bus()->thermal().heaterPower(), ProcessControl::BoostWatts);
    const double before = rig.temp(6);

    rig.runToTick(200);
    EXPECT_GT(rig.temp(199), before + 1) << before;

    rig.clickToolbar("stop");
}
// The charge answered at «start» fills the simulated boiler; before any run
// it holds 20 l at 10 %.
TEST_F(ControlWiring, ChargeFromStartReachesTheSimulatedStill)
{
    WindowRig rig;
    ASSERT_TRUE(rig.bus());
    EXPECT_DOUBLE_EQ(rig.bus()->truth().chargeL, 20);
    EXPECT_NEAR(rig.bus()->truth().chargeStrength, 10, 1e-9);

    for (const char *answer : {"30", "40,5", "90"})
        rig.prompter->queueInput(QString::fromLatin1(answer));
    rig.clickToolbar("start");
    const auto t = rig.bus()->truth();
    EXPECT_NEAR(t.chargeL, 30, 1e-9);
    EXPECT_NEAR(t.chargeStrength, 40.5, 1e-9);
    EXPECT_EQ(t.outL, 0);
    rig.clickToolbar("stop");

    // A «start» whose answers are cancelled keeps the last charge.
    rig.clickToolbar("start");
    EXPECT_NEAR(rig.bus()->truth().chargeL, 30, 1e-9);
    rig.clickToolbar("stop");
}
} // namespace
