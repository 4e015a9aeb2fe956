// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "adaptercontract.h"
#include "ds2480brig.h"

#include "core/inifile.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "onewire/adapterfactory.h"
#include "onewire/deviceentry.h"
#include "onewire/ds2480bcodes.h"
#include "onewire/sensornet.h"

#include <QLoggingCategory>

using A = OneWireAdapter;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// Adapts a DS2480B rig to the shared adapter contract suite. The contract drives adapter(), moves
// time with letTimePass(), and compares the thermometer reading it gets with thermometerRaw().
class EmulatedDs2480b final : public ContractBackend
{
public:
    // Sensor 0 on the simulated bus is fixed at celsius, so raw must give the same temperature in
    // sixteenths of a degree. For example, 0x0191 is 401, and 401/16 = 25.0625; likewise -162/16 =
    // -10.125.
    EmulatedDs2480b(SimOptions sim, int baud, double celsius, int raw)
        : m_rig(sim, baud)
        , m_raw(raw)
    {
        // rig.bus runs the lambda on the simulated bus and hands back its result, so a lambda that
        // only sets state returns a dummy 0. The lambda captures by reference, and it is used at
        // once, inside the constructor.
        m_rig.bus([&](SimBus &b) {
            b.setFixedTemperature(0, celsius);
            return 0;
        });
    }
    OneWireAdapter &adapter() override { return *m_rig.adapter; }
    // Time passes on the emulator's own clock, so a contract step that waits for a conversion does
    // not sleep.
    void letTimePass(qint64 ms) override { m_rig.emulator().advanceClock(ms); }
    int thermometerRaw() const override { return m_raw; }

private:
    Ds2480bRig m_rig;
    int m_raw;
};

// Bus options for the second contract row. The fixed seed keeps the generated bus repeatable, and
// otherFamilies adds two more family values, so the thermometer has to be found among other
// devices.
SimOptions crowded()
{
    SimOptions o;
    o.seed = 9;
    o.otherFamilies = {0x01, 0x10};
    return o;
}

// Out of data mode and any pulse, break, calibration byte, then the handshake:
// slew rate, write-1 low time, sample offset, infinite pull-up, read the rate,
// one read slot.
const Bytes kDetect{0xE3, 0xF1, 0xC1, 0x17, 0x45, 0x5B, 0x3F, 0x0F, 0x91};
} // namespace

// Two rows: 9600 baud with default options, and 115200 on the crowded bus. Each row has its own
// temperature and the matching raw value.
INSTANTIATE_TEST_SUITE_P(Ds2480b, AdapterContract,
                         ::testing::Values(ContractFactory{"ds2480b_9600",
                                                           [] {
                                                               return std::make_unique<EmulatedDs2480b>(
                                                                   SimOptions{}, 9600, 25.0625, 0x0191);
                                                           }},
                                           ContractFactory{"ds2480b_115200_crowded",
                                                           [] {
                                                               return std::make_unique<EmulatedDs2480b>(
                                                                   crowded(), 115200, -10.125, -162);
                                                           }}),
                         contractName);

// --- connection strings ----------------------------------------------------------

struct ConnectionCase
{
    // The text that follows the "ds2480b:" prefix. path and baud are only compared when ok is
    // true.
    const char *text;
    bool ok;
    const char *path;
    int baud;
};

class Ds2480bConnection : public ::testing::TestWithParam<ConnectionCase>
{
};

// Each row is checked twice: once by the adapter's own parser and once by the factory with the
// prefix added. Both must accept and reject the same texts.
TEST_P(Ds2480bConnection, Parses)
{
    const ConnectionCase c = GetParam();
    const auto s = Ds2480bAdapter::parseConnection(QString::fromUtf8(c.text));
    // ASSERT rather than EXPECT, because after a wrong verdict the checks below would read a
    // result that holds no settings.
    ASSERT_EQ(s.ok(), c.ok) << s.error().toStdString();
    EXPECT_EQ(AdapterFactory::check(QStringLiteral("ds2480b:") + QString::fromUtf8(c.text)).ok(), c.ok);
    // A rejected text must still carry a reason.
    if (!c.ok) {
        EXPECT_FALSE(s.error().isEmpty());
        return;
    }
    EXPECT_EQ(s->path, QString::fromUtf8(c.path));
    EXPECT_EQ(s->baud, c.baud);
}

