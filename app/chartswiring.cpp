// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chartswiring.h"

#include "app/form1.h"
#include "charts/formulaeditor.h"
#include "charts/temperaturegraph.h"
#include "charts/thermotableview.h"

#include <QAction>
#include <QMenu>

namespace
{
// The export items go under "Файл", before the separator above "Выход".
void addExportItems(Form1 &form, TemperatureGraph &graph)
{
    auto *file = form.control<QMenu>(Design::mnuFile);
    if (!file)
        return;
    QAction *before = nullptr;
    const auto actions = file->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions[i]->objectName() == QLatin1String(Design::mnuExit)) {
            before = i > 0 && actions[i - 1]->isSeparator() ? actions[i - 1] : actions[i];
            break;
        }
    }
    auto *save = new QAction(QStringLiteral("Сохранить график…"), file);
    save->setObjectName(QStringLiteral("mnuSaveGraph"));
    auto *csv = new QAction(QStringLiteral("Экспорт в CSV…"), file);
    csv->setObjectName(QStringLiteral("mnuExportCsv"));
    file->insertAction(before, save);
    file->insertAction(before, csv);
    QObject::connect(save, &QAction::triggered, &graph, &TemperatureGraph::saveGraphAs);
    QObject::connect(csv, &QAction::triggered, &graph, &TemperatureGraph::exportCsvAs);
}

std::unique_ptr<FormulaEditorHost> editorFrom(Form1 &form, const char *item, const FormulaKind &kind)
{
    auto host = std::make_unique<FormulaEditorHost>(kind, &form);
    if (auto *action = form.control<QAction>(item))
        QObject::connect(action, &QAction::triggered, host.get(), &FormulaEditorHost::open);
    return host;
}
} // namespace

ChartsWiring::ChartsWiring(Form1 &form, RunServices services)
    : m_graph(std::make_unique<TemperatureGraph>(services.history, &form))
    , m_table(std::make_unique<ThermoTableView>(&form))
{
    m_graph->setPrompter(&services.prompter);
    m_graph->bind(&form);
    addExportItems(form, *m_graph);
    m_table->bind(&form);
    m_pressureFormula = editorFrom(form, Design::mnuFTen, FormulaKind::pressure());
    m_temperatureFormula = editorFrom(form, Design::mnuFTenTemp, FormulaKind::temperature());
}

ChartsWiring::~ChartsWiring() = default;
