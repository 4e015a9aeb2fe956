// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/owfsadapter.h"

#include "core/clock.h"
#include "onewire/crc8.h"
#include "onewire/onewirelog.h"
#include "onewire/owserverprocess.h"

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{
constexpr int kSkipRom = 0xCC;
constexpr int kConvertT = 0x44;
constexpr int kReadScratchpad = 0xBE;

// owserver's error code as words: it answers minus an errno.
QString codeText(std::int32_t ret)
{
    return QStringLiteral("%1, код %2").arg(QString::fromLocal8Bit(std::strerror(-ret))).arg(ret);
}

// A scratchpad that fails its CRC: what a garbled read looks like.
std::array<int, 9> garbledPad()
{
    std::array<int, 9> pad{};
    pad.fill(0xFF);
    pad[8] = CRC8(std::span<const int>(pad.data(), 8)) ^ 0xFF;
    return pad;
}

// The scratchpad of a DS18B20 at 12 bits holding this temperature; 85 °C
// comes out as the power-up contents, so the first-read rule applies as on
// the wire.
std::optional<std::array<int, 9>> padOf(double celsius)
{
    if (!std::isfinite(celsius) || celsius < -55.0 || celsius > 125.0)
        return std::nullopt;
    const auto raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(celsius * 16.0)));
    std::array<int, 9> pad{raw & 0xFF, raw >> 8, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10, 0};
    pad[8] = CRC8(std::span<const int>(pad.data(), 8));
    return pad;
}

// Device arguments owserver may be started with; each takes a value when
// the flag is followed by a separate word.
struct Allowed
{
    const char *flag;
    bool separateValue; // "-d /dev/ttyUSB0"
};
constexpr Allowed kAllowed[] = {
    {"-u", false},
    {"--usb", false},
    {"--USB", false},
    {"-d", true},
    {"--device", true},
    {"--i2c", false},
    {"--w1", false},
    {"--link", true},
    {"--LINK", true},
    {"--fake", true},
    {"--tester", true},
    {"--temperature_low", true},
    {"--temperature_high", true},
    {"--baud", true},
    {"--serial_flextime", false},
    {"--serial_regulartime", false},
    {"--reverse_polarity", false},
    {"--straight_polarity", false},
    {"--ActivePullUp", false},
    {"--no_ActivePullUp", false},
};

// The flag part of "--i2c=ALL:ALL", "-uall", "-d/dev/ttyUSB0".
const Allowed *allowedFor(const QString &word)
{
    for (const Allowed &a : kAllowed) {
        const QString flag = QString::fromLatin1(a.flag);
        if (word == flag || word.startsWith(flag + u'='))
            return &a;
        // Short flags glue their value on: -uall, -u3:4, -d/dev/ttyS0.
        if (flag.size() == 2 && word.startsWith(flag) && word.size() > 2)
            return &a;
    }
    return nullptr;
}
} // namespace

QString OwfsAdapter::acceptedServerArguments()
{
    QStringList flags;
    for (const Allowed &a : kAllowed)
        flags << QString::fromLatin1(a.flag);
    return flags.join(QStringLiteral(", "));
}

Result<OwfsAdapter::Settings> OwfsAdapter::parseConnection(const QString &text)
{
    const auto refuse = [](const QString &why) { return Result<Settings>::failure(why); };
    const QString t = text.trimmed();
    if (t.isEmpty())
        return refuse(
            QStringLiteral("нужен адрес owserver (ХОСТ:ПОРТ) или параметры устройства для owserver"));
    Settings s;
    if (t.startsWith(u'-')) {
        // Split as a shell would, without one: the words go to owserver's argv.
        const QStringList words = QProcess::splitCommand(t);
        for (qsizetype i = 0; i < words.size(); ++i) {
            const Allowed *a = allowedFor(words[i]);
            if (!a)
                return refuse(QStringLiteral("параметр owserver «%1» не допускается; допустимы: %2")
                                  .arg(words[i], acceptedServerArguments()));
            s.serverArgs << words[i];
            const bool bare = words[i] == QString::fromLatin1(a->flag);
            if (a->separateValue && bare) {
                if (i + 1 >= words.size() || words[i + 1].startsWith(u'-'))
                    return refuse(QStringLiteral("после «%1» нужно значение").arg(words[i]));
                s.serverArgs << words[++i];
            }
        }
        if (s.serverArgs.isEmpty())
            return refuse(QStringLiteral("нет параметров устройства для owserver"));
        return s;
    }
    QString host = t;
    QString port;
    if (t.startsWith(u'[')) { // [::1]:4304
        const qsizetype close = t.indexOf(u']');
        if (close < 0)
            return refuse(QStringLiteral("нет закрывающей скобки в адресе «%1»").arg(t));
        host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return refuse(QStringLiteral("неверный адрес «%1»").arg(t));
        port = rest.mid(1);
    } else if (const qsizetype colon = t.lastIndexOf(u':'); colon >= 0) {
        host = t.left(colon);
        port = t.mid(colon + 1);
        if (host.contains(u':'))
            return refuse(QStringLiteral("адрес IPv6 пишется в скобках: [::1]:4304"));
    }
    if (host.isEmpty())
        return refuse(QStringLiteral("не указан хост owserver"));
    static const QRegularExpression hostChars(QStringLiteral("^[A-Za-z0-9.:_-]+$"));
    if (!hostChars.match(host).hasMatch())
        return refuse(QStringLiteral("неверное имя хоста «%1»").arg(host));
    s.host = host;
    if (!port.isEmpty()) {
        bool ok = false;
        const uint n = port.toUInt(&ok);
        if (!ok || n < 1 || n > 65535)
            return refuse(QStringLiteral("неверный порт «%1» (нужно 1..65535)").arg(port));
        s.port = static_cast<quint16>(n);
    }
    return s;
}

