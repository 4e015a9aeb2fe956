// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "charts/graphmodel.h"
#include "charts/graphview.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Prompter;
class QAbstractButton;
class QCheckBox;

// The graph on the main window: binds to Picture2, Picture3, Picture4,
// Command201 … Command206, Check5, Label5 and Text221 by their names, and
// draws the run's histories there. A picture box that is a
// GraphView is used as it is; any other widget of that name gets a GraphView
// filling it.
class TemperatureGraph final : public QObject
{
    Q_OBJECT

public:
    explicit TemperatureGraph(const RunHistory &history, QObject *parent = nullptr);

    void bind(QWidget *window);

    GraphModel &model() { return m_model; }
    const GraphModel &model() const { return m_model; }
    std::shared_ptr<const GraphFrame> frame() const { return m_frame; }
    GraphView *view(GraphView::Kind kind) const;

    // Current picture sizes (the layout's when not bound or not laid out).
    QSize plotSize() const;
    QSize scaleSize() const;
    QSize timeSize() const;

    // The file dialog and the message boxes of the exports; tests replace them.
    std::function<QString(QWidget *parent, const QString &caption, const QString &filter)> chooseSaveFile;
    void setPrompter(Prompter *prompter) { m_prompter = prompter; }

public slots:
    // Redraws everything from the histories.
    void GraficShow();
    // The run cycle's call at the end of a tick: draws while Check5 is ticked.
    void tickDrawn();

    // "Сохранить график…" and "Экспорт в CSV…": ask for a file and write it;
    // a failed write is reported in a message box. False when not written.
    bool saveGraphAs();
    bool exportCsvAs();

private:
    void press(bool (GraphModel::*command)());

    GraphModel m_model;
    std::shared_ptr<const GraphFrame> m_frame;
    QPointer<QWidget> m_window;
    QPointer<GraphView> m_plot;
    QPointer<GraphView> m_scale;
    QPointer<GraphView> m_time;
    QPointer<QCheckBox> m_showGraph;
    QPointer<QWidget> m_spanLabel;
    QPointer<QWidget> m_newestTimeBox;
    Prompter *m_prompter = nullptr;
};
