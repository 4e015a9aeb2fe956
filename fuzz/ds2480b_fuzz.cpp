// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A DS2480B adapter that answers with arbitrary bytes, cut short anywhere: every call of the
// backend returns, and nothing is read outside what the port gave.
#include "core/clock.h"
#include "onewire/ds2480badapter.h"
#include "onewire/serialtransport.h"

#include <cstring>

namespace
{
class ScriptedPort final : public SerialTransport
{
public:
    ScriptedPort(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    Result<void> open(const QString &, int) override
    {
        m_open = true;
        return {};
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setBaud(int) override { return true; }
    bool setBreak(bool) override { return true; }
    bool write(const std::vector<std::uint8_t> &) override { return m_open; }
    void drain() override {}
    Status read(std::size_t n, std::vector<std::uint8_t> &out, int) override
    {
        out.clear();
        const std::size_t take = std::min(n, m_size - m_pos);
        out.assign(m_data + m_pos, m_data + m_pos + take);
        m_pos += take;
        return take == n ? Status::Ok : Status::Timeout;
    }
    void flushInput() override {}

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_open = false;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ManualClock clock;
    Ds2480bAdapter::Settings settings;
    settings.path = QStringLiteral("/dev/fuzz");
    settings.baud = size % 2 ? 9600 : 115200;
    Ds2480bAdapter adapter(settings, clock,
                           [data, size] { return std::make_unique<ScriptedPort>(data, size); });
    adapter.setReplyTimeoutMs(1);
    const int handle = adapter.startSession();
    if (handle <= 0)
        return 0;
    adapter.setup(handle);
    if (adapter.first(handle) > 0) {
        RomCode rom{};
        adapter.rom(handle, rom);
        for (int i = 0; i < 8 && adapter.next(handle) > 0; ++i)
            adapter.rom(handle, rom);
    }
    adapter.touchReset(handle);
    adapter.access(handle);
    adapter.touchByte(handle, 0x44);
    adapter.touchByte(handle, 0xBE);
    adapter.oneWireLevel(handle, 1, 2, 0);
    adapter.oneWireLevel(handle, 1, 0, 0);
    adapter.validSession(handle);
    adapter.endSession(handle);
    adapter.close(handle);
    return 0;
}
