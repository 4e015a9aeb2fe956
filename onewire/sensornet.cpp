// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "onewire/sensornet.h"
#include "onewire/ds18b20codes.h"

#include "core/apppaths.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/numbers.h"
#include "core/prompter.h"
#include "onewire/crc8.h"
#include "onewire/scratchpadcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace
{
// Only ROM codes whose byte 0 equals this value are treated as thermometers.
constexpr int kThermometerFamily = 40;
// These are grid column indexes: object name, ROM, temperature and the on/off switch. Grid row 0
// is the header, and table entry i shows in row i + 1.
constexpr int kColObject = 0;
constexpr int kColRom = 1;
constexpr int kColTemp = 2;
constexpr int kColSwitch = 3;
const QString kOn = QStringLiteral("Вкл");
const QString kOff = QStringLiteral("Выкл");
} // namespace

SensorNet::SensorNet(OneWireAdapter &adapter, const QString &iniPath)
    : m_adapter(adapter)
    , m_iniPath(iniPath)
{
    // Until a scan fills the table, the grid shows only its header, with the ROM column current.
    m_grid.reset(3, 1);
    m_grid.applyFormat(DeviceGrid::FormatString);
    m_grid.setCurrent(0, kColRom);
}

SensorNet::~SensorNet()
{
    // An end still under way on the bus finds nothing to close.
    m_pulseDeadline->store(NetGone);
    // All three timers are cancelled so that none of them calls back into a destroyed net.
    cancelPulseTimer();
    if (m_retryClock && m_retryTimer)
        m_retryClock->cancel(*m_retryTimer);
    if (m_converting.timer)
        m_converting.clock->cancel(*m_converting.timer);
}

// --- the bus side: adapter calls only, on the bus's thread -----------------------

SensorNet::ScanResult SensorNet::scanBus()
{
    // Runs on the bus thread as one session: setup, a strong pull-up primed after the next byte, a
    // search for the first device, a read of its ROM if one was found, then a break on the line
    // and the end of the session. Only the first device found is read, and applyScan() takes the
    // result on the window's side.
    ScanResult r;
    const int h = m_adapter.startSession();
    r.handle = h;
    r.setupResult = m_adapter.setup(h);
    r.startLevel = m_adapter.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelStrongPullUp,
                                          OneWireAdapter::PrimeAfterNextByte);
    r.first = m_adapter.first(h);
    if (r.first >= 1) {
        r.romBuffer.fill(0);
        r.romResult = m_adapter.rom(h, r.romBuffer);
    }
    r.lineLevel = m_adapter.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelBreak,
                                         OneWireAdapter::PrimeNow);
    r.endResult = m_adapter.endSession(h);
    // A thermometer no longer found may come back from power-up.
    const QString found = r.romBuffer[0] == kThermometerFamily ? RomTextOf(r.romBuffer) : QString();
    // Keeps only the ROM just found. For example, with marks {A, B} and a scan finding A, B is
    // dropped. A scan that finds no thermometer clears every mark, so a later power-up read is not
    // taken as a reading.
    std::erase_if(m_powerUpRead, [&](const QString &rom) { return rom != found; });
    return r;
}

// Returns nullopt only when no session opens (a handle of 0 or less). Otherwise it returns every
// searched code of the thermometer family, which may be an empty list.
std::optional<std::vector<RomCode>> SensorNet::thermometersBus()
{
    const int h = m_adapter.startSession();
    if (h <= 0)
        return std::nullopt;
    m_adapter.setup(h);
    std::vector<RomCode> found = searchAll(m_adapter, h);
    m_adapter.endSession(h);
    std::erase_if(found, [](const RomCode &code) { return code[0] != kThermometerFamily; });
    // Drops the power-up mark of every thermometer the search no longer found.
    std::erase_if(m_powerUpRead, [&](const QString &rom) {
        return std::none_of(found.begin(), found.end(),
                            [&](const RomCode &code) { return RomTextOf(code) == rom; });
    });
    return found;
}

