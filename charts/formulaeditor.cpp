// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/formulaeditor.h"

#include "core/apppaths.h"
#include "core/numbers.h"
#include "core/regional.h"
#include "core/tablefile.h"
#include "core/textfile.h"

#include <QAction>
#include <QEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace
{
// Window design places are in twips, 15 to a pixel.
constexpr int px(int twips)
{
    return twips / 15;
}
} // namespace

FormulaPlot::FormulaPlot(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FormulaPlot::setDrawing(const FormulaDrawing &drawing)
{
    m_drawing = drawing;
    update();
}

void FormulaPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const FormulaDrawing &d = m_drawing;
    const double w = d.right - d.left;
    const double h = d.top - d.bottom;
    if (w == 0 || h == 0 || !std::isfinite(w) || !std::isfinite(h))
        return;
    const double sx = width() / w;
    const double sy = height() / h;
    auto map = [&](QPointF pt) { return QPointF((pt.x() - d.left) * sx, (d.top - pt.y()) * sy); };

    // The picture box is white with a black foreground whatever the desktop theme.
    p.setPen(QPen(Qt::black, 1));
    for (const QPointF &pt : d.curve)
        p.drawPoint(map(pt));
    if (d.horizontalAxis)
        p.drawLine(map(d.horizontalAxis->p1()), map(d.horizontalAxis->p2()));
    if (d.verticalAxis)
        p.drawLine(map(d.verticalAxis->p1()), map(d.verticalAxis->p2()));
    const QFontMetricsF fm(font());
    for (const auto *ticks : {&d.horizontalTicks, &d.verticalTicks}) {
        for (const FormulaDrawing::Tick &t : *ticks) {
            const QPointF at = map(t.at);
            p.drawPoint(at);
            p.drawText(QPointF(at.x(), at.y() + fm.ascent()), t.text);
        }
    }
}

FormulaEditor::FormulaEditor(const FormulaKind &kind, QWidget *parent)
    : QDialog(parent)
    , m_kind(kind)
{
    setObjectName(kind.windowName);
    setWindowTitle(kind.caption);
    // The close box unloads the editor; "Возврат в программу" only hides it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *menu = new QMenuBar(this);
    QAction *redraw = menu->addAction(kind.redrawItem);
    redraw->setObjectName(QStringLiteral("mnuShow"));
    connect(redraw, &QAction::triggered, this, [this] { redrawAndSave(true); });
    QAction *back = menu->addAction(QStringLiteral("Возврат в программу"));
    back->setObjectName(QStringLiteral("mnuReturn"));
    connect(back, &QAction::triggered, this, &QWidget::hide);
    layout->setMenuBar(menu);

    auto *area = new QWidget(this);
    area->setFixedSize(px(kind.widthTwips), px(kind.heightTwips));
    layout->addWidget(area);

    m_plot = new FormulaPlot(area);
    m_plot->setObjectName(kind.pictureName);
    m_plot->setGeometry(px(120), px(240), px(4455), px(2655));

    const int lefts[] = {240, 1080, 1920, 2760, 3600};
    for (int i = 0; i < 5; ++i) {
        auto *frame = new QGroupBox(kind.frameCaptions[std::size_t(i)], area);
        frame->setObjectName(QStringLiteral("FrameText%1").arg(11 + i));
        frame->setGeometry(px(lefts[i] - 120), px(3240 - 360), px(855), px(375 + 480));
        auto *box = new QLineEdit(area);
        box->setObjectName(QStringLiteral("Text%1").arg(11 + i));
        box->setGeometry(px(lefts[i]), px(3240), px(615), px(375));
        m_boxes[std::size_t(i)] = box;
        // i0 and im come from the file only.
        if (i < 2) {
            frame->hide();
            box->hide();
        }
    }

    m_problem = new QLabel(area);
    m_problem->setObjectName(QStringLiteral("labelProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #c00000"));
    m_problem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_problem->setGeometry(px(120), px(3240 + 375 + 60), px(kind.widthTwips - 240),
                           px(kind.heightTwips) - px(3240 + 375 + 60));
    m_problem->hide();

    load();
}

QString FormulaEditor::problemText() const
{
    return m_problem->isHidden() ? QString() : m_problem->text();
}

void FormulaEditor::load()
{
    m_readPath = AppPaths::formulaReadPath(m_kind.file);
    const TableLoad t = loadTable(m_readPath, 5);
    for (std::size_t i = 0; i < 5; ++i)
        m_boxes[i]->setText(Numbers::formatShortest(t.values[i], Regional::decimalPoint()));
    if (t.error) {
        m_loadProblem = t.error->message() + QStringLiteral(". Файл не будет перезаписан, пока значения не "
                                                            "исправлены и не выбрано «%1».")
                                                 .arg(m_kind.redrawItem);
    }
}

void FormulaEditor::redrawAndSave(bool requested)
{
    QStringList problems;
    if (!m_loadProblem.isEmpty() && !requested)
        problems.append(m_loadProblem);

    std::array<QString, 5> texts;
    for (std::size_t i = 0; i < 5; ++i)
        texts[i] = m_boxes[i]->text();
    const Formula::Taken taken = Formula::take(texts, m_kind.frameCaptions, Regional::locale());
    problems.append(taken.problems);
    m_plot->setDrawing(Formula::draw(taken, m_kind, &problems));

    const auto params = taken.params();
    if (problems.isEmpty() && params) {
        const QString path = AppPaths::formulaWritePath(m_kind.file);
        if (const auto written =
                TextFile::writeAtomically(path, Formula::fileBytes(*params, Regional::locale())))
            m_loadProblem.clear();
        else
            problems.append(QStringLiteral("Не удалось записать файл %1: %2").arg(path, written.error()));
    } else if (!problems.isEmpty()) {
        problems.append(QStringLiteral("Файл не записан."));
    }
    showProblems(problems);
}

void FormulaEditor::showProblems(const QStringList &problems)
{
    m_problem->setText(problems.join(u'\n'));
    m_problem->setVisible(!problems.isEmpty());
    // Form2 has little room under the boxes: the window grows to show the
    // whole message, and goes back to its design height without one.
    QWidget *area = m_problem->parentWidget();
    const int room = px(m_kind.heightTwips) - m_problem->y();
    const int needed = problems.isEmpty() ? 0 : m_problem->heightForWidth(m_problem->width());
    m_problem->resize(m_problem->width(), std::max(room, needed));
    const int height = std::max(px(m_kind.heightTwips), m_problem->y() + needed);
    if (area->height() != height) {
        area->setFixedHeight(height);
        adjustSize();
    }
}

bool FormulaEditor::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        redrawAndSave(false);
    return QDialog::event(e);
}

void FormulaEditor::showEvent(QShowEvent *e)
{
    if (!m_modal)
        m_modal.emplace();
    if (QScreen *s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
    QDialog::showEvent(e);
    redrawAndSave(false);
}

void FormulaEditor::reject()
{
    hide();
}

void FormulaEditor::hideEvent(QHideEvent *e)
{
    m_modal.reset();
    QDialog::hideEvent(e);
}

FormulaEditorHost::FormulaEditorHost(const FormulaKind &kind, QWidget *mainWindow)
    : QObject(mainWindow)
    , m_kind(kind)
    , m_mainWindow(mainWindow)
{
}

FormulaEditorHost::~FormulaEditorHost()
{
    // An editor without a main window to own it goes with its host.
    if (m_editor && !m_editor->parent())
        delete m_editor;
}

void FormulaEditorHost::open()
{
    if (!m_editor)
        m_editor = new FormulaEditor(m_kind, m_mainWindow);
    m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
}
