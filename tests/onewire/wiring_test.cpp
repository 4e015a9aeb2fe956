// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/application.h"
#include "app/demosettings.h"
#include "app/form1.h"
#include "app/onewirewiring.h"
#include "app/runhooks.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "onewire/bussupervisor.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "tests/support/scriptedprompter.h"
#include "tests/support/scriptedseams.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
// The window on a manual clock in a home of its own, started up.
struct Window
{
    Window(const QString &home, StartOptions options)
    {
        AppPaths::setHome(home);
        Application::Seams seams = scriptedSeams(clock, prompter, testBusFromEnvironment());
        executor = seams.busExecutor.get();
        app = std::make_unique<Application>(std::move(options), std::move(seams));
        form = &app->window();
        app->startUp();
        settle();
    }
    void settle() { EXPECT_TRUE(settleBus(*executor)); }
    void advance(qint64 ms) { EXPECT_TRUE(advanceSettled(*clock, *executor, ms)); }
    template <typename T = QWidget> T *get(const char *name) const
    {
        return form->control<T>(QString::fromLatin1(name));
    }
    QString text(const char *name) const { return get<QLineEdit>(name)->text(); }
    BusSupervisor &wiring() { return app->bus(); }
    // One tick's measurement, as the run cycle makes it.
    bool tick()
    {
        form->history().advance();
        return wiring().measure().has_value();
    }

    ManualClock *clock = nullptr;
    ScriptedPrompter *prompter = nullptr;
    BusExecutor *executor = nullptr;
    std::unique_ptr<Application> app;
    Form1 *form = nullptr;
};

class Wiring : public ::testing::Test
{
protected:
    Wiring() { Regional::setLocale(QLocale::c()); }
    QString ini() const { return dir.filePath(QStringLiteral("alembix.ini")); }
    QTemporaryDir dir;
};

TEST_F(Wiring, SimulatedStillFromTheDemonstrationSettings)
{
    ASSERT_TRUE(writeDemoSettings(ini()));
    Window w(dir.path(), StartOptions{QStringLiteral("sim"), 1});
    EXPECT_EQ(w.form->windowTitle(), QStringLiteral("Alembix — симуляция"));
    EXPECT_TRUE(w.wiring().simulated());

    auto *grid = w.get<QTableWidget>("MSFlexGrid1");
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("куб"));
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("Вкл"));
    auto *profiles = w.get<QListWidget>("SysProfile");
    ASSERT_EQ(profiles->count(), 1);
    ASSERT_TRUE(w.wiring().net().Devices());
    const RomCode code = w.wiring().net().Devices()->front().RomCode;
    // The grid shows the full ROM; the settings stay keyed by their old form.
    EXPECT_EQ(grid->item(0, 1)->text(), RomDisplayText(code));
    EXPECT_EQ(profiles->item(0)->text(), RomTextOf(code));
    EXPECT_EQ(w.text("Text44"), QString::number(w.wiring().net().startLevelResult()));
    EXPECT_EQ(w.wiring().net().lineLevel(), OneWireAdapter::LevelBreak);

    ASSERT_FALSE(w.tick()) << "the power-up value of the first pass is no reading";
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("-"));
    w.advance(1500);
    ASSERT_TRUE(w.tick());
    EXPECT_EQ(w.text("Text231"), QStringLiteral("20°C"));
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("20"));

    // Rescan, also during a run: the rows are rebuilt.
    w.get<QPushButton>("Command1")->click();
    w.settle();
    EXPECT_EQ(grid->item(0, 2)->text(), QString());

    w.get<QPushButton>("Command3")->click();

    w.settle();
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("20"));
    EXPECT_EQ(w.text("Text6"), QStringLiteral("True"));
    EXPECT_EQ(w.text("Text7"), QStringLiteral("False"));

    emit grid->cellDoubleClicked(0, 3);
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("Выкл"));
    EXPECT_EQ(ReadIni(QStringLiteral("Devices"), RomTextOf(code), ini()), QStringLiteral("0,куб"));

    w.prompter->queueInput(QStringLiteral("колонна"));
    emit grid->cellDoubleClicked(0, 0);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("колонна"));
}

