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
    QString kind;
    QString rest;
    std::optional<SimOptions> sim;
    std::optional<Ds2480bAdapter::Settings> serial;
    std::optional<OwfsAdapter::Settings> owfs;
    QString error;
};

Parsed parse(const QString &connection)
{
    Parsed p;
    const QString conn = connection.trimmed();
    const qsizetype colon = conn.indexOf(u':');
    p.kind = colon < 0 ? conn : conn.left(colon);
    p.rest = colon < 0 ? QString() : conn.mid(colon + 1);
    if (p.kind == u"sim") {
        if (const auto sim = SimOptions::parse(p.rest))
            p.sim = *sim;
        else
            p.error = QStringLiteral("Неверные параметры адаптера 1-Wire «%1»: %2.").arg(conn, sim.error());
    } else if (p.kind == u"ds2480b" && !p.rest.isEmpty()) {
        QString why;
        p.serial = Ds2480bAdapter::parseConnection(p.rest, &why);
        if (!p.serial)
            p.error = QStringLiteral("Неверные параметры адаптера 1-Wire «%1»: %2.").arg(conn, why);
    } else if (p.kind == u"owfs") {
        QString why;
        p.owfs = OwfsAdapter::parseConnection(p.rest, &why);
        if (!p.owfs)
            p.error = QStringLiteral("Неверные параметры адаптера 1-Wire «%1»: %2.").arg(conn, why);
    } else {
        p.error = QStringLiteral("Неизвестный адаптер 1-Wire «%1». Допустимые формы: %2.")
                      .arg(conn, AdapterFactory::acceptedForms());
    }
    return p;
}
} // namespace

QString AdapterFactory::check(const QString &connection)
{
    return parse(connection).error;
}

AdapterFactory::Result AdapterFactory::create(const QString &connection, Clock &clock, const Options &options)
{
    Result r;
    Parsed p = parse(connection);
    if (!p.error.isEmpty()) {
        r.error = p.error;
    } else if (p.sim) {
        if (options.simSpeed)
            p.sim->speed = *options.simSpeed;
        r.adapter = std::make_unique<SimBus>(clock, *p.sim);
    } else if (p.owfs) {
        r.adapter = std::make_unique<OwfsAdapter>(*p.owfs, clock);
    } else {
        r.adapter = std::make_unique<Ds2480bAdapter>(*p.serial, clock);
    }
    if (r.adapter)
        qCInfo(lcOneWire).noquote() << "adapter" << connection;
    return r;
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

QString AdapterFactory::choose(const QString &adapterOption, const QString &iniPath, const QString &comPort)
{
    if (!adapterOption.trimmed().isEmpty())
        return adapterOption.trimmed();
    if (!iniPath.isEmpty()) {
        const QString stored = ReadIni(QStringLiteral("Main"), QStringLiteral("Adapter"), iniPath).trimmed();
        if (!stored.isEmpty())
            return stored;
    }
    return defaultConnection(comPort);
}
