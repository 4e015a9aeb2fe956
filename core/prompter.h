// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// Questions and messages to the operator. The program shows modal boxes;
// tests script the answers.
class Prompter
{
public:
    virtual ~Prompter() = default;

    // A Yes/No box; true for Yes.
    virtual bool askYesNo(const QString &title, const QString &text) = 0;
    // A single-line input box pre-filled with defaultText; nullopt for Cancel.
    virtual std::optional<QString> inputBox(const QString &title, const QString &prompt,
                                            const QString &defaultText) = 0;
    // A message box with an OK button.
    virtual void message(const QString &title, const QString &text) = 0;
};

// While one of these lives, a modal window of the program is open: the run
// cycle starts no tick until the count is back to zero.
class ModalScope final
{
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;

    static int depth();
};
