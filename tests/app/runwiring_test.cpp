// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The run cycle on the real main window: toolbar clicks, the boxes it
// fills, and the exit and close paths closing a take-off pulse on the
// simulated bus, with the valve on the line or on a simulated switch.
#include "app/application.h"
#include "app/form1.h"
#include "app/monitorfeed.h"
#include "app/monitorwiring.h"
#include "app/onewirewiring.h"
#include "control/processcontrol.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "core/textfile.h"
#include "onewire/bussupervisor.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "onewire/simoptions.h"
#include "onewire/valveoutput.h"
#include "tests/support/scriptedprompter.h"
#include "tests/support/scriptedseams.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <memory>

class RunWiringTest : public QObject
{
    Q_OBJECT

    struct Rig
    {
        explicit Rig(const QString &home, const QString &adapter = QStringLiteral("sim"),
                     const QString &valve = QString())
        {
            AppPaths::setHome(home);
            // The simulated thermometer, switched on.
            QVERIFY(BusSupervisor::writeDemoDeviceLine(AppPaths::iniPath()));
            Application::Seams seams = scriptedSeams(clock, prompter, testBusFromEnvironment());
            executor = seams.busExecutor.get();
            seams.quit = [this] { ++quits; };
            StartOptions options;
            options.adapter = adapter;
            options.valve = valve;
            app = std::make_unique<Application>(options, std::move(seams));
            form = &app->window();
            app->startUp();
            bus = dynamic_cast<SimBus *>(&app->bus().adapter());
            settle();
        }

        void settle() { QVERIFY(settleBus(*executor)); }
        void advance(qint64 ms) { QVERIFY(advanceSettled(*clock, *executor, ms)); }

        void clickToolbar(const char *key)
        {
            auto *bar = form->control<QToolBar>(QStringLiteral("Toolbar1"));
            QVERIFY(bar);
            auto *button = qobject_cast<QToolButton *>(
                bar->widgetForAction(form->control<QAction>(QString::fromLatin1(key))));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
        }

        QString text(const char *name) const
        {
            const QWidget *w = form->control<QWidget>(QString::fromLatin1(name));
            return w ? w->property("text").toString() : QStringLiteral("<missing>");
        }

        ManualClock *clock = nullptr;
        ScriptedPrompter *prompter = nullptr;
        BusExecutor *executor = nullptr;
        int quits = 0;
        std::unique_ptr<Application> app;
        Form1 *form = nullptr;
        SimBus *bus = nullptr;
    };

    // The pulse's width on the line: from its strong pull-up at `from` to
    // the first moment the line is left at another level (several changes
    // within one millisecond count by where they end).
    static qint64 pulseWidth(const SimBus &bus, qint64 from)
    {
        const auto &c = bus.levelChanges();
        std::size_t i = 0;
        while (i < c.size() && !(c[i].tickMs >= from && c[i].level == OneWireAdapter::LevelStrongPullUp))
            ++i;
        if (i == c.size())
            return -1;
        // The first change off the strong pull-up ends it, however brief.
        const qint64 start = c[i].tickMs;
        for (++i; i < c.size(); ++i) {
            if (c[i].level != OneWireAdapter::LevelStrongPullUp)
                return c[i].tickMs - start;
        }
        return -1;
    }

    // The valve on the first simulated switch's channel.
    static QString firstSwitchValve(int channel)
    {
        ValveOutput valve;
        valve.kind = ValveOutput::Kind::Switch;
        valve.rom = SimBus::firstSwitchRom();
        valve.channel = channel;
        return valve.toString();
    }

    // When the pulse that opens at or after `from` ends, counted from
    // `from`: on the line (channel -1) or on a switch's channel.
    static qint64 pulseEnd(const SimBus &bus, int device, int channel, qint64 from)
    {
        if (channel < 0) {
            const auto &c = bus.levelChanges();
            std::size_t i = 0;
            while (i < c.size() && !(c[i].tickMs >= from && c[i].level == OneWireAdapter::LevelStrongPullUp))
                ++i;
            for (++i; i < c.size(); ++i) {
                if (c[i].level != OneWireAdapter::LevelStrongPullUp)
                    return c[i].tickMs - from;
            }
            return -1;
        }
        bool opened = false;
        for (const auto &c : bus.switchChanges()) {
            if (c.device != device || c.channel != channel || c.tickMs < from)
                continue;
            if (c.on)
                opened = true;
            else if (opened)
                return c.tickMs - from;
        }
        return -1;
    }

