// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/calcform.h"

#include "uikit/controls.h"
#include "uikit/designscale.h"

#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

int CalcForm::px(int twips)
{
    // At the screen's DPI, as the main window: boxes sized for 96 dpi would
    // clip their 24 pt text on a 144 dpi screen.
    return DesignScale().px(twips);
}

QGroupBox *CalcForm::boxFrame(QWidget *window, const char *name, const QString &caption, int x, int y,
                              int width)
{
    auto *frame = new QGroupBox(caption, window);
    frame->setObjectName(QStringLiteral("Frame_") + QLatin1String(name));
    frame->setGeometry(px(x - 100), px(y - 300), px(width + 200), px(BoxHeight + 420));
    // Opaque like the frames of the original design, so what lies beneath stays hidden.
    frame->setAutoFillBackground(true);
    return frame;
}

QLineEdit *CalcForm::framedBox(QWidget *window, const char *name, const QString &caption, int x, int y,
                               int width, Align align)
{
    boxFrame(window, name, caption, x, y, width);
    return box(window, name, x, y, width, align);
}

QLineEdit *CalcForm::box(QWidget *window, const char *name, int x, int y, int width, Align align)
{
    auto *box = new QLineEdit(window);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(px(x), px(y), px(width), px(BoxHeight));
    box->setFont(DesignScale::font(24, true));
    switch (align) {
    case Align::Left:
        box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case Align::Right:
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Align::Centre:
        box->setAlignment(Qt::AlignCenter);
        break;
    }
    return box;
}

QGroupBox *CalcForm::sectionFrame(QWidget *window, const QString &caption, int x, int y, int width,
                                  int height)
{
    auto *frame = new QGroupBox(caption, window);
    frame->setGeometry(px(x), px(y), px(width), px(height));
    frame->setAutoFillBackground(true);
    QFont font = frame->font();
    font.setBold(true);
    frame->setFont(font);
    setTextColor(frame, Qt::red);
    return frame;
}

QLabel *CalcForm::textLabel(QWidget *window, const char *name, const QString &text, int x, int y, int width,
                            int height)
{
    auto *label = new QLabel(text, window);
    if (name)
        label->setObjectName(QLatin1String(name));
    label->setGeometry(px(x), px(y), px(width), px(height));
    label->setWordWrap(true);
    return label;
}

void CalcForm::setWindowFont(QWidget *window)
{
    window->setFont(DesignScale::font());
}

void CalcForm::setTextColor(QWidget *widget, Qt::GlobalColor color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color); // group box captions take this one
    widget->setPalette(pal);
}

QPushButton *CalcForm::hiddenDefaultButton(QWidget *window, int x, int y)
{
    auto *button = new QPushButton(QStringLiteral("расчитать"), window);
    button->setObjectName(QStringLiteral("Command1"));
    button->setGeometry(px(x), px(y), px(1215), px(495));
    button->setAutoDefault(false);
    button->setDefault(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

bool CalcForm::swallowEscape(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return false;
    event->accept();
    return true;
}

int CalcForm::stepEnter(QWidget *window, std::span<const EnterStep> steps, int step)
{
    const EnterStep &row = steps[static_cast<std::size_t>(step)];
    if (auto *target = Controls::find<QLineEdit>(window, row.target)) {
        target->setFocus();
        target->setSelection(0, std::min<int>(row.selected, static_cast<int>(target->text().size())));
    }
    return (step + 1) % static_cast<int>(steps.size());
}

void CalcForm::showTableMessages(QWidget *window, const QStringList &messages, int width, int height)
{
    if (messages.isEmpty())
        return;
    const int messageHeight = 300 * static_cast<int>(messages.size()) + 120;
    auto *label =
        textLabel(window, "tableMessage", messages.join(u'\n'), 240, height, width - 480, messageHeight);
    setTextColor(label, Qt::red);
    // Long paths wrap, and a large font takes more room: the label grows to
    // hold every line, and the window with it.
    const QFontMetrics fm(label->font());
    const int needed =
        fm.boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text()).height();
    if (needed > label->height())
        label->resize(label->width(), needed);
    window->setFixedSize(px(width), label->geometry().bottom() + 1 + px(60));
}

void CalcForm::centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - window->rect().center());
}
