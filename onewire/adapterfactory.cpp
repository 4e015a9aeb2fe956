// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/adapterfactory.h"

#include "core/inifile.h"
#include "core/numbers.h"
#include "onewire/ds2480badapter.h"
#include "onewire/onewirelog.h"
#include "onewire/owfsadapter.h"
#include "onewire/simbus.h"

#include <QFileInfo>

#include <algorithm>

QString AdapterFactory::acceptedForms()
{
    return QStringLiteral("sim, sim:ПАРАМЕТР=ЗНАЧЕНИЕ,... (например sim:seed=2,faults=badcrc), "
                          "ds2480b:ПУТЬ[?baud=СКОРОСТЬ] (например ds2480b:/dev/ttyUSB0), "
                          "owfs:ХОСТ:ПОРТ (работающий owserver, например owfs:localhost:4304), "
                          "owfs:ПАРАМЕТРЫ_OWSERVER (свой owserver, например owfs:-u, owfs:--i2c=ALL:ALL, "
                          "owfs:--w1, owfs:-d /dev/ttyUSB0)");
}

namespace
{
struct Parsed
{
    std::optional<SimOptions> sim;
    std::optional<Ds2480bAdapter::Settings> serial;
    std::optional<OwfsAdapter::Settings> owfs;
};

// The backend's settings, or why the string is not understood.
Result<Parsed> parse(const QString &connection)
{
    const QString conn = connection.trimmed();
    const qsizetype colon = conn.indexOf(u':');
    const QString kind = AdapterFactory::kindOf(conn);
    const QString rest = colon < 0 ? QString() : conn.mid(colon + 1);
    const auto refused = [&conn](const QString &why) {
        return fail(QStringLiteral("Неверные параметры адаптера 1-Wire «%1»: %2.").arg(conn, why));
    };
    Parsed p;
    if (kind == u"sim") {
        const auto sim = SimOptions::parse(rest);
        if (!sim)
            return refused(sim.error());
        p.sim = *sim;
    } else if (kind == u"ds2480b" && !rest.isEmpty()) {
        const auto serial = Ds2480bAdapter::parseConnection(rest);
        if (!serial)
            return refused(serial.error());
        p.serial = *serial;
    } else if (kind == u"owfs") {
        const auto owfs = OwfsAdapter::parseConnection(rest);
        if (!owfs)
            return refused(owfs.error());
        p.owfs = *owfs;
    } else {
        return fail(QStringLiteral("Неизвестный адаптер 1-Wire «%1». Допустимые формы: %2.")
                        .arg(conn, AdapterFactory::acceptedForms()));
    }
    return p;
}
} // namespace

Result<void> AdapterFactory::check(const QString &connection)
{
    if (const auto p = parse(connection); !p)
        return fail(p.error());
    return {};
}

Result<std::unique_ptr<OneWireAdapter>> AdapterFactory::create(const QString &connection, Clock &clock,
                                                               const Options &options)
{
    auto parsed = parse(connection);
    if (!parsed)
        return fail(parsed.error());
    Parsed &p = *parsed;
    std::unique_ptr<OneWireAdapter> adapter;
    if (p.sim) {
        if (options.simSpeed)
            p.sim->speed = *options.simSpeed;
        adapter = std::make_unique<SimBus>(clock, *p.sim);
    } else if (p.owfs) {
        adapter = std::make_unique<OwfsAdapter>(*p.owfs, clock);
    } else {
        adapter = std::make_unique<Ds2480bAdapter>(*p.serial, clock);
    }
    qCInfo(lcOneWire).noquote() << "adapter" << connection;
    return Result<std::unique_ptr<OneWireAdapter>>(std::move(adapter));
}

QString AdapterFactory::serialPortFor(const QString &comPort,
                                      const std::function<bool(const QString &)> &exists)
{
    const auto port = std::max<std::int64_t>(1, Numbers::roundToWhole(Numbers::lenientValue(comPort)));
    const QString usb = QStringLiteral("/dev/ttyUSB%1").arg(port - 1);
    const bool haveUsb = exists ? exists(usb) : QFileInfo::exists(usb);
    return haveUsb ? usb : QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

QString AdapterFactory::defaultConnection(const QString &comPort,
                                          const std::function<bool(const QString &)> &exists)
{
    return QStringLiteral("ds2480b:") + serialPortFor(comPort, exists);
}

QString AdapterFactory::kindOf(const QString &connection)
{
    return connection.trimmed().section(u':', 0, 0);
}

QString AdapterFactory::choose(const QString &adapterOption, const QString &iniPath, const QString &comPort)
{
    const QString chosen =
        OptionOrIni(adapterOption, QStringLiteral("Main"), QStringLiteral("Adapter"), iniPath);
    return chosen.isEmpty() ? defaultConnection(comPort) : chosen;
}
