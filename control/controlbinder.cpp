// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "control/controlbinder.h"

#include "uikit/controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVariant>
#include <QWidget>

namespace
{
// Restores the flag on every way out of a silent change.
class SilentScope final
{
public:
    explicit SilentScope(bool &flag)
        : m_flag(flag)
        , m_saved(flag)
    {
        m_flag = true;
    }
    ~SilentScope() { m_flag = m_saved; }
    SilentScope(const SilentScope &) = delete;
    SilentScope &operator=(const SilentScope &) = delete;

private:
    bool &m_flag;
    bool m_saved;
};

constexpr ControlView::Check AllChecks[] = {ControlView::Check::Heater1, ControlView::Check::Heater2,
                                            ControlView::Check::Sounds};
constexpr ControlView::Option AllOptions[] = {
    ControlView::Option::HeaterByPressure, ControlView::Option::HeaterByTemperature,
    ControlView::Option::HeaterByHand,     ControlView::Option::TakeoffOff,
    ControlView::Option::TakeoffHeads,     ControlView::Option::TakeoffBody,
    ControlView::Option::TakeoffBodyAuto};
} // namespace

ControlBinder::ControlBinder(QWidget *window, Parts parts)
    : QObject(window)
    , m_window(window)
    , m_parts(std::move(parts))
{
    m_control = std::make_unique<ProcessControl>(*m_parts.history, *this, *m_parts.prompter, *m_parts.sound,
                                                 m_parts.save2Log);
    connectControls();
}

ControlBinder::~ControlBinder() = default;

template <typename T, typename Name> T *ControlBinder::find(Name name) const
{
    return Controls::find<T>(m_window, name);
}

QString ControlBinder::text(Box box) const
{
    // Boxes are line edits, captions are labels; both carry a "text" property.
    if (QObject *o = find<QObject>(box))
        return o->property("text").toString();
    return {};
}

void ControlBinder::setText(Box box, const QString &text)
{
    QObject *o = find<QObject>(box);
    if (!o)
        return;
    // Rewriting an unchanged text would move the operator's cursor for nothing.
    if (o->property("text").toString() != text)
        o->setProperty("text", text);
}

bool ControlBinder::isChecked(Check check) const
{
    const auto *b = find<QAbstractButton>(check);
    return b && b->isChecked();
}

void ControlBinder::setChecked(Check check, bool on)
{
    if (auto *b = find<QAbstractButton>(check)) {
        const SilentScope silent(m_silent);
        b->setChecked(on);
    }
}

void ControlBinder::setTextColor(Check check, const QColor &color)
{
    auto *w = find<QWidget>(check);
    if (!w)
        return;
    QPalette p = w->palette();
    if (p.color(QPalette::WindowText) == color && p.color(QPalette::ButtonText) == color)
        return;
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    w->setPalette(p);
}

bool ControlBinder::isSelected(Option option) const
{
    const auto *b = find<QAbstractButton>(option);
    return b && b->isChecked();
}

void ControlBinder::select(Option option)
{
    if (auto *b = find<QAbstractButton>(option)) {
        const SilentScope silent(m_silent);
        b->setChecked(true);
    }
}

bool ControlBinder::isMenuChecked(Menu item) const
{
    const auto *a = find<QAction>(item);
    return a && a->isChecked();
}

void ControlBinder::setMenuChecked(Menu item, bool on)
{
    if (auto *a = find<QAction>(item)) {
        const SilentScope silent(m_silent);
        a->setChecked(on);
    }
}

void ControlBinder::setIndicatorLook(Indicator indicator, const IndicatorLook &look)
{
    auto *w = find<QWidget>(indicator);
    if (!w)
        return;
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setFrame(!look.flat);
    QFont f = w->font();
    f.setPointSize(look.pointSize);
    f.setBold(look.bold);
    w->setFont(f);
    if (m_parts.twipsToPixels)
        w->setGeometry(m_parts.twipsToPixels(look.left, look.top, look.width, look.height));
    // Enlarged, it stands over the controls it covers.
    if (look.flat)
        w->raise();
}

void ControlBinder::connectButton(const char *name, void (ProcessControl::*handler)())
{
    if (auto *b = find<QAbstractButton>(name))
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (m_control.get()->*handler)(); });
}

void ControlBinder::connectMenu(Menu item, void (ProcessControl::*handler)())
{
    auto *a = find<QAction>(item);
    if (!a)
        return;
    connect(a, &QAction::triggered, this, [this, a, handler](bool checked) {
        // A checkable item has flipped itself already; the handler does the flip.
        if (a->isCheckable()) {
            const SilentScope silent(m_silent);
            a->setChecked(!checked);
        }
        (m_control.get()->*handler)();
    });
}

void ControlBinder::connectControls()
{
    for (Check c : AllChecks) {
        if (auto *b = find<QAbstractButton>(c)) {
            connect(b, &QAbstractButton::toggled, this, [this, c] {
                if (!m_silent)
                    m_control->checkChanged(c);
            });
        }
    }
    for (Option o : AllOptions) {
        if (auto *b = find<QAbstractButton>(o)) {
            connect(b, &QAbstractButton::toggled, this, [this, o](bool on) {
                if (on && !m_silent)
                    m_control->optionSelected(o);
            });
        }
    }
    connectButton(Design::Command21, &ProcessControl::takeoffStepUp);
    connectButton(Design::Command22, &ProcessControl::takeoffStepDown);
    connectButton(Design::Command207, &ProcessControl::heaterStepUp);
    connectButton(Design::Command208, &ProcessControl::heaterStepDown);
    connectMenu(Menu::Distillation, &ProcessControl::distillationModeClicked);
    connectMenu(Menu::Rectification, &ProcessControl::rectificationModeClicked);
    for (Indicator i : {Indicator::BoilerTemperature, Indicator::SecondTemperature}) {
        if (auto *w = find<QWidget>(i))
            w->installEventFilter(this);
    }
}

bool ControlBinder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched->objectName() == Design::name(Indicator::BoilerTemperature))
            m_control->boilerIndicatorDoubleClicked();
        else if (watched->objectName() == Design::name(Indicator::SecondTemperature))
            m_control->secondIndicatorDoubleClicked();
    }
    return QObject::eventFilter(watched, event);
}
