// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/memorycontrolview.h"

#include <algorithm>
#include <initializer_list>

MemoryControlView::MemoryControlView()
{
    m_texts[Box::Heater1Limit] = QStringLiteral("99");
    m_texts[Box::Heater2Limit] = QStringLiteral("80");
    m_texts[Box::HeaterSteps] = QStringLiteral("0");
    m_texts[Box::HeaterCounter] = QStringLiteral("0");
    m_texts[Box::TakeoffSteps] = QStringLiteral("0");
    m_texts[Box::PulseWidth] = QStringLiteral("0");
    m_texts[Box::KegVolume] = QStringLiteral("20");
    m_texts[Box::KegStrength] = QStringLiteral("40");
    m_texts[Box::HeaterStage] = QStringLiteral("простой");
    m_checks[Check::Sounds] = true;
    m_options[Option::HeaterByHand] = true;
    m_options[Option::TakeoffOff] = true;
    m_menus[Menu::Rectification] = true;
}

void MemoryControlView::select(Option option)
{
    static const std::initializer_list<Option> heater{Option::HeaterByPressure, Option::HeaterByTemperature,
                                                      Option::HeaterByHand};
    static const std::initializer_list<Option> takeoff{Option::TakeoffOff, Option::TakeoffHeads,
                                                       Option::TakeoffBody, Option::TakeoffBodyAuto};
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
    if (indicator == Indicator::BoilerTemperature)
        return {false, 24, false, 11640, 8160, 1575, 615};
    return {false, 24, false, 11640, 6600, 1575, 615};
}
