// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/simoptions.h"

#include "core/numbers.h"
#include "onewire/still/ethanolwater.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// The names the "faults" value accepts; faultByName scans them in order and faultNames lists them,
// so each name must be unique, and a SimFault with no entry here cannot be asked for.
constexpr std::array<std::pair<const char *, SimFault>, 9> kFaults{{
    {"nopresence", SimFault::NoPresence},
    {"badcrc", SimFault::BadCrc},
    {"readfail", SimFault::ReadFail},
    {"vanish", SimFault::Vanish},
    {"otherfirst", SimFault::OtherFirst},
    {"zero", SimFault::ZeroScratchpad},
    {"short", SimFault::Short},
    {"switchvanish", SimFault::SwitchVanish},
    {"powerup", SimFault::PowerUp},
}};

// The range a key takes, as a refusal names it.
QString range(double min, double max, bool whole = false)
{
    // The refusal's allowed range, with min and max formatted with a dot as the decimal point;
    // with whole, a word for "whole" is set before the bounds.
    return QStringLiteral("нужно %1от %2 до %3")
        .arg(whole ? QStringLiteral("целое ") : QString(), Numbers::formatShortest(min, u'.'),
             Numbers::formatShortest(max, u'.'));
}

std::optional<double> number(const QString &text, double min, double max)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // NaN fails both comparisons, so without isfinite it would pass as in range.
    if (!ok || !std::isfinite(v) || v < min || v > max)
        return std::nullopt;
    return v;
}
} // namespace

// Exact, case-sensitive match; callers trim the name first.
std::optional<SimFault> SimOptions::faultByName(const QString &name)
{
    for (const auto &[n, f] : kFaults) {
        if (name == QLatin1String(n))
            return f;
    }
    return std::nullopt;
}

// Joined with '+', the same separator a "faults" value uses, so the list reads as a valid value.
QString SimOptions::faultNames()
{
    QStringList names;
    for (const auto &f : kFaults)
        names << QLatin1String(f.first);
    return names.join(u'+');
}

