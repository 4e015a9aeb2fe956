// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/designnames.h"

namespace Design
{
namespace
{
#define ALEMBIX_DESIGN_STRING(meaning, name) #name,
constexpr const char *kBoxes[] = {ALEMBIX_DESIGN_BOXES(ALEMBIX_DESIGN_STRING)};
constexpr const char *kChecks[] = {ALEMBIX_DESIGN_CHECKS(ALEMBIX_DESIGN_STRING)};
constexpr const char *kOptions[] = {ALEMBIX_DESIGN_OPTIONS(ALEMBIX_DESIGN_STRING)};
constexpr const char *kMenus[] = {ALEMBIX_DESIGN_MENUS(ALEMBIX_DESIGN_STRING)};
constexpr const char *kIndicators[] = {ALEMBIX_DESIGN_INDICATORS(ALEMBIX_DESIGN_STRING)};
#undef ALEMBIX_DESIGN_STRING
#define ALEMBIX_DESIGN_STRING(name) #name,
constexpr const char *kOthers[] = {ALEMBIX_DESIGN_OTHERS(ALEMBIX_DESIGN_STRING)};
#undef ALEMBIX_DESIGN_STRING

template <typename E, std::size_t N> QString lookUp(const char *const (&names)[N], E value)
{
    const auto i = static_cast<std::size_t>(value);
    return i < N ? QString::fromLatin1(names[i]) : QString();
}
} // namespace

QString name(Box box)
{
    return lookUp(kBoxes, box);
}

QString name(Check check)
{
    return lookUp(kChecks, check);
}

QString name(Option option)
{
    return lookUp(kOptions, option);
}

QString name(Menu item)
{
    return lookUp(kMenus, item);
}

QString name(Indicator indicator)
{
    return lookUp(kIndicators, indicator);
}

QStringList allNames()
{
    QStringList all;
    auto add = [&all](const auto &names) {
        for (const char *n : names)
            all << QString::fromLatin1(n);
    };
    add(kBoxes);
    add(kChecks);
    add(kOptions);
    add(kMenus);
    add(kIndicators);
    add(kOthers);
    return all;
}
} // namespace Design
