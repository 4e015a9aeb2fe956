// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "calc/sugarcalc.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The sugar wash calculator window. Loading reads its three tables; a change
// of the densimeter or the required content runs that box's check and the
// calculation, a change of the volume the calculation alone; Enter moves the
// focus by the Enter-step table and calculates without any check.
class FormCalkSah final : public QDialog
{
    Q_OBJECT

public:
    explicit FormCalkSah(QWidget *parent = nullptr);

    // Opens the window modally over `parent` and returns when it is closed.
    static void showModal(QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUi();
    void recalculate(SugarTrigger trigger);
    void enterPressed(); // the hidden default button "расчитать"
    SugarInputs inputs() const;
    SugarResults shownResults() const;
    void display(const SugarResults &results);

    SugarCalc m_calc;
    int m_enterStep = 0;

    QLineEdit *m_text1 = nullptr;
    QLineEdit *m_text2 = nullptr;
    QLineEdit *m_text3 = nullptr;
    QLineEdit *m_text5 = nullptr;
    QLineEdit *m_text6 = nullptr;
    QLineEdit *m_text7 = nullptr;
    QLineEdit *m_text8 = nullptr;
    QLineEdit *m_text10 = nullptr;
    QLineEdit *m_text11 = nullptr;
    QLineEdit *m_text12 = nullptr;
    QLineEdit *m_text13 = nullptr;
    QLineEdit *m_text14 = nullptr;
    QLineEdit *m_text15 = nullptr;
    QLineEdit *m_text16 = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label3 = nullptr;
    QPushButton *m_command1 = nullptr;
};
