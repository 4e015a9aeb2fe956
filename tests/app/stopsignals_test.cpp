// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real alembix executable on the emulated DS2480B, stopped by a signal
// with the take-off pulse open or closed: afterwards the emulated chip's
// line is at the normal level, so a valve on it is closed. A stop signal
// ends the program as the close box does (exit 0, the run's STOP line, the
// settings file as it was); a crash still stops the pulse. With the valve on
// a DS2413 switch behind the emulated chip, reached through the program's
// own owserver, the switch is off afterwards.

#include "app/stopsignals.h"
#include "onewire/simbus.h"
#include "onewire/valveoutput.h"
#include "tools/ds2480b-emulator/ds2480bchip.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
template <class F> bool waitFor(F done, int ms = 60'000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Polling a state the emulator's thread changes: give it the CPU.
        QThread::yieldCurrentThread();
    }
    return done();
}

struct StopCase
{
    const char *name;
    int signalNumber;
    bool pulseOpen;
    bool crash;    // ends by the signal's default action
    bool onSwitch; // the valve on the first switch, through owfs:
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoppedBySignal : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(StoppedBySignal, LeavesTheLineAtNormal)
{
    const StopCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));

    Ds2480bEmulator::Options options;
    options.linkPath = dir.filePath(QStringLiteral("ttyDS"));
    if (c.onSwitch)
        options.sim.switches = 1;
    Ds2480bEmulator emulator(options);
    emulator.with([](Ds2480bChip &, SimBus &bus) { bus.setFixedTemperature(0, 25.0625); });
    const Result<void> up = emulator.start();
    ASSERT_TRUE(up) << up.error().toStdString();
    const auto level = [&] {
        int l = -1;
        emulator.with([&](Ds2480bChip &, SimBus &bus) { l = bus.level(); });
        return l;
    };
    ValveOutput valve;
    valve.kind = ValveOutput::Kind::Switch;
    valve.rom = SimBus::firstSwitchRom(options.sim);
    const auto switchOn = [&] {
        bool on = false;
        emulator.with([&](Ds2480bChip &, SimBus &bus) {
            on = bus.firstSwitch() &&
                 (bus.switchOn(*bus.firstSwitch(), 0) || bus.switchOn(*bus.firstSwitch(), 1));
        });
        return on;
    };
    const auto pulseOpen = [&] {
        return c.onSwitch ? switchOn() : level() == OneWireAdapter::LevelStrongPullUp;
    };

    // The demonstration settings name the emulator's first thermometer too.
    const QString ini = QDir(home).filePath(QStringLiteral("alembix.ini"));
    {
        QProcess write;
        write.start(QStringLiteral(ALEMBIX_EXE), {QStringLiteral("--write-demo-settings"), ini});
        ASSERT_TRUE(write.waitForFinished(60'000));
        ASSERT_EQ(write.exitCode(), 0);
    }
    QFile iniFile(ini);
    ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
    const QByteArray settings = iniFile.readAll();
    iniFile.close();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ALEMBIX_TEST_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("alembixdriver"));
    env.insert(QStringLiteral("ALEMBIX_TEST_DRIVE"),
               c.pulseOpen ? QStringLiteral("pulse") : QStringLiteral("idle"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    // A crash row must not leave a core file behind.
    program.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
    QStringList args{QStringLiteral("--home"), home, QStringLiteral("--locale"), QStringLiteral("ru_RU")};
    if (c.onSwitch)
        args << QStringLiteral("--adapter") << QStringLiteral("owfs:-d ") + emulator.path()
             << QStringLiteral("--valve") << valve.toString();
    else
        args << QStringLiteral("--adapter") << QStringLiteral("ds2480b:") + emulator.path();
    program.start(QStringLiteral(ALEMBIX_EXE), args);
    ASSERT_TRUE(program.waitForStarted(10'000));

    QByteArray out;
    const auto said = [&](const char *line) {
        out += program.readAllStandardOutput();
        return out.contains(line);
    };
    ASSERT_TRUE(waitFor([&] { return said(c.pulseOpen ? "started" : "ready"); }))
        << out.constData() << program.readAllStandardError().constData();
    if (c.pulseOpen) {
        ASSERT_TRUE(waitFor(pulseOpen)) << "the take-off pulse never opened";
    } else {
        // Start-up discovery has been and gone.
        ASSERT_TRUE(waitFor([&] {
            bool seen = false;
            emulator.with([&](Ds2480bChip &chip, SimBus &) { seen = chip.bytesIn() > 0; });
            return seen;
        }));
    }

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signalNumber), 0);
    ASSERT_TRUE(program.waitForFinished(60'000));
    const QByteArray err = program.readAllStandardError();
    if (c.crash) {
        // Killed by the signal, or, under a sanitizer, its report's exit.
        EXPECT_TRUE(program.exitStatus() == QProcess::CrashExit || program.exitCode() != 0)
            << err.constData();
    } else {
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.constData();
        EXPECT_EQ(program.exitCode(), 0) << err.constData();
    }

    // The emulator takes the program's last bytes on its own thread.
    EXPECT_TRUE(waitFor([&] { return level() == OneWireAdapter::LevelNormal; }, 10'000))
        << "the line was left at level " << level();
    if (c.onSwitch) {
        // The program (or, after it, its owserver) had the last word with
        // the switch before it ended: nothing is left to wait for.
        EXPECT_FALSE(switchOn()) << "the valve's switch was left on";
        std::vector<SimBus::SwitchChange> changes;
        emulator.with([&](Ds2480bChip &, SimBus &bus) { changes = bus.switchChanges(); });
        EXPECT_EQ(std::count_if(changes.begin(), changes.end(), [](const auto &ch) { return ch.on; }) > 0,
                  c.pulseOpen);
    }

    if (!c.crash) {
        ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(iniFile.readAll(), settings) << "the settings file changed";
        const QStringList logs = QDir(QDir(home).filePath(QStringLiteral("logs"))).entryList(QDir::Files);
        ASSERT_EQ(logs.size(), 1);
        QFile log(QDir(home).filePath(QStringLiteral("logs/") + logs.front()));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // A run was on only while the pulse was: then the log says it stopped.
        EXPECT_EQ(text.contains("0 0 0 STOP\r\n"), c.pulseOpen) << text.constData();
    }
    emulator.stop();
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal,
                         ::testing::Values(StopCase{"TermDuringPulse", SIGTERM, true, false, false},
                                           StopCase{"TermIdle", SIGTERM, false, false, false},
                                           StopCase{"IntDuringPulse", SIGINT, true, false, false},
                                           StopCase{"IntIdle", SIGINT, false, false, false},
                                           StopCase{"HupDuringPulse", SIGHUP, true, false, false},
                                           StopCase{"HupIdle", SIGHUP, false, false, false},
                                           StopCase{"SegvDuringPulse", SIGSEGV, true, true, false},
                                           StopCase{"SegvIdle", SIGSEGV, false, true, false},
                                           StopCase{"AbrtDuringPulse", SIGABRT, true, true, false},
                                           StopCase{"AbrtIdle", SIGABRT, false, true, false},
                                           StopCase{"SwitchTermDuringPulse", SIGTERM, true, false, true},
                                           StopCase{"SwitchIntDuringPulse", SIGINT, true, false, true},
                                           StopCase{"SwitchHupDuringPulse", SIGHUP, true, false, true},
                                           StopCase{"SwitchTermIdle", SIGTERM, false, false, true},
                                           StopCase{"SwitchSegvDuringPulse", SIGSEGV, true, true, true},
                                           StopCase{"SwitchAbrtDuringPulse", SIGABRT, true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- the handler itself, in this process --------------------------------------

std::atomic<int> g_beforeCount{0};
void countBefore(int)
{
    g_beforeCount.fetch_add(1);
}

// SIGHUP counted by a handler of the test's while no StopSignals is there.
class StopSignalsHere : public ::testing::Test
{
protected:
    StopSignalsHere()
    {
        struct sigaction sa = {};
        sa.sa_handler = countBefore;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGHUP, &sa, &m_outer);
        g_beforeCount = 0;
    }
    ~StopSignalsHere() override { ::sigaction(SIGHUP, &m_outer, nullptr); }

private:
    struct sigaction m_outer = {};
};

// The signal comes out as stopRequested on this thread; once StopSignals has
// gone, the action there before has it again.
TEST_F(StopSignalsHere, SignalBecomesStopRequestedThenGoesBack)
{
    {
        StopSignals stop;
        QSignalSpy requested(&stop, &StopSignals::stopRequested);
        ::raise(SIGHUP);
        ASSERT_TRUE(requested.wait(10'000));
        EXPECT_EQ(requested.at(0).at(0).toInt(), SIGHUP);
        EXPECT_EQ(g_beforeCount, 0);
    }
    ::raise(SIGHUP);
    EXPECT_EQ(g_beforeCount, 1);
}

// Another thread is signalled over and over while StopSignals comes and
// goes: a handler still running when it goes never writes into the
// descriptor that a pipe made right after takes again.
TEST_F(StopSignalsHere, GoingWhileAnotherThreadIsSignalled)
{
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        while (!done) {
            ::raise(SIGHUP);
            sent.fetch_add(1);
        }
    });
    int stray = 0;
    for (int i = 0; i < 300; ++i) {
        {
            StopSignals stop;
        }
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        // Let the sender run on while the new pipe holds the old numbers.
        const int until = sent + 20;
        while (sent < until)
            std::this_thread::yield();
        unsigned char byte = 0;
        stray += ::read(fds[0], &byte, 1) == 1 ? 1 : 0;
        ::close(fds[0]);
        ::close(fds[1]);
    }
    done = true;
    sender.join();
    EXPECT_EQ(stray, 0);
    EXPECT_GT(g_beforeCount, 0) << "signals between two StopSignals reach the action there before";
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