// For each enabled entry: reset, then select and Convert T, then select and read nine bytes, then
// judge them. The bytes are read right after Convert T is sent, so the conversion started here is
// read by a later pass; measureConverted() runs that later pass.
SensorNet::PassResult SensorNet::measureBus(const std::vector<DeviceEntry> &devices, bool breakAfter)
{
    PassResult r;
    // All three vectors are sized to the device list so that their indexes match table rows.
    // Disabled entries keep empty values, and applyPass() leaves their cells alone.
    r.cells.resize(devices.size());
    r.failures.resize(devices.size());
    r.readings.resize(devices.size());
    const int h = m_adapter.startSession();
    r.handle = h;
    m_adapter.setup(h);

    // Copies the code into romBuffer, sends it with rom(), and reports whether access() returned
    // 1.
    const auto select = [&](const RomCode &code) {
        r.romBuffer = code;
        r.romResult = m_adapter.rom(h, r.romBuffer);
        return m_adapter.access(h) == 1;
    };

    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceEntry &e = devices[i];
        if (!e.Enabled)
            continue;
        // A failed read is no reading: the cell shows "-". It confirms no
        // power-up value either.
        bool failed = false;
        // Marks the row with "-", keeps the reason, and drops the row's power-up mark.
        const auto fail = [&](const QString &why) {
            failed = true;
            r.cells[i] = QStringLiteral("-");
            r.failures[i] = why;
            m_powerUpRead.erase(e.Rom);
        };
        const auto withAdapterReason = [&](const QString &what) {
            const QString why = m_adapter.lastError();
            return why.isEmpty() ? what : what + QStringLiteral(": ") + why;
        };

        // A shorted line or no presence pulse: whatever is read after it
        // is the line, not a thermometer.
        if (const int presence = m_adapter.touchReset(h); presence != 1) {
            fail(presence == 0 ? QStringLiteral("нет ответа на сброс линии")
                               : withAdapterReason(QStringLiteral("сброс линии не удался")));
            continue;
        }
        if (!select(e.RomCode))
            fail(QStringLiteral("не отвечает на выбор"));
        m_adapter.touchByte(h, Ds18b20::ConvertT);
        if (!select(e.RomCode))
            fail(QStringLiteral("не отвечает на выбор"));
        m_adapter.touchByte(h, Ds18b20::ReadScratchpad);

        for (std::size_t j = 0; j < r.scratchpad.size(); ++j) {
            const int b = m_adapter.touchByte(h, 0xFF);
            if (b < 0) {
                fail(withAdapterReason(QStringLiteral("ошибка чтения")));
                // The adapter fails the rest of the session at once.
                for (std::size_t k = i + 1; k < devices.size(); ++k) {
                    if (devices[k].Enabled) {
                        r.cells[k] = QStringLiteral("-");
                        r.failures[k] = QStringLiteral("не опрошен: сеанс прерван ошибкой чтения");
                    }
                }
                m_adapter.endSession(h);
                return r;
            }
            r.scratchpad[j] = b;
        }

        r.crc = CRC8(std::span<const int>(r.scratchpad.data(), 8));
        // The power-up bytes are also a conversion's 85.0 °C. A thermometer
        // that reset since its last read holds them again, so they are a
        // reading only when the read before held them too: then the
        // conversion started in between has ended in them.
        const auto verdict = ScratchpadCheck::check(r.scratchpad, !m_powerUpRead.contains(e.Rom));
        const bool heldPowerUp =
            !failed && ScratchpadCheck::isPowerUp(r.scratchpad) &&
            (verdict == ScratchpadCheck::Verdict::Reading || verdict == ScratchpadCheck::Verdict::PowerUp);
        if (failed) {
            // Not selected: what was read is not this thermometer's.
        } else if (verdict == ScratchpadCheck::Verdict::Reading) {
            r.readings[i] = ScratchpadCheck::celsius(r.scratchpad);
            r.cells[i] = Numbers::formatShortest(*r.readings[i]);
        } else {
            fail(ScratchpadCheck::reason(verdict));
        }
        // This runs after fail(). For a PowerUp verdict, fail() has erased the mark and this line
        // puts it back. Bytes with a bad CRC or a bad configuration never set the mark.
        if (heldPowerUp)
            m_powerUpRead.insert(e.Rom);
        else
            m_powerUpRead.erase(e.Rom);
    }

    // With breakAfter false the line keeps its level and lineLevel stays unset, so applyPass()
    // records no level.
    if (breakAfter)
        r.lineLevel = m_adapter.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelBreak,
                                             OneWireAdapter::PrimeNow);
    m_adapter.endSession(h);
    return r;
}

