// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// An adapter plugged in after start-up: the window starts on a port that is
// not there yet, the emulated DS2480B appears on a pty later, and the run's
// readings follow without a restart.

#include "app/application.h"
#include "app/form1.h"
#include "app/onewirewiring.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "onewire/bussupervisor.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "tests/support/scriptedprompter.h"
#include "tests/support/scriptedseams.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace
{
constexpr qint64 TickMs = 1500;

class LateAdapter : public ::testing::Test
{
protected:
    LateAdapter()
        : emulator(emulatorOptions(dir))
    {
        Regional::setLocale(QLocale::c());
        AppPaths::setHome(dir.path());
        // The emulated bus's thermometer, switched on and named beforehand.
        const RomCode rom = romCodeOf(SimBus::firstThermometerRom());
        const QString ini = dir.filePath(QStringLiteral("alembix.ini"));
        EXPECT_TRUE(SaveDeviceLine(RomTextOf(rom), true, QStringLiteral("куб"), ini));
        EXPECT_TRUE(WriteIni(QStringLiteral("Main"), QStringLiteral("SysProfile"), RomTextOf(rom), ini));

        Application::Seams seams = scriptedSeams(clock, prompter, testBusFromEnvironment());
        executor = seams.busExecutor.get();
        app = std::make_unique<Application>(StartOptions{QStringLiteral("ds2480b:") + emulator.path(), 1},
                                            std::move(seams));
        form = &app->window();
        app->startUp();
        EXPECT_TRUE(settleBus(*executor));
        // Every tick counts as a run's tick for the alarm.
        wiring().running = [] { return true; };
    }
    ~LateAdapter() override
    {
        app.reset();
        emulator.stop();
    }

    static Ds2480bEmulator::Options emulatorOptions(const QTemporaryDir &dir)
    {
        Ds2480bEmulator::Options o;
        o.linkPath = dir.filePath(QStringLiteral("ttyLate"));
        // Conversions take bus time, moved on with the window's clock.
        o.manualClock = true;
        return o;
    }

    BusSupervisor &wiring() { return app->bus(); }
    QString adapterState() const { return form->findChild<QLabel *>(QStringLiteral("AdapterState"))->text(); }

    // One tick later on both clocks, then the tick's measurement as the run
    // cycle makes it; true when it gave a reading.
    bool tick()
    {
        EXPECT_TRUE(advanceSettled(*clock, *executor, TickMs));
        if (started)
            emulator.advanceClock(TickMs);
        form->history().advance();
        return wiring().measure().has_value();
    }

    QTemporaryDir dir;
    Ds2480bEmulator emulator;
    bool started = false;
    ManualClock *clock = nullptr;
    ScriptedPrompter *prompter = nullptr;
    BusExecutor *executor = nullptr;
    std::unique_ptr<Application> app;
    Form1 *form = nullptr;
};

TEST_F(LateAdapter, PluggedInAfterStartUpIsFoundWithinOneRetry)
{
    const qint64 t0 = clock->tickMs();
    EXPECT_FALSE(wiring().net().thermometerFound());
    EXPECT_TRUE(form->statusBar()->currentMessage().startsWith(QStringLiteral("Адаптер 1-Wire")))
        << form->statusBar()->currentMessage().toStdString();

    // The port is missing for the first ticks: the alarm comes, and names no
    // empty thermometer; the adapter's state stays in the status bar.
    while (clock->tickMs() - t0 < 6000)
        EXPECT_FALSE(tick());
    const QString alarm = wiring().thermometerAlarm();
    EXPECT_FALSE(alarm.isEmpty());
    EXPECT_FALSE(alarm.contains(QStringLiteral("«»"))) << alarm.toStdString();
    EXPECT_EQ(form->statusBar()->currentMessage(), alarm);
    EXPECT_TRUE(adapterState().contains(QStringLiteral("не открывается")) &&
                adapterState().contains(QStringLiteral("Повторный поиск")))
        << adapterState().toStdString();

    // The adapter is plugged in: readings within one retry period and the
    // tick that reads the conversion started on discovery.
    const Result<void> up = emulator.start();
    ASSERT_TRUE(up) << up.error().toStdString();
    started = true;
    const qint64 plugged = clock->tickMs();
    const qint64 limit = wiring().net().rediscoveryMs() + TickMs;
    std::optional<qint64> firstReading;
    while (!firstReading && clock->tickMs() - plugged <= 4 * limit) {
        if (tick())
            firstReading = clock->tickMs();
    }
    ASSERT_TRUE(firstReading) << "no reading; adapter: " << adapterState().toStdString();
    EXPECT_LE(*firstReading - plugged, limit);

    EXPECT_TRUE(wiring().net().thermometerFound());
    EXPECT_EQ(wiring().net().grid().text(1, 0), QStringLiteral("куб"));
    EXPECT_TRUE(form->control<QLineEdit>(QStringLiteral("Text231"))->text().endsWith(QStringLiteral("°C")));
    EXPECT_TRUE(adapterState().isEmpty());
    EXPECT_TRUE(wiring().thermometerAlarm().isEmpty()) << "the alarm ended with the reading";
    // The settings' selected entry, which start-up could not list.
    auto *profiles = form->control<QListWidget>(QStringLiteral("SysProfile"));
    ASSERT_TRUE(profiles->currentItem());
    EXPECT_EQ(profiles->currentItem()->text(), RomTextOf(romCodeOf(SimBus::firstThermometerRom())));
    EXPECT_TRUE(tick()) << "and the readings go on";
}

// Without a run there is no alarm to replace the start-up failure in the
// status bar: it goes once the adapter works.
TEST_F(LateAdapter, StartUpFailureLeavesTheStatusBarOnceFound)
{
    wiring().running = [] { return false; };
    const QString failed = form->statusBar()->currentMessage();
    ASSERT_TRUE(failed.startsWith(QStringLiteral("Адаптер 1-Wire"))) << failed.toStdString();
    const Result<void> up = emulator.start();
    ASSERT_TRUE(up) << up.error().toStdString();
    started = true;
    bool read = false;
    for (int i = 0; i < 10 && !read; ++i)
        read = tick();
    ASSERT_TRUE(read);
    EXPECT_NE(form->statusBar()->currentMessage(), failed);
    EXPECT_FALSE(form->statusBar()->currentMessage().contains(QStringLiteral("не открывается")))
        << form->statusBar()->currentMessage().toStdString();
}

// Once known, a thermometer is named by the alarm even after the adapter
// has gone again.
TEST_F(LateAdapter, AlarmNamesTheLastKnownThermometer)
{
    const Result<void> up = emulator.start();
    ASSERT_TRUE(up) << up.error().toStdString();
    started = true;
    for (int i = 0; i < 10 && !tick(); ++i) {
    }
    ASSERT_TRUE(wiring().net().thermometerFound());
    const QString rom = wiring().net().grid().text(1, 1);

    emulator.stop();
    // A rescan while it is gone empties the table; retries begin.
    app->oneWire().ScanDevices();
    EXPECT_TRUE(settleBus(*executor));
    EXPECT_FALSE(wiring().net().thermometerFound());
    EXPECT_FALSE(adapterState().isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tick());
    const QString alarm = wiring().thermometerAlarm();
    EXPECT_TRUE(alarm.contains(QStringLiteral("«куб»")) && alarm.contains(rom)) << alarm.toStdString();
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
