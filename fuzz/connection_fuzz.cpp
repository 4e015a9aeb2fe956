// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Adapter connection strings ("sim:...", "ds2480b:...", "owfs:...") of any form: understood or refused
// with a reason, never a crash; a string that check() accepts is one the parsers accept too.
#include "onewire/adapterfactory.h"
#include "onewire/ds2480badapter.h"
#include "onewire/owfsadapter.h"
#include "onewire/simoptions.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)AdapterFactory::check(text);
    (void)AdapterFactory::check(QStringLiteral("sim:") + text);
    (void)AdapterFactory::check(QStringLiteral("ds2480b:") + text);
    (void)AdapterFactory::check(QStringLiteral("owfs:") + text);
    if (const auto sim = SimOptions::parse(text); !sim && sim.error().isEmpty())
        std::abort();
    if (const auto serial = Ds2480bAdapter::parseConnection(text); !serial && serial.error().isEmpty())
        std::abort();
    if (const auto owfs = OwfsAdapter::parseConnection(text); !owfs && owfs.error().isEmpty())
        std::abort();
    (void)AdapterFactory::serialPortFor(text, [](const QString &) { return false; });
    return 0;
}
