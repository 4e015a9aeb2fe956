// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "calc/formcalksah.h"

#include "calc/calcform.h"
#include "calc/calctables.h"
#include "core/prompter.h"
#include "uikit/designscale.h"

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
constexpr int ClientHeight = 8160;
constexpr int BoxWidth = 2000;

// Enter moves the focus by this table, whatever has the focus now: the box
// and how many of its characters are selected.
constexpr std::array<EnterStep, 3> EnterSteps{{
    {"Text1", 3},
    {"Text6", 2},
    {"Text2", 4},
}};

QFont redLabelFont(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(8.25);
    f.setBold(true);
    return f;
}
} // namespace

FormCalkSah::FormCalkSah(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormCalkSah"));
    setWindowTitle(QStringLiteral("КАЛЬКУЛЯТОР_1.2"));

    QStringList messages;
    SugarTables tables;
    tables.density = CalcTables::load(QStringLiteral("txt/plotnost.txt"), SugarCalc::TableLines, messages);
    tables.sugar = CalcTables::load(QStringLiteral("txt/vessah.txt"), SugarCalc::TableLines, messages);
    tables.water = CalcTables::load(QStringLiteral("txt/voda.txt"), SugarCalc::TableLines, messages);
    m_calc = SugarCalc(std::move(tables));

    buildUi();
    display(m_calc.initial());
    CalcForm::showTableMessages(this, messages, ClientWidth, ClientHeight);
    CalcForm::centreOnScreen(this);

    m_enterStep = 0;
    m_text1->setSelection(0, std::min<int>(3, m_text1->text().size()));
    // The volume comes first; Enter then leads to the densimeter.
    m_text2->setFocus();
}

void FormCalkSah::showModal(QWidget *parent)
{
    ModalScope modal; // no run tick starts while the calculator is open
    FormCalkSah window(parent);
    window.exec();
}

void FormCalkSah::keyPressEvent(QKeyEvent *event)
{
    if (!CalcForm::swallowEscape(event))
        QDialog::keyPressEvent(event);
}

