#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Makes the four heater announcements of sound/ with Debian's espeak-ng
# (Russian voice) and sox: 16-bit PCM, mono, 22050 Hz, silence trimmed at
# both ends and the level normalised to -1 dBFS. No dither and a fixed
# random seed, so the same tools give the same bytes.
#
# Usage: gen_sounds.sh [output data dir]   (default: this tree's data/)
# Needs: apt-get install espeak-ng sox
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/.."}
mkdir -p "$out/sound"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

say() {
    # $1: file name, $2: phrase
    espeak-ng -v ru -s 150 -w "$work/raw.wav" "$2"
    sox -R -D "$work/raw.wav" -b 16 -c 1 -r 22050 -e signed-integer "$out/sound/$1" \
        silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse norm -1
}

say 1_ON0000.wav  "Тэн один включён"
say 1_OFF0000.wav "Тэн один выключен"
say 2_ON0000.wav  "Тэн два включён"
say 2_OFF0000.wav "Тэн два выключен"
