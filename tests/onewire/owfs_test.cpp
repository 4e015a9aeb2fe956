// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The OWFS backend against Debian's owserver: simulated devices (--fake,
// --tester), and the whole stack with owserver's own DS2480B driver on the
// emulated chip.

#include "adaptercontract.h"
#include "owserverpeer.h"
#include "toolrun.h"

#include "core/clock.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "onewire/adapterfactory.h"
#include "onewire/busexecutor.h"
#include "onewire/crc8.h"
#include "onewire/deviceentry.h"
#include "onewire/owfsadapter.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "tools/ds2480b-emulator/ds2480bemulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <iostream>

namespace
{
using A = OneWireAdapter;

// Creates the adapter through AdapterFactory as the program would and hands it back only if it is
// an OwfsAdapter. A refused connection string fails the test and gives null. The downcast comes
// before release(), so an adapter of another kind stays owned by `made` and is destroyed on
// return. Only a matching adapter has its ownership moved into the new unique_ptr.
std::unique_ptr<OwfsAdapter> adapterFor(const QString &connection, Clock &clock)
{
    auto made = AdapterFactory::create(connection, clock);
    EXPECT_TRUE(made) << made.error().toStdString();
    if (!made)
        return nullptr;
    auto *owfs = dynamic_cast<OwfsAdapter *>(made->get());
    if (!owfs)
        return nullptr;
    made->release();
    return std::unique_ptr<OwfsAdapter>(owfs);
}

// The ROM text of the first device the adapter finds.
QString firstRomText(OneWireAdapter &a)
{
    // The code stays zero-initialized unless a session opens and first() reports a device.
    // endSession is called in either case, and the text is made from whatever code holds at that
    // point.
    const int h = a.startSession();
    RomCode code{};
    if (h > 0 && a.first(h) >= 1)
        a.rom(h, code);
    a.endSession(h);
    return RomTextOf(code);
}

// owserver's simulated devices: every read converts, at a pinned temperature.
constexpr double kFakeC = 21.5;
// Setting the low and high bounds to the same value pins every simulated temperature at kFakeC.
// `families` is passed whole as the single argument after --fake, for example "10,28,01".
QStringList fakeArgs(const QString &families)
{
    return {QStringLiteral("--fake"), families, QStringLiteral("--temperature_low=21.5"),
            QStringLiteral("--temperature_high=21.5")};
}

// Contract backend over an owserver with three simulated families. Time here is only the backend's
// ManualClock, and owserver keeps no bus time the test controls. Members are destroyed in reverse
// order: the adapter goes first, then the owserver it talks to, then the clock it holds.
class FakeBackend final : public ContractBackend
{
public:
    FakeBackend()
    {
        // adapterFor is called even when the owserver failed to start; the contract tests are left
        // to check `started`.
        started = peer.start(fakeArgs(QStringLiteral("10,28,01")));
        adapterPtr = adapterFor(peer.connection(), clock);
    }
    OneWireAdapter &adapter() override { return *adapterPtr; }
    void letTimePass(qint64 ms) override { clock.advance(ms); }
    // Raw DS18B20 counts are sixteenths of a degree: 21.5 × 16 = 344.
    int thermometerRaw() const override { return static_cast<int>(kFakeC * 16); }
    // Every read of a fake device converts, so no power-up reading is ever seen through this
    // backend.
    bool showsPowerUp() const override { return false; }
    bool setsLineLevels() const override { return false; }

