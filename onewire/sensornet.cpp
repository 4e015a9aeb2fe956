#include "onewire/sensornet.h"

#include "core/apppaths.h"
#include "core/inifile.h"
#include "core/numbers.h"
#include "core/processstate.h"
#include "core/prompter.h"
#include "onewire/crc8.h"

#include <cstdint>

namespace
{
constexpr int kThermometerFamily = 40;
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
    m_grid.reset(3, 1);
    m_grid.applyFormat(DeviceGrid::FormatString);
    m_grid.setCurrent(0, kColRom);
}

void SensorNet::ScanDevices(ProcessState &state)
{
    DevicesReady = false;
    const int h = m_adapter.startSession();
    SessionHandle = h;
    setTmResult(m_adapter.setup(h));
    state.StartLevelResult =
        m_adapter.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelStrongPullUp,
                               OneWireAdapter::PrimeAfterNextByte);
    FirstResult = m_adapter.first(h);

    m_devices.emplace(1);
    DeviceEntry &entry = m_devices->front();
    if (FirstResult >= 1) {
        RomBuffer.fill(0);
        RomResult = m_adapter.rom(h, RomBuffer);
        if (RomBuffer[0] == kThermometerFamily) {
            for (int n = 7; n >= 0; --n)
                entry.RomCode[static_cast<std::size_t>(7 - n)] = RomBuffer[static_cast<std::size_t>(7 - n)];
            RomText = RomTextOf(RomBuffer);
            const DeviceLine line = ReadDeviceLine(RomText, m_iniPath);
            entry.Enabled = line.on;
            entry.ObjectName = line.name;
            entry.Rom = RomText;
        }
    }

    m_grid.reset(3, 1);
    m_grid.applyFormat(DeviceGrid::FormatString);
    m_grid.setCurrent(0, kColRom);
    for (std::size_t i = 0; i < m_devices->size() && !(*m_devices)[i].Rom.isEmpty(); ++i) {
        const DeviceEntry &e = (*m_devices)[i];
        m_grid.addRow();
        const int row = static_cast<int>(i) + 1;
        m_grid.setCurrent(row, kColRom);
        m_grid.setText(row, kColSwitch, e.Enabled ? kOn : kOff);
        m_grid.setText(row, kColRom, e.Rom);
        m_grid.setText(row, kColObject, e.ObjectName);
    }

    state.LineLevel = m_adapter.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelBreak,
                                             OneWireAdapter::PrimeNow);
    setTmResult(m_adapter.endSession(h));

    m_sysProfile.clear();
    for (const DeviceEntry &e : *m_devices)
        m_sysProfile << e.Rom;
    DevicesReady = true;
}

bool SensorNet::select(int handle)
{
    RomResult = m_adapter.rom(handle, RomBuffer);
    return m_adapter.access(handle) == 1;
}

bool SensorNet::MeasureAll(ProcessState &state)
{
    // Without a table no session is opened at all, so nothing is left open
    // and the next pass after a rescan starts clean.
    if (!m_devices)
        return false;

    MeasureBusy = true;
    const int h = m_adapter.startSession();
    SessionHandle = h;
    setTmResult(m_adapter.setup(h));

    const std::vector<DeviceEntry> &devices = *m_devices;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceEntry &e = devices[i];
        if (!e.Enabled)
            continue;
        const int cell = CellIndex(static_cast<int>(i) + 1, kColTemp);

        setTmResult(-1);
        setTmResult(m_adapter.touchReset(h));
        RomBuffer = e.RomCode;
        if (!select(h))
            m_grid.setTextAt(cell, QStringLiteral("-"));
        setTmResult(m_adapter.touchByte(h, 0x44));
        if (!select(h))
            m_grid.setTextAt(cell, QStringLiteral("-"));
        setTmResult(m_adapter.touchByte(h, 0xBE));

        for (std::size_t j = 0; j < Scratchpad.size(); ++j) {
            const int r = m_adapter.touchByte(h, 0xFF);
            setTmResult(r);
            if (r < 0) {
                m_grid.setTextAt(cell, QStringLiteral("-"));
                m_adapter.endSession(h);
                setTmResult(-1);
                MeasureBusy = false;
                return true;
            }
            Scratchpad[j] = r;
        }

        ScratchCrc = CRC8(std::span<const int>(Scratchpad.data(), 8));
        if (ScratchCrc == Scratchpad[8]) {
            const auto raw =
                static_cast<std::int16_t>(static_cast<std::uint16_t>((Scratchpad[1] << 8) | Scratchpad[0]));
            const double t = Numbers::roundHalfEven(raw / 16.0, 2);
            m_grid.setTextAt(cell, Numbers::formatShortest(t));
        } else {
            m_grid.setTextAt(cell, QStringLiteral("-"));
        }
    }

    if (state.Heater1On != 1 && state.Heater2On != 1)
        state.LineLevel = m_adapter.oneWireLevel(h, OneWireAdapter::OperationSet, OneWireAdapter::LevelBreak,
                                                 OneWireAdapter::PrimeNow);
    setTmResult(m_adapter.endSession(h));
    setTmResult(-1);
    MeasureBusy = false;
    return true;
}

