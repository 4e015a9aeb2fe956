// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/simoptions.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
constexpr std::array<std::pair<const char *, SimFault>, 8> kFaults{{
    {"nopresence", SimFault::NoPresence},
    {"badcrc", SimFault::BadCrc},
    {"readfail", SimFault::ReadFail},
    {"vanish", SimFault::Vanish},
    {"otherfirst", SimFault::OtherFirst},
    {"zero", SimFault::ZeroScratchpad},
    {"short", SimFault::Short},
    {"switchvanish", SimFault::SwitchVanish},
}};

std::optional<double> number(const QString &text, double min, double max)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max)
        return std::nullopt;
    return v;
}
} // namespace

std::optional<SimFault> SimOptions::faultByName(const QString &name)
{
    for (const auto &[n, f] : kFaults) {
        if (name == QLatin1String(n))
            return f;
    }
    return std::nullopt;
}

QString SimOptions::faultNames()
{
    QStringList names;
    for (const auto &f : kFaults)
        names << QLatin1String(f.first);
    return names.join(u'+');
}

Result<SimOptions> SimOptions::parse(const QString &text)
{
    SimOptions o;
    const QStringList pairs = text.split(u',', Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString key = (eq < 0 ? pair : pair.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : pair.mid(eq + 1).trimmed();
        const auto bad = [&]() {
            return fail(QStringLiteral("неверное значение «%1» у «%2»").arg(value, key));
        };
        if (key == u"seed") {
            bool ok = false;
            o.seed = value.toULongLong(&ok);
            if (!ok)
                return bad();
        } else if (key == u"thermometers") {
            const auto v = number(value, 0, 16);
            if (!v || *v != static_cast<int>(*v))
                return bad();
            o.thermometers = static_cast<int>(*v);
        } else if (key == u"switches") {
            const auto v = number(value, 0, 16);
            if (!v || *v != static_cast<int>(*v))
                return bad();
            o.switches = static_cast<int>(*v);
        } else if (key == u"other") {
            bool ok = false;
            const int family = value.toInt(&ok, 16);
            if (!ok || family < 0 || family > 0xFF)
                return bad();
            o.otherFamilies.push_back(family);
        } else if (key == u"parasite") {
            if (value != u"0" && value != u"1" && !value.isEmpty())
                return bad();
            o.parasite = value != u"0";
        } else if (key == u"faults") {
            for (const QString &item : value.split(u'+', Qt::SkipEmptyParts)) {
                const qsizetype at = item.indexOf(u'@');
                const QString name = (at < 0 ? item : item.left(at)).trimmed();
                const auto f = faultByName(name);
                if (!f)
                    return fail(
                        QStringLiteral("неизвестная неисправность «%1» (есть: %2)").arg(name, faultNames()));
                if (at < 0) {
                    o.faults.insert(*f);
                    continue;
                }
                // FROM-TO in seconds, FROM below TO.
                const QStringList span = item.mid(at + 1).split(u'-');
                const auto from = span.size() == 2 ? number(span[0], 0, 1e7) : std::nullopt;
                const auto to = span.size() == 2 ? number(span[1], 0, 1e7) : std::nullopt;
                if (!from || !to || *from >= *to)
                    return fail(
                        QStringLiteral("неверное время неисправности «%1» (нужно %2@ОТ-ДО, в секундах)")
                            .arg(item, name));
                o.timedFaults.push_back({*f, std::llround(*from * 1000), std::llround(*to * 1000)});
            }
        } else if (key == u"speed") {
            const auto v = number(value, 0.001, 1e6);
            if (!v)
                return bad();
            o.speed = *v;
        } else if (key == u"power") {
            const auto v = number(value, 0, 1e5);
            if (!v)
                return bad();
            o.heaterPowerW = *v;
        } else if (key == u"temp") {
            const auto v = number(value, std::numeric_limits<double>::lowest(), 125);
            if (!v)
                return bad();
            // The model's charge is liquid throughout: it has no ice.
            if (*v < 0)
                return fail(QStringLiteral("«temp» ниже 0 °C (%1): в модели куба нет льда, нужно от 0 до 125")
                                .arg(value));
            o.startC = *v;
        } else if (key == u"boil") {
            const auto v = number(value, 0, 125);
            if (!v)
                return bad();
            o.boilC = *v;
        } else if (key == u"volume") {
            const auto v = number(value, 0, 1000);
            if (!v)
                return bad();
            o.volumeL = *v;
        } else if (key == u"strength") {
            const auto v = number(value, 0, 100);
            if (!v)
                return bad();
            o.strength = *v;
        } else if (key == u"takeoff") {
            const auto v = number(value, 0, 1e6);
            if (!v)
                return bad();
            o.takeoffMlPerHour = *v;
        } else if (key == u"plates") {
            const auto v = number(value, 0, 100);
            if (!v || *v != static_cast<int>(*v))
                return bad();
            o.plates = static_cast<int>(*v);
        } else {
            return fail(QStringLiteral(
                            "неизвестный параметр «%1» (есть: seed, thermometers, switches, other, parasite, "
                            "faults, speed, power, temp, boil, volume, strength, takeoff, plates)")
                            .arg(key));
        }
    }
    return o;
}
