// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/ds2480badapter.h"

#include "core/clock.h"
#include "onewire/crc8.h"
#include "onewire/ds2480bcodes.h"
#include "onewire/onewirelog.h"

#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <unistd.h>

namespace
{
// The port a crash handler stops the pulse on. A lock-free atomic is safe
// to read from a signal handler.
std::atomic<int> g_portFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

bool bitAt(const std::array<std::uint8_t, 8> &rom, int n)
{
    return (rom[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
}

QByteArray hex(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ');
}
} // namespace

Result<Ds2480bAdapter::Settings> Ds2480bAdapter::parseConnection(const QString &text)
{
    Settings s;
    const qsizetype q = text.indexOf(u'?');
    s.path = (q < 0 ? text : text.left(q)).trimmed();
    if (s.path.isEmpty()) {
        return Result<Settings>::failure(QStringLiteral("не указан последовательный порт"));
    }
    if (q < 0)
        return s;
    const QUrlQuery query(text.mid(q + 1));
    for (const auto &[key, value] : query.queryItems()) {
        if (key != u"baud") {
            return Result<Settings>::failure(
                QStringLiteral("неизвестный параметр «%1», допустим только baud").arg(key));
        }
        bool ok = false;
        const int baud = value.toInt(&ok);
        if (!ok || !Ds2480b::baudCode(baud)) {
            return Result<Settings>::failure(
                QStringLiteral("скорость «%1» не поддерживается (9600, 19200, 57600, 115200)").arg(value));
        }
        s.baud = baud;
    }
    return s;
}

Ds2480bAdapter::Ds2480bAdapter(const QString &portPath, Clock &clock)
    : Ds2480bAdapter(Settings{portPath, 9600}, clock)
{
}

Ds2480bAdapter::Ds2480bAdapter(const Settings &settings, Clock &clock, TransportFactory transports)
    : m_settings(settings)
    , m_clock(clock)
    , m_transports(std::move(transports))
{
}

Ds2480bAdapter::~Ds2480bAdapter()
{
    dropPort();
}

void Ds2480bAdapter::emergencyStop() noexcept
{
    const int fd = g_portFd.load();
    if (fd < 0)
        return;
    // Out of data mode, then the stop; in command mode the first byte does nothing.
    static const unsigned char stop[] = {Ds2480b::CommandMode, Ds2480b::StopPulse};
    [[maybe_unused]] const ssize_t n = ::write(fd, stop, sizeof stop);
}

// --- port and detection ---------------------------------------------------

bool Ds2480bAdapter::openPort()
{
    if (!m_port)
        m_port = m_transports ? m_transports() : std::make_unique<TermiosTransport>();
    if (!m_port) {
        m_lastError = QStringLiteral("Нет доступа к порту %1.").arg(m_settings.path);
        return false;
    }
    if (const auto opened = m_port->open(m_settings.path, 9600); !opened) {
        m_lastError = opened.error();
        return false;
    }
    if (!detect()) {
        dropPort();
        return false;
    }
    g_portFd = m_port->nativeHandle();
    return true;
}

bool Ds2480bAdapter::detect(int attempts)
{
    // A first handshake can meet a chip that was mid-command or answering
    // still; one more full reset settles that.
    bool found = false;
    for (int i = 0; i < attempts && !found; ++i)
        found = detectOnce();
    if (found) {
        m_lastError.clear();
        qCInfo(lcDs2480b) << "detected on" << m_settings.path << "at" << m_settings.baud << "baud";
        return true;
    }
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("Адаптер DS2480B на порту %1 не отвечает.").arg(m_settings.path);
    qCInfo(lcDs2480b).noquote() << "detection failed:" << m_lastError;
    return false;
}

bool Ds2480bAdapter::detectOnce()
{
    using namespace Ds2480b;
    m_dataMode = false;
    m_pulseRunning = false;
    m_breakHeld = false;
    m_level = LevelNormal;
    m_armed.reset();
    m_port->setBaud(9600);

    // Master reset by a break, then the calibration byte at 9600 baud, which
    // the chip does not answer. A chip that missed the break answers it as a
    // reset command: that byte is dropped with the rest of the input.
    const long long byte9600 = byteMicros(9600);
    // Out of data mode and out of any pulse first, for a chip that never sees
    // the break (an emulator on a pty); a real chip is reset by the break anyway.
    qCDebug(lcDs2480b).noquote() << m_settings.path << ">" << hex({CommandMode, StopPulse});
    if (!m_port->write({CommandMode, StopPulse})) {
        m_lastError = QStringLiteral("Порт %1 не принимает данные.").arg(m_settings.path);
        return false;
    }
    m_traffic.bytesOut += 2;
    m_port->drain();
    m_clock.pause(std::chrono::microseconds(3 * byte9600));
    qCDebug(lcDs2480b).noquote() << m_settings.path << "break (master reset)";
    m_port->setBreak(true);
    m_clock.pause(std::chrono::microseconds(2 * byte9600));
    m_port->setBreak(false);
    m_clock.pause(std::chrono::microseconds(2 * byte9600));
    m_port->flushInput();
    qCDebug(lcDs2480b).noquote() << m_settings.path << ">" << hex({Reset});
    if (!m_port->write({Reset})) {
        m_lastError = QStringLiteral("Порт %1 не принимает данные.").arg(m_settings.path);
        return false;
    }
    ++m_traffic.bytesOut;
    m_port->drain();
    // A chip that missed the break takes the byte as a reset and answers it;
    // wait for that answer a little, then drop whatever came.
    {
        Bytes stray;
        m_port->read(1, stray, static_cast<int>(4 * byte9600 / 1000) + 20);
        m_traffic.bytesIn += stray.size();
        if (!stray.empty())
            qCDebug(lcDs2480b).noquote() << m_settings.path << "<" << hex(stray) << "(dropped)";
    }
    m_port->flushInput();

    // The closing single-bit command proves the chip answers commands; the
    // bit's value is the 1-Wire line's, which a device still sending a cut-off
    // read holds low, so either value will do.
    const Bytes handshake{writeParam(Param::Pdsrc, PdsrcDefault),
                          writeParam(Param::W1lt, W1ltDefault),
                          writeParam(Param::DsoW0rt, DsoW0rtDefault),
                          writeParam(Param::Spud, SpudInfinite),
                          readParam(Param::Rbr),
                          bitCommand(true)};
    auto r = exchange(handshake, handshake.size());
    if (!r)
        return false;
    Bytes &b = *r;
    // The answers to the bytes before (a pulse's end, the calibration byte
    // taken as a reset) may come after the wait above, but always before the
    // handshake's own: 11xx xxxx never answers a handshake's first byte.
    for (int late = 0; late < 2 && Ds2480b::isResetReply(b[0]); ++late) {
        qCDebug(lcDs2480b).noquote() << m_settings.path << "<" << hex({b[0]}) << "(late, dropped)";
        Bytes more;
        if (m_port->read(1, more, m_replyTimeoutMs) != SerialTransport::Status::Ok) {
            m_lastError =
                QStringLiteral("Адаптер DS2480B на порту %1 не ответил вовремя.").arg(m_settings.path);
            return false;
        }
        m_traffic.bytesIn += more.size();
        b.erase(b.begin());
        b.push_back(more[0]);
    }
    const bool ok = b[0] == writeReply(handshake[0]) && b[1] == writeReply(handshake[1]) &&
                    b[2] == writeReply(handshake[2]) && b[3] == writeReply(handshake[3]) &&
                    b[4] == readReply(handshake[4], 0) && isBitReply(b[5]);
    if (!ok) {
        m_lastError =
            QStringLiteral("Устройство на порту %1 отвечает не как адаптер DS2480B.").arg(m_settings.path);
        return false;
    }

    if (m_settings.baud != 9600) {
        const int code = *baudCode(m_settings.baud);
        // The chip answers this at the new rate; the answer is checked by
        // reading the rate back instead.
        qCDebug(lcDs2480b).noquote() << m_settings.path << ">" << hex({writeParam(Param::Rbr, code)});
        if (!m_port->write({writeParam(Param::Rbr, code)}))
            return false;
        ++m_traffic.bytesOut;
        m_port->drain();
        m_clock.pause(std::chrono::microseconds(2 * byte9600));
        m_port->setBaud(m_settings.baud);
        {
            Bytes stray; // the answer at the new rate, whole or garbled
            m_port->read(1, stray, static_cast<int>(2 * byte9600 / 1000) + 20);
            m_traffic.bytesIn += stray.size();
            if (!stray.empty())
                qCDebug(lcDs2480b).noquote() << m_settings.path << "<" << hex(stray) << "(dropped)";
        }
        m_port->flushInput();
        const auto rb = exchange({readParam(Param::Rbr)}, 1);
        if (!rb || (*rb)[0] != readReply(readParam(Param::Rbr), code)) {
            m_lastError = QStringLiteral("Адаптер на порту %1 не перешёл на %2 бод.")
                              .arg(m_settings.path)
                              .arg(m_settings.baud);
            return false;
        }
    }
    return true;
}

void Ds2480bAdapter::dropPort()
{
    if (m_port && m_port->isOpen()) {
        // Whatever this object believes: after a timeout or a lost reply the
        // chip may still hold a pulse.
        if (g_portFd == m_port->nativeHandle())
            g_portFd = -1;
        qCDebug(lcDs2480b).noquote() << m_settings.path << ">"
                                     << hex({Ds2480b::CommandMode, Ds2480b::StopPulse}) << "(closing)";
        if (m_port->write({Ds2480b::CommandMode, Ds2480b::StopPulse}))
            m_port->drain();
        m_port->close();
    }
    m_seen.clear();
    m_dataMode = false;
    m_pulseRunning = false;
    m_breakHeld = false;
    m_armed.reset();
}

int Ds2480bAdapter::fail(const QString &why)
{
    if (!m_failed) {
        m_lastError = why;
        qCInfo(lcDs2480b).noquote() << "session failed:" << why;
    }
    m_failed = true;
    dropPort();
    return CommunicationFailed;
}

// --- wire -------------------------------------------------------------------

std::optional<Ds2480bAdapter::Bytes> Ds2480bAdapter::exchange(const Bytes &out, std::size_t replies)
{
    if (!m_port || !m_port->isOpen())
        return std::nullopt;
    qCDebug(lcDs2480b).noquote() << m_settings.path << ">" << hex(out);
    if (!m_port->write(out)) {
        m_lastError = QStringLiteral("Порт %1 пропал.").arg(m_settings.path);
        return std::nullopt;
    }
    m_traffic.bytesOut += out.size();
    Bytes in;
    if (replies == 0)
        return in;
    ++m_traffic.roundTrips;
    const long long wireMs =
        static_cast<long long>(replies + out.size()) * Ds2480b::byteMicros(m_settings.baud) / 1000;
    const auto status = m_port->read(replies, in, m_replyTimeoutMs + static_cast<int>(wireMs));
    m_traffic.bytesIn += in.size();
    qCDebug(lcDs2480b).noquote() << m_settings.path << "<" << hex(in)
                                 << (status == SerialTransport::Status::Ok ? "" : "(short)");
    if (status == SerialTransport::Status::Ok)
        return in;
    m_lastError = status == SerialTransport::Status::Timeout
                      ? QStringLiteral("Адаптер DS2480B на порту %1 не ответил вовремя.").arg(m_settings.path)
                      : QStringLiteral("Порт %1 пропал.").arg(m_settings.path);
    return std::nullopt;
}

void Ds2480bAdapter::toCommand(Bytes &out)
{
    if (m_dataMode) {
        out.push_back(Ds2480b::CommandMode);
        m_dataMode = false;
    }
}

void Ds2480bAdapter::toData(Bytes &out)
{
    if (!m_dataMode) {
        out.push_back(Ds2480b::DataMode);
        m_dataMode = true;
    }
}

void Ds2480bAdapter::appendData(Bytes &out, std::uint8_t byte)
{
    out.push_back(byte);
    if (byte == Ds2480b::CommandMode)
        out.push_back(byte); // doubled, or the chip would leave data mode
}

bool Ds2480bAdapter::endPulse()
{
    if (!m_pulseRunning)
        return true;
    Bytes out;
    toCommand(out);
    out.push_back(Ds2480b::StopPulse);
    m_pulseRunning = false;
    m_level = LevelNormal;
    const auto r = exchange(out, 1);
    if (!r) {
        fail(m_lastError);
        return false;
    }
    if (!Ds2480b::isPulseReply((*r)[0])) {
        fail(QStringLiteral("Неверный ответ адаптера на конец импульса."));
        return false;
    }
    return true;
}

bool Ds2480bAdapter::leaveBreak()
{
    if (!m_breakHeld)
        return true;
    qCDebug(lcDs2480b).noquote() << m_settings.path << "break off";
    m_port->setBreak(false);
    m_breakHeld = false;
    m_level = LevelNormal;
    // The break reset the chip; one handshake, one reply deadline.
    if (!detect(1)) {
        fail(m_lastError);
        return false;
    }
    return true;
}

bool Ds2480bAdapter::usable(int handle)
{
    if (!valid(handle) || m_failed || !portOpen())
        return false;
    return leaveBreak() && endPulse();
}

std::optional<int> Ds2480bAdapter::reset()
{
    Bytes out;
    toCommand(out);
    out.push_back(Ds2480b::Reset);
    const auto r = exchange(out, 1);
    if (!r) {
        fail(m_lastError);
        return std::nullopt;
    }
    if (!Ds2480b::isResetReply((*r)[0])) {
        fail(QStringLiteral("Неверный ответ адаптера на сброс линии."));
        return std::nullopt;
    }
    return static_cast<int>(Ds2480b::presenceOf((*r)[0]));
}

// --- sessions -----------------------------------------------------------------

int Ds2480bAdapter::openSession()
{
    if (!portOpen()) {
        if (m_retryAtMs && m_clock.tickMs() < *m_retryAtMs)
            return NoAdapter;
        if (!openPort()) {
            m_retryAtMs = m_clock.tickMs() + RetryDelayMs;
            return NoAdapter;
        }
        m_retryAtMs.reset();
    }
    m_lastError.clear();
    m_failed = false;
    return 1;
}

void Ds2480bAdapter::sessionEnded()
{
    m_failed = false;
}

void Ds2480bAdapter::releasePort()
{
    dropPort();
    m_retryAtMs.reset();
}

// --- 1-Wire -------------------------------------------------------------------

int Ds2480bAdapter::touchReset(int handle)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    const auto p = reset();
    if (!p)
        return CommunicationFailed;
    switch (static_cast<Ds2480b::Presence>(*p)) {
    case Ds2480b::Presence::Present:
    case Ds2480b::Presence::Alarm:
        return 1;
    case Ds2480b::Presence::None:
        return 0;
    case Ds2480b::Presence::Short:
        break;
    }
    m_lastError = QStringLiteral("Короткое замыкание на линии 1-Wire.");
    return CommunicationFailed;
}

int Ds2480bAdapter::touchByte(int handle, int byte)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    if (byte < 0 || byte > 0xFF)
        return CommunicationFailed;
    const auto b = static_cast<std::uint8_t>(byte);
    if (m_armed) {
        const int level = *m_armed;
        m_armed.reset();
        if (level == LevelStrongPullUp)
            return byteWithPullUp(b);
        const int result = touchByte(handle, byte);
        if (result >= 0 && level == LevelBreak)
            oneWireLevel(handle, OperationSet, LevelBreak, PrimeNow);
        return result;
    }
    Bytes out;
    toData(out);
    appendData(out, b);
    const auto r = exchange(out, 1);
    if (!r)
        return fail(m_lastError);
    return (*r)[0];
}

