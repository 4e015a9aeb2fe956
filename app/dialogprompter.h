// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/prompter.h"

#include <QPointer>
#include <QWidget>

// The operator's boxes: QMessageBox and QInputDialog with Russian buttons.
// While a box is open it counts as a modal window of the program.
class DialogPrompter final : public Prompter
{
public:
    explicit DialogPrompter(QWidget *parent)
        : m_parent(parent)
    {
    }

    bool askYesNo(const QString &title, const QString &text) override;
    std::optional<QString> inputBox(const QString &title, const QString &prompt,
                                    const QString &defaultText) override;
    void message(const QString &title, const QString &text) override;

private:
    QPointer<QWidget> m_parent;
};