    bool started = false;
    ManualClock clock;
    OwserverPeer peer;
    std::unique_ptr<OwfsAdapter> adapterPtr;
};

// owserver -d PTY in front of the emulated DS2480B; bus time is the test's.
class EmulatedStack
{
public:
    // The emulator is built in the initializer list from a path inside `dir`, which works because
    // `dir` is declared first and so already exists. owserver is started on the emulator's pty
    // only when the emulator came up, through the short-circuiting &&.
    explicit EmulatedStack(SimOptions sim = {})
        : emulator(options(sim, dir))
    {
        const Result<void> up = emulator.start();
        started = up.ok();
        EXPECT_TRUE(started) << up.error().toStdString();
        started = started && peer.start({QStringLiteral("-d"), emulator.path()});
        adapter = adapterFor(peer.connection(), clock);
    }
    // Shutdown runs from client to service: the adapter leaves owserver, then owserver lets go of
    // the pty, then the emulator stops.
    ~EmulatedStack()
    {
        adapter.reset();
        peer.stop();
        emulator.stop();
    }
    // Runs fn on the simulated bus inside emulator.with and ignores the chip. Unlike a getter, it
    // returns nothing.
    template <class F> void bus(F fn)
    {
        emulator.with([&](Ds2480bChip &, SimBus &b) { fn(b); });
    }

    QTemporaryDir dir;
    Ds2480bEmulator emulator;
    OwserverPeer peer;
    ManualClock clock;
    std::unique_ptr<OwfsAdapter> adapter;
    bool started = false;

private:
    // With manualClock set, bus time advances only through emulator.advanceClock. The pty link
    // lives in the temporary dir and is removed with it.
    static Ds2480bEmulator::Options options(const SimOptions &sim, const QTemporaryDir &dir)
    {
        Ds2480bEmulator::Options o;
        o.sim = sim;
        o.linkPath = dir.filePath(QStringLiteral("ttyDS"));
        o.manualClock = true;
        return o;
    }
};

// Contract backend for the whole chain: OwfsAdapter, then owserver's DS2480B driver, then the
// emulated chip. letTimePass moves the emulator's bus clock, not the stack's ManualClock, because
// conversions happen on the emulated bus.
class StackBackend final : public ContractBackend
{
public:
    StackBackend()
    {
        // Pins the first simulated device at 25.0625 °C so thermometerRaw has an exact value to
        // match.
        stack.bus([](SimBus &b) { b.setFixedTemperature(0, 25.0625); });
    }
    OneWireAdapter &adapter() override { return *stack.adapter; }
    void letTimePass(qint64 ms) override { stack.emulator.advanceClock(ms); }
    // 25.0625 × 16 = 401 = 0x0191.
    int thermometerRaw() const override { return 0x0191; }
    bool setsLineLevels() const override { return false; }

    EmulatedStack stack;
};
} // namespace

// Runs the shared adapter contract once against each owserver backend. contractName turns each
// factory's first field into the test name.
INSTANTIATE_TEST_SUITE_P(Owfs, AdapterContract,
                         ::testing::Values(ContractFactory{"owserver_fake",
                                                           [] { return std::make_unique<FakeBackend>(); }},
                                           ContractFactory{"owserver_on_emulated_ds2480b",
                                                           [] { return std::make_unique<StackBackend>(); }}),
                         contractName);

// --- the protocol and the connection string ------------------------------------

TEST(OwserverProtocol, RequestIsSixBigEndianWordsThenPathAndData)
{
    // Header words in order: 0, then payload 0x1c = 28 bytes (27 path characters plus NUL), then
    // message type 2, then the flag word, then size 0x2000, then offset 0. The path follows with
    // its NUL.
    const QByteArray read = Owserver::encodeRequest(Owserver::Read, "/28.0123456789AB/latesttemp");
    ASSERT_EQ(read.size(), 24 + 28);
    EXPECT_EQ(read.left(24).toHex(), QByteArray("00000000"
                                                "0000001c"
                                                "00000002"
                                                "02000100"
                                                "00002000"
                                                "00000000"));
    EXPECT_EQ(read.mid(24), QByteArray("/28.0123456789AB/latesttemp", 28));

    // Payload 0x1b = 27 is the 25-character path, its NUL and the one value byte. The size word
    // counts only the value, and the last two bytes are the path's NUL followed by '1'.
    const QByteArray write = Owserver::encodeRequest(Owserver::Write, "/simultaneous/temperature", "1");
    EXPECT_EQ(write.mid(4, 4).toHex(), "0000001b") << "path, its NUL and the value";
    EXPECT_EQ(write.mid(16, 4).toHex(), "00000001") << "size: the value's length";
    EXPECT_EQ(write.right(2), QByteArray("\0"
                                         "1",
                                         2));
}