TEST_F(Wiring, ServiceLevelButtonsTellTheRunCycle)
{
    Window w(dir.path(), StartOptions{QStringLiteral("sim"), 1});
    QList<int> levels;
    QObject::connect(&w.app->oneWire(), &OneWireWiring::lineLevelChanged, [&](int l) { levels << l; });
    w.get<QPushButton>("Command16")->click();
    w.settle();
    w.get<QPushButton>("Command14")->click();
    w.settle();
    w.get<QPushButton>("Command11")->click();
    w.settle();
    EXPECT_EQ(levels, (QList<int>{1, 0}));
    EXPECT_EQ(w.text("Text6"), QStringLiteral("1")) << "the ComPort text";

    w.wiring().setLevel(OneWireAdapter::LevelBreak);
    w.settle();
    EXPECT_EQ(static_cast<SimBus &>(w.wiring().adapter()).level(), OneWireAdapter::LevelBreak);
}

TEST_F(Wiring, RunCycleHooks)
{
    ASSERT_TRUE(writeDemoSettings(ini()));
    Window w(dir.path(), StartOptions{QStringLiteral("sim"), 1});
    const RunCycle::Hooks hooks = engineHooks(w.wiring(), w.app->processControl());
    auto &bus = static_cast<SimBus &>(w.wiring().adapter());
    bus.clearLevelChanges();
    hooks.setLevel(RunCycle::LineLevel::PullUp);
    w.advance(80);
    hooks.setLevel(RunCycle::LineLevel::Normal);
    w.settle();
    ASSERT_EQ(bus.levelChanges().size(), 2u);
    EXPECT_EQ(bus.levelChanges()[1].tickMs - bus.levelChanges()[0].tickMs, 80) << "pulse width on the clock";
    w.form->history().advance();
    EXPECT_FALSE(hooks.measure()) << "the power-up value is no reading";
    w.advance(1500);
    EXPECT_EQ(hooks.measure(), 20.0);
    EXPECT_EQ(w.text("Text231"), QStringLiteral("20°C"));
    w.wiring().net().releaseTables(); // Command19
    EXPECT_FALSE(hooks.measure());
}