// With no query the rate is 9600, and a supported baud query overrides it. The rejected rows are
// 1200, a non-numeric rate, any key other than baud, and an empty path.
INSTANTIATE_TEST_SUITE_P(Rows, Ds2480bConnection,
                         ::testing::Values(ConnectionCase{"/dev/ttyUSB0", true, "/dev/ttyUSB0", 9600},
                                           ConnectionCase{"/dev/ttyS1?baud=115200", true, "/dev/ttyS1",
                                                          115200},
                                           ConnectionCase{"/dev/ttyS1?baud=19200", true, "/dev/ttyS1", 19200},
                                           ConnectionCase{"/dev/ttyS1?baud=1200", false, "", 0},
                                           ConnectionCase{"/dev/ttyS1?baud=fast", false, "", 0},
                                           ConnectionCase{"/dev/ttyS1?parity=none", false, "", 0},
                                           ConnectionCase{"?baud=9600", false, "", 0}));

// --- detection ---------------------------------------------------------------------

TEST(Ds2480bDetect, BreakCalibrationThenCheckedHandshake)
{
    // The default rig runs at 9600 baud with default bus options.
    Ds2480bRig rig;
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0) << rig.adapter->lastError().toStdString();
    // One break, entered and then left, comes before the calibration byte and the handshake.
    EXPECT_EQ(rig.log.breaks, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.log.written, kDetect);
    EXPECT_TRUE(rig.chip([](Ds2480bChip &c) { return c.calibrated(); }));
    // After the handshake, configuration entry 3 of the chip must hold the infinite pull-up value.
    EXPECT_EQ(rig.chip([](Ds2480bChip &c) { return c.configValue(3); }), Ds2480b::SpudInfinite);

    // The port stays open and calibrated between sessions.
    rig.adapter->endSession(h);
    // The write count before the second start is the yardstick: a second session must not resend
    // kDetect.
    const auto before = rig.log.written.size();
    const int h2 = rig.adapter->startSession();
    ASSERT_GT(h2, 0);
    EXPECT_EQ(rig.log.written.size(), before) << "no second handshake";
    EXPECT_EQ(rig.adapter->touchReset(h2), 1);
    rig.adapter->endSession(h2);
}

TEST(Ds2480bDetect, SwitchesToTheAskedRateAndChecksIt)
{
    // At 115200 the full handshake runs first. Then two more bytes switch the rate and read it
    // back, and the chip must end at the asked rate.
    Ds2480bRig rig(SimOptions{}, 115200);
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0) << rig.adapter->lastError().toStdString();
    Bytes expected = kDetect;
    expected.push_back(0x77); // RS232 rate 115200
    expected.push_back(0x0F); // read it back
    EXPECT_EQ(rig.log.written, expected);
    EXPECT_EQ(rig.chip([](Ds2480bChip &c) { return c.baud(); }), 115200);
    EXPECT_EQ(rig.adapter->touchReset(h), 1);
    rig.adapter->endSession(h);
}

TEST(Ds2480bDetect, SilentPortIsNoAdapterAfterOneRetry)
{
    Ds2480bRig rig;
    // The short deadline keeps the two timed-out attempts quick.
    rig.adapter->setReplyTimeoutMs(50);
    // rig.chip works like rig.bus, but on the emulated chip, and returns the lambda's result.
    rig.chip([](Ds2480bChip &c) {
        c.setMute(true);
        return 0;
    });
    EXPECT_LT(rig.adapter->startSession(), 1);
    EXPECT_FALSE(rig.adapter->portOpen());
    EXPECT_TRUE(rig.adapter->lastError().contains(QStringLiteral("не ответил")))
        << rig.adapter->lastError().toStdString();
    // Each attempt sends its own break pair, so two pairs mean exactly one retry after the first
    // silence.
    EXPECT_EQ(rig.log.breaks, (std::vector<bool>{true, false, true, false})) << "two attempts";
    // A failed start gives no session, so a search on handle 1 must find nothing.
    EXPECT_LT(rig.adapter->first(1), 1) << "nothing found";

    rig.chip([](Ds2480bChip &c) {
        c.setMute(false);
        return 0;
    });
    // The short deadline was for the silence only; an answering chip gets the usual one.
    rig.adapter->setReplyTimeoutMs(Ds2480bAdapter::DefaultReplyTimeoutMs);
    const auto written = rig.log.written.size();
    // Right after a failed detection, a new start is refused without writing anything until
    // RetryDelayMs has passed.
    EXPECT_LT(rig.adapter->startSession(), 1) << "no new try at once";
    EXPECT_EQ(rig.log.written.size(), written);
    // Advancing the rig's clock by exactly RetryDelayMs is enough for the next start to detect
    // again.
    rig.clock().advance(Ds2480bAdapter::RetryDelayMs);
    const int h = rig.adapter->startSession();
    EXPECT_GT(h, 0) << "a later session tries again";
    rig.adapter->endSession(h);
}

