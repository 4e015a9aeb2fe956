// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/runwiring.h"

#include "app/form1.h"
#include "core/prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QVariant>

#include <utility>

// The window's boxes by their design names. Text boxes and labels alike
// carry a "text" property; options and check boxes a "checked" one.
class RunWiring::View final : public RunView
{
public:
    explicit View(Form1 &form)
        : m_form(form)
    {
    }

    QString text(Box box) const override
    {
        const QWidget *w = widget(box);
        return w ? w->property("text").toString() : QString();
    }

    void setText(Box box, const QString &text) override
    {
        if (QWidget *w = widget(box))
            w->setProperty("text", text);
    }

    bool manualMode() const override { return checked(Design::Option::HeaterByHand); }
    bool bodyAutoMode() const override { return checked(Design::Option::TakeoffBodyAuto); }
    bool rectification() const override { return checked(Design::Check::Heater1); }
    bool showGraph() const override { return checked(Design::Check5); }

    void showStatus(const QString &message) override { m_form.showStatus(message); }

private:
    QWidget *widget(Box box) const { return m_form.control<QWidget>(box); }

    template <typename Name> bool checked(Name name) const
    {
        const auto *b = m_form.control<QAbstractButton>(name);
        return b && b->isChecked();
    }

    Form1 &m_form;
};

RunWiring::RunWiring(Form1 &form, RunServices services, RunCycle::Hooks hooks)
    : m_view(std::make_unique<View>(form))
{
    if (!hooks.modalOpen)
        hooks.modalOpen = [] {
            return ModalScope::depth() > 0 || QApplication::activeModalWidget() != nullptr;
        };
    m_cycle = std::make_unique<RunCycle>(services.history, services.clock, services.prompter, services.log,
                                         *m_view, std::move(hooks));

    connect(&form, &Form1::toolbarButtonClick, this,
            [this](const QString &key) { m_cycle->onToolbarButton(key); });
    // The exit command (answered Yes) and closing the window.
    connect(&form, &Form1::ending, this, [this] { m_cycle->exitRun(); });

    using Design::Option;
    const QString poking[] = {Design::name(Option::HeaterByPressure),
                              Design::name(Option::HeaterByTemperature), Design::name(Option::HeaterByHand),
                              Design::name(Option::TakeoffBodyAuto), Design::name(Design::Check::Heater1)};
    // A click's own event (its line in the log, such as «Управление_вручную»)
    // comes before the tick it lets run: the toggle inside a click pokes the
    // cycle only once the click's handlers have run. A toggle from elsewhere
    // pokes it at once.
    for (const QString &name : poking) {
        auto *b = form.control<QAbstractButton>(name);
        if (!b)
            continue;
        connect(b, &QAbstractButton::pressed, this, [this] { m_inClick = true; });
        connect(b, &QAbstractButton::toggled, this, [this] {
            if (m_inClick)
                m_passAfterClick = true;
            else
                m_cycle->pass();
        });
        connect(b, &QAbstractButton::clicked, this, [this] { endClick(); });
        // Released away from the button: no click follows.
        connect(b, &QAbstractButton::released, this,
                [this] { QTimer::singleShot(0, this, [this] { endClick(); }); });
    }
    // The take-off width changed (its box follows TakeoffWidth).
    if (auto *text47 = form.control<QLineEdit>(Design::Box::PulseWidth))
        connect(text47, &QLineEdit::textChanged, this, [this] { m_cycle->pass(); });
}

RunWiring::~RunWiring() = default;

void RunWiring::endClick()
{
    m_inClick = false;
    if (std::exchange(m_passAfterClick, false))
        m_cycle->pass();
}
