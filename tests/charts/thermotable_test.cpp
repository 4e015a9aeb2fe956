// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/thermotableview.h"

#include "testmain.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace
{
// A main window with the menu item, the table and the panel's controls.
struct TableWindow
{
    QMainWindow window;
    QWidget *form = new QWidget;
    QWidget *foreign = nullptr; // a dialog of the window with a Text15 of its own

    TableWindow()
    {
        window.setCentralWidget(form);
        QMenu *settings = window.menuBar()->addMenu(QStringLiteral("Настройки"));
        QAction *item = settings->addAction(QStringLiteral("Таблица термометров"));
        item->setObjectName(QStringLiteral("mnuTablTerm"));
        for (const QString &name : ThermoTableView::tableControls() + ThermoTableView::panelControls())
            (new QWidget(form))->setObjectName(name);
        foreign = new QWidget(&window, Qt::Dialog);
        (new QWidget(foreign))->setObjectName(QStringLiteral("Text15"));
    }

    bool shown(const QString &name) const
    {
        for (QWidget *w : window.findChildren<QWidget *>(name)) {
            if (w->window() == &window)
                return !w->isHidden();
        }
        return false;
    }
};

TEST(ThermoTable, ClickedTwiceRestoresThePanel)
{
    TableWindow w;
    ThermoTableView view;
    ASSERT_TRUE(view.bind(&w.window));
    QAction *item = view.action();
    EXPECT_FALSE(item->isChecked());
    for (const QString &name : ThermoTableView::tableControls())
        EXPECT_FALSE(w.shown(name)) << name.toStdString();

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    for (const QString &name : ThermoTableView::tableControls())
        EXPECT_TRUE(w.shown(name)) << name.toStdString();
    for (const QString &name : ThermoTableView::panelControls())
        EXPECT_FALSE(w.shown(name)) << name.toStdString();
    // Another window's control of the same name is not touched.
    EXPECT_FALSE(w.foreign->findChild<QWidget *>(QStringLiteral("Text15"))->isHidden());

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    for (const QString &name : ThermoTableView::tableControls())
        EXPECT_FALSE(w.shown(name)) << name.toStdString();
    for (const QString &name : ThermoTableView::panelControls())
        EXPECT_TRUE(w.shown(name)) << name.toStdString();
}

TEST(ThermoTable, WindowWithoutTheItemIsNotBound)
{
    QMainWindow window;
    ThermoTableView view;
    EXPECT_FALSE(view.bind(&window));
}
} // namespace
