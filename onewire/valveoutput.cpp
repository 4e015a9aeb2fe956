// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/valveoutput.h"

#include "core/inifile.h"
#include "onewire/crc8.h"

#include <QRegularExpression>

namespace
{
QString hexByte(std::uint8_t b)
{
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

QString ValveOutput::deviceName() const
{
    QString name = hexByte(rom[0]) + u'.';
    for (std::size_t i = 1; i < 7; ++i)
        name += hexByte(rom[i]);
    return name;
}

QString ValveOutput::channelName() const
{
    if (rom[0] == Ds2413Family)
        return QString(QChar(u'A' + channel));
    return QString::number(channel);
}

QString ValveOutput::toString() const
{
    if (kind == Kind::Line)
        return QStringLiteral("line");
    return QStringLiteral("switch:%1.%2").arg(deviceName(), channelName());
}

QString ValveOutput::acceptedForms()
{
    return QStringLiteral(
        "line; switch:3A.XXXXXXXXXXXX.A или .B (DS2413); switch:29.XXXXXXXXXXXX.0 … .7 (DS2408)");
}

Result<ValveOutput> ValveOutput::parse(const QString &text)
{
    const QString t = text.trimmed();
    ValveOutput out;
    if (t.isEmpty() || t.compare(QStringLiteral("line"), Qt::CaseInsensitive) == 0)
        return out;
    static const QRegularExpression form(
        QStringLiteral("^switch:([0-9A-Fa-f]{2})\\.([0-9A-Fa-f]{12})\\.([0-9A-Za-z])$"));
    const auto m = form.match(t);
    const auto refuse = [&t](const QString &why) {
        return Result<ValveOutput>::failure(
            QStringLiteral("Выход клапана «%1» не понят: %2. Допустимо: %3.").arg(t, why, acceptedForms()));
    };
    if (!m.hasMatch())
        return refuse(QStringLiteral("ожидается line или switch:СЕМЕЙСТВО.НОМЕР.КАНАЛ"));
    out.kind = Kind::Switch;
    out.rom[0] = static_cast<std::uint8_t>(m.captured(1).toUInt(nullptr, 16));
    const QString serial = m.captured(2);
    for (int i = 0; i < 6; ++i)
        out.rom[static_cast<std::size_t>(i) + 1] =
            static_cast<std::uint8_t>(serial.mid(i * 2, 2).toUInt(nullptr, 16));
    out.rom[7] = CRC8(std::span<const std::uint8_t>(out.rom.data(), 7));
    const QChar ch = m.captured(3).at(0).toUpper();
    if (out.rom[0] == Ds2413Family) {
        if (ch != u'A' && ch != u'B')
            return refuse(QStringLiteral("у DS2413 каналы A и B"));
        out.channel = ch.unicode() - u'A';
    } else if (out.rom[0] == Ds2408Family) {
        if (ch < u'0' || ch > u'7')
            return refuse(QStringLiteral("у DS2408 каналы 0 … 7"));
        out.channel = ch.unicode() - u'0';
    } else {
        return refuse(
            QStringLiteral("семейство %1 — не ключ DS2413 (3A) и не DS2408 (29)").arg(m.captured(1)));
    }
    return out;
}

Result<void> ValveOutput::checkBackend(const QString &adapterKind) const
{
    if (kind == Kind::Line || adapterKind == QStringLiteral("owfs") || adapterKind == QStringLiteral("sim"))
        return {};
    return Result<void>::failure(QStringLiteral("Клапан на ключе 1-Wire (%1) управляется только через owfs: "
                                                "(или на имитаторе sim:). У адаптера %2: клапан "
                                                "открывается сильной подтяжкой линии (Valve=line).")
                                     .arg(toString(), adapterKind));
}

QString ValveOutput::choose(const QString &valveOption, const QString &iniPath)
{
    const QString chosen = OptionOrIni(valveOption, QStringLiteral("Main"), QStringLiteral("Valve"), iniPath);
    return chosen.isEmpty() ? QStringLiteral("line") : chosen;
}