// A session of its own only to set the level. The handle goes out through the optional pointer for
// display, and the adapter's result is returned.
int SensorNet::levelBus(int level, int *handle)
{
    const int h = m_adapter.startSession();
    if (handle)
        *handle = h;
    m_adapter.setup(h);
    const int now = m_adapter.oneWireLevel(h, OneWireAdapter::OperationSet, level, OneWireAdapter::PrimeNow);
    m_adapter.endSession(h);
    return now;
}

// With no session (a handle of 0 or less) it fails with the adapter's error text; otherwise the
// switch result is passed on.
Result<void> SensorNet::switchBus(bool on)
{
    const int h = m_adapter.startSession();
    if (h <= 0)
        return fail(noSession());
    m_adapter.setup(h);
    Result<void> done = m_adapter.setSwitch(h, m_valve.rom, m_valve.channel, on);
    m_adapter.endSession(h);
    return done;
}

QString SensorNet::noSession() const
{
    const QString why = m_adapter.lastError();
    return why.isEmpty() ? QStringLiteral("Адаптер 1-Wire не открыл сеанс.") : why;
}

// --- the window's side: the table, the grid and the work areas -------------------

void SensorNet::applyScan(const ScanResult &r)
{
    m_work.sessionHandle = r.handle;
    m_startLevelResult = r.startLevel;
    m_work.firstResult = r.first;

    // emplace(1) discards every earlier entry and leaves one default entry. It is filled only when
    // the first device found is a thermometer. Otherwise its Rom stays empty, thermometerFound()
    // is false, and scheduleRediscovery() may start another try.
    m_devices.emplace(1);
    DeviceEntry &entry = m_devices->front();
    if (r.first >= 1) {
        m_work.romBuffer = r.romBuffer;
        m_work.romResult = r.romResult;
        if (m_work.romBuffer[0] == kThermometerFamily) {
            // The eight code bytes; entry 8 stays 0.
            std::copy_n(m_work.romBuffer.begin(), 8, entry.RomCode.begin());
            m_work.romText = RomTextOf(m_work.romBuffer);
            // The on/off state and the object name come from the ini file, keyed by the ROM text.
            const DeviceLine line = ReadDeviceLine(m_work.romText, m_iniPath);
            entry.Enabled = line.on;
            entry.ObjectName = line.name;
            entry.Rom = m_work.romText;
        }
    }

    showTable();
    recordLineLevel(r.lineLevel);
    setTmResult(r.endResult);
    m_work.devicesReady = true;
    scheduleRediscovery();
}

// Rebuilds the grid from m_devices, one row per entry, stopping at the first entry whose Rom is
// empty. It also clears the failures, readings and shown values, so that old values never sit
// beside new rows.
void SensorNet::showTable()
{
    m_grid.reset(3, 1);
    m_grid.applyFormat(DeviceGrid::FormatString);
    m_grid.setCurrent(0, kColRom);
    // The single cleared entry left by an empty scan therefore adds no row.
    for (std::size_t i = 0; i < m_devices->size() && !(*m_devices)[i].Rom.isEmpty(); ++i) {
        const DeviceEntry &e = (*m_devices)[i];
        m_grid.addRow();
        const int row = static_cast<int>(i) + 1;
        m_grid.setCurrent(row, kColRom);
        m_grid.setText(row, kColSwitch, e.Enabled ? kOn : kOff);
        m_grid.setText(row, kColRom, RomDisplayText(e.RomCode));
        m_grid.setText(row, kColObject, e.ObjectName);
    }
    m_sysProfile.clear();
    // Every entry's Rom is listed, the empty ones included.
    for (const DeviceEntry &e : *m_devices)
        m_sysProfile << e.Rom;
    m_failures.clear();
    m_readings.clear();
    m_shown.clear();
}

// Runs the search on the caller's thread and replaces the table with every thermometer found, all
// enabled and unnamed. It returns their count, which may be 0. A session that does not open gives
// a failure, and the table is left as it was.
Result<std::size_t> SensorNet::takeEveryThermometer()
{
    const auto found = thermometersBus();
    if (!found)
        return fail(noSession());
    m_devices.emplace();
    for (const RomCode &code : *found)
        m_devices->push_back({RomTextOf(code), true, code, QString()});
    // As after discovery: an empty bus leaves one cleared entry.
    if (m_devices->empty())
        m_devices->emplace_back();
    showTable();
    m_work.devicesReady = true;
    return found->size();
}

