// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QWidget;

// The menu "Калькулятор": each item opens its calculator modally over the
// main window.
void wireCalculatorMenu(QWidget *form1);
