// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/prompter.h"

#include <memory>

// A Prompter in front of the real one that remembers the question while it
// waits for its answer, so a watcher elsewhere can see that the run waits.
class PromptWatch final : public Prompter
{
public:
    explicit PromptWatch(std::unique_ptr<Prompter> inner = nullptr)
        : m_inner(std::move(inner))
    {
    }

    // The real prompter may need the window that owns this one.
    void setInner(std::unique_ptr<Prompter> inner) { m_inner = std::move(inner); }
    Prompter *inner() const { return m_inner.get(); }

    bool askYesNo(const QString &title, const QString &text) override;
    std::optional<QString> inputBox(const QString &title, const QString &prompt,
                                    const QString &defaultText) override;
    void message(const QString &title, const QString &text) override;

    // The text of the box that is open now; empty when none is.
    QString openQuestion() const { return m_open; }

private:
    class Open;

    std::unique_ptr<Prompter> m_inner;
    QString m_open;
};