OwfsAdapter::OwfsAdapter(const Settings &settings, Clock &clock)
    : m_settings(settings)
    , m_clock(clock)
{
}

OwfsAdapter::~OwfsAdapter()
{
    turnOffHeld(false);
    disarmAll();
}

std::optional<quint16> OwfsAdapter::ownServerPort() const
{
    if (m_server && m_server->running())
        return m_server->port();
    return std::nullopt;
}

// --- sessions -----------------------------------------------------------------

bool OwfsAdapter::startOwnServer()
{
    if (m_server && m_server->running())
        return true;
    if (m_server)
        qCInfo(lcOwfs).noquote() << "owserver ended:" << m_server->output();
    m_client.reset();
    // The prepared offs went to the server that ended; a retry prepares them anew.
    disarmAll();
    m_server = std::make_unique<OwserverProcess>();
    if (const Result<void> started = m_server->start(m_settings.serverArgs); !started) {
        m_lastError = QStringLiteral("owserver с параметрами «%1» не запустился: %2")
                          .arg(m_settings.serverArgs.join(u' '), started.error());
        m_server.reset();
        return false;
    }
    m_client = std::make_unique<OwserverClient>(QStringLiteral("127.0.0.1"), m_server->port());
    m_simulated.reset();
    qCInfo(lcOwfs) << "owserver started on port" << m_server->port() << "with" << m_settings.serverArgs;
    return true;
}

int OwfsAdapter::openSession()
{
    if (m_retryAtMs && m_clock.tickMs() < *m_retryAtMs)
        return NoAdapter;
    const auto missing = [&] {
        m_retryAtMs = m_clock.tickMs() + RetryDelayMs;
        qCInfo(lcOwfs).noquote() << "no adapter:" << m_lastError;
        return NoAdapter;
    };
    if (!m_settings.serverArgs.isEmpty()) {
        if (!startOwnServer())
            return missing();
    } else if (!m_client) {
        m_client = std::make_unique<OwserverClient>(m_settings.host, m_settings.port);
    }
    m_client->setReplyTimeoutMs(m_replyTimeoutMs);
    OwserverClient::Failure failure;
    if (!m_client->request(Owserver::Nop, QByteArray("/"), {}, &failure)) {
        m_lastError = failure.why + u'.';
        return missing();
    }
    m_retryAtMs.reset();
    m_lastError.clear();
    m_failed = false;
    turnOffHeld(true);
    return 1;
}

void OwfsAdapter::sessionEnded()
{
    m_failed = false;
    m_converted = false;
    m_selected = Selected::None;
    m_selectedRom.reset();
    m_phase = Phase::RomCommand;
}

void OwfsAdapter::releasePort()
{
    turnOffHeld(false);
    if (m_server)
        disarmAll(); // they would go to a port nobody holds
    m_client.reset();
    m_simulated.reset();
    if (m_server)
        m_server->stop();
    m_server.reset();
    m_retryAtMs.reset();
    m_found.clear();
    m_current.reset();
}

int OwfsAdapter::fail(const QString &why)
{
    m_failed = true;
    m_lastError = why;
    return CommunicationFailed;
}

std::optional<OwserverClient::Reply> OwfsAdapter::ask(Owserver::MessageType type, const QString &path,
                                                      const QByteArray &data)
{
    OwserverClient::Failure failure;
    auto reply = m_client->request(type, path.toUtf8(), data, &failure);
    if (!reply) {
        fail(failure.why + u'.');
        // A server of our own that died is started again by the next session.
        if (failure.unreachable && m_server && !m_server->running())
            m_retryAtMs.reset();
    }
    return reply;
}

