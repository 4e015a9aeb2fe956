// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// alembix-onewire: checks the 1-Wire wiring before a run.
// Exit codes: 0 success, 1 no device or a failed read, 2 bad arguments.

#include "core/clock.h"
#include "core/numbers.h"
#include "onewire/adapterfactory.h"
#include "onewire/deviceentry.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "onewire/simoptions.h"
#include "onewire/valveoutput.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>

#include <cmath>
#include <optional>

namespace
{
enum Exit { Ok = 0, NoDevice = 1, BadArguments = 2 };

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

QString familyName(int family)
{
    switch (family) {
    case 0x28:
        return QStringLiteral("DS18B20");
    case 0x10:
        return QStringLiteral("DS18S20");
    case 0x01:
        return QStringLiteral("DS2401");
    case 0x3A:
        return QStringLiteral("DS2413");
    case 0x29:
        return QStringLiteral("DS2408");
    default:
        return QString();
    }
}

// One session; the caller ends it. 0 or below when the adapter did not open.
int open(OneWireAdapter &a)
{
    const int h = a.startSession();
    if (h > 0)
        a.setup(h);
    return h;
}

// A failure, then the adapter's own reason ("port busy", "no answer") when it has one.
void fault(OneWireAdapter &a, const char *what)
{
    err() << what << '\n';
    if (const QString why = a.lastError(); !why.isEmpty())
        err() << why << '\n';
}

int scan(OneWireAdapter &a)
{
    const int h = open(a);
    if (h <= 0) {
        fault(a, "Адаптер 1-Wire не отвечает: устройства не найдены.");
        return NoDevice;
    }
    const auto found = searchAll(a, h);
    a.endSession(h);
    for (const RomCode &code : found) {
        out() << RomDisplayText(code) << '\t'
              << QStringLiteral("%1").arg(code[0], 2, 16, QLatin1Char('0')).toUpper() << '\t'
              << familyName(code[0]);
        // A switch the valve can hang on: its --valve text, first channel.
        if (code[0] == ValveOutput::Ds2413Family || code[0] == ValveOutput::Ds2408Family) {
            ValveOutput valve;
            valve.kind = ValveOutput::Kind::Switch;
            for (std::size_t i = 0; i < valve.rom.size(); ++i)
                valve.rom[i] = static_cast<std::uint8_t>(code[i]);
            out() << '\t' << valve.toString();
        }
        out() << '\n';
    }
    if (found.empty()) {
        fault(a, "Устройства не найдены.");
        return NoDevice;
    }
    return Ok;
}

// The program's own measurement pass, over every thermometer found: one
// pass starts the conversions, a second reads them once they have ended.
int read(OneWireAdapter &a, Clock &clock)
{
    SensorNet net(a, QString());
    const auto found = net.takeEveryThermometer();
    if (!found) {
        err() << "Адаптер 1-Wire не отвечает: устройства не найдены.\n" << found.error() << '\n';
        return NoDevice;
    }
    if (*found == 0) {
        fault(a, "Термометры DS18B20 не найдены.");
        return NoDevice;
    }
    QEventLoop loop;
    net.measureConverted(clock, [&loop] { loop.quit(); });
    loop.exec();

    int result = Ok;
    for (std::size_t i = 0; i < *found; ++i) {
        const int row = static_cast<int>(i) + 1;
        const auto celsius = net.reading(row);
        if (!celsius)
            result = NoDevice;
        // The reading is kept to two places, as the window shows it; a
        // DS18B20 counts sixteenths of a degree, and the nearest sixteenth
        // is its own value (-10.125 as digitemp and owread print it).
        out() << RomDisplayText(net.Devices()->at(i).RomCode) << '\t'
              << (celsius ? Numbers::formatShortest(std::round(*celsius * 16) / 16, u'.')
                          : QStringLiteral("-\t") + net.failure(row))
              << '\n';
    }
    return result;
}

int level(OneWireAdapter &a, int wanted)
{
    const int h = open(a);
    if (h <= 0) {
        fault(a, "Адаптер 1-Wire не отвечает: уровень не изменён.");
        return NoDevice;
    }
    const int now = a.oneWireLevel(h, OneWireAdapter::OperationSet, wanted, OneWireAdapter::PrimeNow);
    a.endSession(h);
    out() << "уровень: " << now << '\n';
    return now == wanted ? Ok : NoDevice;
}
// What the simulated bus took other than as written (a start temperature
// above the boiling point), on stderr.
void sayNotes(const QString &connection)
{
    if (!connection.startsWith(QLatin1String("sim")))
        return;
    const qsizetype colon = connection.indexOf(u':');
    if (const auto sim = SimOptions::parse(colon < 0 ? QString() : connection.mid(colon + 1))) {
        for (const QString &note : sim->notes)
            err() << note << '\n';
    }
}

constexpr double MaxSimSeconds = 1e7;

// The SECONDS of sim-state, or the refusal that names the range.
std::optional<double> simSecondsOf(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && std::isfinite(v) && v >= 0 && v <= MaxSimSeconds)
        return v;
    err() << "sim-state: неверное число секунд «" << text << "» (нужно от 0 до "
          << Numbers::formatShortest(MaxSimSeconds, u'.') << ").\n";
    return std::nullopt;
}