// Empty pieces are skipped, so a trailing or doubled comma is harmless, and empty text gives the
// defaults. The first bad piece ends the parse with its refusal. A repeated key overwrites the
// earlier value, except "other" and "faults", which add to what is there.
Result<SimOptions> SimOptions::parse(const QString &text)
{
    SimOptions o;
    const QStringList pairs = text.split(u',', Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        // Only the first '=' splits; a piece without one gets an empty value.
        const qsizetype eq = pair.indexOf(u'=');
        const QString key = (eq < 0 ? pair : pair.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : pair.mid(eq + 1).trimmed();
        const auto bad = [&](const QString &allowed) {
            return fail(QStringLiteral("неверное значение «%1» у «%2» (%3)").arg(value, key, allowed));
        };
        // A number from min to max (a whole one when `whole`), or the refusal saying so.
        const auto take = [&](double min, double max, bool whole = false) -> Result<double> {
            const auto v = number(value, min, max);
            // In range but not whole is refused: "thermometers=2.5" fails, while "2.0" is taken as
            // 2.
            if (!v || (whole && *v != std::floor(*v)))
                return bad(range(min, max, whole));
            return *v;
        };
        if (key == u"seed") {
            bool ok = false;
            // Base 10 straight into the field; an empty or non-numeric value leaves ok false and
            // is refused.
            o.seed = value.toULongLong(&ok);
            if (!ok)
                return bad(QStringLiteral("нужно целое от 0 до 18446744073709551615"));
        } else if (key == u"thermometers" || key == u"switches") {
            // Both counts share 0 to 16, whole; the ternary picks which field takes it.
            const auto v = take(0, 16, true);
            if (!v)
                return fail(v.error());
            (key == u"thermometers" ? o.thermometers : o.switches) = static_cast<int>(*v);
        } else if (key == u"other") {
            bool ok = false;
            // Read as hexadecimal, so "other=28" is family 0x28; each "other" pair adds one
            // device, and repeats add more.
            const int family = value.toInt(&ok, 16);
            if (!ok || family < 0 || family > 0xFF)
                return bad(QStringLiteral("нужен код семейства, шестнадцатеричный, от 00 до FF"));
            o.otherFamilies.push_back(family);
        } else if (key == u"parasite") {
            // A bare "parasite" (empty value) turns it on; only "0" turns it off.
            if (value != u"0" && value != u"1" && !value.isEmpty())
                return bad(QStringLiteral("нужно 0 или 1"));
            o.parasite = value != u"0";
        } else if (key == u"faults") {
            // Each item is NAME or NAME@FROM-TO. An untimed name goes into the set, so repeats
            // collapse; a timed one is appended, so one fault may have several windows.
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
                        QStringLiteral("неверное время неисправности «%1» (нужно %2@ОТ-ДО, в секундах от 0 "
                                       "до 10000000, ОТ меньше ДО)")
                            .arg(item, name));
                // Seconds become milliseconds rounded to the nearest: "vanish@30-45.5" gives 30000
                // to 45500.
                o.timedFaults.push_back({*f, std::llround(*from * 1000), std::llround(*to * 1000)});
            }
        } else if (key == u"temp") {
            // The model's charge is liquid throughout: it has no ice.
            if (const auto v = number(value, std::numeric_limits<double>::lowest(), 125); v && *v < 0)
                return fail(QStringLiteral("«temp» ниже 0 °C (%1): в модели куба нет льда, нужно от 0 до 125")
                                .arg(value));
            const auto v = take(0, 125);
            if (!v)
                return fail(v.error());
            o.startC = *v;
        } else if (key == u"plates") {
            // Plates must be whole, 0 to 100.
            const auto v = take(0, 100, true);
            if (!v)
                return fail(v.error());
            o.plates = static_cast<int>(*v);
        } else {
            // The plain numbers, with their ranges.
            struct Plain
            {
                const char *key;
                double min, max;
            };
            // These keys take any number in range, not only whole ones; speed's lower bound keeps
            // the time factor above zero.
            static constexpr Plain plain[] = {{"speed", 0.001, 1e6}, {"power", 0, 1e5},
                                              {"boil", 0, 125},      {"volume", 0, 1000},
                                              {"strength", 0, 100},  {"takeoff", 0, 1e6}};
            const auto it = std::find_if(std::begin(plain), std::end(plain),
                                         [&](const Plain &p) { return key == QLatin1String(p.key); });
            // The message names every key by hand, so a new key must be added to this text as
            // well.
            if (it == std::end(plain))
                return fail(
                    QStringLiteral(
                        "неизвестный параметр «%1» (есть: seed, thermometers, switches, other, parasite, "
                        "faults, speed, power, temp, boil, volume, strength, takeoff, plates)")
                        .arg(key));
            const auto v = take(it->min, it->max);
            if (!v)
                return fail(v.error());
            // The chain must name every table key but "boil": any key it misses falls to the last
            // branch and lands in boilC, whose emplace() gives it a value before the assignment.
            double &field = key == u"speed"      ? o.speed
                            : key == u"power"    ? o.heaterPowerW
                            : key == u"volume"   ? o.volumeL
                            : key == u"strength" ? o.strength
                            : key == u"takeoff"  ? o.takeoffMlPerHour
                                                 : o.boilC.emplace();
            field = *v;
        }
    }
    // A liquid charge cannot start above its boiling point: the still starts
    // there, and says so.
    const double boil = o.boilC.value_or(EthanolWater::bubblePointOfStrength(o.strength));
    if (o.volumeL > 0 && o.startC > boil)
        o.notes << QStringLiteral("«temp» %1 °C выше точки кипения заряда %2 % (%3 °C): куб начнёт с %3 °C")
                       .arg(Numbers::formatShortest(o.startC, u'.'),
                            Numbers::formatShortest(o.strength, u'.'),
                            Numbers::formatShortest(Numbers::roundHalfEven(boil, 1), u'.'));
    return o;
}
