// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "qstringprinter.h"

#include "control/controlbinder.h"
#include "core/runhistory.h"
#include "core/runlog.h"
#include "tests/support/recordingsoundsink.h"
#include "tests/support/scriptedprompter.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
using Check = ControlView::Check;

// A window with the operator's controls under their design names, the way
// the main window names them.
struct BoundWindow
{
    QMainWindow window;
    RunHistory history;
    const RunCharge charge;
    ScriptedPrompter prompter;
    RecordingSoundSink sound;
    QStringList log;
    ControlBinder *binder = nullptr;

    template <typename W> W *add(QWidget *parent, const char *name, const QString &text = {})
    {
        auto *w = new W(parent);
        w->setObjectName(QString::fromLatin1(name));
        if constexpr (!std::is_same_v<W, QWidget>)
            w->setText(text);
        return w;
    }

    BoundWindow()
    {
        auto *form = new QWidget(&window);
        window.setCentralWidget(form);
        for (const char *n : {"Text15", "Text2", "Text222", "Text46", "Text47", "Text32", "Text16", "Text23",
                              "Text34", "Text35", "Text36", "Text231", "Text232"})
            add<QLineEdit>(form, n);
        add<QLineEdit>(form, "Text12", QStringLiteral("99"));
        add<QLineEdit>(form, "Text31", QStringLiteral("80"));
        add<QLineEdit>(form, "Text33", QStringLiteral("40"));
        add<QLineEdit>(form, "Text11", QStringLiteral("20"));
        for (const char *n : {"Label10", "Label22"})
            add<QLabel>(form, n);
        add<QLabel>(form, "Label11", QStringLiteral("простой"));
        add<QCheckBox>(form, "Check1");
        add<QCheckBox>(form, "Check2");
        add<QCheckBox>(form, "Check3")->setChecked(true);
        auto *heater = add<QWidget>(form, "Frame1");
        for (const char *n : {"Option1", "Option2", "Option3"})
            add<QRadioButton>(heater, n);
        heater->findChild<QRadioButton *>(QStringLiteral("Option3"))->setChecked(true);
        auto *takeoff = add<QWidget>(form, "Frame11");
        for (const char *n : {"Option7", "Option8", "Option11", "Option12"})
            add<QRadioButton>(takeoff, n);
        takeoff->findChild<QRadioButton *>(QStringLiteral("Option7"))->setChecked(true);
        for (const char *n : {"Command21", "Command22", "Command207", "Command208"})
            add<QPushButton>(form, n);
        QMenu *mode = window.menuBar()->addMenu(QStringLiteral("Выбор режима"));
        for (const char *n : {"mnuSS", "mnuRt"}) {
            QAction *a = mode->addAction(QString::fromLatin1(n));
            a->setObjectName(QString::fromLatin1(n));
            a->setCheckable(true);
        }
        action("mnuRt")->setChecked(true);

        binder = new ControlBinder(
            &window, {&history, &prompter, &sound, [this](const QString &line) { log.append(line); },
                      [](int l, int t, int w, int h) { return QRect(l / 15, t / 15, w / 15, h / 15); }});
        history.clear();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    template <typename W = QWidget> W *w(const char *name) const
    {
        return window.findChild<W *>(QString::fromLatin1(name));
    }
    QAction *action(const char *name) const { return w<QAction>(name); }
    QString text(const char *name) const { return w<QObject>(name)->property("text").toString(); }
};

QString event(const char *word)
{
    return RunLog::zeroPrefix() + QString::fromUtf8(word);
}

TEST(ControlBinderTest, OperatorClickRunsHandlerOnce)
{
    BoundWindow bw;
    QTest::mouseClick(bw.w<QCheckBox>("Check1"), Qt::LeftButton);
    ASSERT_TRUE(bw.w<QCheckBox>("Check1")->isChecked());
    EXPECT_EQ(bw.log, QStringList{event("Тен1_включен")});
    EXPECT_EQ(bw.history.value(RunHistory::Temp, 0), 50);
    EXPECT_EQ(bw.text("Text2"), QStringLiteral("0"));
}

TEST(ControlBinderTest, StepClearingABoxRunsHandlerOnce)
{
    BoundWindow bw;
    bw.w<QCheckBox>("Check1")->setChecked(true); // another part of the program ticks it
    bw.log.clear();
    bw.history.advance();
    bw.history.setValue(RunHistory::Temp, 1, 99);
    bw.binder->control().Powercontrol(bw.charge);
    EXPECT_FALSE(bw.w<QCheckBox>("Check1")->isChecked());
    EXPECT_EQ(bw.log, QStringList{event("Тен1_выключен")});
    EXPECT_EQ(bw.w<QCheckBox>("Check1")->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(bw.text("Label11"), QStringLiteral("ПРОСТОЙ"));
}

TEST(ControlBinderTest, HeatingTickColoursAndSteps)
{
    BoundWindow bw;
    QTest::mouseClick(bw.w<QCheckBox>("Check1"), Qt::LeftButton);
    bw.history.advance();
    bw.binder->control().Powercontrol(bw.charge);
    EXPECT_EQ(bw.w<QCheckBox>("Check1")->palette().color(QPalette::WindowText), QColor(250, 0, 0));
    EXPECT_EQ(bw.text("Label11"), QStringLiteral("НАГРЕВ"));
    EXPECT_EQ(bw.text("Text15"), QStringLiteral("100"));
    EXPECT_EQ(bw.text("Text222"), QStringLiteral("2200"));
    EXPECT_EQ(bw.text("Label22"), QStringLiteral(" Ректификация до 96,3% "));
}

TEST(ControlBinderTest, HeadsAnswerSelectsOptionAndRunsItsHandler)
{
    BoundWindow bw;
    while (bw.history.tickCount() < 301)
        bw.history.advance();
    bw.prompter.queueYesNo(true);
    bw.binder->control().Powercontrol(bw.charge);
    EXPECT_TRUE(bw.w<QRadioButton>("Option8")->isChecked());
    EXPECT_FALSE(bw.w<QRadioButton>("Option7")->isChecked());
    EXPECT_EQ(bw.text("Text46"), QStringLiteral("10"));
    EXPECT_EQ(bw.text("Text47"), QStringLiteral("100"));

    QTest::mouseClick(bw.w<QRadioButton>("Option11"), Qt::LeftButton);
    EXPECT_EQ(bw.text("Text46"), QStringLiteral("100"));
    EXPECT_EQ(bw.text("Text47"), QStringLiteral("1000"));
}

// A Yes ticks the box on the window; its handler runs once, inside the step.
TEST(ControlBinderTest, AnswersTickBoxesAndRunHandlersOnce)
{
    BoundWindow bw;
    while (bw.history.tickCount() < 5)
        bw.history.advance();
    bw.history.setValue(RunHistory::Temp, 5, 85);
    bw.prompter.queueYesNo(true); // rectification
    bw.prompter.queueYesNo(true); // boost
    bw.binder->control().Powercontrol(bw.charge);
    ASSERT_EQ(bw.prompter.asked().size(), 2);
    EXPECT_TRUE(bw.w<QCheckBox>("Check1")->isChecked());
    EXPECT_TRUE(bw.w<QCheckBox>("Check2")->isChecked());
    EXPECT_EQ(bw.log, (QStringList{event("Тен1_включен"), event("Тен2_включен")}));
    EXPECT_EQ(bw.history.value(RunHistory::Temp, 5), 50);
}

// The operator ticks the box while the question is open: the Yes finds it
// ticked already, so the handler has run once, for the operator's click.
TEST(ControlBinderTest, OperatorTicksDuringTheQuestion)
{
    BoundWindow bw;
    while (bw.history.tickCount() < 10)
        bw.history.advance();
    bw.history.setValue(RunHistory::Temp, 10, 85);
    bw.prompter.whileOpen = [&](const ScriptedPrompter::Asked &) {
        QTest::mouseClick(bw.w<QCheckBox>("Check1"), Qt::LeftButton);
    };
    bw.prompter.queueYesNo(true);
    bw.binder->control().Powercontrol(bw.charge);
    EXPECT_TRUE(bw.w<QCheckBox>("Check1")->isChecked());
    EXPECT_EQ(bw.log, QStringList{event("Тен1_включен")});
}

TEST(ControlBinderTest, ButtonsAndMenus)
{
    BoundWindow bw;
    QTest::mouseClick(bw.w<QPushButton>("Command207"), Qt::LeftButton);
    EXPECT_EQ(bw.text("Text15"), QStringLiteral("1"));
    EXPECT_EQ(bw.text("Text222"), QStringLiteral("22"));
    EXPECT_EQ(bw.text("Text2"), QStringLiteral("-20"));
    QTest::mouseClick(bw.w<QPushButton>("Command21"), Qt::LeftButton);
    EXPECT_EQ(bw.text("Text47"), QStringLiteral("20"));
    EXPECT_EQ(bw.sound.beeps(),
              (QList{RecordingSoundSink::tone(20, 200), RecordingSoundSink::tone(40, 200)}));

    QTest::mouseClick(bw.w<QCheckBox>("Check3"), Qt::LeftButton);
    EXPECT_EQ(bw.log, QStringList{event("Клапан_головы_закрыт")});

    bw.action("mnuRt")->trigger();
    EXPECT_FALSE(bw.action("mnuRt")->isChecked());
    EXPECT_FALSE(bw.action("mnuSS")->isChecked());
    bw.action("mnuSS")->trigger();
    EXPECT_TRUE(bw.action("mnuSS")->isChecked());
    bw.action("mnuRt")->trigger();
    EXPECT_TRUE(bw.action("mnuRt")->isChecked());
    EXPECT_FALSE(bw.action("mnuSS")->isChecked());
}

TEST(ControlBinderTest, DoubleClickTogglesIndicator)
{
    BoundWindow bw;
    auto *ind = bw.w<QLineEdit>("Text231");
    QTest::mouseDClick(ind, Qt::LeftButton);
    EXPECT_EQ(ind->geometry(), QRect(6500 / 15, 500 / 15, 4500 / 15, 800 / 15));
    EXPECT_EQ(ind->font().pointSize(), 80);
    EXPECT_TRUE(ind->font().bold());
    EXPECT_FALSE(ind->hasFrame());
    QTest::mouseDClick(ind, Qt::LeftButton);
    EXPECT_EQ(ind->geometry(), QRect(11280 / 15, 8160 / 15, 1575 / 15, 615 / 15));
    EXPECT_EQ(ind->font().pointSize(), 24);
    EXPECT_TRUE(ind->hasFrame());
}
} // namespace
