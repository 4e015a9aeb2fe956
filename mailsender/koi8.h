// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QString>

namespace Mailrun
{
// The 33 lower-case and 33 upper-case Russian letters, and for each the character whose
// windows-1251 code is that letter's KOI8-R code. Sent as windows-1251, the body then
// carries KOI8-R bytes.
const QString &cyrillicLetters();
const QString &koi8Letters();

QString ToKoi8(const QString &text);
} // namespace Mailrun
