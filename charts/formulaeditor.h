// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "charts/formula.h"
#include "core/prompter.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;

// The picture box of a formula editor: paints the last drawing, nothing else.
class FormulaPlot final : public QWidget
{
    Q_OBJECT

public:
    explicit FormulaPlot(QWidget *parent = nullptr);
    void setDrawing(const FormulaDrawing &drawing);
    const FormulaDrawing &drawing() const { return m_drawing; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FormulaDrawing m_drawing;
};

// Form2 ("Управление давлением") or Form3 ("Управление температурой").
// Loading reads the formula file into the boxes; each activation and the
// redraw item draw the curve from the boxes and write them back to the file.
// Sound values only are written: with a problem the window says what is
// wrong, draws what it can and leaves the file alone.
class FormulaEditor final : public QDialog
{
    Q_OBJECT

public:
    explicit FormulaEditor(const FormulaKind &kind, QWidget *parent = nullptr);

    const FormulaKind &kind() const { return m_kind; }
    FormulaPlot *plot() const { return m_plot; }
    QLineEdit *box(int i) const { return m_boxes[std::size_t(i)]; }
    QString problemText() const;
    // Where the file was read from and where it is written.
    QString readPath() const { return m_readPath; }

    // Step 2: redraw from the boxes and save. After a failed load only an
    // explicit request (the redraw item) may write the file.
    void redrawAndSave(bool requested);

    // Escape hides the editor as "Возврат в программу" does; only the close
    // box unloads it, so typed values are not lost to a stray key.
    void reject() override;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void load();
    void showProblems(const QStringList &problems);

    const FormulaKind &m_kind;
    FormulaPlot *m_plot = nullptr;
    std::array<QLineEdit *, 5> m_boxes{};
    QLabel *m_problem = nullptr;
    QString m_readPath;
    QString m_loadProblem;
    std::optional<ModalScope> m_modal;
};

// Opens an editor from the main window's menu: loads it at the first opening
// and after it was closed with the close box, shows the loaded one again
// after "Возврат в программу".
class FormulaEditorHost final : public QObject
{
    Q_OBJECT

public:
    FormulaEditorHost(const FormulaKind &kind, QWidget *mainWindow);
    ~FormulaEditorHost() override;

    FormulaEditor *editor() const { return m_editor; }

public slots:
    void open();

private:
    const FormulaKind &m_kind;
    QPointer<QWidget> m_mainWindow;
    QPointer<FormulaEditor> m_editor;
};
