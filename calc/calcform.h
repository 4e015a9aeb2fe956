// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "calc/enterstep.h"

#include <QString>
#include <QStringList>

#include <span>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Building blocks shared by the two calculator windows, whose layout is
// given in twips (1/1440 inch) from the window's top left corner.
namespace CalcForm
{
int px(int twips);

enum class Align { Left, Right, Centre };

// A box in 24 pt bold at `x`, `y` (its own left and top edge).
QLineEdit *box(QWidget *window, const char *name, int x, int y, int width, Align align);

// A frame around a box at `x`, `y` of `width`, its caption naming the box.
QGroupBox *boxFrame(QWidget *window, const char *name, const QString &caption, int x, int y, int width);

// A framed box in 24 pt bold: the frame's caption names the box. `x`, `y`
// are the box's own left and top edge; the frame is drawn around it.
QLineEdit *framedBox(QWidget *window, const char *name, const QString &caption, int x, int y, int width,
                     Align align);

// One of the two large frames with a red caption.
QGroupBox *sectionFrame(QWidget *window, const QString &caption, int x, int y, int width, int height);

// A word-wrapped label.
QLabel *textLabel(QWidget *window, const char *name, const QString &text, int x, int y, int width,
                  int height);

// The windows' own font, MS Sans Serif 8.25 pt, for captions and labels.
void setWindowFont(QWidget *window);

void setTextColor(QWidget *widget, Qt::GlobalColor color);

// The window's default button "расчитать" (objectName Command1) at `x`, `y`.
// Created before the boxes, it lies beneath them: the operator reaches it
// only through Enter.
QPushButton *hiddenDefaultButton(QWidget *window, int x, int y);

// Only the close box closes a calculator: true (and the event accepted) for
// a bare Escape, which must not throw away what the operator typed.
bool swallowEscape(QKeyEvent *event);

// The Enter step: focuses the row's input, selects its first characters and
// returns the step after `step`.
int stepEnter(QWidget *window, std::span<const EnterStep> steps, int step);

// A table that cannot be used: the window still opens and names the file and
// the fault in red below its client area of `width` × `height` twips.
void showTableMessages(QWidget *window, const QStringList &messages, int width, int height);

void centreOnScreen(QWidget *window);

// A box's height in twips (room for 24 pt bold).
inline constexpr int BoxHeight = 600;
} // namespace CalcForm
