// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "adaptercontract.h"

#include "core/clock.h"
#include "onewire/simbus.h"

namespace
{
class SimContractBackend final : public ContractBackend
{
public:
    SimContractBackend()
        : m_bus(m_clock, SimOptions{})
    {
        m_bus.setFixedTemperature(0, 25.0625);
    }
    OneWireAdapter &adapter() override { return m_bus; }
    void letTimePass(qint64 ms) override { m_clock.advance(ms); }
    int thermometerRaw() const override { return 0x0191; }

private:
    ManualClock m_clock;
    SimBus m_bus;
};

// Extra devices around the thermometer must not change the contract.
class CrowdedSimBackend final : public ContractBackend
{
public:
    CrowdedSimBackend()
        : m_bus(m_clock, crowded())
    {
        m_bus.setFixedTemperature(0, -10.125);
    }
    OneWireAdapter &adapter() override { return m_bus; }
    void letTimePass(qint64 ms) override { m_clock.advance(ms); }
    int thermometerRaw() const override { return -162; }

private:
    static SimOptions crowded()
    {
        SimOptions o;
        o.seed = 9;
        o.otherFamilies = {0x01, 0x10};
        return o;
    }
    ManualClock m_clock;
    SimBus m_bus;
};
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Sim, AdapterContract,
    ::testing::Values(ContractFactory{"sim", [] { return std::make_unique<SimContractBackend>(); }},
                      ContractFactory{"sim_crowded", [] { return std::make_unique<CrowdedSimBackend>(); }}),
    contractName);