// The first pass starts conversions without a break on the line. MeasureAll() then runs on the
// given clock once Ds18b20::ConversionMs has passed, and done is called after it. A second call
// cancels the first call's timer and replaces its done, which is never called.
void SensorNet::measureConverted(Clock &clock, std::function<void()> done)
{
    // The line stays up while they convert: a break would reset a
    // parasite-powered thermometer to its power-up value.
    measureNow(false);
    // Every conversion started in the pass has ended by then.
    if (m_converting.timer)
        m_converting.clock->cancel(*m_converting.timer);
    m_converting.clock = &clock;
    // For example, with tickMs() at 10000, the due tick is 10000 + ConversionMs.
    m_converting.due = clock.tickMs() + Ds18b20::ConversionMs;
    m_converting.done = std::move(done);
    readConverted();
}

void SensorNet::readConverted()
{
    Clock &clock = *m_converting.clock;
    // A timer may fire a little before its time on a real clock.
    if (const qint64 left = m_converting.due - clock.tickMs(); left > 0) {
        m_converting.timer = clock.singleShot(left, [this] { readConverted(); });
        return;
    }
    m_converting.timer.reset();
    MeasureAll();
    // done is cleared before it is called, so a done that starts another measureConverted() keeps
    // its own callback.
    if (const auto done = std::exchange(m_converting.done, {}))
        done();
}

// True only when the table exists and its first entry has a ROM.
bool SensorNet::thermometerFound() const
{
    return m_devices && !m_devices->empty() && !m_devices->front().Rom.isEmpty();
}

// --- discovery again while no thermometer is known ---------------------------------

void SensorNet::setRediscovery(Clock *clock, qint64 intervalMs)
{
    if (m_retryClock && m_retryTimer)
        m_retryClock->cancel(*m_retryTimer);
    m_retryTimer.reset();
    m_retryClock = clock;
    m_retryMs = std::max<qint64>(intervalMs, 1);
    scheduleRediscovery();
}

void SensorNet::scheduleRediscovery()
{
    // Not before the first discovery, nor after the tables were released.
    if (!m_retryClock || m_retryTimer || !m_devices || thermometerFound())
        return;
    m_retryTimer = m_retryClock->singleShot(m_retryMs, [this] {
        m_retryTimer.reset();
        if (!m_devices || thermometerFound())
            return;
        // The scan goes through the bus layer. applyScan() inside it calls scheduleRediscovery()
        // again, so retries go on while no thermometer is found.
        requestScan([this] {
            // The power-up value is read now, not by the run's next tick.
            if (thermometerFound())
                requestMeasure({});
            if (onRediscovered)
                onRediscovered();
        });
    });
}

// Takes a finished pass on the window's side. Failures and readings are taken as the pass made
// them. Cells and shown values are clipped to the table's current size, and rows the pass skipped
// keep their old text and shown value.
void SensorNet::applyPass(const PassResult &r)
{
    m_work.sessionHandle = r.handle;
    m_work.romBuffer = r.romBuffer;
    m_work.romResult = r.romResult;
    m_work.scratchpad = r.scratchpad;
    m_work.scratchCrc = r.crc;
    m_failures = r.failures;
    m_readings = r.readings;
    // The table may have been rebuilt while the pass ran: only rows it still
    // has are written.
    const std::size_t rows = m_devices ? m_devices->size() : 0;
    m_shown.resize(rows);
    for (std::size_t i = 0; i < r.cells.size() && i < rows; ++i) {
        if (!r.cells[i])
            continue;
        m_grid.setTextAt(CellIndex(static_cast<int>(i) + 1, kColTemp), *r.cells[i]);
        m_shown[i] = i < r.readings.size() ? r.readings[i] : std::nullopt;
    }
    if (r.lineLevel)
        recordLineLevel(*r.lineLevel);
    setTmResult(-1);
    m_work.measureBusy = false;
}

void SensorNet::ScanDevices()
{
    m_work.devicesReady = false;
    applyScan(scanBus());
}

