// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/application.h"
#include "app/form1.h"
#include "charts/formulaeditor.h"
#include "charts/temperaturegraph.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/regional.h"
#include "onewire/busexecutor.h"
#include "tests/support/scriptedprompter.h"

#include "testmain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class ChartsWiring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("txt"));
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        AppPaths::setHome(m_dir.path());
        AppPaths::setInstalledDataDir(m_dir.filePath(QStringLiteral("none")));
        m_oldLocale = Regional::locale();
        Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        Application::Seams seams;
        seams.clock = std::make_unique<ManualClock>();
        seams.prompter = std::make_unique<ScriptedPrompter>();
        seams.busExecutor = std::make_unique<SyncBusExecutor>();
        m_app = std::make_unique<Application>(StartOptions{}, std::move(seams));
        m_form = &m_app->window();
    }

    void TearDown() override
    {
        m_app.reset();
        QDir::setCurrent(m_oldCwd);
        Regional::setLocale(m_oldLocale);
    }

    template <typename T = QWidget> T *get(const char *name) const
    {
        return m_form->control<T>(QString::fromLatin1(name));
    }

    QTemporaryDir m_dir;
    QString m_oldCwd;
    QLocale m_oldLocale;
    std::unique_ptr<Application> m_app;
    Form1 *m_form = nullptr;
};

TEST_F(ChartsWiring, GraphSitsInThePicturesAndRedrawsThroughTheHook)
{
    TemperatureGraph &graph = m_app->graph();
    EXPECT_EQ(&m_app->graph(), &graph);
    ASSERT_TRUE(graph.view(GraphView::Kind::Plot));
    EXPECT_EQ(graph.view(GraphView::Kind::Plot)->parentWidget(), get("Picture2"));
    EXPECT_EQ(get<QLabel>("Label5")->text(), QStringLiteral("16 сек"));

    RunCycle::Hooks hooks = m_app->runHooks();
    ASSERT_TRUE(hooks.drawGraph);
    m_form->history().advance();
    hooks.drawGraph();
    EXPECT_EQ(graph.frame()->last, 1);

    get<QPushButton>("Command206")->click();
    EXPECT_EQ(graph.model().span(), 8);
    EXPECT_EQ(get<QLabel>("Label5")->text(), QStringLiteral("8 сек"));
}

TEST_F(ChartsWiring, ExportItemsStandUnderFileBeforeExit)
{
    auto *file = get<QMenu>("mnuFile");
    ASSERT_TRUE(file);
    QStringList names;
    for (QAction *a : file->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(names, QStringList({"mnuOpen", "mnuOpenLog", "mnuSaveGraph", "mnuExportCsv", "-", "mnuExit"}));
    EXPECT_EQ(get<QAction>("mnuSaveGraph")->text(), QStringLiteral("Сохранить график…"));
    EXPECT_EQ(get<QAction>("mnuExportCsv")->text(), QStringLiteral("Экспорт в CSV…"));
}

TEST_F(ChartsWiring, TableViewToggleSwapsGridAndPanel)
{
    // The window's own names, as the menu item's description lists them.
    const char *table[] = {"MSFlexGrid1", "Command3", "Command1"};
    const char *panel[] = {"Frame1",  "Frame2",     "Frame11",    "Frame19", "Frame20", "Option1", "Option2",
                           "Option3", "Command207", "Command208", "Text31",  "Text32",  "Text33",  "Text15",
                           "Text2",   "Check1",     "Check2",     "Label3",  "Label4"};
    QAction *item = get<QAction>("mnuTablTerm");
    ASSERT_TRUE(item);
    auto expectShown = [this](const char *name, bool shown) {
        QWidget *w = get(name);
        ASSERT_TRUE(w) << name;
        EXPECT_EQ(!w->isHidden(), shown) << name;
    };
    EXPECT_FALSE(item->isChecked());
    for (const char *name : table)
        expectShown(name, false);
    for (const char *name : panel)
        expectShown(name, true);

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    for (const char *name : table)
        expectShown(name, true);
    for (const char *name : panel)
        expectShown(name, false);

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    for (const char *name : table)
        expectShown(name, false);
    for (const char *name : panel)
        expectShown(name, true);
}

TEST_F(ChartsWiring, FormulaItemsOpenTheEditors)
{
    QFile f(m_dir.filePath(QStringLiteral("txt/Fopmula_p.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0\r\n20\r\n20\r\n2\r\n1,5\r\n");
    f.close();
    get<QAction>("mnuFTen")->trigger();
    auto *editor = m_form->findChild<FormulaEditor *>(QStringLiteral("Form2"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->box(4)->text(), QStringLiteral("1,5"));
    EXPECT_EQ(editor->problemText(), QString());
    editor->close();
}
} // namespace
