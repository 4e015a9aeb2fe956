// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runservices.h"

#include <memory>

class Form1;
class FormulaEditorHost;
class TemperatureGraph;
class ThermoTableView;

// The charts on the main window: the graph on Picture2/3/4 with its six
// buttons, Check5, Label5 and Text221; the formula editors on "Формула тена
// давление" and "Формула тена температура"; the thermometer table view on
// "Таблица термометров"; and the two export items added under "Файл"
// ("Сохранить график…", "Экспорт в CSV…"). Ends before the window.
class ChartsWiring final
{
public:
    ChartsWiring(Form1 &form, RunServices services);
    ~ChartsWiring();
    ChartsWiring(const ChartsWiring &) = delete;
    ChartsWiring &operator=(const ChartsWiring &) = delete;

    // The run cycle calls GraficShow while Check5 is ticked.
    TemperatureGraph &graph() { return *m_graph; }

private:
    std::unique_ptr<TemperatureGraph> m_graph;
    std::unique_ptr<ThermoTableView> m_table;
    std::unique_ptr<FormulaEditorHost> m_pressureFormula;
    std::unique_ptr<FormulaEditorHost> m_temperatureFormula;
};
