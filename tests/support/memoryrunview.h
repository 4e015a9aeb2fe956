// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runcycle.h"

#include <QMap>
#include <QStringList>

// The run cycle's view without a window: boxes in a map, the choices as plain
// fields named after their controls, status messages collected in order.
class MemoryRunView final : public RunView
{
public:
    QString text(Box box) const override { return boxes.value(box); }
    void setText(Box box, const QString &text) override { boxes[box] = text; }
    bool manualMode() const override { return option3; }
    bool bodyAutoMode() const override { return option12; }
    bool rectification() const override { return check1; }
    bool showGraph() const override { return check5; }
    void showStatus(const QString &message) override { status << message; }

    QMap<Box, QString> boxes;
    bool option3 = true;
    bool option12 = false;
    bool check1 = true;
    bool check5 = true;
    QStringList status;
};