// --- search -------------------------------------------------------------------

int OwfsAdapter::first(int handle)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    m_found.clear();
    m_nextFound = 0;
    m_current.reset();
    // /uncached: a search on the bus now, not owserver's remembered list.
    const auto reply = ask(Owserver::DirAll, QStringLiteral("/uncached"));
    if (!reply)
        return CommunicationFailed;
    if (reply->ret < 0) {
        m_lastError = QStringLiteral("owserver на %1 не смог обойти шину 1-Wire (%2).")
                          .arg(m_client->address(), codeText(reply->ret));
        return CommunicationFailed;
    }
    m_found = Owserver::devicesOf(reply->data);
    qCDebug(lcOwfs) << "search found" << m_found.size() << "devices";
    return next(handle);
}

int OwfsAdapter::next(int handle)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    if (m_nextFound >= m_found.size())
        return 0;
    m_current = m_found[m_nextFound++].rom;
    return 1;
}

int OwfsAdapter::rom(int handle, RomCode &rom)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    return exchangeRom(rom, m_current);
}

int OwfsAdapter::access(int handle)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    m_selected = Selected::None;
    m_phase = Phase::Other;
    if (!m_current)
        return 0;
    const auto reply =
        ask(Owserver::Presence, QStringLiteral("/uncached/") + Owserver::deviceName(*m_current));
    if (!reply)
        return CommunicationFailed;
    if (reply->ret < 0)
        return 0;
    m_selected = Selected::One;
    m_selectedRom = m_current;
    m_phase = Phase::FunctionCommand;
    return 1;
}

int OwfsAdapter::touchReset(int handle)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    m_selected = Selected::None;
    m_phase = Phase::RomCommand;
    return 1;
}

void OwfsAdapter::explainFailedRead()
{
    // owserver answers the same code for a garbled read, a device gone and
    // an adapter gone; a search tells them apart.
    const auto search = ask(Owserver::DirAll, QStringLiteral("/uncached"));
    if (!search)
        return;
    if (search->ret < 0) {
        fail(QStringLiteral("owserver на %1 не смог обойти шину 1-Wire (%2).")
                 .arg(m_client->address(), codeText(search->ret)));
        return;
    }
    for (const Owserver::DeviceId &d : Owserver::devicesOf(search->data)) {
        if (d.rom == *m_selectedRom)
            return; // still there: the read itself was garbled
    }
    m_readFailure = QStringLiteral("устройство %1 пропало с шины.").arg(Owserver::deviceName(*m_selectedRom));
}

bool OwfsAdapter::simulatedBuses()
{
    if (m_simulated)
        return *m_simulated;
    OwserverClient::Failure failure;
    const auto listing =
        m_client->request(Owserver::DirAll, "/", {}, &failure, Owserver::Flags | Owserver::FlagBusEntries);
    if (!listing || listing->ret < 0)
        return false; // asked again next time
    static const QRegularExpression busEntry(QStringLiteral("^/(bus\\.[0-9]+)$"));
    int buses = 0;
    bool all = true;
    for (const QByteArray &part : listing->data.split(',')) {
        const auto m = busEntry.match(QString::fromLatin1(part.trimmed()).remove(QChar(0)));
        if (!m.hasMatch())
            continue;
        ++buses;
        // "Simulated-Random" (--fake), "Simulated-Computed" (--tester), else the adapter's chip.
        const auto name = m_client->request(
            Owserver::Read,
            (QStringLiteral("/") + m.captured(1) + QStringLiteral("/interface/settings/name")).toLatin1(), {},
            &failure);
        if (!name)
            return false;
        all = all && name->ret >= 0 && name->data.trimmed().startsWith("Simulated");
    }
    m_simulated = buses > 0 && all;
    qCInfo(lcOwfs) << "owserver buses:" << buses << (*m_simulated ? "simulated" : "real");
    return *m_simulated;
}