int Ds2480bAdapter::byteWithPullUp(std::uint8_t byte)
{
    // Eight single-bit commands, the last with its strong pull-up bit: with
    // the duration set to infinite the pull-up holds until StopPulse. (An
    // armed pulse in data mode may not be infinite.)
    Bytes out;
    toCommand(out);
    for (int i = 0; i < 8; ++i)
        out.push_back(Ds2480b::bitCommand((byte >> i) & 1, i == 7));
    const auto r = exchange(out, 8);
    if (!r)
        return fail(m_lastError);
    int result = 0;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t reply = (*r)[static_cast<std::size_t>(i)];
        if (!Ds2480b::isBitReply(reply))
            return fail(QStringLiteral("Неверный ответ адаптера на передачу бита."));
        result |= (Ds2480b::bitOf(reply) ? 1 : 0) << i;
    }
    m_pulseRunning = true;
    m_level = LevelStrongPullUp;
    return result;
}

int Ds2480bAdapter::first(int handle)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    m_lastDiscrepancy = -1;
    m_lastDevice = false;
    m_searchRom = {};
    return search();
}

int Ds2480bAdapter::next(int handle)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    if (m_lastDevice)
        return 0;
    return search();
}

std::optional<Ds2480bAdapter::SearchPass> Ds2480bAdapter::searchPass(const std::array<std::uint8_t, 8> &path,
                                                                     int discrepancy)
{
    using namespace Ds2480b;
    // Each direction byte carries four (unused, direction) bit pairs.
    std::array<std::uint8_t, 16> directions{};
    for (int n = 0; n < 64; ++n) {
        const bool r = n < discrepancy ? bitAt(path, n) : n == discrepancy;
        if (r)
            directions[static_cast<std::size_t>(n / 4)] |= static_cast<std::uint8_t>(1 << ((n % 4) * 2 + 1));
    }
    Bytes out;
    toCommand(out);
    out.push_back(Reset);
    toData(out);
    appendData(out, SearchRom);
    toCommand(out);
    out.push_back(AcceleratorOn);
    toData(out);
    for (std::uint8_t d : directions)
        appendData(out, d);
    toCommand(out);
    out.push_back(AcceleratorOff);

    const auto r = exchange(out, 18);
    if (!r) {
        fail(m_lastError);
        return std::nullopt;
    }
    const Bytes &in = *r;
    if (!isResetReply(in[0])) {
        fail(QStringLiteral("Неверный ответ адаптера на сброс линии."));
        return std::nullopt;
    }
    SearchPass pass;
    pass.presence = static_cast<int>(presenceOf(in[0]));
    bool d63 = false;
    bool r63 = false;
    for (int n = 0; n < 64; ++n) {
        const auto pair = static_cast<std::uint8_t>(in[2 + static_cast<std::size_t>(n / 4)] >> ((n % 4) * 2));
        const bool d = pair & 1;
        const bool taken = pair & 2;
        if (taken)
            pass.rom[static_cast<std::size_t>(n / 8)] |= static_cast<std::uint8_t>(1 << (n % 8));
        if (d && !taken)
            pass.lastZero = n;
        if (n == 63) {
            d63 = d;
            r63 = taken;
        }
    }
    // All ones with the last discrepancy flag set: nobody answered to the
    // end (a device left the bus mid-way); a code with a bad CRC is noise.
    pass.error = (d63 && r63) || CRC8(pass.rom) != 0;
    return pass;
}

