// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/prompter.h"

namespace
{
int s_modalDepth = 0;
}

ModalScope::ModalScope()
{
    ++s_modalDepth;
}

ModalScope::~ModalScope()
{
    --s_modalDepth;
}

int ModalScope::depth()
{
    return s_modalDepth;
}
