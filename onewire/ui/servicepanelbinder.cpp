#include "onewire/ui/servicepanelbinder.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

ServicePanelBinder::ServicePanelBinder(ServicePanel &panel, QWidget *root, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_root(root)
{
    QList<int> buttons{3};
    for (int n = 11; n <= 20; ++n)
        buttons << n;
    for (int n : buttons) {
        if (auto *b = m_root->findChild<QAbstractButton *>(QStringLiteral("Command%1").arg(n)))
            connect(b, &QAbstractButton::clicked, this, [this, n] { press(n); });
    }
}

void ServicePanelBinder::press(int button)
{
    QPointer<ServicePanelBinder> self(this);
    m_panel.press(button, [self, button](const ServicePanel::Status &s) {
        if (!self)
            return;
        self->show(s);
        emit self->pressed(button);
    });
}

void ServicePanelBinder::setText(const char *name, const QString &text)
{
    if (auto *e = m_root->findChild<QLineEdit *>(QString::fromLatin1(name)))
        e->setText(text);
}

void ServicePanelBinder::show(const ServicePanel::Status &s)
{
    setText("Text3", s.Text3);
    setText("Text4", s.Text4);
    setText("Text5", s.Text5);
    setText("Text6", s.Text6);
    if (s.Text7)
        setText("Text7", *s.Text7);
    setText("Text8", s.Text8);
    setText("Text9", s.Text9);
    if (s.Text37)
        setText("Text37", *s.Text37);
}