    static QStringList runLogTexts(Form1 &form)
    {
        QStringList texts;
        for (const QString &l : TextFile::readLines(form.runLog().path()).valueOr(QStringList()))
            texts << l.section(u' ', 2);
        return texts;
    }

private slots:
    void initTestCase() { Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void toolbarRunsTheCycleOnTheWindowsBoxes()
    {
        QTemporaryDir home;
        Rig rig(home.path());
        rig.prompter->queueInput(QStringLiteral("25"));
        rig.prompter->queueInput(QString());
        rig.prompter->queueInput(QString());
        rig.clickToolbar("start");
        QVERIFY(rig.app->runCycle().running());
        QCOMPARE(rig.text("Text11"), QStringLiteral("25"));
        QCOMPARE(rig.text("Label2"), QStringLiteral("25.12.2008 14:03:27"));
        QCOMPARE(rig.text("Text220"), QStringLiteral("6:00:02"));
        QVERIFY(rig.bus);

        rig.advance(3100);
        QCOMPARE(rig.form->history().tickCount(), 2);
        QCOMPARE(rig.text("Label4"), QStringLiteral("0:00:03"));
        // The measurement went through the window's 1-Wire parts.
        QVERIFY(rig.text("Text231").endsWith(QStringLiteral("°C")));
        QCOMPARE(rig.text("Text209"), QStringLiteral("100"));

        rig.clickToolbar("pause");
        QCOMPARE(rig.app->runCycle().pauseFlag(), 0);
        QCOMPARE(rig.bus->level(), int(OneWireAdapter::LevelBreak));

        rig.clickToolbar("stop"); // Cancel
        QVERIFY(!rig.app->runCycle().running());
        QVERIFY(!rig.text("Label3").isEmpty());
        QCOMPARE(rig.clock->pendingTimers(), std::size_t(0));
    }

    void manualModeLeftStopsTicksAndComingBackResumesThem()
    {
        QTemporaryDir home;
        Rig rig(home.path());
        rig.clickToolbar("start");
        rig.form->control<QRadioButton>(QStringLiteral("Option1"))->setChecked(true);
        rig.advance(5000);
        QCOMPARE(rig.form->history().tickCount(), 0);
        // The toggle pokes the cycle: the overdue tick runs at once.
        rig.form->control<QRadioButton>(QStringLiteral("Option3"))->setChecked(true);
        QCOMPARE(rig.form->history().tickCount(), 1);
    }

    // The operator's click on «вручную» logs its event, then the tick it lets run.
    void manualModeClickedLogsTheEventBeforeTheTick()
    {
        QTemporaryDir home;
        Rig rig(home.path());
        rig.clickToolbar("start");
        // The first tick reads the thermometer's power-up value: no tick line.
        rig.advance(1600);
        const auto before = rig.form->history().tickCount();
        rig.form->control<QRadioButton>(QStringLiteral("Option1"))->setChecked(true);
        rig.advance(5000);
        QCOMPARE(rig.form->history().tickCount(), before);
        auto *manual = rig.form->control<QRadioButton>(QStringLiteral("Option3"));
        manual->click();
        rig.settle();
        QCOMPARE(rig.form->history().tickCount(), before + 1);

        const auto lines = TextFile::readLines(rig.form->runLog().path());
        QVERIFY(lines);
        QStringList texts;
        for (const QString &l : *lines)
            texts << l.section(u' ', 2);
        const auto event = texts.lastIndexOf(QStringLiteral("0 0 0 Управление_вручную"));
        QVERIFY2(event >= 0, qPrintable(texts.join(u'\n')));
        QVERIFY2(texts.size() == event + 2, qPrintable(texts.join(u'\n'))); // the tick line follows it, last
        QVERIFY(!texts.last().startsWith(RunLog::zeroPrefix()));
    }

    // A level asked for during a pulse waits for the pulse's end.
    void serviceButtonDuringAPulseWaitsForItsEnd()
    {
        QTemporaryDir home;
        Rig rig(home.path());
        rig.form->control<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        rig.app->processControl().setTakeoffWidth(800);
        rig.clickToolbar("start");
        const qint64 t0 = rig.clock->tickMs();
        rig.advance(300);
        rig.bus->clearLevelChanges();
        rig.form->control<QAbstractButton>(QStringLiteral("Command17"))->click(); // break
        rig.settle();
        rig.advance(600);
        const auto &changes = rig.bus->levelChanges();
        QCOMPARE(changes.size(), std::size_t(2));
        QCOMPARE(changes[0].level, int(OneWireAdapter::LevelNormal));
        QCOMPARE(changes[0].tickMs - t0, qint64(800));
        QCOMPARE(changes[1].level, int(OneWireAdapter::LevelBreak));
        QCOMPARE(changes[1].tickMs - t0, qint64(800));
    }

    // Any button that talks on the bus, pressed during a take-off pulse:
    // the pulse keeps its full width on the line.
    void pulseIsNeverCutShort_data()
    {
        QTest::addColumn<QString>("button");
        for (const int n : {1, 3, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})
            QTest::newRow(qPrintable(QStringLiteral("Command%1").arg(n)))
                << QStringLiteral("Command%1").arg(n);
    }

    void pulseIsNeverCutShort()
    {
        QFETCH(QString, button);
        QTemporaryDir home;
        Rig rig(home.path());
        rig.form->control<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        rig.app->processControl().setTakeoffWidth(1000);
        rig.bus->clearLevelChanges();
        rig.clickToolbar("start");
        const qint64 t0 = rig.clock->tickMs();
        rig.advance(300);
        rig.form->control<QAbstractButton>(button)->click();
        rig.settle();
        rig.advance(1000);
        QCOMPARE(pulseWidth(*rig.bus, t0), qint64(1000));
    }

    // A pulse longer than a tick: the ticks keep their 1.5 s, each pulse
    // ends 1.9 s after its tick with nothing taking the line off the strong
    // pull-up before, and a tick inside a pulse logs the last reading. The
    // pass for the next tick runs between two pulses.
    void pulseLongerThanATickIsNeverCut()
    {
        QTemporaryDir home;
        Rig rig(home.path());
        rig.form->control<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        rig.app->processControl().setTakeoffWidth(1900);
        rig.bus->clearLevelChanges();
        rig.clickToolbar("start");
        const qint64 t0 = rig.clock->tickMs();
        for (int i = 0; i < 10; ++i)
            rig.advance(1000);

        RunHistory &h = rig.form->history();
        QVERIFY(h.tickCount() >= 6);
        // Tick 1, inside the run's first pulse, has no reading yet; from
        // tick 2 on, tick n ends at n × 1.5 s.
        const qint64 start = h.startStamp();
        for (std::int64_t n = 2; n <= h.tickCount(); ++n)
            QCOMPARE(h.stamp(n) - start, qint64(1500 * n));
        const auto lines = TextFile::readLines(rig.form->runLog().path()).valueOr(QStringList());
        int tickLines = 0;
        for (const QString &l : lines) {
            const QString text = l.section(u' ', 2);
            // Not the column header, not an event.
            tickLines += !text.isEmpty() && text[0].isDigit() && !text.startsWith(RunLog::zeroPrefix());
        }
        QCOMPARE(tickLines, int(h.tickCount()) - 1);

        // Pulse ends, as first changes off the strong pull-up after each start.
        std::vector<qint64> ends;
        for (const auto &c : rig.bus->levelChanges()) {
            if (c.level != OneWireAdapter::LevelStrongPullUp)
                continue;
            const qint64 width = pulseWidth(*rig.bus, c.tickMs);
            if (width >= 0)
                ends.push_back(c.tickMs + width - t0);
        }
        std::vector<qint64> expected{1900};
        for (std::int64_t n = 2; 1500 * n + 1900 <= 10'000; ++n)
            expected.push_back(1500 * n + 1900);
        QCOMPARE(ends, expected);
    }

    // The boiler thermometer leaves the bus for a while (a timed fault of
    // the simulated bus): after three failed ticks the alarm, then the
    // recovery.
    void lostThermometerRaisesTheAlarm()
    {
        QTemporaryDir home;
        Rig rig(home.path(), QStringLiteral("sim:faults=vanish@5-12"));
        QList<qint64> tones;
        QObject::connect(&rig.app->bus(), &BusSupervisor::alarmTick, [&] { tones << rig.clock->tickMs(); });
        const qint64 t0 = rig.clock->tickMs();
        rig.clickToolbar("start");
        const auto log = [&] {
            return TextFile::readLines(rig.form->runLog().path()).valueOr(QStringList());
        };
        auto *indicator = rig.form->control<QLineEdit>(QStringLiteral("Text231"));
        QVERIFY(indicator);

        // 1.5 s: the power-up value, no reading; 3 and 4.5 s: readings.
        rig.advance(4600);
        QVERIFY(indicator->text().endsWith(QStringLiteral("°C")));
        // 6, 7.5: failed, still quiet; 9: the third in a row.
        rig.advance(7500 - 4600);
        QVERIFY(tones.isEmpty());
        QVERIFY(!log().join(u'\n').contains(QStringLiteral("датчик")));
        rig.advance(1500);
        QCOMPARE(tones, (QList<qint64>{t0 + 9000}));
        QVERIFY(log().last().endsWith(QStringLiteral("0 0 0 датчик_не_отвечает")));
        QVERIFY(indicator->font().strikeOut());
        QVERIFY(indicator->styleSheet().contains(QStringLiteral("border")));
        const QString status = rig.form->statusBar()->currentMessage();
        QVERIFY2(status.contains(QStringLiteral("куб")) && status.contains(QStringLiteral("сброс")),
                 qPrintable(status));
        // Watchers elsewhere are told the same.
        QCOMPARE(rig.app->bus().thermometerAlarm(), status);

        // A tone at every tick until it answers: 10.5, 12 (back, but its
        // first read is the power-up value), then 13.5 reads again.
        rig.advance(13'600 - 9000);
        QCOMPARE(tones, (QList<qint64>{t0 + 9000, t0 + 10'500, t0 + 12'000}));
        QVERIFY(log().last().endsWith(QStringLiteral("0 0 0 датчик_отвечает")) ||
                log()[log().size() - 2].endsWith(QStringLiteral("0 0 0 датчик_отвечает")));
        QVERIFY(!indicator->font().strikeOut());
        QVERIFY(indicator->styleSheet().isEmpty());
        QVERIFY(rig.app->bus().thermometerAlarm().isEmpty());
        rig.advance(3000);
        QCOMPARE(tones.size(), 3);
    }

    // A thermometer that loses its power between a conversion and the read
    // (a timed fault of the simulated bus, as the emulator has it): that tick
    // has no reading, the power-up bytes are not taken for 85 °C, the next
    // tick reads again, and one tick raises no alarm.
    void thermometerResetMidRunGivesNoReading()
    {
        QTemporaryDir home;
        Rig rig(home.path(), QStringLiteral("sim:faults=powerup@5.5-6.5"));
        QList<qint64> at;
        QList<double> celsius;
        QObject::connect(&rig.app->bus(), &BusSupervisor::reading, [&](double c) {
            at << rig.clock->tickMs();
            celsius << c;
        });
        QList<qint64> tones;
        QObject::connect(&rig.app->bus(), &BusSupervisor::alarmTick, [&] { tones << rig.clock->tickMs(); });
        const qint64 t0 = rig.clock->tickMs();
        rig.clickToolbar("start");
        rig.advance(10'600);
        const auto count = [&](qint64 from, qint64 to) {
            return std::count_if(at.begin(), at.end(),
                                 [&](qint64 t) { return t >= t0 + from && t < t0 + to; });
        };
        QVERIFY2(count(0, 5500) >= 1, qPrintable(QString::number(at.size())));
        QCOMPARE(count(5500, 7000), 0);
        QVERIFY(count(7000, 10'600) >= 2);
        QVERIFY(!celsius.contains(85.0));
        QVERIFY(tones.isEmpty());
    }

    // The valve on the line or on a switch's channel: the same width from
    // the same computation (fixed, or scaled by the boiler's temperature),
    // every pulse of the run; on a switch the line stays at its normal level.
    void valveOutputTakesThePulse_data()
    {
        QTest::addColumn<int>("channel"); // -1: the line
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("bodyAuto");
        QTest::newRow("line") << -1 << 800 << false;
        QTest::newRow("switch A") << 0 << 800 << false;
        QTest::newRow("switch B") << 1 << 800 << false;
        QTest::newRow("switch A, longer than a tick") << 0 << 1900 << false;
        QTest::newRow("line, scaled") << -1 << 700 << true;
        QTest::newRow("switch A, scaled") << 0 << 700 << true;
    }

    void valveOutputTakesThePulse()
    {
        QFETCH(int, channel);
        QFETCH(int, width);
        QFETCH(bool, bodyAuto);
        QTemporaryDir home;
        Rig rig(home.path(), QStringLiteral("sim:switches=1"),
                channel < 0 ? QString() : firstSwitchValve(channel));
        QVERIFY(rig.bus);
        const std::optional<int> device = rig.bus->firstSwitch();
        QVERIFY(device);
        QCOMPARE(rig.app->bus().net().valve().onSwitch(), channel >= 0);
        rig.form->control<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        if (bodyAuto)
            rig.form->control<QRadioButton>(QStringLiteral("Option12"))->setChecked(true);
        rig.app->processControl().setTakeoffWidth(width);
        // Scaled: a boiler near its boiling point takes off less.
        if (bodyAuto) {
            SimBus *bus = rig.bus;
            rig.app->bus().net().onBus([bus] { bus->setFixedTemperature(0, 92.0); });
            rig.settle();
        }
        rig.bus->clearLevelChanges();
        rig.bus->clearSwitchChanges();
        rig.clickToolbar("start");
        const qint64 t0 = rig.clock->tickMs();
        for (int i = 0; i < 8; ++i)
            rig.advance(1000);

        // Each tick's pulse ends as long after the tick's end (its stamp) as
        // the width box said at that tick; a tick inside a longer pulse opens
        // its own when that one closes.
        RunHistory &h = rig.form->history();
        QVERIFY(h.tickCount() >= 4);
        int pulses = 0;
        for (std::int64_t n = 2; n <= h.tickCount(); ++n) {
            const qint64 from = t0 + (h.stamp(n) - h.startStamp());
            const qint64 expected = qint64(std::ceil(h.value(RunHistory::Takeoff, n) * 10 - 1e-6));
            if (from + expected > rig.clock->tickMs())
                break;
            const qint64 got = pulseEnd(*rig.bus, *device, channel, from);
            // The history holds the width rounded to 10 ms.
            QVERIFY2(bodyAuto ? qAbs(got - expected) <= 6 : got == expected,
                     qPrintable(QStringLiteral("tick %1: %2 ms, not %3").arg(n).arg(got).arg(expected)));
            ++pulses;
        }
        QVERIFY(pulses >= 3);
        if (bodyAuto) {
            QVERIFY(h.value(RunHistory::Takeoff, h.tickCount()) < width / 10);
        }
        if (channel >= 0) {
            for (const auto &c : rig.bus->levelChanges())
                QVERIFY(c.level != OneWireAdapter::LevelStrongPullUp);
            // The other channel never moved; the valve's is off between pulses.
            for (const auto &c : rig.bus->switchChanges())
                QVERIFY(c.device != *device || c.channel == channel);
        } else {
            // The valve on the line leaves the switch alone.
            for (const auto &c : rig.bus->switchChanges())
                QVERIFY(!c.on);
        }
        rig.clickToolbar("stop");
        QVERIFY(!rig.bus->switchOn(*device, 0));
        QVERIFY(!rig.bus->switchOn(*device, 1));
        QVERIFY(rig.app->bus().valveAlarm().isEmpty());
    }

    // The valve's switch leaves the bus (a timed fault of the simulated bus):
    // the pulses it misses raise the alarm, count as not given in the
    // take-off history, and the alarm ends when a pulse reaches it again.
    void switchThatDoesNotAnswerRaisesTheAlarm_data()
    {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<qint64>("failingAt");    // ms after «start», the alarm on
        QTest::addColumn<QList<int>>("notGiven"); // ticks whose take-off is 0
        QTest::addColumn<QList<int>>("given");
        QTest::addColumn<QList<qint64>>("tones"); // ms after «start»
        QTest::addColumn<QString>("mustSay");
        // Pulses at 3, 4.5, 6, ... s (ticks 2, 3, 4, ...), 400 ms each.
        QTest::newRow("gone for whole pulses")
            << QStringLiteral("switchvanish@5-11") << qint64(9100) << QList<int>{4, 5, 6, 7}
            << QList<int>{2, 3, 8, 9} << QList<qint64>{7500, 9000, 10'500, 12'000}
            << QStringLiteral("Клапан отбора не отвечает");
        QTest::newRow("gone in the middle of a pulse")
            << QStringLiteral("switchvanish@3.2-3.6") << qint64(3500) << QList<int>{2} << QList<int>{3, 4, 5}
            << QList<qint64>{4500} << QStringLiteral("мог остаться открытым");
    }

    void switchThatDoesNotAnswerRaisesTheAlarm()
    {
        QFETCH(QString, faults);
        QFETCH(qint64, failingAt);
        QFETCH(QList<int>, notGiven);
        QFETCH(QList<int>, given);
        QFETCH(QList<qint64>, tones);
        QFETCH(QString, mustSay);
        QTemporaryDir home;
        Rig rig(home.path(), QStringLiteral("sim:switches=1,faults=") + faults, firstSwitchValve(0));
        QList<qint64> heard;
        const qint64 start = rig.clock->tickMs();
        QObject::connect(&rig.app->bus(), &BusSupervisor::alarmTick,
                         [&] { heard << rig.clock->tickMs() - start; });
        rig.form->control<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        rig.app->processControl().setTakeoffWidth(400);
        rig.clickToolbar("start");

        rig.advance(failingAt);
        const QString status = rig.form->statusBar()->currentMessage();
        QVERIFY2(status.startsWith(QStringLiteral("Клапан отбора не отвечает")) && status.contains(mustSay),
                 qPrintable(status));
        QCOMPARE(rig.app->bus().valveAlarm(), status);
        // Watchers elsewhere are told the same.
        QCOMPARE(rig.app->monitor().feed().snapshot().failure, status);
        QVERIFY(runLogTexts(*rig.form).contains(QStringLiteral("0 0 0 клапан_не_отвечает")));
        QVERIFY(!runLogTexts(*rig.form).contains(QStringLiteral("0 0 0 клапан_отвечает")));

        rig.advance(14'000 - failingAt);
        RunHistory &h = rig.form->history();
        QVERIFY(h.tickCount() >= 9);
        for (const int n : notGiven)
            QVERIFY2(h.value(RunHistory::Takeoff, n) == 0, qPrintable(QString::number(n)));
        for (const int n : given)
            QVERIFY2(h.value(RunHistory::Takeoff, n) == 40, qPrintable(QString::number(n)));
        QCOMPARE(heard, tones);

        // Back: one line each way, in that order, and the alarm off.
        const QStringList texts = runLogTexts(*rig.form);
        QCOMPARE(texts.count(QStringLiteral("0 0 0 клапан_не_отвечает")), 1);
        QCOMPARE(texts.count(QStringLiteral("0 0 0 клапан_отвечает")), 1);
        QVERIFY(texts.indexOf(QStringLiteral("0 0 0 клапан_не_отвечает")) <
                texts.indexOf(QStringLiteral("0 0 0 клапан_отвечает")));
        QVERIFY(rig.app->bus().valveAlarm().isEmpty());
        QVERIFY(rig.app->monitor().feed().snapshot().failure.isEmpty());
        QVERIFY(!rig.form->statusBar()->currentMessage().contains(QStringLiteral("Клапан")));
        // The tick lines logged while it failed keep their widths.
        int logged40 = 0;
        for (const QString &t : texts)
            logged40 += !t.startsWith(RunLog::zeroPrefix()) && t.trimmed().endsWith(QStringLiteral(" 40"));
        QVERIFY(logged40 >= int(notGiven.size() + given.size()));
    }

    // Every way out of a run leaves the valve's switch off at once, its
    // pulse cut where it was.
    void endingTurnsTheSwitchOff_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window closed") << QStringLiteral("close");
        QTest::newRow("exit answered Yes") << QStringLiteral("exit");
        QTest::newRow("stop") << QStringLiteral("stop");
    }

    void endingTurnsTheSwitchOff()
    {
        QFETCH(QString, how);
        QTemporaryDir home;
        Rig rig(home.path(), QStringLiteral("sim:switches=1"), firstSwitchValve(0));
        rig.form->control<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        rig.app->processControl().setTakeoffWidth(1200);
        rig.clickToolbar("start");
        const int device = rig.bus->firstSwitch().value_or(-1);
        rig.advance(3300);
        QVERIFY(rig.bus->switchOn(device, 0));
        rig.bus->clearSwitchChanges();
        const qint64 endedAt = rig.clock->tickMs();
        if (how == QLatin1String("close")) {
            rig.form->close();
        } else if (how == QLatin1String("exit")) {
            rig.prompter->queueYesNo(true);
            rig.form->control<QAction>(QStringLiteral("mnuExit"))->trigger();
        } else {
            rig.clickToolbar("stop"); // the volume question cancelled
        }
        rig.settle();
        QVERIFY(!rig.app->runCycle().running());
        QVERIFY(!rig.bus->switchOn(device, 0));
        const auto &changes = rig.bus->switchChanges();
        QCOMPARE(changes.size(), std::size_t(1));
        QCOMPARE(changes[0].on, false);
        QCOMPARE(changes[0].tickMs, endedAt);
        QCOMPARE(rig.bus->level() == OneWireAdapter::LevelStrongPullUp, false);
    }

    // Over owserver on the emulated adapter there is no strong pull-up: with
    // the valve on the line, the first pulse of each run says in the status
    // bar that it opens nothing, and how to put the valve on a switch.
    void lineOverOwfsSaysThePulseOpensNothing()
    {
        QTemporaryDir home, ports;
        Ds2480bEmulator::Options options;
        options.linkPath = ports.filePath(QStringLiteral("ttyDS"));
        Ds2480bEmulator emulator(options);
        const Result<void> up = emulator.start();
        QVERIFY2(up, qPrintable(up.error()));
        Rig rig(home.path(), QStringLiteral("owfs:-d ") + emulator.path());
        QCOMPARE(rig.app->bus().adapter().kind(), QStringLiteral("owfs"));
        rig.form->control<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        rig.app->processControl().setTakeoffWidth(500);
        QStatusBar *bar = rig.form->statusBar();
        const auto said = [bar] { return bar->currentMessage().contains(QStringLiteral("Valve=switch:")); };
        const auto nextPulse = [&] {
            for (int i = 0; i < 40 && !rig.app->runCycle().pulseOpen(); ++i)
                rig.advance(100);
            return rig.app->runCycle().pulseOpen();
        };

        QVERIFY(!said());
        rig.clickToolbar("start");
        QVERIFY(nextPulse());
        QVERIFY2(said(), qPrintable(bar->currentMessage()));
        QVERIFY(bar->currentMessage().contains(QStringLiteral("сильной подтяжки")));
        // Once a run: the next pulses keep quiet.
        bar->clearMessage();
        rig.advance(600);
        QVERIFY(!rig.app->runCycle().pulseOpen());
        QVERIFY(nextPulse());
        QVERIFY(!said());

        rig.clickToolbar("stop"); // the volume question cancelled
        bar->clearMessage();
        rig.clickToolbar("start");
        QVERIFY(nextPulse());
        QVERIFY2(said(), qPrintable(bar->currentMessage()));
        rig.clickToolbar("stop");
        rig.app.reset();
        emulator.stop();
    }

    void endingClosesAnOpenPulse_data()
    {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("window closed") << false;
        QTest::newRow("exit answered Yes") << true;
    }

    void endingClosesAnOpenPulse()
    {
        QFETCH(bool, byMenu);
        QTemporaryDir home;
        Rig rig(home.path());
        rig.form->control<QCheckBox>(QStringLiteral("Check1"))->setChecked(true);
        rig.app->processControl().setTakeoffWidth(800);
        rig.clickToolbar("start");
        const qint64 t0 = rig.clock->tickMs();
        rig.bus->clearLevelChanges();
        rig.advance(300);
        QCOMPARE(rig.bus->level(), int(OneWireAdapter::LevelStrongPullUp));
        rig.bus->clearLevelChanges();
        if (byMenu) {
            rig.prompter->queueYesNo(true);
            rig.form->control<QAction>(QStringLiteral("mnuExit"))->trigger();
            rig.settle();
        } else {
            rig.form->close();
            rig.settle();
        }
        QCOMPARE(rig.quits, 1);
        QVERIFY(!rig.app->runCycle().running());
        // Only the valve closes: normal, not break.
        const auto &changes = rig.bus->levelChanges();
        QCOMPARE(changes.size(), std::size_t(1));
        QCOMPARE(changes[0].level, int(OneWireAdapter::LevelNormal));
        QCOMPARE(changes[0].tickMs - t0, qint64(300));
        QCOMPARE(rig.clock->pendingTimers(), std::size_t(0));
    }
};

QTEST_MAIN(RunWiringTest)
#include "runwiring_test.moc"
