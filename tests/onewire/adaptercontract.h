// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "onewire/adapter.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// What the adapter contract suite needs from a backend under test: the
// adapter, a way to let bus time pass (a conversion takes 750 ms), and the
// temperature its first thermometer is set to. The bus carries at least one
// DS18B20, external power, fresh from power-up.
class ContractBackend
{
public:
    virtual ~ContractBackend() = default;
    virtual OneWireAdapter &adapter() = 0;
    virtual void letTimePass(qint64 ms) = 0;
    // Raw 1/16 °C units the first thermometer converts to.
    virtual int thermometerRaw() const = 0;
    // Whether a read before any conversion shows the power-up contents (a
    // simulated owserver device converts on every read).
    virtual bool showsPowerUp() const { return true; }
    // Whether the backend drives the line levels; one that cannot reports
    // the normal level for every request.
    virtual bool setsLineLevels() const { return true; }
};

struct ContractFactory
{
    std::string name;
    std::function<std::unique_ptr<ContractBackend>()> make;
};

// Instantiate with INSTANTIATE_TEST_SUITE_P(Name, AdapterContract, ::testing::Values(factory...),
// contractName) in the backend's own test file.
class AdapterContract : public ::testing::TestWithParam<ContractFactory>
{
protected:
    void SetUp() override
    {
        backend = GetParam().make();
        ASSERT_TRUE(backend);
    }
    OneWireAdapter &a() { return backend->adapter(); }

    std::unique_ptr<ContractBackend> backend;
};

inline std::string contractName(const ::testing::TestParamInfo<ContractFactory> &info)
{
    return info.param.name;
}
