// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "onewire/servicepanel.h"

#include <QObject>

class QWidget;

// Connects the buttons Command3 and Command11 … Command20 under root to the
// service panel, and writes its status display into Text3 … Text9 and
// Text37 (found by name under root).
class ServicePanelBinder final : public QObject
{
    Q_OBJECT

public:
    ServicePanelBinder(ServicePanel &panel, QWidget *root, QObject *parent = nullptr);

    // What a button press does, as a click would.
    void press(ServicePanel::Button button);

signals:
    // After the display: the line level or the table may have changed.
    void pressed(ServicePanel::Button button);

private:
    void show(const ServicePanel::Status &s);
    void setText(const char *name, const QString &text);

    ServicePanel &m_panel;
    QWidget *m_root;
};