// Only two entries survive: the 28 device with suffix 68 and the 10 device. The bus.0 and uncached
// directories, the junk token, the 01 entry and the second 28 path, which differs only in its last
// byte, are all dropped. The eight ROM bytes include the CRC taken from the suffix, while
// deviceName leaves it out.
TEST(OwserverProtocol, ListingKeepsDevicesWithTheirRightCrcOnly)
{
    const QByteArray listing("/28.67C6697351FF.68,/bus.0,/10.F2FBE3467CC2.9D,/28.67C6697351FF.69,"
                             "/uncached,/01.000000000000.00,junk");
    // A NUL is appended because owserver's directory payload ends with one.
    const auto devices = Owserver::devicesOf(listing + QByteArray(1, '\0'));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].path, QStringLiteral("/28.67C6697351FF.68"));
    EXPECT_EQ(devices[0].rom, (std::array<std::uint8_t, 8>{0x28, 0x67, 0xC6, 0x69, 0x73, 0x51, 0xFF, 0x68}));
    EXPECT_EQ(devices[1].rom[0], 0x10);
    EXPECT_EQ(Owserver::deviceName(devices[0].rom), QStringLiteral("28.67C6697351FF"));
}

// A row of the connection table. host, port and serverArgs are checked only when `accepted` is
// true.
struct ConnectionCase
{
    const char *name;
    const char *text;
    bool accepted;
    const char *host;
    int port;
    QStringList serverArgs;
};

class OwfsConnection : public ::testing::TestWithParam<ConnectionCase>
{
};

// An empty error from check() means the text was accepted. A refusal must quote the trimmed text
// in its reason.
TEST_P(OwfsConnection, ParsesOrRefusesWithAReason)
{
    const ConnectionCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QString whyNot = AdapterFactory::check(text).error();
    EXPECT_EQ(whyNot.isEmpty(), c.accepted) << whyNot.toStdString();
    if (!c.accepted) {
        EXPECT_TRUE(whyNot.contains(text.trimmed())) << whyNot.toStdString();
        return;
    }
    // Parsing gets everything after the first colon, which is the one in the "owfs:" prefix. So
    // "owfs:[::1]:4305" hands "[::1]:4305" to the parser.
    const auto s = OwfsAdapter::parseConnection(text.mid(text.indexOf(u':') + 1));
    ASSERT_TRUE(s) << s.error().toStdString();
    EXPECT_EQ(s->host, QString::fromUtf8(c.host));
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(s->serverArgs, c.serverArgs);
}