// Without the test seam the emulator never sees a break, as any pty: the
// chip left in data mode must still be found again.
TEST(Ds2480bDetect, RecoversAChipThatMissedTheBreak)
{
    Ds2480bRig rig;
    ManualClock clock;
    // This adapter is built straight on the emulator's path, so it bypasses the rig's break seam
    // and its breaks never reach the chip.
    Ds2480bAdapter plain(Ds2480bAdapter::Settings{rig.emulator().path(), 9600}, clock);
    const int h = plain.startSession();
    ASSERT_GT(h, 0) << plain.lastError().toStdString();
    ASSERT_EQ(plain.touchReset(h), 1);
    // After a reset and one byte, the chip sits in data mode. This is the state a missed break
    // leaves behind.
    plain.touchByte(h, 0xCC);
    ASSERT_TRUE(rig.chip([](Ds2480bChip &c) { return c.dataMode(); }));
    plain.oneWireLevel(h, A::OperationSet, A::LevelBreak, A::PrimeNow);
    // Returning to the normal level runs detection. It must bring back a chip that is still in
    // data mode and did not see the break.
    EXPECT_EQ(plain.oneWireLevel(h, A::OperationSet, A::LevelNormal, A::PrimeNow), A::LevelNormal)
        << plain.lastError().toStdString();
    EXPECT_EQ(plain.touchReset(h), 1);
    EXPECT_GE(plain.first(h), 1);
    plain.endSession(h);
}

// A read cut off mid-scratchpad leaves the thermometer driving its slots;
// the handshake after the break must not depend on what the line answers.
TEST(Ds2480bDetect, HandshakeIgnoresADeviceStillSendingACutOffRead)
{
    Ds2480bRig rig;
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0) << rig.adapter->lastError().toStdString();
    ASSERT_EQ(rig.adapter->touchReset(h), 1);
    // The read command goes out, but no scratchpad bytes are clocked, so the device may still be
    // driving slots when the break comes.
    rig.adapter->touchByte(h, 0xCC);
    rig.adapter->touchByte(h, 0xBE); // read scratchpad, then nothing more
    rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelBreak, A::PrimeNow);
    EXPECT_EQ(rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelNormal, A::PrimeNow), A::LevelNormal)
        << rig.adapter->lastError().toStdString();
    // Reset and search must both work after the handshake, which shows the line's stray answers
    // did not disturb detection.
    EXPECT_EQ(rig.adapter->touchReset(h), 1);
    EXPECT_GE(rig.adapter->first(h), 1);
    rig.adapter->endSession(h);
}

// Leaving the break runs one handshake: a call waits one reply deadline.
TEST(Ds2480bDetect, LeavingTheBreakWaitsOneDeadline)
{
    Ds2480bRig rig;
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0) << rig.adapter->lastError().toStdString();
    rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelBreak, A::PrimeNow);
    // The deadline and the mute are set only after entering the break. The break itself succeeds,
    // and only the handshake on leaving it times out.
    rig.adapter->setReplyTimeoutMs(50);
    rig.chip([](Ds2480bChip &c) {
        c.setMute(true);
        return 0;
    });
    // Leaving the break makes a single attempt with no retry, so the call fails after one deadline
    // instead of the two attempts startSession makes.
    EXPECT_EQ(rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelNormal, A::PrimeNow),
              A::CommunicationFailed);
    // Opening: one pair; the break held and left; one handshake's pair.
    EXPECT_EQ(rig.log.breaks, (std::vector<bool>{true, false, true, false, true, false}));
    rig.adapter->endSession(h);
}

TEST(Ds2480bDetect, MissingPortIsNamed)
{
    ManualClock clock;
    // This adapter is built from a bare path string. The error must name that path so the user can
    // see which port is missing.
    Ds2480bAdapter a(QStringLiteral("/nonexistent/ttyUSB7"), clock);
    EXPECT_LT(a.startSession(), 1);
    EXPECT_TRUE(a.lastError().contains(QStringLiteral("/nonexistent/ttyUSB7")));
}

TEST(Ds2480bDetect, PortIsExclusive)
{
    Ds2480bRig rig;
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0);
    // A second adapter on the rig's port, started while the first one still holds session h.
    auto second = rig.makeAdapter();
    EXPECT_LT(second->startSession(), 1);
    EXPECT_TRUE(second->lastError().contains(QStringLiteral("занят"))) << second->lastError().toStdString();

    // Closed by its holder, the port can be had.
    EXPECT_EQ(rig.adapter->close(h), 1);
    // Advancing past RetryDelayMs lets the second adapter's next start go ahead after its earlier
    // refusal.
    rig.clock().advance(Ds2480bAdapter::RetryDelayMs);
    const int h2 = second->startSession();
    ASSERT_GT(h2, 0) << second->lastError().toStdString();
    EXPECT_EQ(second->touchReset(h2), 1);
    second->endSession(h2);
}

// --- presence ----------------------------------------------------------------------

struct PresenceCase
{
    const char *name;
    // Simulated bus fault: no device answers the reset.
    bool noPresence;
    // The chip reports a shorted line on reset.
    bool shorted;
    // The chip reports an alarm on reset, which must still count as presence.
    bool alarm;
    int reset; // 1, 0, or -1 for any failure
    int first; // 1 for found, 0, or -1 for any failure
};