void FormCalkSah::buildUi()
{
    using CalcForm::Align;
    CalcForm::setWindowFont(this);
    setFixedSize(px(ClientWidth), px(ClientHeight));

    auto *heading = CalcForm::textLabel(
        this, "Label2",
        QStringLiteral("Расчёт сахарной браги, уточнение объёма воды по ареометру. Измерение содержания "
                       "сахара в виноградном сусле и коректеровка до требуемой сахаристости"),
        240, 60, 6720, 660);
    CalcForm::setTextColor(heading, Qt::blue);

    // Lies beneath Text7 and its frame: the operator reaches it only by Enter.
    m_command1 = CalcForm::hiddenDefaultButton(this, 840, 3000);

    CalcForm::sectionFrame(this, QStringLiteral("ИСХОДНЫЕ ДАННЫЕ"), 120, 760, 6960, 1260);
    m_text2 = CalcForm::framedBox(this, "Text2", QStringLiteral("ОБЪЁМ СИРОПА   [литр.]"), 360, 1320,
                                  BoxWidth, Align::Right);
    m_text2->setMaxLength(4);
    m_text2->setToolTip(QStringLiteral("> 0  через 1"));

    // The densimeter frame is wider than its box: the fixed "1," stands in it.
    CalcForm::boxFrame(this, "Text1", QStringLiteral("ДЕНСИМЕТР(1,000-1,080)"), 2640, 1320, 2040);
    auto *onePoint =
        CalcForm::textLabel(this, "Label4", QStringLiteral("1,"), 2640, 1320, 700, CalcForm::BoxHeight);
    onePoint->setFont(DesignScale::font(24, true));
    onePoint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_text1 = CalcForm::box(this, "Text1", 3360, 1320, 1200, Align::Left);
    m_text1->setMaxLength(3);
    m_text1->setToolTip(QStringLiteral("от 000 до 442"));

    m_text6 = CalcForm::framedBox(this, "Text6", QStringLiteral("НЕОБХОДИМЫЙ  [%]"), 4920, 1320, BoxWidth,
                                  Align::Right);
    m_text6->setMaxLength(2);
    m_text6->setToolTip(QStringLiteral("от 0 до 84 через 1"));

    CalcForm::sectionFrame(this, QStringLiteral("РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ"), 120, 2160, 6960, 5760);
    m_text7 =
        CalcForm::framedBox(this, "Text7", QStringLiteral("САХАР [кг.]"), 360, 2760, BoxWidth, Align::Centre);
    m_text7->setReadOnly(true);
    m_text7->setToolTip(QStringLiteral("сахар на 16,6%"));
    m_text3 = CalcForm::framedBox(this, "Text3", QStringLiteral("РЕЗУЛЬТАТ  [%]"), 2640, 2760, BoxWidth,
                                  Align::Centre);
    m_text3->setReadOnly(true);
    m_text11 = CalcForm::framedBox(this, "Text11", QStringLiteral("ДОБАВКА САХАР"), 4920, 2760, BoxWidth,
                                   Align::Centre);
    m_text11->setToolTip(QStringLiteral("к вину до необходимого %"));
    m_text13 = CalcForm::framedBox(this, "Text13", QStringLiteral("ВОДА [литр.]"), 360, 3840, BoxWidth,
                                   Align::Centre);
    m_text13->setToolTip(QStringLiteral("вода на 16,6%"));
    m_text8 = CalcForm::framedBox(this, "Text8", QStringLiteral("САХАР [гр./литр сиропа]"), 2640, 3840,
                                  BoxWidth, Align::Centre);
    m_text8->setReadOnly(true);
    m_text15 = CalcForm::framedBox(this, "Text15", QStringLiteral("ВОДА для инверт.[литр.]"), 360, 4920,
                                   BoxWidth, Align::Centre);
    m_text15->setToolTip(QStringLiteral("отнять от общего объёма"));
    m_text10 = CalcForm::framedBox(this, "Text10", QStringLiteral("ВОДА  [мл./литр сиропа]"), 2640, 4920,
                                   BoxWidth, Align::Centre);
    m_text12 = CalcForm::framedBox(this, "Text12", QStringLiteral("ЛИМОННАЯ К-ТА [гр]."), 360, 6000, BoxWidth,
                                   Align::Centre);
    m_text12->setToolTip(QStringLiteral("для инвертирования"));
    m_text5 = CalcForm::framedBox(this, "Text5", QStringLiteral(" % СПИРТА ПРОГНОЗ"), 2640, 6000, BoxWidth,
                                  Align::Centre);
    m_text14 = CalcForm::framedBox(this, "Text14", QStringLiteral("ДРОЖЖИ [гр.]"), 360, 7080, BoxWidth,
                                   Align::Centre);
    m_text14->setToolTip(QStringLiteral("сухие"));
    m_text16 = CalcForm::framedBox(this, "Text16", QStringLiteral("ДОБАВКА ВОДЫ [л.]"), 2640, 7080, BoxWidth,
                                   Align::Centre);
    m_text16->setToolTip(QStringLiteral("к сиропу для компенсации до 16,6%"));

    m_label1 = CalcForm::textLabel(this, "Label1", QStringLiteral("на хлебных дрожжах не более 12"), 4800,
                                   6000, 2160, CalcForm::BoxHeight);
    m_label1->setFont(redLabelFont(font()));
    CalcForm::setTextColor(m_label1, Qt::red);
    m_label1->hide();

    m_label3 =
        CalcForm::textLabel(this, "Label3",
                            QStringLiteral("Проверте правильность ввода : Объём сиропа >0  Ариометр  "
                                           "от 000 до 444 через 1 Необходимый процент от 1 до 84 через 1"),
                            4920, 3600, 1815, 1815);
    m_label3->setFont(redLabelFont(font()));
    CalcForm::setTextColor(m_label3, Qt::red);
    m_label3->hide();

    CalcForm::textLabel(this, "Label5",
                        QStringLiteral("для набора дробных чисел используйте в качестве разделителя точку"),
                        240, 7860, 6720, 300);

    setTabOrder(m_text2, m_text1);
    setTabOrder(m_text1, m_text6);

    connect(m_text1, &QLineEdit::textChanged, this, [this] { recalculate(SugarTrigger::DensimeterChanged); });
    connect(m_text6, &QLineEdit::textChanged, this, [this] { recalculate(SugarTrigger::RequiredChanged); });
    connect(m_text2, &QLineEdit::textChanged, this, [this] { recalculate(SugarTrigger::VolumeChanged); });
    connect(m_command1, &QPushButton::clicked, this, &FormCalkSah::enterPressed);
}

SugarInputs FormCalkSah::inputs() const
{
    return {m_text2->text(), m_text1->text(), m_text6->text()};
}

SugarResults FormCalkSah::shownResults() const
{
    SugarResults r;
    r.sugarKg = m_text7->text();
    r.waterLitres = m_text13->text();
    r.yeastGrams = m_text14->text();
    r.invertingWaterLitres = m_text15->text();
    r.citricAcidGrams = m_text12->text();
    r.sugarContent = m_text3->text();
    r.sugarPerLitre = m_text8->text();
    r.waterPerLitre = m_text10->text();
    r.waterToAddLitres = m_text16->text();
    r.forecastAlcohol = m_text5->text();
    r.sugarToAddKg = m_text11->text();
    r.strongForecastShown = !m_label1->isHidden();
    r.wrongInputShown = !m_label3->isHidden();
    return r;
}

void FormCalkSah::display(const SugarResults &results)
{
    m_text7->setText(results.sugarKg);
    m_text13->setText(results.waterLitres);
    m_text14->setText(results.yeastGrams);
    m_text15->setText(results.invertingWaterLitres);
    m_text12->setText(results.citricAcidGrams);
    m_text3->setText(results.sugarContent);
    m_text8->setText(results.sugarPerLitre);
    m_text10->setText(results.waterPerLitre);
    m_text16->setText(results.waterToAddLitres);
    m_text5->setText(results.forecastAlcohol);
    m_text11->setText(results.sugarToAddKg);
    m_label1->setVisible(results.strongForecastShown);
    m_label3->setVisible(results.wrongInputShown);
}

void FormCalkSah::recalculate(SugarTrigger trigger)
{
    display(m_calc.evaluate(trigger, inputs(), shownResults()));
}

void FormCalkSah::enterPressed()
{
    m_enterStep = CalcForm::stepEnter(this, EnterSteps, m_enterStep);
    recalculate(SugarTrigger::Enter);
}
