// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "calc/dilutioncalc.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The alcohol dilution calculator window. Loading reads its three tables;
// every change of an input recalculates; Enter moves the focus by the
// Enter-step table and recalculates.
class FormCalk final : public QDialog
{
    Q_OBJECT

public:
    explicit FormCalk(QWidget *parent = nullptr);

    // Opens the window modally over `parent` and returns when it is closed.
    static void showModal(QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUi();
    void recalculate();
    void enterPressed(); // the hidden default button "расчитать"
    DilutionInputs inputs() const;
    DilutionResults shownResults() const;
    void display(const DilutionResults &results);

    DilutionCalc m_calc;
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
    QLabel *m_label1 = nullptr;
    QLabel *m_label3 = nullptr;
    QPushButton *m_command1 = nullptr;
};
