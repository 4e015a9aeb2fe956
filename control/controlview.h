// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/designnames.h"
#include "core/numbers.h"

#include <QColor>
#include <QString>

// The controls of the main window that process control reads and writes.
// Writes through this interface are silent: they never run a handler. The
// process control runs the handler itself after a change it makes, so the
// handler runs once whether the program or the operator changed the box.
class ControlView
{
public:
    // The controls by what they mean; core/designnames.h maps each to the
    // window's design name, which only the binder uses.
    using Box = Design::Box;
    using Check = Design::Check;
    using Option = Design::Option;
    using Menu = Design::Menu;
    using Indicator = Design::Indicator;

    // Place and look of a large indicator; places are in twips on the main window.
    struct IndicatorLook
    {
        bool flat = false;
        int pointSize = 24;
        bool bold = true;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;

        bool operator==(const IndicatorLook &) const = default;
    };

    virtual ~ControlView() = default;

    virtual QString text(Box box) const = 0;
    virtual void setText(Box box, const QString &text) = 0;

    virtual bool isChecked(Check check) const = 0;
    virtual void setChecked(Check check, bool on) = 0;
    virtual void setTextColor(Check check, const QColor &color) = 0;

    virtual bool isSelected(Option option) const = 0;
    // Selects the option; the others of its frame are deselected.
    virtual void select(Option option) = 0;

    virtual bool isMenuChecked(Menu item) const = 0;
    virtual void setMenuChecked(Menu item, bool on) = 0;

    virtual void setIndicatorLook(Indicator indicator, const IndicatorLook &look) = 0;

    // The same controls in the process's words.

    // The take-off mode; off also when none is selected, which the window
    // never allows.
    enum class TakeoffMode { Off, Heads, Body, BodyAuto };
    TakeoffMode takeoffMode() const
    {
        if (isSelected(Option::TakeoffHeads))
            return TakeoffMode::Heads;
        if (isSelected(Option::TakeoffBody))
            return TakeoffMode::Body;
        if (isSelected(Option::TakeoffBodyAuto))
            return TakeoffMode::BodyAuto;
        return TakeoffMode::Off;
    }
    // The boiler temperatures at which heater 1 and the boost heater 2
    // switch off, °C; a box that is no number reads as
    // the number it starts with, or 0.
    double heater1Limit() const { return Numbers::lenientValue(text(Box::Heater1Limit)); }
    double heater2Limit() const { return Numbers::lenientValue(text(Box::Heater2Limit)); }
    // Rectification rather than distillation.
    bool rectificationMode() const { return isMenuChecked(Menu::Rectification); }
};
