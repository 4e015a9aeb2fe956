// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/promptwatch.h"

// Boxes nest (a question inside a tick while an input box waits); the
// innermost is the one on screen.
class PromptWatch::Open final
{
public:
    Open(QString &slot, const QString &text)
        : m_slot(slot)
        , m_before(slot)
    {
        m_slot = text;
    }
    ~Open() { m_slot = m_before; }
    Open(const Open &) = delete;
    Open &operator=(const Open &) = delete;

private:
    QString &m_slot;
    QString m_before;
};

bool PromptWatch::askYesNo(const QString &title, const QString &text)
{
    const Open open(m_open, text);
    return m_inner ? m_inner->askYesNo(title, text) : false;
}

std::optional<QString> PromptWatch::inputBox(const QString &title, const QString &prompt,
                                             const QString &defaultText)
{
    const Open open(m_open, prompt);
    return m_inner ? m_inner->inputBox(title, prompt, defaultText) : std::nullopt;
}

void PromptWatch::message(const QString &title, const QString &text)
{
    const Open open(m_open, text);
    if (m_inner)
        m_inner->message(title, text);
}