bool SensorNet::MeasureAll()
{
    return measureNow(breakAfterPass());
}

// Runs a whole pass on the caller's thread and marks the work as busy until applyPass() has taken
// the pass.
bool SensorNet::measureNow(bool breakAfter)
{
    // Without a table no session is opened at all, so nothing is left open
    // and the next pass after a rescan starts clean.
    if (!m_devices)
        return false;
    m_work.measureBusy = true;
    applyPass(measureBus(*m_devices, breakAfter));
    return true;
}

// Rows are grid rows, numbered from 1; row 0 and rows past the pass give empty text.
QString SensorNet::failure(int row) const
{
    if (row < 1 || static_cast<std::size_t>(row - 1) >= m_failures.size())
        return {};
    return m_failures[static_cast<std::size_t>(row - 1)];
}

// A shown value follows the grid: it was written with a cell and kept across passes that skipped
// its row.
std::optional<double> SensorNet::shownReading(int row) const
{
    if (row < 1 || static_cast<std::size_t>(row - 1) >= m_shown.size())
        return std::nullopt;
    return m_shown[static_cast<std::size_t>(row - 1)];
}

// A reading is the last pass's value for the row, clipped by nothing but that pass's size.
std::optional<double> SensorNet::reading(int row) const
{
    if (row < 1 || static_cast<std::size_t>(row - 1) >= m_readings.size())
        return std::nullopt;
    return m_readings[static_cast<std::size_t>(row - 1)];
}

// --- the bus layer: every request in order on the executor -------------------------

void SensorNet::setExecutor(BusExecutor *executor)
{
    // A null executor falls back to m_sync, so m_executor is never null.
    m_executor = executor ? executor : &m_sync;
}

void SensorNet::onBus(std::function<void()> job, std::function<void()> done)
{
    // While a pulse holds the bus, jobs wait in m_held in the order asked. releaseHeld() posts
    // them when the pulse ends.
    if (pulseHoldsBus()) {
        // Any communication would take the line off the strong pull-up: it
        // waits for the pulse's end.
        m_held.push_back({std::move(job), std::move(done)});
        return;
    }
    post(std::move(job), std::move(done));
}

// Reads the adapter's last error on the bus thread right after the job. The shared string carries
// it to the completion, which stores it in m_adapterError.
std::function<void()> SensorNet::withError(std::function<void()> job, std::shared_ptr<QString> error)
{
    return [this, job = std::move(job), error = std::move(error)] {
        if (job)
            job();
        *error = m_adapter.lastError();
    };
}

void SensorNet::post(std::function<void()> job, std::function<void()> done)
{
    auto error = std::make_shared<QString>();
    m_executor->post(withError(std::move(job), error), [this, done = std::move(done), error] {
        m_adapterError = *error;
        if (done)
            done();
    });
}

void SensorNet::requestScan(std::function<void()> done)
{
    m_work.devicesReady = false;
    auto result = std::make_shared<ScanResult>();
    // The shared result is filled by the job and read by the completion, so each needs only its
    // own copy of the pointer.
    onBus([this, result] { *result = scanBus(); },
          [this, result, done = std::move(done)] {
              applyScan(*result);
              if (done)
                  done();
          });
}

void SensorNet::requestMeasure(std::function<void(bool)> done)
{
    // Without a table, done(false) is called at once and nothing is posted.
    if (!m_devices) {
        if (done)
            done(false);
        return;
    }
    m_work.measureBusy = true;
    auto result = std::make_shared<PassResult>();
    // The device list is copied into the job, so the bus works on a snapshot. If the table is
    // rebuilt meanwhile, applyPass() writes only the rows it still has.
    onBus([this, result, devices = *m_devices,
           breakAfter = breakAfterPass()] { *result = measureBus(devices, breakAfter); },
          [this, result, done = std::move(done)] {
              applyPass(*result);
              if (done)
                  done(true);
          });
}

void SensorNet::requestLevel(int level, std::function<void()> done)
{
    auto result = std::make_shared<std::pair<int, int>>();
    onBus([this, level, result] { result->second = levelBus(level, &result->first); },
          [this, result, done = std::move(done)] {
              m_work.sessionHandle = result->first;
              recordLineLevel(result->second);
              if (done)
                  done();
          });
}

