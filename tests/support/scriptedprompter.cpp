// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/scriptedprompter.h"

bool ScriptedPrompter::askYesNo(const QString &title, const QString &text)
{
    ModalScope modal;
    m_asked.append({Asked::YesNo, title, text, {}});
    if (whileOpen)
        whileOpen(Asked(m_asked.back()));
    if (m_answers.empty())
        return defaultYesNo;
    Answer a = m_answers.front();
    m_answers.pop_front();
    if (const bool *b = std::get_if<bool>(&a))
        return *b;
    return defaultYesNo;
}

std::optional<QString> ScriptedPrompter::inputBox(const QString &title, const QString &prompt,
                                                  const QString &defaultText)
{
    ModalScope modal;
    m_asked.append({Asked::Input, title, prompt, defaultText});
    if (whileOpen)
        whileOpen(Asked(m_asked.back()));
    if (m_answers.empty())
        return std::nullopt;
    // Read in place: a copy of the variant trips GCC's -Wmaybe-uninitialized at -O2.
    std::optional<QString> answer;
    if (const auto *s = std::get_if<std::optional<QString>>(&m_answers.front()))
        answer = *s;
    m_answers.pop_front();
    return answer;
}

void ScriptedPrompter::message(const QString &title, const QString &text)
{
    ModalScope modal;
    m_asked.append({Asked::Message, title, text, {}});
    if (whileOpen)
        whileOpen(Asked(m_asked.back()));
}