int Ds2480bAdapter::search()
{
    const auto pass = searchPass(m_searchRom, m_lastDiscrepancy);
    if (!pass)
        return CommunicationFailed;
    switch (static_cast<Ds2480b::Presence>(pass->presence)) {
    case Ds2480b::Presence::None:
        m_lastDevice = true;
        m_current.reset();
        return 0;
    case Ds2480b::Presence::Short:
        m_lastError = QStringLiteral("Короткое замыкание на линии 1-Wire.");
        return CommunicationFailed;
    default:
        break;
    }
    if (pass->error) {
        m_lastError = QStringLiteral("Поиск устройств на линии 1-Wire прерван помехой.");
        m_current.reset();
        return CommunicationFailed;
    }
    m_searchRom = pass->rom;
    m_lastDiscrepancy = pass->lastZero;
    m_lastDevice = pass->lastZero < 0;
    m_current = pass->rom;
    remember(pass->rom);
    return 1;
}

void Ds2480bAdapter::remember(const std::array<std::uint8_t, 8> &rom)
{
    if (std::find(m_seen.begin(), m_seen.end(), rom) == m_seen.end())
        m_seen.push_back(rom);
}

int Ds2480bAdapter::rom(int handle, RomCode &code)
{
    if (!valid(handle))
        return InvalidSession;
    return exchangeRom(code, m_current);
}