void OwfsAdapter::readScratchpad()
{
    m_pad = garbledPad();
    m_padAt = 0;
    m_readFailure.clear();
    const bool simulated = simulatedBuses();
    const QString path = QStringLiteral("/uncached/") + Owserver::deviceName(*m_selectedRom) +
                         (simulated ? QStringLiteral("/latesttemp") : QStringLiteral("/scratchpad"));
    const auto reply = ask(Owserver::Read, path);
    if (!reply)
        return;
    if (reply->ret < 0) {
        qCInfo(lcOwfs).noquote() << "read of" << path << "failed with" << reply->ret;
        explainFailedRead();
        return;
    }
    if (!simulated) {
        if (reply->data.size() != static_cast<qsizetype>(m_pad.size())) {
            qCInfo(lcOwfs).noquote() << "scratchpad of" << reply->data.size() << "bytes from" << path;
            return;
        }
        for (std::size_t i = 0; i < m_pad.size(); ++i)
            m_pad[i] = static_cast<std::uint8_t>(reply->data[static_cast<qsizetype>(i)]);
        return;
    }
    bool ok = false;
    const double celsius = QString::fromLatin1(reply->data).trimmed().toDouble(&ok);
    if (const auto pad = ok ? padOf(celsius) : std::nullopt)
        m_pad = *pad;
    else
        qCInfo(lcOwfs).noquote() << "no temperature in" << reply->data << "from" << path;
}

int OwfsAdapter::touchByte(int handle, int byte)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    if (byte < 0 || byte > 0xFF)
        return CommunicationFailed;
    switch (m_phase) {
    case Phase::RomCommand:
        if (byte == kSkipRom) {
            m_selected = Selected::All;
            m_phase = Phase::FunctionCommand;
        } else {
            m_phase = Phase::Other;
        }
        return byte;
    case Phase::FunctionCommand:
        m_phase = Phase::Other;
        if (byte == kConvertT) {
            // One conversion serves every thermometer for this session.
            if (!m_converted) {
                const auto reply = ask(Owserver::Write, QStringLiteral("/simultaneous/temperature"), "1");
                if (!reply)
                    return CommunicationFailed;
                if (reply->ret < 0)
                    qCInfo(lcOwfs) << "conversion refused with" << reply->ret;
                m_converted = reply->ret >= 0;
            }
        } else if (byte == kReadScratchpad && m_selected == Selected::One) {
            readScratchpad();
            if (m_failed)
                return CommunicationFailed;
            m_phase = Phase::Scratchpad;
        }
        return byte;
    case Phase::Scratchpad:
        if (!m_readFailure.isEmpty()) {
            m_lastError = m_readFailure;
            return CommunicationFailed;
        }
        if (m_padAt < m_pad.size())
            return m_pad[m_padAt++] & byte;
        return byte;
    case Phase::Other:
        return byte;
    }
    return byte;
}

int OwfsAdapter::oneWireLevel(int handle, int operation, int level, int prime)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    if (operation != OperationSet)
        return CommunicationFailed;
    // owserver holds the strong pull-up itself during a conversion and
    // offers no other: a take-off pulse on the line cannot be given here.
    if (level == LevelStrongPullUp && prime == PrimeNow)
        m_lastError =
            QStringLiteral("Адаптер через OWFS не даёт сильной подтяжки линии: клапан отбора на линии "
                           "1-Wire не откроется.");
    return LevelNormal;
}

// --- the valve's switch -----------------------------------------------------------

Result<QString> OwfsAdapter::switchPath(const RomBytes &rom, int channel)
{
    const QString device = Owserver::deviceName(rom);
    QString output;
    if (rom[0] == 0x3A && (channel == 0 || channel == 1))
        output = channel == 0 ? QStringLiteral("PIO.A") : QStringLiteral("PIO.B");
    else if (rom[0] == 0x29 && channel >= 0 && channel <= 7)
        output = QStringLiteral("PIO.%1").arg(channel);
    if (output.isEmpty())
        return Result<QString>::failure(
            QStringLiteral("Устройство %1 не ключ DS2413 или DS2408 с выходом %2.").arg(device).arg(channel));
    return QStringLiteral("/%1/%2").arg(device, output);
}

Result<void> OwfsAdapter::writeSwitch(const RomBytes &rom, int channel, bool on, int timeoutMs,
                                      bool *transportFailed)
{
    const auto path = switchPath(rom, channel);
    if (!path)
        return Result<void>::failure(path.error());
    const QString name = path->mid(1).replace(QStringLiteral("/PIO."), QStringLiteral("."));
    const int reply = m_client->replyTimeoutMs();
    const int connect = m_client->connectTimeoutMs();
    m_client->setReplyTimeoutMs(std::min(reply, timeoutMs));
    m_client->setConnectTimeoutMs(std::min(connect, timeoutMs));
    OwserverClient::Failure failure;
    // A write always goes to the device itself: no /uncached needed.
    const auto answer = m_client->request(Owserver::Write, path->toUtf8(), on ? "1" : "0", &failure);
    m_client->setReplyTimeoutMs(reply);
    m_client->setConnectTimeoutMs(connect);
    if (transportFailed)
        *transportFailed = !answer;
    if (!answer)
        return Result<void>::failure(
            QStringLiteral("Ключ клапана %1 не отвечает: %2.").arg(name, failure.why));
    if (answer->ret < 0) {
        // owserver answers -1 for a switch that did not confirm the write or is not there.
        const QString code =
            answer->ret == -1
                ? QStringLiteral("owserver не смог записать выход (код -1)")
                : QStringLiteral("owserver не смог записать выход (%1)").arg(codeText(answer->ret));
        return Result<void>::failure(QStringLiteral("Ключ клапана %1 не отвечает: %2.").arg(name, code));
    }
    qCDebug(lcOwfs).noquote() << "switch" << name << (on ? "on" : "off");
    return {};
}