class Ds2480bPresence : public ::testing::TestWithParam<PresenceCase>
{
};

// For each row: set the faults, then reset, search and select the known ROM. A bus fault must
// never invalidate the session.
TEST_P(Ds2480bPresence, ResetSearchAndSelect)
{
    const PresenceCase c = GetParam();
    Ds2480bRig rig;
    // The ROM is taken before any fault is set, so selection can still name the device when no
    // presence pulse comes.
    const auto rom = rig.bus([](SimBus &b) { return b.romOf(0); });
    rig.bus([&](SimBus &b) {
        b.setFault(SimFault::NoPresence, c.noPresence);
        return 0;
    });
    rig.chip([&](Ds2480bChip &ch) {
        ch.setShorted(c.shorted);
        ch.setAlarm(c.alarm);
        return 0;
    });
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0);
    const int reset = rig.adapter->touchReset(h);
    const int first = rig.adapter->first(h);
    // A negative expectation accepts any failure code, because the row does not fix which code a
    // short returns.
    if (c.reset < 0) {
        EXPECT_LT(reset, 0);
    } else {
        EXPECT_EQ(reset, c.reset);
    }
    if (c.first < 0) {
        EXPECT_LT(first, 0);
    } else {
        EXPECT_EQ(first, c.first);
    }
    RomCode code = romCodeOf(rom);
    rig.adapter->rom(h, code);
    // Selection succeeds only in rows where the search found the device. The short and no-presence
    // rows expect 0 here, not a failure code.
    EXPECT_EQ(rig.adapter->access(h), c.first == 1 ? 1 : 0);
    if (c.shorted) {
        EXPECT_TRUE(rig.adapter->lastError().contains(QStringLiteral("замыкание")));
    }
    EXPECT_EQ(rig.adapter->validSession(h), 1) << "a bus fault is not a port fault";
    rig.adapter->endSession(h);
}

// The last lambda names each instance after its row, for example
// Rows/Ds2480bPresence.ResetSearchAndSelect/short.
INSTANTIATE_TEST_SUITE_P(Rows, Ds2480bPresence,
                         ::testing::Values(PresenceCase{"presence", false, false, false, 1, 1},
                                           PresenceCase{"alarm", false, false, true, 1, 1},
                                           PresenceCase{"no_presence", true, false, false, 0, 0},
                                           PresenceCase{"short", false, true, false, -1, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- timeouts ------------------------------------------------------------------------

TEST(Ds2480bFailure, TimeoutFailsTheRestOfTheSessionWithoutWaiting)
{
    Ds2480bRig rig;
    // This is set before startSession, so the handshake also runs under the 50 ms deadline.
    rig.adapter->setReplyTimeoutMs(50);
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0);
    ASSERT_EQ(rig.adapter->touchReset(h), 1);
    rig.chip([](Ds2480bChip &c) {
        c.setMute(true);
        return 0;
    });
    // The mute comes after a good reset, so what fails here is the byte's reply, not detection.
    EXPECT_LT(rig.adapter->touchByte(h, 0xFF), 0);
    EXPECT_TRUE(rig.adapter->lastError().contains(QStringLiteral("не ответил")));
    // The write count taken here shows that every later call fails at once from the stored
    // failure, without touching the port.
    const int writes = rig.log.writes;
    EXPECT_LT(rig.adapter->touchByte(h, 0xFF), 0);
    EXPECT_LT(rig.adapter->touchReset(h), 0);
    EXPECT_LT(rig.adapter->first(h), 1);
    EXPECT_NE(rig.adapter->access(h), 1);
    EXPECT_LT(rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelBreak, A::PrimeNow), 0);
    EXPECT_EQ(rig.log.writes, writes) << "a failed session sends nothing more";
    // Ending a failed session still returns 1.
    EXPECT_EQ(rig.adapter->endSession(h), 1);

    // The adapter comes back: the next session opens and detects again.
    rig.chip([](Ds2480bChip &c) {
        c.setMute(false);
        return 0;
    });
    // clearLogs empties the logs, so the next start can be compared with kDetect alone.
    rig.clearLogs();
    const int h2 = rig.adapter->startSession();
    ASSERT_GT(h2, 0);
    // Compare the earlier detection test, where a cleanly ended session let the next one skip the
    // handshake. After this failure the whole detection runs again.
    EXPECT_EQ(rig.log.written, kDetect);
    EXPECT_EQ(rig.adapter->touchReset(h2), 1);
    rig.adapter->endSession(h2);
}

// --- line levels ---------------------------------------------------------------------

struct LevelCase
{
    const char *name;
    // Optional setup, run before the logs are cleared; nullptr skips it.
    std::function<void(OneWireAdapter &, int)> before;
    // The call under test; only its traffic is compared.
    std::function<void(OneWireAdapter &, int)> change;
    // The exact bytes that change writes.
    Bytes wire;
    // Break edges during change: true for entering a break and false for leaving it.
    std::vector<bool> breaks;
    // The level the simulated bus must show afterwards.
    int simLevel;
};

class Ds2480bLevels : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(Ds2480bLevels, BytesOnTheWireAndLineLevel)
{
    const LevelCase &c = GetParam();
    Ds2480bRig rig;
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0);
    if (c.before)
        c.before(*rig.adapter, h);
    rig.clearLogs();
    c.change(*rig.adapter, h);
    // The rig must report settled before the logs and the bus level are compared.
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.log.written, c.wire);
    EXPECT_EQ(rig.log.breaks, c.breaks);
    EXPECT_EQ(rig.bus([](SimBus &b) { return b.level(); }), c.simLevel);
    EXPECT_EQ(rig.adapter->validSession(h), 1) << rig.adapter->lastError().toStdString();
    EXPECT_EQ(rig.adapter->endSession(h), 1);

    // The bus answers afterwards, whatever the level was.
    const int h2 = rig.adapter->startSession();
    ASSERT_GT(h2, 0);
    EXPECT_EQ(rig.adapter->touchReset(h2), 1);
    rig.adapter->endSession(h2);
}

