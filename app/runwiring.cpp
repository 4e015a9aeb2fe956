#include "app/runwiring.h"

#include "app/chartswiring.h"
#include "app/controlwiring.h"
#include "app/form1.h"
#include "app/onewirewiring.h"
#include "core/prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QVariant>

// The window's boxes by their design names. Text boxes and labels alike
// carry a "text" property; options and check boxes a "checked" one.
class RunWiring::View final : public RunView
{
public:
    explicit View(Form1 &form) : m_form(form) {}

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

    bool manualMode() const override { return checked("Option3"); }
    bool bodyAutoMode() const override { return checked("Option12"); }
    bool rectification() const override { return checked("Check1"); }
    bool showGraph() const override { return checked("Check5"); }

    void showStatus(const QString &message) override { m_form.showStatus(message); }

private:
    QWidget *widget(Box box) const { return m_form.control<QWidget>(QString::fromLatin1(objectName(box))); }

    bool checked(const char *name) const
    {
        const auto *b = m_form.control<QAbstractButton>(QString::fromLatin1(name));
        return b && b->isChecked();
    }

    Form1 &m_form;
};

RunWiring::RunWiring(Form1 &form, RunCycle::Hooks hooks)
    : m_view(std::make_unique<View>(form))
{
    // The parts of a tick that the other subsystems own, as the window has
    // them bound (each binding is made once per window).
    OneWireWiring &oneWire = wireOneWire(form);
    const RunCycle::Hooks bus = withOneWireHooks(form);
    if (!hooks.setLevel)
        hooks.setLevel = bus.setLevel;
    if (!hooks.measure)
        hooks.measure = bus.measure;
    if (!hooks.chargeSet)
        hooks.chargeSet = [&oneWire](double volume, double percent) { oneWire.setCharge(volume, percent); };
    if (!hooks.Powercontrol && !hooks.Output0)
        addProcessControlHooks(form, hooks);
    if (!hooks.GraficShow)
        addChartsHooks(form, hooks);
    if (!hooks.modalOpen)
        hooks.modalOpen = [] { return ModalScope::depth() > 0 || QApplication::activeModalWidget() != nullptr; };
    m_cycle = std::make_unique<RunCycle>(form.state(), form.clock(), form.prompter(), form.runLog(), *m_view,
                                         std::move(hooks));

    connect(&form, &Form1::toolbarButtonClick, this, [this](const QString &key) { m_cycle->onToolbarButton(key); });
    // The exit command (answered Yes) and closing the window.
    connect(&form, &Form1::ending, this, [this] { m_cycle->exitRun(); });

    // A service button changed the level: an open pulse takes it back.
    connect(&oneWire, &OneWireWiring::lineLevelChanged, this, [this](int level) {
        m_cycle->lineLevelChanged(static_cast<RunCycle::LineLevel>(level));
    });

    for (const char *name : {"Option1", "Option2", "Option3", "Option12", "Check1"}) {
        if (auto *b = form.control<QAbstractButton>(QString::fromLatin1(name)))
            connect(b, &QAbstractButton::toggled, this, [this] { m_cycle->pass(); });
    }
    // The take-off width changed (its box follows TakeoffWidth).
    if (auto *text47 = form.control<QLineEdit>(QStringLiteral("Text47")))
        connect(text47, &QLineEdit::textChanged, this, [this] { m_cycle->pass(); });
}

RunWiring::~RunWiring() = default;
