// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/formcalk.h"

#include "calc/calcform.h"
#include "calc/calctables.h"
#include "core/prompter.h"

#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

using CalcForm::px;

namespace
{
constexpr int ClientWidth = 7200;
constexpr int ClientHeight = 7740;
constexpr int BoxWidth = 2000;

// Enter moves the focus by this table, whatever has the focus now: the box
// and how many of its characters are selected.
constexpr std::array<EnterStep, 5> EnterSteps{{
    {"Text2", 4},
    {"Text5", 4},
    {"Text6", 2},
    {"Text10", 5},
    {"Text1", 3},
}};
} // namespace

FormCalk::FormCalk(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormCalk"));
    setWindowTitle(QStringLiteral("КАЛЬКУЛЯТОР_1.2"));

    QStringList messages;
    DilutionTables tables;
    tables.trueStrength =
        CalcTables::load(QStringLiteral("txt/temper_proc.txt"), DilutionCalc::TrueStrengthLines, messages);
    tables.water = CalcTables::load(QStringLiteral("txt/proc_voda.txt"), DilutionCalc::WaterLines, messages);
    tables.contraction =
        CalcTables::load(QStringLiteral("txt/sjatie_obiema.txt"), DilutionCalc::ContractionLines, messages);
    m_calc = DilutionCalc(std::move(tables));

    buildUi();
    display(m_calc.initial());
    CalcForm::showTableMessages(this, messages, ClientWidth, ClientHeight);
    CalcForm::centreOnScreen(this);

    m_enterStep = 0;
    m_text1->setFocus();
    m_text1->setSelection(0, std::min<int>(3, m_text1->text().size()));
}

void FormCalk::showModal(QWidget *parent)
{
    ModalScope modal; // no run tick starts while the calculator is open
    FormCalk window(parent);
    window.exec();
}

void FormCalk::keyPressEvent(QKeyEvent *event)
{
    if (!CalcForm::swallowEscape(event))
        QDialog::keyPressEvent(event);
}

