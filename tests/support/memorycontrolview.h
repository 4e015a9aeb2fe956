// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "control/controlview.h"

#include <map>

// The controls without a window, in their state at load. Tests drive the
// process control through it.
class MemoryControlView final : public ControlView
{
public:
    MemoryControlView();

    QString text(Box box) const override { return value(m_texts, box, QString()); }
    void setText(Box box, const QString &text) override { m_texts[box] = text; }

    bool isChecked(Check check) const override { return value(m_checks, check, false); }
    void setChecked(Check check, bool on) override { m_checks[check] = on; }
    void setTextColor(Check check, const QColor &color) override { m_colors[check] = color; }
    QColor textColor(Check check) const { return value(m_colors, check, QColor(0, 0, 0)); }

    bool isSelected(Option option) const override { return value(m_options, option, false); }
    void select(Option option) override;

    bool isMenuChecked(Menu item) const override { return value(m_menus, item, false); }
    void setMenuChecked(Menu item, bool on) override { m_menus[item] = on; }

    void setIndicatorLook(Indicator indicator, const IndicatorLook &look) override
    {
        m_looks[indicator] = look;
    }
    // What was last set; the look at load before that.
    IndicatorLook indicatorLook(Indicator indicator) const;

private:
    template <typename K, typename V> static V value(const std::map<K, V> &m, K key, V fallback)
    {
        const auto it = m.find(key);
        return it == m.end() ? fallback : it->second;
    }

    std::map<Box, QString> m_texts;
    std::map<Check, bool> m_checks;
    std::map<Check, QColor> m_colors;
    std::map<Option, bool> m_options;
    std::map<Menu, bool> m_menus;
    std::map<Indicator, IndicatorLook> m_looks;
};