// The simulated still's ground truth after `seconds` of program time (times
// the bus's speed), the take-off valve held open throughout when `open`.
int simState(const QString &connection, const AdapterFactory::Options &options, double seconds, bool open)
{
    ManualClock clock;
    auto made = AdapterFactory::create(connection, clock, options);
    if (!made) {
        err() << made.error() << '\n';
        return BadArguments;
    }
    auto *bus = dynamic_cast<SimBus *>(made->get());
    if (!bus) {
        err() << "sim-state: только для симулятора (--adapter sim...).\n";
        return BadArguments;
    }
    if (open) {
        const int h = bus->startSession();
        bus->oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelStrongPullUp,
                          OneWireAdapter::PrimeNow);
        bus->endSession(h);
    }
    clock.advance(static_cast<qint64>(seconds * 1000.0));
    const StillModel::Truth t = bus->truth();
    const auto line = [](const char *name, double value) {
        out() << name << '=' << Numbers::formatShortest(Numbers::roundHalfEven(value, 4), u'.') << '\n';
    };
    line("model_s", t.modelSeconds);
    line("temp_c", t.tempC);
    line("boiling", t.boiling ? 1 : 0);
    line("dry", t.dry ? 1 : 0);
    if (t.bubblePointC) // a dry boiler holds no liquid to boil
        line("bubble_point_c", *t.bubblePointC);
    line("charge_l", t.chargeL);
    line("charge_percent", t.chargeStrength);
    line("charge_ethanol_l", t.chargeEthanolL);
    line("left_l", t.leftL);
    line("left_percent", t.leftStrength);
    line("left_ethanol_l", t.leftEthanolL);
    line("out_l", t.outL);
    line("out_percent", t.outStrength);
    line("out_ethanol_l", t.outEthanolL);
    if (t.distillateStrength) // the column gives nothing while nothing boils
        line("head_percent", *t.distillateStrength);
    return Ok;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Проверка шины 1-Wire.\n  scan                      список устройств: ROM и семейство\n"
        "  read                      температура каждого DS18B20, или \"-\" и причина\n"
        "  level normal|pullup|break уровень линии\n"
        "  sim-state [СЕКУНДЫ] [open] симулятор: куб и отбор после стольких секунд (клапан открыт с open)"));
    p.addHelpOption();
    p.addOption({QStringLiteral("adapter"), QStringLiteral("адаптер: ") + AdapterFactory::acceptedForms(),
                 QStringLiteral("STRING")});
    p.addOption({QStringLiteral("settings"), QStringLiteral("файл настроек с ключом Adapter в разделе Main"),
                 QStringLiteral("FILE")});
    p.addOption({QStringLiteral("port"), QStringLiteral("номер порта ComPort (по умолчанию 1)"),
                 QStringLiteral("N"), QStringLiteral("1")});
    p.addOption(
        {QStringLiteral("sim-speed"), QStringLiteral("ускорение времени симуляции"), QStringLiteral("N")});
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("scan, read, level или sim-state"));

    // "sim-state -5" would read as an option: refuse it as a number.
    const QStringList all = app.arguments();
    if (const qsizetype at = all.indexOf(QStringLiteral("sim-state")); at > 0 && at + 1 < all.size()) {
        const QString next = all[at + 1];
        bool number = false;
        next.toDouble(&number);
        if (number && next.startsWith(u'-')) {
            simSecondsOf(next);
            return BadArguments;
        }
    }
    if (!p.parse(all)) {
        err() << p.errorText() << '\n';
        return BadArguments;
    }
    if (p.isSet(QStringLiteral("help"))) {
        out() << p.helpText();
        return Ok;
    }
    // Qt's own options are only in the help that process() prints; it exits.
    if (p.isSet(QStringLiteral("help-all")))
        p.process(app);

    const QStringList args = p.positionalArguments();
    const QString command = args.value(0);
    int wantedLevel = -1;
    if (command == u"level" && args.size() == 2) {
        const QString l = args[1];
        wantedLevel = l == u"normal" ? 0 : l == u"pullup" ? 1 : l == u"break" ? 2 : -1;
    }
    double simSeconds = 0;
    bool simOpen = false;
    bool wantsSimState = command == u"sim-state" && args.size() <= 3;
    if (wantsSimState && args.size() >= 2) {
        const auto seconds = simSecondsOf(args[1]);
        if (!seconds)
            return BadArguments;
        simSeconds = *seconds;
        simOpen = args.size() == 3 && args[2] == u"open";
        wantsSimState = args.size() == 2 || simOpen;
    }
    const bool known = (command == u"scan" && args.size() == 1) || (command == u"read" && args.size() == 1) ||
                       wantedLevel >= 0 || wantsSimState;
    if (!known) {
        err()
            << "Нужна одна команда: scan, read, level normal|pullup|break или sim-state [СЕКУНДЫ] [open].\n";
        return BadArguments;
    }

    AdapterFactory::Options options;
    if (p.isSet(QStringLiteral("sim-speed"))) {
        bool ok = false;
        const double speed = p.value(QStringLiteral("sim-speed")).toDouble(&ok);
        if (!ok || speed <= 0) {
            err() << "--sim-speed: нужно положительное число.\n";
            return BadArguments;
        }
        options.simSpeed = speed;
    }

    const QString connection =
        AdapterFactory::choose(p.value(QStringLiteral("adapter")), p.value(QStringLiteral("settings")),
                               p.value(QStringLiteral("port")));
    sayNotes(connection);
    if (wantsSimState)
        return simState(connection, options, simSeconds, simOpen);
    SystemClock clock;
    auto made = AdapterFactory::create(connection, clock, options);
    if (!made) {
        err() << made.error() << '\n';
        return BadArguments;
    }
    OneWireAdapter &a = **made;
    if (command == u"scan")
        return scan(a);
    if (command == u"read")
        return read(a, clock);
    return level(a, wantedLevel);
}
