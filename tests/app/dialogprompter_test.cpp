// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/dialogprompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace
{
// Acts on the next modal box as soon as it is open, noting the modal depth
// the program sees meanwhile.
void whenOpen(const std::function<void(QWidget *)> &act, int *depthSeen)
{
    auto *timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, depthSeen] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        *depthSeen = ModalScope::depth();
        act(box);
    });
    timer->start();
}

void clickButton(QWidget *box, const QString &text)
{
    for (QPushButton *b : box->findChildren<QPushButton *>()) {
        if (b->text() == text) {
            b->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button %1").arg(text)));
}
} // namespace

class DialogPrompterTest final : public QObject
{
    Q_OBJECT

private slots:
    void yesNo_data();
    void yesNo();
    void inputBox_data();
    void inputBox();
};

void DialogPrompterTest::yesNo_data()
{
    QTest::addColumn<QString>("button"); // empty: Escape
    QTest::addColumn<bool>("answer");
    QTest::newRow("Да") << QStringLiteral("Да") << true;
    QTest::newRow("Нет") << QStringLiteral("Нет") << false;
    QTest::newRow("Escape is No") << QString() << false;
}

void DialogPrompterTest::yesNo()
{
    QFETCH(QString, button);
    QWidget parent;
    DialogPrompter prompter(&parent);
    int depth = -1;
    QString title, text;
    whenOpen(
        [&](QWidget *box) {
            title = box->windowTitle();
            text = qobject_cast<QMessageBox *>(box)->text();
            if (button.isEmpty())
                QTest::keyClick(box, Qt::Key_Escape);
            else
                clickButton(box, button);
        },
        &depth);
    QTEST(prompter.askYesNo(QStringLiteral("Программа о НЁМ"), QStringLiteral("Выйти из программы?")),
          "answer");
    QCOMPARE(depth, 1);
    QCOMPARE(ModalScope::depth(), 0);
    QCOMPARE(title, QStringLiteral("Программа о НЁМ"));
    QCOMPARE(text, QStringLiteral("Выйти из программы?"));
}

void DialogPrompterTest::inputBox_data()
{
    QTest::addColumn<QString>("typed"); // null: Cancel
    QTest::addColumn<bool>("answered");
    QTest::newRow("typed") << QStringLiteral("12,5") << true;
    QTest::newRow("emptied") << QStringLiteral("") << true;
    QTest::newRow("cancel") << QString() << false;
}

void DialogPrompterTest::inputBox()
{
    QFETCH(QString, typed);
    QFETCH(bool, answered);
    QWidget parent;
    DialogPrompter prompter(&parent);
    int depth = -1;
    QString prefilled;
    whenOpen(
        [&](QWidget *box) {
            auto *dialog = qobject_cast<QInputDialog *>(box);
            prefilled = dialog->textValue();
            if (!answered) {
                clickButton(box, QStringLiteral("Отмена"));
                return;
            }
            dialog->setTextValue(typed);
            clickButton(box, QStringLiteral("OK"));
        },
        &depth);
    const std::optional<QString> answer = prompter.inputBox(
        QStringLiteral("Ввод параметров"), QStringLiteral("Введите объём в кеге"), QStringLiteral("20"));
    QCOMPARE(depth, 1);
    QCOMPARE(prefilled, QStringLiteral("20"));
    QCOMPARE(answer.has_value(), answered);
    if (answered)
        QCOMPARE(*answer, typed);
}

QTEST_MAIN(DialogPrompterTest)
#include "dialogprompter_test.moc"
