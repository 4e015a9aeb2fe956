// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// One row of a calculator's Enter-step table: the input that gets the focus
// and how many characters of it are selected from the first.
struct EnterStep
{
    const char *target;
    int selected;
};