namespace
{
// Sets a level and checks the return value. An immediate change echoes lv. One primed for after
// the next byte still reports LevelNormal, because the line has not changed yet.
void level(OneWireAdapter &a, int h, int lv, int prime = A::PrimeNow)
{
    EXPECT_EQ(a.oneWireLevel(h, A::OperationSet, lv, prime), prime == A::PrimeNow ? lv : A::LevelNormal);
}
} // namespace

// Entering a break writes no bytes and one edge, and a strong pull-up is ended with 0xF1 first.
// Leaving a break gives the release edge, then the handshake's own pair and kDetect, so the breaks
// read {false, true, false}.
INSTANTIATE_TEST_SUITE_P(
    Rows, Ds2480bLevels,
    ::testing::Values(LevelCase{"pullup_now",
                                nullptr,
                                [](OneWireAdapter &a, int h) { level(a, h, A::LevelStrongPullUp); },
                                Bytes{0xED},
                                {},
                                A::LevelStrongPullUp},
                      LevelCase{"normal_ends_pullup",
                                [](OneWireAdapter &a, int h) { level(a, h, A::LevelStrongPullUp); },
                                [](OneWireAdapter &a, int h) { level(a, h, A::LevelNormal); },
                                Bytes{0xF1},
                                {},
                                A::LevelNormal},
                      LevelCase{"break",
                                nullptr,
                                [](OneWireAdapter &a, int h) { level(a, h, A::LevelBreak); },
                                Bytes{},
                                {true},
                                A::LevelBreak},
                      LevelCase{"break_ends_pullup",
                                [](OneWireAdapter &a, int h) { level(a, h, A::LevelStrongPullUp); },
                                [](OneWireAdapter &a, int h) { level(a, h, A::LevelBreak); },
                                Bytes{0xF1},
                                {true},
                                A::LevelBreak},
                      LevelCase{"normal_after_break_detects",
                                [](OneWireAdapter &a, int h) { level(a, h, A::LevelBreak); },
                                [](OneWireAdapter &a, int h) { level(a, h, A::LevelNormal); },
                                kDetect,
                                {false, true, false},
                                A::LevelNormal},
                      LevelCase{"pullup_after_next_byte",
                                [](OneWireAdapter &a, int h) {
                                    // A reset and one byte first put the chip in data mode, so the
                                    // primed level must first leave it for command mode.
                                    a.touchReset(h);
                                    a.touchByte(h, 0xCC);
                                },
                                [](OneWireAdapter &a, int h) {
                                    // Primed for after the next byte, the pull-up starts only with
                                    // 0x44, and that byte reads back unchanged. The wire then
                                    // holds one mode byte plus eight slot bytes, nine in all.
                                    level(a, h, A::LevelStrongPullUp, A::PrimeAfterNextByte);
                                    EXPECT_EQ(a.touchByte(h, 0x44), 0x44);
                                },
                                // Command mode, then 0x44 bit by bit, least significant first,
                                // the last slot with its strong pull-up bit.
                                Bytes{0xE3, 0x81, 0x81, 0x91, 0x81, 0x81, 0x81, 0x91, 0x83},
                                {},
                                A::LevelStrongPullUp}),
    [](const auto &info) { return std::string(info.param.name); });

// --- diagnostics -------------------------------------------------------------------------