void FormCalk::buildUi()
{
    using CalcForm::Align;
    CalcForm::setWindowFont(this);
    setFixedSize(px(ClientWidth), px(ClientHeight));

    auto *heading1 = CalcForm::textLabel(
        this, "Label2",
        QStringLiteral("Относительное содержание спирта (по объему) в зависимости от показания "
                       "стеклянного спиртометра и температуры раствора.  "),
        240, 120, 6720, 660);
    CalcForm::setTextColor(heading1, Qt::blue);

    // Lies beneath Text3 and its frame: the operator reaches it only by Enter.
    m_command1 = CalcForm::hiddenDefaultButton(this, 5400, 1320);

    m_text1 = CalcForm::framedBox(this, "Text1", QStringLiteral("ТЕРМОМЕТР   [град.]"), 360, 1320, BoxWidth,
                                  Align::Right);
    m_text1->setMaxLength(3);
    m_text1->setToolTip(QStringLiteral("от -20 до 40"));
    m_text2 = CalcForm::framedBox(this, "Text2", QStringLiteral("СПИРТОМЕТР  [%]"), 2640, 1320, BoxWidth,
                                  Align::Right);
    m_text2->setMaxLength(4);
    m_text2->setToolTip(QStringLiteral("от 0,5 до 100 через 0,5"));
    m_text3 = CalcForm::framedBox(this, "Text3", QStringLiteral("РЕЗУЛЬТАТ  [%]"), 4920, 1320, BoxWidth,
                                  Align::Centre);
    m_text3->setReadOnly(true);

    auto *heading2 = CalcForm::textLabel(
        this, "Label4",
        QStringLiteral("Величина сжатия объема жидкости при смешении спирта с водой при температуре 20 град"),
        240, 2100, 6720, 420);
    CalcForm::setTextColor(heading2, Qt::blue);

    CalcForm::sectionFrame(this, QStringLiteral("ИСХОДНЫЕ ДАННЫЕ"), 120, 2520, 6960, 1380);
    m_text5 = CalcForm::framedBox(this, "Text5", QStringLiteral("ОБЪЁМ СПИРТА  [мл.]"), 360, 3120, BoxWidth,
                                  Align::Right);
    m_text5->setToolTip(QStringLiteral("любой объём >0"));
    m_text6 = CalcForm::framedBox(this, "Text6", QStringLiteral("ГРАДУС СОРТИРОВКИ"), 2640, 3120, BoxWidth,
                                  Align::Right);
    m_text6->setMaxLength(2);
    m_text6->setToolTip(QStringLiteral("от 0 до 99 через 1"));
    m_text10 = CalcForm::framedBox(this, "Text10", QStringLiteral("ОБЪЁМ СОРТИРОВКИ"), 4920, 3120, BoxWidth,
                                   Align::Right);
    m_text10->setToolTip(QStringLiteral("любой объём >0"));

    CalcForm::sectionFrame(this, QStringLiteral("РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ"), 120, 3960, 6960, 2640);
    m_text7 = CalcForm::framedBox(this, "Text7", QStringLiteral("ОБЪЁМ ВОДЫ   [мл.]"), 360, 4560, BoxWidth,
                                  Align::Centre);
    m_text7->setReadOnly(true);
    m_text7->setToolTip(QStringLiteral("охладите перед добавлением"));
    m_text8 = CalcForm::framedBox(this, "Text8", QStringLiteral("ОБЪЁМ СОРТИРОВКИ"), 360, 5760, BoxWidth,
                                  Align::Centre);
    m_text8->setReadOnly(true);
    m_text11 = CalcForm::framedBox(this, "Text11", QStringLiteral("ОБЪЁМ ВОДЫ"), 4920, 4560, BoxWidth,
                                   Align::Centre);
    m_text12 = CalcForm::framedBox(this, "Text12", QStringLiteral("ОБЪЁМ СПИРТА"), 4920, 5760, BoxWidth,
                                   Align::Centre);

    QFont bold = font();
    bold.setBold(true);
    m_label3 = CalcForm::textLabel(this, "Label3", QStringLiteral("Необходима дополнительная перегонка"),
                                   2520, 4800, 2200, 1200);
    m_label3->setFont(bold);
    m_label3->setAlignment(Qt::AlignCenter);
    m_label3->hide();

    m_label1 =
        CalcForm::textLabel(this, "Label1",
                            QStringLiteral("Проверте правильность ввода : Термометр от -20 до 40 через 1 "
                                           "Спиртометр  от 0,5 до 100 через 0,5 Объём спирта >0  "
                                           "Градус сортировки от 0 до 99"),
                            240, 6660, 6720, 720);
    m_label1->setFont(bold);
    m_label1->hide();

    CalcForm::textLabel(this, "Label5",
                        QStringLiteral("для набора дробных чисел используйте в качестве разделителя точку"),
                        240, 7380, 6720, 300);

    setTabOrder(m_text1, m_text2);
    setTabOrder(m_text2, m_text5);
    setTabOrder(m_text5, m_text6);
    setTabOrder(m_text6, m_text10);

    for (QLineEdit *input : {m_text1, m_text2, m_text5, m_text6, m_text10})
        connect(input, &QLineEdit::textChanged, this, &FormCalk::recalculate);
    connect(m_command1, &QPushButton::clicked, this, &FormCalk::enterPressed);
}

DilutionInputs FormCalk::inputs() const
{
    return {m_text1->text(), m_text2->text(), m_text5->text(), m_text6->text(), m_text10->text()};
}

DilutionResults FormCalk::shownResults() const
{
    DilutionResults r;
    r.trueStrength = m_text3->text();
    r.waterToAdd = m_text7->text();
    r.mixtureFromSpirit = m_text8->text();
    r.waterForMixture = m_text11->text();
    r.spiritForMixture = m_text12->text();
    r.wrongInputShown = !m_label1->isHidden();
    r.targetAboveTrueShown = !m_label3->isHidden();
    return r;
}

void FormCalk::display(const DilutionResults &results)
{
    m_text3->setText(results.trueStrength);
    m_text7->setText(results.waterToAdd);
    m_text8->setText(results.mixtureFromSpirit);
    m_text11->setText(results.waterForMixture);
    m_text12->setText(results.spiritForMixture);
    m_label1->setVisible(results.wrongInputShown);
    m_label3->setVisible(results.targetAboveTrueShown);
}

void FormCalk::recalculate()
{
    display(m_calc.evaluate(inputs(), shownResults()));
}

void FormCalk::enterPressed()
{
    m_enterStep = CalcForm::stepEnter(this, EnterSteps, m_enterStep);
    recalculate();
}
