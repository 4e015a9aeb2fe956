// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/application.h"
#include "app/form1.h"
#include "core/apppaths.h"
#include "core/prompter.h"
#include "tests/support/scriptedprompter.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// The menu "Калькулятор" of the main window opens each calculator modally.
class CalcMenuTest final : public QObject
{
    Q_OBJECT

private slots:
    void opensTheCalculatorModally_data();
    void opensTheCalculatorModally();
};

void CalcMenuTest::opensTheCalculatorModally_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::newRow("Калькулятор спирта") << "mnuCalkSp"
                                        << "FormCalk";
    QTest::newRow("Калькулятор сахара") << "mnuCalkSah"
                                        << "FormCalkSah";
}

void CalcMenuTest::opensTheCalculatorModally()
{
    QFETCH(QString, item);
    QFETCH(QString, window);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    AppPaths::setHome(home.path());
    Application::Seams seams;
    seams.prompter = std::make_unique<ScriptedPrompter>();
    seams.quit = [] {};
    Application app(StartOptions{}, std::move(seams));
    Form1 &form = app.window();
    form.show();

    QAction *action = form.control<QAction>(item);
    QVERIFY(action);

    bool looked = false;
    QString opened;
    bool modal = false;
    bool overMainWindow = false;
    int modalDepth = -1;
    QTimer::singleShot(0, &form, [&] {
        looked = true;
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            opened = dialog->objectName();
            modal = dialog->isModal();
            overMainWindow = dialog->parentWidget() == &form;
            modalDepth = ModalScope::depth();
            dialog->close();
        }
    });
    action->trigger();
    QTRY_VERIFY(looked);

    QCOMPARE(opened, window);
    QVERIFY(modal);
    QVERIFY(overMainWindow);
    QCOMPARE(modalDepth, 1);
    QCOMPARE(ModalScope::depth(), 0);
}

QTEST_MAIN(CalcMenuTest)
#include "calcmenu_test.moc"
