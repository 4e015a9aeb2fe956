// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/thermotableview.h"

#include "uikit/controls.h"

#include <QAction>
#include <QStringList>
#include <QWidget>

ThermoTableView::ThermoTableView(QObject *parent)
    : QObject(parent)
{
}

const QStringList &ThermoTableView::panelControls()
{
    using Design::Box;
    static const QStringList names{
        QString::fromLatin1(Design::Frame1),
        QString::fromLatin1(Design::Frame2),
        QString::fromLatin1(Design::Frame11),
        QString::fromLatin1(Design::Frame19),
        QString::fromLatin1(Design::Frame20),
        Design::name(Design::Option::HeaterByPressure),
        Design::name(Design::Option::HeaterByTemperature),
        Design::name(Design::Option::HeaterByHand),
        QString::fromLatin1(Design::Command207),
        QString::fromLatin1(Design::Command208),
        Design::name(Box::Heater2Limit),
        Design::name(Box::StrengthByTemperature),
        Design::name(Box::KegStrength),
        Design::name(Box::HeaterSteps),
        Design::name(Box::HeaterCounter),
        Design::name(Design::Check::Heater1),
        Design::name(Design::Check::Heater2),
        Design::name(Box::RunEnd),
        Design::name(Box::RunElapsed),
    };
    return names;
}

const QStringList &ThermoTableView::tableControls()
{
    static const QStringList names{QString::fromLatin1(Design::MSFlexGrid1),
                                   QString::fromLatin1(Design::Command3),
                                   QString::fromLatin1(Design::Command1)};
    return names;
}

bool ThermoTableView::bind(QWidget *window)
{
    m_window = window;
    m_action = Controls::findAction(window, QString::fromLatin1(Design::mnuTablTerm));
    if (!m_action)
        return false;
    m_action->setCheckable(true);
    m_action->setChecked(false);
    for (const QString &name : tableControls()) {
        if (QWidget *w = Controls::find<QWidget>(window, name))
            w->hide();
    }
    // A checkable item has inverted its mark by the time it triggers.
    connect(m_action, &QAction::triggered, this, &ThermoTableView::switchView);
    return true;
}

void ThermoTableView::switchView()
{
    QWidget *grid = Controls::find<QWidget>(m_window, QString::fromLatin1(Design::MSFlexGrid1));
    // Visibility as set, whether or not the window itself is on screen.
    const bool gridWasVisible = grid && !grid->isHidden();
    for (const QString &name : tableControls()) {
        if (QWidget *w = Controls::find<QWidget>(m_window, name))
            w->setVisible(!gridWasVisible);
    }
    for (const QString &name : panelControls()) {
        if (QWidget *w = Controls::find<QWidget>(m_window, name))
            w->setVisible(gridWasVisible);
    }
}