namespace
{
// One captured message of the ds2480b category.
struct LogLine
{
    QtMsgType type;
    QString text;
};
// Shared by the handler and the Ds2480bDump fixture; SetUp clears it for each row.
std::vector<LogLine> g_ds2480bLog;

// Installed as the Qt message handler during the dump tests. It keeps only messages whose category
// is exactly alembix.onewire.ds2480b and does not pass anything on to the previous handler.
void keepDs2480bLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("alembix.onewire.ds2480b"))
        g_ds2480bLog.push_back({type, text});
}

// The bytes of the dump lines that carry `arrow` ("<" or ">"), in order.
Bytes dumped(const QString &arrow)
{
    // For a debug line "> E3 F1 ok", the words after ">" give 0xE3 and 0xF1, and "ok" ends that
    // line's bytes.
    Bytes bytes;
    for (const LogLine &l : g_ds2480bLog) {
        const QStringList words = l.text.split(u' ', Qt::SkipEmptyParts);
        const auto at = words.indexOf(arrow);
        // Only debug messages count, and only the words after the arrow; a line without the arrow
        // adds nothing.
        if (l.type != QtDebugMsg || at < 0)
            continue;
        for (qsizetype i = at + 1; i < words.size(); ++i) {
            bool ok = false;
            const uint b = words[i].toUInt(&ok, 16);
            // The length check stops at words such as "A" or "100" that parse as hex but are not
            // two-digit byte tokens.
            if (!ok || words[i].size() != 2)
                break;
            bytes.push_back(static_cast<std::uint8_t>(b));
        }
    }
    return bytes;
}

struct DumpCase
{
    const char *name;
    // The Qt logging filter rules applied for the row.
    const char *rules;
    int baud;
    // Whether debug dump lines are expected at all.
    bool dumps;
};
} // namespace

