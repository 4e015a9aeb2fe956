// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "consoleboard.h"

#include <cstdio>

ConsoleBoard::ConsoleBoard(QObject *parent)
    : QObject(parent)
{
}

void ConsoleBoard::setValue(int value)
{
    m_value = value;
    m_valueChanged = true;
}

void ConsoleBoard::setText(const QString &text)
{
    m_text = text;
    m_textChanged = true;
}

void ConsoleBoard::Refresh()
{
    if (m_textChanged)
        std::fprintf(stderr, "%s\n", qPrintable(m_text));
    if (m_valueChanged)
        std::fprintf(stderr, "%d%%\n", m_value);
    m_textChanged = false;
    m_valueChanged = false;
    std::fflush(stderr);
}