int Ds2480bAdapter::access(int handle)
{
    if (!usable(handle))
        return valid(handle) ? CommunicationFailed : InvalidSession;
    if (!m_current)
        return 0;
    if (std::find(m_seen.begin(), m_seen.end(), *m_current) != m_seen.end())
        return matchRom();

    // A code no search has found: a search along it selects the device just
    // as Match ROM does, and also tells whether it answered.
    const auto pass = searchPass(*m_current, 64);
    if (!pass)
        return CommunicationFailed;
    const auto p = static_cast<Ds2480b::Presence>(pass->presence);
    if (p != Ds2480b::Presence::Present && p != Ds2480b::Presence::Alarm)
        return 0;
    if (!pass->error && pass->rom == *m_current) {
        remember(pass->rom);
        return 1;
    }
    // The search may have ended on another device: a reset deselects it, so
    // what follows reaches nobody.
    return reset() ? 0 : CommunicationFailed;
}

int Ds2480bAdapter::matchRom()
{
    Bytes out;
    toCommand(out);
    out.push_back(Ds2480b::Reset);
    toData(out);
    appendData(out, Ds2480b::MatchRom);
    for (std::uint8_t b : *m_current)
        appendData(out, b);
    const auto r = exchange(out, 10);
    if (!r)
        return fail(m_lastError);
    const Bytes &in = *r;
    if (!Ds2480b::isResetReply(in[0]))
        return fail(QStringLiteral("Неверный ответ адаптера на сброс линии."));
    const auto p = Ds2480b::presenceOf(in[0]);
    if (p != Ds2480b::Presence::Present && p != Ds2480b::Presence::Alarm) {
        m_seen.clear(); // nobody is there any more
        return 0;
    }
    // Nothing drives the line while the code goes out: the echo is the code.
    // A device that left the bus since its search cannot be told from here;
    // its scratchpad then reads as all ones and fails its CRC.
    if (in[1] != Ds2480b::MatchRom)
        return 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (in[2 + i] != (*m_current)[i])
            return 0;
    }
    return 1;
}

