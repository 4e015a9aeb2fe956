// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/calcmenu.h"

#include "calc/formcalk.h"
#include "calc/formcalksah.h"
#include "uikit/controls.h"

#include <QAction>
#include <QWidget>

void wireCalculatorMenu(QWidget *form1)
{
    if (auto *item = Controls::findAction(form1, QString::fromLatin1(Design::mnuCalkSp)))
        QObject::connect(item, &QAction::triggered, form1, [form1] { FormCalk::showModal(form1); });
    if (auto *item = Controls::findAction(form1, QString::fromLatin1(Design::mnuCalkSah)))
        QObject::connect(item, &QAction::triggered, form1, [form1] { FormCalkSah::showModal(form1); });
}
