#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The menu entry and the AppStream metainfo as the desktop tools read them.
set -euo pipefail
dir=$1
desktop-file-validate "$dir/org.alembix.Alembix.desktop"
appstreamcli validate --no-net "$dir/org.alembix.Alembix.metainfo.xml"
# Every man page renders without a warning.
for page in "$dir"/man/*.1; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || { echo "$page: $out" >&2; exit 1; }
done