OwfsAdapter::HeldChannel *OwfsAdapter::held(const RomBytes &rom, int channel)
{
    for (HeldChannel &h : m_held) {
        if (h.rom == rom && h.channel == channel)
            return &h;
    }
    return nullptr;
}

void OwfsAdapter::forget(const RomBytes &rom, int channel)
{
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (it->rom == rom && it->channel == channel) {
            Owserver::Emergency::disarm(it->emergencySlot);
            m_held.erase(it);
            return;
        }
    }
}

std::size_t OwfsAdapter::switchOffsPending() const
{
    return static_cast<std::size_t>(
        std::count_if(m_held.begin(), m_held.end(), [](const HeldChannel &h) { return h.offPending; }));
}

void OwfsAdapter::armEmergency(HeldChannel &h)
{
    Owserver::Emergency::disarm(h.emergencySlot);
    h.emergencySlot = -1;
    const auto path = switchPath(h.rom, h.channel);
    if (!path || !m_client || !m_client->lastPeer())
        return;
    h.emergencySlot = Owserver::Emergency::arm(*m_client->lastPeer(),
                                               Owserver::encodeRequest(Owserver::Write, path->toUtf8(), "0"));
    if (h.emergencySlot < 0)
        qCWarning(lcOwfs) << "no slot left for a crash's switch off";
}

void OwfsAdapter::disarmAll()
{
    for (HeldChannel &h : m_held) {
        Owserver::Emergency::disarm(h.emergencySlot);
        h.emergencySlot = -1;
    }
}

Result<void> OwfsAdapter::setSwitch(int handle, const RomBytes &rom, int channel, bool on)
{
    if (!valid(handle))
        return Result<void>::failure(QStringLiteral("Сеанс 1-Wire не открыт."));
    if (const auto path = switchPath(rom, channel); !path)
        return Result<void>::failure(path.error());
    HeldChannel *h = held(rom, channel);
    if (m_failed) {
        // Nothing is written in a failed session; an off waits for the next one.
        if (!on) {
            if (!h)
                h = &m_held.emplace_back(HeldChannel{rom, channel});
            h->offPending = true;
        }
        return Result<void>::failure(m_lastError);
    }
    if (!h)
        h = &m_held.emplace_back(HeldChannel{rom, channel});
    if (on) {
        // Held from before the write: a lost answer may hide an output that conducts.
        h->offPending = false;
        armEmergency(*h);
    }
    bool transportFailed = false;
    Result<void> done = writeSwitch(rom, channel, on, m_replyTimeoutMs, &transportFailed);
    if (transportFailed)
        fail(done.error());
    if (!on) {
        if (done) {
            forget(rom, channel);
        } else {
            h->offPending = true;
            armEmergency(*h);
        }
    }
    return done;
}

void OwfsAdapter::turnOffHeld(bool pendingOnly)
{
    if (m_held.empty() || !m_client || (m_server && !m_server->running()))
        return;
    std::vector<std::pair<RomBytes, int>> channels;
    for (const HeldChannel &h : m_held) {
        if (!pendingOnly || h.offPending)
            channels.emplace_back(h.rom, h.channel);
    }
    for (const auto &[rom, channel] : channels) {
        const Result<void> done = writeSwitch(rom, channel, false, SwitchOffTimeoutMs);
        if (done) {
            qCInfo(lcOwfs).noquote() << "switch" << Owserver::deviceName(rom) << channel << "off";
            forget(rom, channel);
        } else if (HeldChannel *h = held(rom, channel)) {
            if (pendingOnly)
                qCDebug(lcOwfs).noquote() << "switch off still pending:" << done.error();
            else
                qCWarning(lcOwfs).noquote() << "switch left on:" << done.error();
            h->offPending = true;
            armEmergency(*h);
        }
    }
}

int OwfsAdapter::emergencyOff(int deadlineMs) noexcept
{
    return Owserver::Emergency::sendAll(deadlineMs);
}