// Host forms fall back to port 4304 when no port is given. Text starting with an option leaves the
// host empty and becomes owserver arguments, and a quoted path with a space stays one argument.
// The refused rows cover an empty string, ports 0 and 70000, an unbracketed IPv6 address, shell
// characters, the -p and -c options and a -d with no path.
INSTANTIATE_TEST_SUITE_P(
    Rows, OwfsConnection,
    ::testing::Values(ConnectionCase{"host_and_port", "owfs:localhost:4304", true, "localhost", 4304, {}},
                      ConnectionCase{"host_only_default_port", "owfs:pi.local", true, "pi.local", 4304, {}},
                      ConnectionCase{"ipv6_in_brackets", "owfs:[::1]:4305", true, "::1", 4305, {}},
                      ConnectionCase{"usb", "owfs:-u", true, "", 4304, {"-u"}},
                      ConnectionCase{"all_usb", "owfs:-uall", true, "", 4304, {"-uall"}},
                      ConnectionCase{"i2c_all", "owfs:--i2c=ALL:ALL", true, "", 4304, {"--i2c=ALL:ALL"}},
                      ConnectionCase{"kernel_w1", "owfs:--w1", true, "", 4304, {"--w1"}},
                      ConnectionCase{
                          "serial_device", "owfs:-d /dev/ttyUSB0", true, "", 4304, {"-d", "/dev/ttyUSB0"}},
                      ConnectionCase{"quoted_path",
                                     "owfs:-d \"/dev/serial/by-id/usb a\"",
                                     true,
                                     "",
                                     4304,
                                     {"-d", "/dev/serial/by-id/usb a"}},
                      ConnectionCase{"empty", "owfs:", false, "", 0, {}},
                      ConnectionCase{"port_zero", "owfs:localhost:0", false, "", 0, {}},
                      ConnectionCase{"port_too_big", "owfs:localhost:70000", false, "", 0, {}},
                      ConnectionCase{"bare_ipv6", "owfs:::1:4304", false, "", 0, {}},
                      ConnectionCase{"shell_in_host", "owfs:localhost;rm -rf x:4304", false, "", 0, {}},
                      ConnectionCase{"listening_option", "owfs:-u -p 0.0.0.0:4304", false, "", 0, {}},
                      ConnectionCase{"config_file_option", "owfs:-c /etc/passwd", false, "", 0, {}},
                      ConnectionCase{"device_without_path", "owfs:-d", false, "", 0, {}},
                      ConnectionCase{"shell_words", "owfs:-u; touch x", false, "", 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- owserver with simulated devices --------------------------------------------

TEST(OwfsFake, SearchListsEveryDeviceWithItsFullRom)
{
    // owdir's listing of the same owserver is the reference each search result is checked against.
    FakeBackend b;
    ASSERT_TRUE(b.started);
    const ToolRun listed =
        runTool(tool("owdir"), {QStringLiteral("-s"), b.peer.address(), QStringLiteral("/")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();

    const int h = b.adapter().startSession();
    ASSERT_GT(h, 0) << b.adapterPtr->lastError().toStdString();
    QStringList found;
    // first() and then next() repeat until either returns below 1.
    for (int r = b.adapter().first(h); r >= 1; r = b.adapter().next(h)) {
        RomCode code{};
        ASSERT_EQ(b.adapter().rom(h, code), 1);
        // owserver's listing has no CRC byte: family and id must be there, the CRC right.
        const QString text = RomDisplayText(code);
        // RomDisplayText begins with two family characters and twelve id characters. Those are
        // rebuilt into owserver's "/FF.IIIIIIIIIIII" path form, without the CRC.
        EXPECT_TRUE(listed.out.contains(QStringLiteral("/%1.%2").arg(text.left(2), text.mid(2, 12))))
            << text.toStdString() << " not in " << listed.out.toStdString();
        found << text.left(2);
    }
    b.adapter().endSession(h);
    found.sort();
    // Sorting makes the check independent of search order; the three families given to --fake must
    // each appear exactly once.
    EXPECT_EQ(found, (QStringList{"01", "10", "28"}));
}

// A measurement pass as the program makes it, and the missing owserver named.
TEST(OwfsFake, SensorNetReadsThroughOwserverAndNamesItWhenGone)
{
    // The C locale makes readings come out with a dot, as "21.5".
    Regional::setLocale(QLocale::c());
    QTemporaryDir dir;
    ManualClock clock;
    OwserverPeer peer;
    ASSERT_TRUE(peer.start(fakeArgs(QStringLiteral("28"))));
    auto adapter = adapterFor(peer.connection(), clock);
    // The ini file lives in the temporary dir. The device row appears only after the first
    // device's ROM is written under Devices before the scan.
    SensorNet net(*adapter, dir.filePath(QStringLiteral("alembix.ini")));
    ASSERT_TRUE(
        WriteIni(QStringLiteral("Devices"), firstRomText(*adapter), QStringLiteral("1,куб"), net.iniPath()));
    net.ScanDevices();
    ASSERT_EQ(net.grid().rows(), 2);
    ASSERT_TRUE(net.MeasureAll());
    EXPECT_EQ(net.grid().text(1, 2), QStringLiteral("21.5")) << net.failure(1).toStdString();
    EXPECT_TRUE(net.failure(1).isEmpty());

    // With owserver gone, MeasureAll still returns true. The failure shows up as NoAdapter on
    // startSession, with owserver's address in both the adapter's and the net's error.
    peer.stop();
    ASSERT_TRUE(net.MeasureAll());
    EXPECT_EQ(adapter->startSession(), A::NoAdapter);
    EXPECT_TRUE(adapter->lastError().contains(peer.address())) << adapter->lastError().toStdString();
    net.requestScan();
    EXPECT_TRUE(net.adapterError().contains(peer.address())) << net.adapterError().toStdString();
    // A scan with no owserver leaves one row, one fewer than with the device present.
    EXPECT_EQ(net.grid().rows(), 1) << "no owserver: an empty bus";

    // Tried again only after the retry delay, then found.
    ASSERT_TRUE(peer.start(fakeArgs(QStringLiteral("28")), peer.port()));
    // owserver is back on the same port, but the adapter does not try again until RetryDelayMs has
    // passed on its ManualClock. Advancing by exactly that delay is enough, and a good session
    // clears lastError.
    EXPECT_EQ(adapter->startSession(), A::NoAdapter);
    clock.advance(OwfsAdapter::RetryDelayMs);
    const int h = adapter->startSession();
    EXPECT_GT(h, 0) << adapter->lastError().toStdString();
    adapter->endSession(h);
    EXPECT_TRUE(adapter->lastError().isEmpty());
}

// Every read gives the same answers as OWFS's own owdir and owread on the
// same owserver. --tester devices have fixed ids and distinct temperatures.
TEST(OwfsFake, AlembixOnewireAgreesWithOwread)
{
    // --tester gives two 28 devices and one 10 device with fixed ids, which the CLI's scan and
    // read are checked against.
    OwserverPeer peer;
    ASSERT_TRUE(peer.start({QStringLiteral("--tester"), QStringLiteral("28,28,10")}));
    const QString cli = QStringLiteral(ALEMBIX_ONEWIRE_CLI);
    const QString owread = tool("owread");
    const QString server = peer.address();

    const ToolRun scan =
        runTool(cli, {QStringLiteral("--adapter"), peer.connection(), QStringLiteral("scan")});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    const ToolRun read =
        runTool(cli, {QStringLiteral("--adapter"), peer.connection(), QStringLiteral("read")});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();

    // Each scan line starts with the full ROM text, then a tab.
    const QStringList scanned = scan.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(scanned.size(), 3) << scan.out.toStdString();
    int thermometers = 0;
    for (const QString &line : scanned) {
        const QString rom = line.section(u'\t', 0, 0);
        // The owserver path drops the CRC, taking the family and then the 12 id characters.
        const QString path = QStringLiteral("/%1.%2").arg(rom.left(2), rom.mid(2, 12));
        const ToolRun address =
            runTool(owread, {QStringLiteral("-s"), server, path + QStringLiteral("/address")});
        EXPECT_EQ(address.out.trimmed(), rom) << "owread gives the whole ROM with its CRC";
        if (!rom.startsWith(QStringLiteral("28")))
            continue;
        ++thermometers;
        const ToolRun temp =
            runTool(owread, {QStringLiteral("-s"), server,
                             QStringLiteral("/uncached") + path + QStringLiteral("/temperature")});
        // Finds the reading in the CLI's read output: the escaped ROM, a tab, a signed number and
        // a newline.
        const QRegularExpression ours(QRegularExpression::escape(rom) + QStringLiteral("\\t(-?[0-9.]+)\\n"));
        const auto m = ours.match(read.out);
        ASSERT_TRUE(m.hasMatch()) << read.out.toStdString();
        // A DS18B20 resolves 1/16 °C; the tester's values are not all on that grid.
        EXPECT_NEAR(m.captured(1).toDouble(), temp.out.trimmed().toDouble(), 1.0 / 32 + 0.005)
            << rom.toStdString();
    }
    EXPECT_EQ(thermometers, 2);
}

// --- an owserver of our own -------------------------------------------------------

TEST(OwfsOwnServer, StartsOnLoopbackAndStopsWithTheAdapter)
{
    // The connection names only owserver options, so the adapter starts its own owserver. It has
    // no port before the first session.
    ManualClock clock;
    auto adapter =
        adapterFor(QStringLiteral("owfs:--fake 28 --temperature_low=30 --temperature_high=30"), clock);
    ASSERT_TRUE(adapter);
    EXPECT_FALSE(adapter->ownServerPort());
    const int h = adapter->startSession();
    ASSERT_GT(h, 0) << adapter->lastError().toStdString();
    const auto port = adapter->ownServerPort();
    ASSERT_TRUE(port);
    ASSERT_GE(adapter->first(h), 1);
    RomCode code{};
    adapter->rom(h, code);
    EXPECT_EQ(code[0], 0x28);

    // owread sees the same server, on loopback.
    const QString path = QStringLiteral("/uncached/%1.%2/temperature")
                             .arg(RomDisplayText(code).left(2), RomDisplayText(code).mid(2, 12));
    const ToolRun temp =
        runTool(tool("owread"), {QStringLiteral("-s"), QStringLiteral("127.0.0.1:%1").arg(*port), path});
    EXPECT_NEAR(temp.out.trimmed().toDouble(), 30.0, 1e-9) << temp.err.toStdString();

    // close(h) returning 1 must also stop the owserver: the port is forgotten and a connect within
    // one second fails.
    EXPECT_EQ(adapter->close(h), 1);
    EXPECT_FALSE(adapter->ownServerPort());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, *port);
    EXPECT_FALSE(s.waitForConnected(1000)) << "owserver still listening after close()";

    // A new session starts it again.
    const int h2 = adapter->startSession();
    EXPECT_GT(h2, 0) << adapter->lastError().toStdString();
    adapter->endSession(h2);
}

// As the program runs it: every call on the bus thread, the owserver
// started there; no level to give a pulse, and that said.
TEST(OwfsOwnServer, RunsOnTheBusThread)
{
    // A QCoreApplication exists for the whole test, as in the program.
    int argc = 1;
    char name[] = "onewire_owfs_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Regional::setLocale(QLocale::c());
    QTemporaryDir dir;
    ManualClock clock;
    auto adapter =
        adapterFor(QStringLiteral("owfs:--fake 28 --temperature_low=30 --temperature_high=30"), clock);
    ASSERT_TRUE(adapter);
    SensorNet net(*adapter, dir.filePath(QStringLiteral("alembix.ini")));
    std::optional<quint16> port;
    {
        // The executor lives only in this block. setExecutor(nullptr) runs before it is destroyed,
        // and flush() comes between each request and the checks on its result.
        ThreadBusExecutor bus;
        net.setExecutor(&bus);
        QString rom;
        net.onBus([&] { rom = firstRomText(*adapter); });
        bus.flush();
        ASSERT_TRUE(WriteIni(QStringLiteral("Devices"), rom, QStringLiteral("1,куб"), net.iniPath()));
        net.requestScan();
        bus.flush();
        bool measured = false;
        net.requestMeasure([&](bool m) { measured = m; });
        bus.flush();
        EXPECT_TRUE(measured);
        EXPECT_EQ(net.grid().text(1, 2), QStringLiteral("30")) << net.failure(1).toStdString();

        // OWFS has no line level to set, so a pulse leaves the level Normal and puts a reason in
        // adapterError. endPulse clears it again.
        net.beginPulse();
        bus.flush();
        EXPECT_EQ(net.lineLevel(), A::LevelNormal);
        EXPECT_TRUE(net.adapterError().contains(QStringLiteral("подтяжки")))
            << net.adapterError().toStdString();
        net.endPulse();
        bus.flush();
        EXPECT_TRUE(net.adapterError().isEmpty()) << net.adapterError().toStdString();
        // The port is read while the bus still exists. After adapter.reset() nothing may listen on
        // it.
        port = adapter->ownServerPort();
        net.setExecutor(nullptr);
    }
    ASSERT_TRUE(port);
    adapter.reset();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, *port);
    EXPECT_FALSE(s.waitForConnected(1000)) << "owserver still listening after the adapter went";
}

TEST(OwfsOwnServer, AServerThatEndsIsNoAdapterWithItsOwnWords)
{
    ManualClock clock;
    // owserver is started with a link that cannot open. The session fails as NoAdapter, the error
    // names the path, and no port is kept.
    auto adapter = adapterFor(QStringLiteral("owfs:--link=/nonexistent/ttyLINK"), clock);
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->startSession(), A::NoAdapter);
    EXPECT_TRUE(adapter->lastError().contains(QStringLiteral("/nonexistent/ttyLINK")))
        << adapter->lastError().toStdString();
    EXPECT_FALSE(adapter->ownServerPort());
}

// --- the whole stack: owserver's DS2480B driver on the emulated chip --------------

class OwfsStack : public ::testing::Test
{
protected:
    // Fixture for the full stack: C locale, and the first simulated device pinned at 23.5625 °C,
    // shown as "23.56".
    OwfsStack()
    {
        Regional::setLocale(QLocale::c());
        stack.bus([](SimBus &b) { b.setFixedTemperature(0, 23.5625); });
    }
    // Discovery with the first thermometer switched on.
    void discover()
    {
        // The ROM comes from default SimOptions, matching the default-constructed stack, so the
        // ini entry names the device the emulator actually has.
        const QString rom = RomTextOf(romCodeOf(SimBus::firstThermometerRom(SimOptions{})));
        ASSERT_TRUE(WriteIni(QStringLiteral("Devices"), rom, QStringLiteral("1,куб"), net.iniPath()));
        net.ScanDevices();
        ASSERT_EQ(net.grid().rows(), 2);
    }
    QString cell() { return net.grid().text(1, 2); }
    // Passes a conversion apart until one reads the pinned temperature.
    // owserver's serial driver may miss a reply on a loaded machine and
    // then gives "-" for a tick, as it would on a noisy line.
    bool readsPinned()
    {
        // At most 20 passes, each moving the emulated bus 800 ms so a conversion can finish. Each
        // failed pass is logged to stderr.
        for (int pass = 0; pass < 20; ++pass) {
            stack.emulator.advanceClock(800);
            net.MeasureAll();
            if (cell() == QStringLiteral("23.56"))
                return true;
            std::cerr << "pass " << pass << ": " << net.failure(1).toStdString() << '\n';
        }
        return false;
    }

    // net is declared after stack because it uses stack.adapter, and it is destroyed before it.
    QTemporaryDir dir;
    EmulatedStack stack;
    SensorNet net{*stack.adapter, dir.filePath(QStringLiteral("alembix.ini"))};
};

// The first measurement sees the power-up value and must show "-" with a reason. Later passes read
// the conversion.
TEST_F(OwfsStack, PowerUpValueIsNoReadingThenTheConversionIs)
{
    ASSERT_TRUE(stack.started);
    discover();
    ASSERT_TRUE(net.MeasureAll());
    EXPECT_EQ(cell(), QStringLiteral("-"));
    EXPECT_FALSE(net.failure(1).isEmpty());

    EXPECT_TRUE(readsPinned());
    EXPECT_TRUE(net.failure(1).isEmpty());
}

struct FaultCase
{
    const char *name;
    SimFault fault;
};

// Adds the fault parameter to the OwfsStack fixture.
class OwfsStackFaults : public OwfsStack, public ::testing::WithParamInterface<FaultCase>
{
};

// A fault after good readings: "-" and a reason, never the last good value.
TEST_P(OwfsStackFaults, GiveADashAndTheReason)
{
    ASSERT_TRUE(stack.started);
    discover();
    net.MeasureAll();
    ASSERT_TRUE(readsPinned());

    // The fault is switched on only after a good reading, so a stale value would still be in the
    // cell if it were kept.
    stack.bus([](SimBus &b) { b.setFault(GetParam().fault, true); });
    stack.emulator.advanceClock(800);
    ASSERT_TRUE(net.MeasureAll());
    EXPECT_EQ(cell(), QStringLiteral("-"));
    EXPECT_FALSE(net.failure(1).isEmpty());
}

// One row for each SimFault tried.
INSTANTIATE_TEST_SUITE_P(Rows, OwfsStackFaults,
                         ::testing::Values(FaultCase{"bad_crc", SimFault::BadCrc},
                                           FaultCase{"vanished", SimFault::Vanish},
                                           FaultCase{"zero_scratchpad", SimFault::ZeroScratchpad}),
                         [](const auto &info) { return std::string(info.param.name); });

// The adapter behind owserver unplugged and plugged in again: no reading
// and a reason while it is gone, readings again once owserver has reopened
// it.
TEST_F(OwfsStack, AdapterUnpluggedBehindOwserverAndBack)
{
    ASSERT_TRUE(stack.started);
    discover();
    net.MeasureAll();
    ASSERT_TRUE(readsPinned());

    // The emulator's port goes away under a running owserver.
    stack.emulator.disconnect();
    ASSERT_TRUE(net.MeasureAll());
    EXPECT_EQ(cell(), QStringLiteral("-"));
    // owserver's answer depends on how far its driver got before the port
    // vanished: the bus gone (named), or a garbled read.
    EXPECT_FALSE(net.failure(1).isEmpty());
    // Discovery, as the program runs it again while nothing is found.
    net.requestScan();

    // After reconnecting, the sensor is pinned to 23.5625 again before any reading is expected.
    const Result<void> up = stack.emulator.reconnect();
    ASSERT_TRUE(up) << up.error().toStdString();
    stack.bus([](SimBus &b) { b.setFixedTemperature(0, 23.5625); });
    // owserver reopens a failed port only every few seconds.
    QElapsedTimer waited;
    waited.start();
    // Bounded by 60 s of wall-clock time, not the ManualClock, because owserver reopens the port
    // on its own real schedule.
    while (net.grid().rows() != 2 && waited.elapsed() < 60'000)
        net.ScanDevices();
    ASSERT_EQ(net.grid().rows(), 2);
    net.MeasureAll();
    EXPECT_TRUE(readsPinned());
}

// alembix-onewire over the owserver it starts on the emulated adapter reads
// what it reads over the serial backend on the same adapter.
TEST(OwfsCli, OwnOwserverOnTheEmulatorReadsAsTheSerialBackend)
{
    // manualClock is left at its default here, unlike the fixtures. The temperature is pinned
    // before the emulator starts.
    QTemporaryDir dir;
    Ds2480bEmulator::Options options;
    options.linkPath = dir.filePath(QStringLiteral("ttyDS"));
    Ds2480bEmulator emulator(options);
    emulator.with([](Ds2480bChip &, SimBus &b) { b.setFixedTemperature(0, 23.5625); });
    const Result<void> up = emulator.start();
    ASSERT_TRUE(up) << up.error().toStdString();
    const QString cli = QStringLiteral(ALEMBIX_ONEWIRE_CLI);
    // Each command runs first over the serial backend, then over an own owserver on the same pty.
    // The two runs are in sequence, so the port is held by one at a time. Their outputs must match
    // byte for byte.
    for (const char *command : {"scan", "read"}) {
        const ToolRun serial =
            runTool(cli, {QStringLiteral("--adapter"), QStringLiteral("ds2480b:") + emulator.path(),
                          QString::fromLatin1(command)});
        const ToolRun owfs =
            runTool(cli, {QStringLiteral("--adapter"), QStringLiteral("owfs:-d ") + emulator.path(),
                          QString::fromLatin1(command)});
        // The serial run must succeed before its output serves as the reference.
        ASSERT_EQ(serial.exitCode, 0) << serial.err.toStdString();
        EXPECT_EQ(owfs.exitCode, 0) << owfs.err.toStdString();
        EXPECT_EQ(owfs.out, serial.out) << command;
    }
    emulator.stop();
}
