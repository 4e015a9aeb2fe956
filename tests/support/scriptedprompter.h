// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/prompter.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <variant>

// A Prompter for tests: answers come from a queue and every question is
// recorded. While a question is "open" it counts as a modal window, and
// `whileOpen` runs, so a test can let time pass during a question.
class ScriptedPrompter final : public Prompter
{
public:
    struct Asked
    {
        enum Kind { YesNo, Input, Message } kind;
        QString title;
        QString text;
        QString defaultText;
    };
    using Answer = std::variant<bool, std::optional<QString>>;

    void queueYesNo(bool yes) { m_answers.emplace_back(yes); }
    void queueInput(std::optional<QString> text) { m_answers.emplace_back(std::move(text)); }

    bool askYesNo(const QString &title, const QString &text) override;
    std::optional<QString> inputBox(const QString &title, const QString &prompt,
                                    const QString &defaultText) override;
    void message(const QString &title, const QString &text) override;

    const QList<Asked> &asked() const { return m_asked; }
    void clearAsked() { m_asked.clear(); }
    std::size_t pendingAnswers() const { return m_answers.size(); }

    // Runs inside each question, while it counts as an open modal window.
    std::function<void(const Asked &)> whileOpen;
    // Answers when the queue is empty: No, and Cancel.
    bool defaultYesNo = false;

private:
    std::deque<Answer> m_answers;
    QList<Asked> m_asked;
};