// m_busPulseOpen is the state the bus side last set, and asking for that same state again sends
// nothing and leaves turned false. Otherwise the valve is turned through its switch channel, or
// through the line level: a strong pull-up to open, normal to close.
SensorNet::ValveTurn SensorNet::valveBus(bool open)
{
    ValveTurn turn;
    if (m_busPulseOpen == open)
        return turn;
    m_busPulseOpen = open;
    turn.turned = true;
    if (m_valve.onSwitch()) {
        turn.switched = switchBus(open);
        return turn;
    }
    turn.level =
        levelBus(open ? OneWireAdapter::LevelStrongPullUp : OneWireAdapter::LevelNormal, &turn.handle);
    return turn;
}

// A switch result is reported through onValveSwitched. A level result is recorded with its session
// handle.
void SensorNet::applyValve(bool open, const ValveTurn &turn)
{
    if (!turn.turned)
        return;
    if (m_valve.onSwitch()) {
        if (onValveSwitched)
            onValveSwitched(open, turn.switched);
        return;
    }
    m_work.sessionHandle = turn.handle;
    recordLineLevel(turn.level);
}

void SensorNet::postValve(bool open)
{
    auto turn = std::make_shared<ValveTurn>();
    // post() is used, not onBus(), so the valve's own turn never waits behind the pulse it opens
    // or closes.
    post([this, turn, open] { *turn = valveBus(open); }, [this, turn, open] { applyValve(open, *turn); });
}

std::function<void()> SensorNet::pulseEndJob(std::uint64_t deadline, std::shared_ptr<ValveTurn> turn)
{
    // The shared token is compared with this end's deadline on the bus thread, so only the newest
    // scheduled end closes the valve. For example, a first beginPulse() stores 5 and a second
    // stores 6; the job holding 5 then finds 6 and does nothing.
    return [this, deadline, turn = std::move(turn), token = m_pulseDeadline] {
        // A later end, endPulse(), or a net that is gone: not this end's to
        // close.
        if (token->load() == deadline)
            *turn = valveBus(false);
    };
}

std::function<void()> SensorNet::pulseEndDone(std::shared_ptr<ValveTurn> turn)
{
    // The pulse id is taken when the end is scheduled, so a completion never closes the state of a
    // pulse begun after it.
    return [this, turn = std::move(turn), token = m_pulseDeadline, id = m_pulseId] {
        if (token->load() == NetGone)
            return;
        applyValve(false, *turn);
        // The pulse this end was for is over, even if a later end was asked
        // meanwhile; one begun since goes on.
        if (!turn->turned || !m_pulseOpen || id != m_pulseId)
            return;
        m_pulseOpen = false;
        cancelPulseTimer();
        releaseHeld();
        if (const auto ended = std::exchange(m_pulseEnded, {}))
            ended();
    };
}

void SensorNet::cancelPulseTimer()
{
    if (m_pulseTimer && m_pulseClock)
        m_pulseClock->cancel(*m_pulseTimer);
    m_pulseTimer.reset();
}

// The valve is posted to open before m_pulseOpen is set, so the opening goes straight to the bus
// while later requests are held. A call while a pulse is open does nothing.
void SensorNet::beginPulse()
{
    if (m_pulseOpen)
        return;
    // Requests posted before this run first; the ones after it wait.
    postValve(true);
    m_pulseOpen = true;
    ++m_pulseId;
}

void SensorNet::beginPulse(Clock &clock, qint64 endTick, std::function<void()> ended)
{
    beginPulse();
    cancelPulseTimer();
    m_pulseEnded = std::move(ended);
    // Each scheduled end raises the token by one and keeps the new value as its deadline.
    const std::uint64_t deadline = m_pulseDeadline->load() + 1;
    m_pulseDeadline->store(deadline);
    auto turn = std::make_shared<ValveTurn>();
    auto error = std::make_shared<QString>();
    auto job = withError(pulseEndJob(deadline, turn), error);
    auto done = [this, error, applied = pulseEndDone(turn)] {
        m_adapterError = *error;
        applied();
    };
    // The executor's postAt() at the clock's steady time is tried first. With no steady time, or
    // when postAt() declines, the clock's own timer posts the end instead.
    if (const auto due = clock.steadyTimeOf(endTick); due && m_executor->postAt(*due, job, done))
        return;
    // Time that moves by hand, or a bus without a thread of its own: the
    // clock's timer knows when the end is due.
    m_pulseClock = &clock;
    // endTick - tickMs() may be 0 or negative when the end is already due, and it is passed on as
    // it is.
    m_pulseTimer = clock.singleShot(endTick - clock.tickMs(), [this, job = std::move(job), done] {
        m_pulseTimer.reset();
        m_executor->post(job, done);
    });
}