class Ds2480bDump : public ::testing::TestWithParam<DumpCase>
{
protected:
    // The rules are set before the handler is installed, and TearDown undoes both, so one row's
    // rules do not reach the next row or other tests.
    void SetUp() override
    {
        g_ds2480bLog.clear();
        QLoggingCategory::setFilterRules(QString::fromLatin1(GetParam().rules));
        // The old handler is kept so TearDown can put it back.
        m_previous = qInstallMessageHandler(keepDs2480bLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }

private:
    QtMessageHandler m_previous = nullptr;
};

// Detection (with a rate switch and the stray bytes it drops), a search, a
// break and its re-detection, a pulse armed for after a byte and its end: the
// dump holds every byte the port saw, out and in, in order, and only at debug
// level.
TEST_P(Ds2480bDump, EveryByteOnTheWireIsDumped)
{
    const DumpCase &c = GetParam();
    Ds2480bRig rig(SimOptions{}, c.baud);
    const int h = rig.adapter->startSession();
    ASSERT_GT(h, 0) << rig.adapter->lastError().toStdString();
    ASSERT_EQ(rig.adapter->first(h), 1);
    // The break and the return to normal add a second handshake to the traffic.
    EXPECT_EQ(rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelBreak, A::PrimeNow), A::LevelBreak);
    EXPECT_EQ(rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelNormal, A::PrimeNow), A::LevelNormal);
    ASSERT_EQ(rig.adapter->access(h), 1);
    // The primed pull-up's return is not checked here; the level tests cover it.
    rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelStrongPullUp, A::PrimeAfterNextByte);
    EXPECT_EQ(rig.adapter->touchByte(h, 0x44), 0x44);
    EXPECT_EQ(rig.adapter->oneWireLevel(h, A::OperationSet, A::LevelNormal, A::PrimeNow), A::LevelNormal);
    EXPECT_EQ(rig.adapter->endSession(h), 1);

    // Without a matching debug rule, no debug message of this category may appear at all.
    if (!c.dumps) {
        for (const LogLine &l : g_ds2480bLog)
            EXPECT_NE(l.type, QtDebugMsg) << l.text.toStdString();
        return;
    }
    // The outgoing dump must equal every byte the rig logged as written, in the same order.
    EXPECT_EQ(dumped(QStringLiteral(">")), rig.log.written);
    const Bytes in = dumped(QStringLiteral("<"));
    // The incoming bytes dumped are checked against the adapter's own count of bytes received.
    EXPECT_EQ(in.size(), rig.adapter->traffic().bytesIn);
    EXPECT_GE(in.size(), 18u) << "the search's reply at least";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Ds2480bDump,
    ::testing::Values(DumpCase{"debug_9600", "alembix.onewire.ds2480b.debug=true", 9600, true},
                      DumpCase{"debug_115200", "alembix.*.debug=true", 115200, true},
                      DumpCase{"default_level", "", 9600, false},
                      DumpCase{"other_category_only", "alembix.onewire.debug=true", 9600, false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- measurement passes over the serial adapter -------------------------------------------

class Ds2480bPass : public ::testing::Test
{
protected:
    // Members are built in declaration order, so dir and rig exist before net takes the adapter
    // and an ini path inside dir. Moving net above them would break this.
    explicit Ds2480bPass(SimOptions sim = {})
        : rig(sim)
        , net(*rig.adapter, dir.filePath(QStringLiteral("alembix.ini")))
    {
        // The C locale makes the cell format as "25.06", with a dot.
        Regional::setLocale(QLocale::c());
        rig.bus([](SimBus &b) {
            b.setFixedTemperature(0, 25.0625);
            return 0;
        });
        // The thermometer's ROM goes into the Devices section before ScanDevices, so the scan
        // picks it up as a configured device.
        const auto rom = rig.bus([](SimBus &b) { return b.romOf(0); });
        RomCode code = romCodeOf(rom);
        EXPECT_TRUE(
            WriteIni(QStringLiteral("Devices"), RomTextOf(code), QStringLiteral("1,куб"), net.iniPath()));
        net.ScanDevices();
    }
    // A pass after the conversion the previous one started has finished.
    QString pass()
    {
        // 800 ms on the emulator's clock lets the conversion that the previous pass started finish
        // before this pass reads it.
        rig.emulator().advanceClock(800);
        EXPECT_TRUE(net.MeasureAll());
        // Row 1, column 2 is the cell these tests read for the thermometer.
        return net.grid().text(1, 2);
    }

    QTemporaryDir dir;
    Ds2480bRig rig;
    SensorNet net;
    RunHistory runHistory;
};

TEST_F(Ds2480bPass, ReadsTheThermometerAndEndsAtBreak)
{
    // Two rows after the scan means the configured thermometer was found.
    ASSERT_EQ(net.grid().rows(), 2) << rig.adapter->lastError().toStdString();
    EXPECT_EQ(pass(), QStringLiteral("-")) << "the power-up value of the first pass is no reading";
    EXPECT_EQ(pass(), QStringLiteral("25.06"));
    // A finished pass leaves the line in break, not at the normal level.
    EXPECT_EQ(rig.bus([](SimBus &b) { return b.level(); }), A::LevelBreak);
}

TEST_F(Ds2480bPass, CrcErrorShowsDash)
{
    // The bad CRC spans one pass; the next good pass must show the value again without any
    // restart.
    rig.bus([](SimBus &b) {
        b.setFault(SimFault::BadCrc, true);
        return 0;
    });
    EXPECT_EQ(pass(), QStringLiteral("-"));
    rig.bus([](SimBus &b) {
        b.setFault(SimFault::BadCrc, false);
        return 0;
    });
    EXPECT_EQ(pass(), QStringLiteral("25.06"));
}

TEST_F(Ds2480bPass, PortVanishingMidPassShowsDashAndNextPassRecovers)
{
    pass();
    bool pulled = false;
    // The hook sees every write. pulled limits the disconnect to the first write carrying 0xBE, so
    // the port vanishes once, in the middle of a read.
    rig.onWrite = [&](const Bytes &b) {
        if (!pulled && std::find(b.begin(), b.end(), 0xBE) != b.end()) {
            pulled = true;
            rig.emulator().disconnect();
        }
    };
    EXPECT_EQ(pass(), QStringLiteral("-"));
    EXPECT_TRUE(pulled);
    // The failed pass must not leave the net marked busy.
    EXPECT_FALSE(net.snapshot().measureBusy);
    EXPECT_FALSE(rig.adapter->portOpen()) << "a failed port is dropped";
    EXPECT_TRUE(rig.adapter->lastError().contains(QStringLiteral("пропал")))
        << rig.adapter->lastError().toStdString();

    // Only the emulator is reconnected; the next pass must reopen the dropped port by itself.
    const Result<void> up = rig.emulator().reconnect();
    ASSERT_TRUE(up) << up.error().toStdString();
    EXPECT_EQ(pass(), QStringLiteral("25.06"));
}

// A shorted line: the reset says so and the zeros read after it pass the CRC.
// The cell shows "-" and the reason is the adapter's.
TEST_F(Ds2480bPass, ShortedLineIsNoReading)
{
    // The first pass shows only the power-up value, and the second proves a good reading before
    // the faults are set.
    pass();
    EXPECT_EQ(pass(), QStringLiteral("25.06"));
    rig.chip([](Ds2480bChip &c) {
        c.setShorted(true);
        return 0;
    });
    // With a zero scratchpad that would pass the check, only the reset's short report can turn
    // this pass into no reading.
    rig.bus([](SimBus &b) {
        b.setFault(SimFault::ZeroScratchpad, true);
        return 0;
    });
    EXPECT_EQ(pass(), QStringLiteral("-"));
    // The failure text for row 1 carries the adapter's short message.
    EXPECT_TRUE(net.failure(1).contains(QStringLiteral("Короткое замыкание")))
        << net.failure(1).toStdString();
    rig.chip([](Ds2480bChip &c) {
        c.setShorted(false);
        return 0;
    });
    rig.bus([](SimBus &b) {
        b.setFault(SimFault::ZeroScratchpad, false);
        return 0;
    });
    EXPECT_EQ(pass(), QStringLiteral("25.06"));
}

// A thermometer that leaves the bus after discovery: its selection cannot
// prove it is there, but its reading fails its CRC and shows as "-".
TEST_F(Ds2480bPass, ThermometerLeavingTheBusShowsDash)
{
    // The first pass shows the power-up value as "-".
    EXPECT_EQ(pass(), QStringLiteral("-"));
    rig.bus([](SimBus &b) {
        b.setFault(SimFault::Vanish, true);
        return 0;
    });
    EXPECT_EQ(pass(), QStringLiteral("-"));
    rig.bus([](SimBus &b) {
        b.setFault(SimFault::Vanish, false);
        return 0;
    });
    // After the device returns, one pass starts a conversion and the next one reads it.
    pass();
    EXPECT_NE(pass(), QStringLiteral("-")) << "back on the bus, it is read again";
}

// A fault timed on the emulator's clock shows mid-run, in the one session the
// emulated chip holds open: the reading goes and comes back.
struct TimedFaultCase
{
    const char *name;
    const char *faults;
};

class Ds2480bTimedFault : public Ds2480bPass, public ::testing::WithParamInterface<TimedFaultCase>
{
protected:
    // The options are parsed from the row's fault string before the rig is built, so the timed
    // faults are part of the emulator from the start.
    Ds2480bTimedFault()
        : Ds2480bPass(options())
    {
    }
    // This is called in the base initialiser. It works because GetParam is static and does not
    // need the object to be complete.
    static SimOptions options() { return *SimOptions::parse(QString::fromUtf8(GetParam().faults)); }
};

TEST_P(Ds2480bTimedFault, ReadingGoesAndComesBack)
{
    // Passes every 800 ms of the emulator's clock: the window is 2 to 4 s.
    QStringList readings;
    // Pass i runs at (i+1)*800 ms. Index 1 (1.6 s) is before the window, indexes 2 and 3 (2.4 s
    // and 3.2 s) are inside it, index 4 (4.0 s) sits on its edge and is not checked, and index 7
    // (6.4 s) is after it.
    for (int i = 0; i < 8; ++i) {
        rig.emulator().advanceClock(800);
        net.MeasureAll();
        readings << net.grid().text(1, 2);
    }
    const QString t = QStringLiteral("25.06");
    EXPECT_EQ(readings.at(1), t) << readings.join(u' ').toStdString();
    EXPECT_EQ(readings.at(2), QStringLiteral("-")) << "2.4 s, inside the window";
    EXPECT_EQ(readings.at(3), QStringLiteral("-")) << "3.2 s, inside the window";
    EXPECT_EQ(readings.at(7), t) << readings.join(u' ').toStdString();
}

// Both rows use the same 2 to 4 s window, one with the vanish fault and one with the short fault.
INSTANTIATE_TEST_SUITE_P(Rows, Ds2480bTimedFault,
                         ::testing::Values(TimedFaultCase{"Vanish", "faults=vanish@2-4"},
                                           TimedFaultCase{"Short", "faults=short@2-4"}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- the emulator itself -------------------------------------------------------------

// A pty master reports a hang-up while no client holds the port: after one
// client has left, the next is served. (The emulator's CPU while it waits is a
// benchmark figure: bench_ds2480b.)
TEST(Ds2480bEmulatorIdle, ServesTheNextClientAfterOneLeft)
{
    Ds2480bEmulator::Options options;
    options.manualClock = true;
    Ds2480bEmulator emulator(options);
    const Result<void> up = emulator.start();
    ASSERT_TRUE(up) << up.error().toStdString();

    {
        // The first client lives only in this block, so it is destroyed at the closing brace and
        // the emulator sees it leave.
        ManualClock clock;
        Ds2480bAdapter client(Ds2480bAdapter::Settings{emulator.path(), 9600}, clock);
        const int h = client.startSession();
        ASSERT_GT(h, 0) << client.lastError().toStdString();
        EXPECT_EQ(client.touchReset(h), 1);
        client.endSession(h);
    }

    // And the next client is still served.
    ManualClock clock;
    // A fresh adapter on the same path must get through detection and a reset after the first
    // client has left.
    Ds2480bAdapter again(Ds2480bAdapter::Settings{emulator.path(), 9600}, clock);
    const int h = again.startSession();
    ASSERT_GT(h, 0) << again.lastError().toStdString();
    EXPECT_EQ(again.touchReset(h), 1);
    again.endSession(h);
    emulator.stop();
}