TEST_F(Wiring, HeaterPowerWarmsTheSimulatedBoiler)
{
    Window w(dir.path(), StartOptions{QStringLiteral("sim"), 600});
    ASSERT_TRUE(w.wiring().net().Devices());
    ASSERT_TRUE(SaveDeviceLine(RomTextOf(w.wiring().net().Devices()->front().RomCode), true,
                               QStringLiteral("куб"), ini()));
    w.get<QPushButton>("Command1")->click();
    w.settle();
    w.wiring().setHeaterPower(2000);
    w.tick();
    w.advance(60'000);
    w.tick();
    w.advance(1500);
    w.tick();
    const double t = w.wiring().net().grid().text(1, 2).toDouble();
    EXPECT_GT(t, 30) << "ten minutes of heating at 600×";
}

struct ChoiceCase
{
    const char *name;
    const char *option;
    const char *iniKey; // nullptr: no Adapter key
    const char *kind;
};

class AdapterChoice : public Wiring, public ::testing::WithParamInterface<ChoiceCase>
{
};

TEST_P(AdapterChoice, OptionThenKeyThenComPort)
{
    if (GetParam().iniKey) {
        ASSERT_TRUE(WriteIni(QStringLiteral("Main"), QStringLiteral("Adapter"),
                             QString::fromUtf8(GetParam().iniKey), ini()));
    }
    const QString option = QString::fromUtf8(GetParam().option);
    EXPECT_TRUE(BusSupervisor::checkConnection(option, ini()));
    Window w(dir.path(), StartOptions{option, 1});
    EXPECT_EQ(w.wiring().adapter().kind(), QString::fromUtf8(GetParam().kind));
    const bool sim = GetParam().kind == std::string("sim");
    EXPECT_EQ(w.form->windowTitle().endsWith(QStringLiteral("симуляция")), sim);
    EXPECT_EQ(w.get<QTableWidget>("MSFlexGrid1")->rowCount(), sim ? 1 : 0);
    EXPECT_FALSE(w.tick()) << "no thermometer switched on: the tick ends";
}

INSTANTIATE_TEST_SUITE_P(Rows, AdapterChoice,
                         ::testing::Values(ChoiceCase{"Default", "", nullptr, "ds2480b"},
                                           ChoiceCase{"Key", "", "sim", "sim"},
                                           ChoiceCase{"OptionWins", "ds2480b:/nonexistent", "sim", "ds2480b"},
                                           ChoiceCase{"Option", "sim:seed=1", nullptr, "sim"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A serial port that fails behaves as no adapter, and the panel says why.
struct PortCase
{
    const char *name;
    enum Kind { Missing, Silent, Busy } kind;
    const char *reason;
};

class FailingPort : public Wiring, public ::testing::WithParamInterface<PortCase>
{
protected:
    ~FailingPort() override
    {
        if (held >= 0)
            ::close(held);
        if (master >= 0)
            ::close(master);
    }
    // A pty nobody answers on; its path.
    QString silentPty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return {};
        return QString::fromLocal8Bit(::ptsname(master));
    }
    int master = -1;
    int held = -1;
};

TEST_P(FailingPort, NoDeviceAndTheReasonOnTheServicePanel)
{
    QString path = QStringLiteral("/nonexistent/ttyUSB9");
    if (GetParam().kind != PortCase::Missing) {
        path = silentPty();
        ASSERT_FALSE(path.isEmpty());
    }
    if (GetParam().kind == PortCase::Busy) {
        held = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    Window w(dir.path(), StartOptions{QStringLiteral("ds2480b:") + path, 1});
    EXPECT_EQ(w.get<QTableWidget>("MSFlexGrid1")->rowCount(), 0) << "no device found";
    EXPECT_FALSE(w.tick());

    auto *field = w.get<QLabel>("AdapterStatus");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->parentWidget(), w.get("ServicePanel"));
    const QString reason = QString::fromUtf8(GetParam().reason);
    EXPECT_TRUE(field->text().contains(path) && field->text().contains(reason))
        << field->text().toStdString();
    // A missing adapter at start-up is also named in the status bar.
    const QString status = w.form->statusBar()->currentMessage();
    EXPECT_TRUE(status.contains(QStringLiteral("Адаптер 1-Wire")) && status.contains(reason))
        << status.toStdString();
    EXPECT_EQ(w.wiring().adapterStatus(), field->text());

    // A service button tries the port again and shows the answer.
    field->clear();
    w.get<QPushButton>("Command11")->click();
    w.settle();
    EXPECT_TRUE(field->text().contains(reason)) << field->text().toStdString();
    EXPECT_LE(w.text("Text3").toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FailingPort,
                         ::testing::Values(PortCase{"Missing", PortCase::Missing, "не открывается"},
                                           PortCase{"Silent", PortCase::Silent, "не ответил"},
                                           PortCase{"Busy", PortCase::Busy, "занят"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Wiring, SimulatedBusShowsNoAdapterFailure)
{
    Window w(dir.path(), StartOptions{QStringLiteral("sim"), 1});
    EXPECT_TRUE(w.get<QLabel>("AdapterStatus")->text().isEmpty());
}

TEST_F(Wiring, UnknownAdapterIsAStartUpError)
{
    EXPECT_FALSE(BusSupervisor::checkConnection(QStringLiteral("usb"), ini()));
    ASSERT_TRUE(WriteIni(QStringLiteral("Main"), QStringLiteral("Adapter"), QStringLiteral("w1:"), ini()));
    EXPECT_TRUE(
        BusSupervisor::checkConnection(QString(), ini()).error().contains(QStringLiteral("ds2480b:")));
    EXPECT_TRUE(BusSupervisor::checkConnection(QStringLiteral("sim"), ini())) << "--adapter wins";
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