// Ends the pulse now. Raising the token makes a scheduled end do nothing, for example from 6 to 7.
// The timer is cancelled and the ended callback is dropped without being called; then the close is
// posted and the held requests are released.
void SensorNet::endPulse()
{
    if (!m_pulseOpen)
        return;
    m_pulseOpen = false;
    // An end handed to the bus no longer stands.
    m_pulseDeadline->store(m_pulseDeadline->load() + 1);
    cancelPulseTimer();
    m_pulseEnded = {};
    postValve(false);
    releaseHeld();
}

void SensorNet::releaseHeld()
{
    // What waited for the pulse runs now, in the order it was asked for.
    std::deque<Held> held;
    // m_held is emptied by the swap before anything is posted, and post() never adds to it.
    held.swap(m_held);
    for (Held &h : held)
        post(std::move(h.job), std::move(h.done));
}

void SensorNet::setLevel(int level)
{
    // The level is set on the caller's thread, not through the executor.
    recordLineLevel(levelBus(level, &m_work.sessionHandle));
}

void SensorNet::recordLineLevel(int level)
{
    m_lineLevel = level;
    if (onLineLevel)
        onLineLevel(level);
}

void SensorNet::forgetSession()
{
    // The handle becomes 0 and the result text becomes a single space.
    m_work.sessionHandle = 0;
    m_work.tmResult = QStringLiteral(" ");
}

Result<void> SensorNet::SaveDeviceLine(int i)
{
    // i is a 0-based index into the table, not a grid row.
    if (!m_devices || i < 0 || static_cast<std::size_t>(i) >= m_devices->size())
        return fail(QStringLiteral("нет такой строки в таблице устройств"));
    const DeviceEntry &e = (*m_devices)[static_cast<std::size_t>(i)];
    return ::SaveDeviceLine(e.Rom, e.Enabled, e.ObjectName, m_iniPath);
}

void SensorNet::gridDoubleClick(int row, int col, Prompter &prompter)
{
    // The row must exist both in the table and in the grid. An entry with an empty ROM is ignored.
    if (!m_devices || row < 1 || static_cast<std::size_t>(row - 1) >= m_devices->size() ||
        row >= m_grid.rows())
        return;
    const int i = row - 1;
    DeviceEntry &e = (*m_devices)[static_cast<std::size_t>(i)];
    if (e.Rom.isEmpty())
        return;
    m_grid.setCurrent(row, col);

    const auto save = [&]() {
        if (const auto saved = SaveDeviceLine(i); !saved && onFailure)
            onFailure(QStringLiteral("Не удалось записать настройки термометра: %1").arg(saved.error()));
    };

    const QString header = m_grid.text(0, col);
    if (header == QStringLiteral("Вкл/Выкл")) {
        const QString now = m_grid.text(row, col);
        // Any text that is not the off text and not empty becomes off; off or empty becomes on.
        // For example, "Вкл" becomes "Выкл", and "" becomes "Вкл".
        const QString next = (now != kOff && !now.isEmpty()) ? kOff : kOn;
        m_grid.setText(row, col, next);
        e.Enabled = next == kOn;
        save();
    }
    if (header == QStringLiteral("Объект")) {
        const auto answer = prompter.inputBox(
            AppPaths::programCaption(), QStringLiteral("Введите название Объекта"), m_grid.text(row, col));
        // A cancelled or empty answer leaves the name and the ini file unchanged.
        if (!answer || answer->isEmpty())
            return;
        m_grid.setText(row, col, *answer);
        e.ObjectName = *answer;
        save();
    }
}

void SensorNet::releaseTables()
{
    // Without a table, measures return false, rediscovery stops, and double clicks are ignored
    // until the next scan.
    m_devices.reset();
    m_work.romBuffer.fill(0);
    m_work.romText.clear();
    m_work.scratchpad.fill(0);
}
