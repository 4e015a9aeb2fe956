// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/memorycontrolview.h"

#include <algorithm>
#include <initializer_list>

MemoryControlView::MemoryControlView()
{
    m_texts[Box::Text12] = QStringLiteral("99");
    m_texts[Box::Text31] = QStringLiteral("80");
    m_texts[Box::Text15] = QStringLiteral("0");
    m_texts[Box::Text2] = QStringLiteral("0");
    m_texts[Box::Text46] = QStringLiteral("0");
    m_texts[Box::Text47] = QStringLiteral("0");
    m_texts[Box::Text11] = QStringLiteral("20");
    m_texts[Box::Text33] = QStringLiteral("40");
    m_texts[Box::Label11] = QStringLiteral("простой");
    m_checks[Check::Check3] = true;
    m_options[Option::Option3] = true;
    m_options[Option::Option7] = true;
    m_menus[Menu::mnuRt] = true;
}

void MemoryControlView::select(Option option)
{
    static const std::initializer_list<Option> heater{Option::Option1, Option::Option2, Option::Option3};
    static const std::initializer_list<Option> takeoff{Option::Option7, Option::Option8, Option::Option11,
                                                       Option::Option12};
    const bool inHeater = std::find(heater.begin(), heater.end(), option) != heater.end();
    for (Option o : inHeater ? heater : takeoff)
        m_options[o] = false;
    m_options[option] = true;
}

ControlView::IndicatorLook MemoryControlView::indicatorLook(Indicator indicator) const
{
    if (const auto it = m_looks.find(indicator); it != m_looks.end())
        return it->second;
    // The look at load: 3-D, 24 pt regular, at its design place.
    if (indicator == Indicator::Text231)
        return {false, 24, false, 11640, 8160, 1575, 615};
    return {false, 24, false, 11640, 6600, 1575, 615};
}