int Ds2480bAdapter::oneWireLevel(int handle, int operation, int level, int prime)
{
    if (!valid(handle))
        return InvalidSession;
    if (m_failed || !portOpen())
        return CommunicationFailed;
    if (operation != OperationSet)
        return m_level;
    if (level < LevelNormal || level > LevelBreak)
        return CommunicationFailed;
    if (prime == PrimeAfterNextByte) {
        m_armed = level;
        return m_level;
    }
    m_armed.reset();

    switch (level) {
    case LevelNormal:
        if (!leaveBreak() || !endPulse())
            return CommunicationFailed;
        break;
    case LevelStrongPullUp: {
        if (!leaveBreak())
            return CommunicationFailed;
        if (m_pulseRunning)
            break;
        Bytes out;
        toCommand(out);
        out.push_back(Ds2480b::PullUpPulse);
        // Its reply comes when StopPulse ends it; the duration was set to
        // infinite at detection.
        if (!exchange(out, 0))
            return fail(m_lastError);
        m_pulseRunning = true;
        m_level = LevelStrongPullUp;
        break;
    }
    case LevelBreak:
        if (m_breakHeld)
            break;
        if (!endPulse())
            return CommunicationFailed;
        qCDebug(lcDs2480b).noquote() << m_settings.path << "break on";
        if (!m_port->setBreak(true))
            return fail(QStringLiteral("Порт %1 не держит уровень break.").arg(m_settings.path));
        // The break resets the chip: detection follows when it ends.
        m_breakHeld = true;
        m_dataMode = false;
        m_level = LevelBreak;
        break;
    }
    return m_level;
}
