// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAudioFormat>
#include <QByteArray>

// A sine tone rendered as raw samples in the given format (any channel
// count; 8-bit unsigned, 16- or 32-bit signed, or float samples). The ends
// fade over a few milliseconds so the tone starts and stops without a click.
// Empty for an unusable format or a non-positive length.
namespace BeepTone
{
QByteArray render(int hz, int ms, const QAudioFormat &format);
// The format a beep is rendered in when the device accepts it.
QAudioFormat preferredFormat();
} // namespace BeepTone