std::optional<QString> SensorNet::ShowKegTemp(ProcessState &state)
{
    if (m_grid.rows() < 2)
        return std::nullopt;
    const auto reading = Numbers::parseRegional(m_grid.text(1, kColTemp));
    if (!reading)
        return std::nullopt;

    const double shown = Numbers::roundHalfEven(*reading, 1);
    const std::int64_t tick = state.TickCount();
    if ((*reading != 85 && *reading != 0) || tick <= 1)
        state.History.setValue(RunHistory::Temp, tick, shown);
    else
        state.History.setValue(RunHistory::Temp, tick, state.History.value(RunHistory::Temp, tick - 1));
    state.History.setMeasured(tick, shown);
    return Numbers::formatShortest(shown) + QStringLiteral("°C");
}

void SensorNet::setLevel(ProcessState &state, int level)
{
    const int h = m_adapter.startSession();
    SessionHandle = h;
    m_adapter.setup(h);
    state.LineLevel =
        m_adapter.oneWireLevel(h, OneWireAdapter::OperationSet, level, OneWireAdapter::PrimeNow);
    m_adapter.endSession(h);
}

bool SensorNet::SaveDeviceLine(int i, QString *error)
{
    if (!m_devices || i < 0 || static_cast<std::size_t>(i) >= m_devices->size())
        return false;
    const DeviceEntry &e = (*m_devices)[static_cast<std::size_t>(i)];
    return ::SaveDeviceLine(e.Rom, e.Enabled, e.ObjectName, m_iniPath, error);
}

void SensorNet::gridDoubleClick(int row, int col, Prompter &prompter)
{
    if (!m_devices || row < 1 || static_cast<std::size_t>(row - 1) >= m_devices->size() ||
        row >= m_grid.rows())
        return;
    const int i = row - 1;
    DeviceEntry &e = (*m_devices)[static_cast<std::size_t>(i)];
    if (e.Rom.isEmpty())
        return;
    m_grid.setCurrent(row, col);

    const auto save = [&]() {
        QString error;
        if (!SaveDeviceLine(i, &error) && onFailure)
            onFailure(QStringLiteral("Не удалось записать настройки термометра: %1").arg(error));
    };

    const QString header = m_grid.text(0, col);
    if (header == QStringLiteral("Вкл/Выкл")) {
        const QString now = m_grid.text(row, col);
        const QString next = (now != kOff && !now.isEmpty()) ? kOff : kOn;
        m_grid.setText(row, col, next);
        e.Enabled = next == kOn;
        save();
    }
    if (header == QStringLiteral("Объект")) {
        const auto answer = prompter.inputBox(
            AppPaths::programCaption(), QStringLiteral("Введите название Объекта"), m_grid.text(row, col));
        if (!answer || answer->isEmpty())
            return;
        m_grid.setText(row, col, *answer);
        e.ObjectName = *answer;
        save();
    }
}

void SensorNet::releaseTables()
{
    m_devices.reset();
    RomBuffer.fill(0);
    RomText.clear();
    Scratchpad.fill(0);
}
