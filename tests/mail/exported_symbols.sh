#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later
# The symbols libmailrun.so.1 exports are exactly those its Debian symbols file lists: the
# public API and nothing of the internals.
#   exported_symbols.sh LIBRARY SYMBOLS_FILE
set -euo pipefail
lib=$1 symbols=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The linker's own symbols, which dpkg-gensymbols leaves out as well.
linker='^(_init|_fini|_edata|_end|__bss_start|_DYNAMIC|_GLOBAL_OFFSET_TABLE_|_PROCEDURE_LINKAGE_TABLE_)$'

nm -D --defined-only --format=posix "$lib" | awk '{ print $1 }' | grep -Ev "$linker" |
    c++filt | LC_ALL=C sort -u >"$tmp/exported"
[ -s "$tmp/exported" ] || { echo "FAIL: nm found no exported symbol in $lib" >&2; exit 1; }

# Entries are ' (c++)"NAME@Base" VERSION' or ' NAME@Base VERSION' (a mangled name).
sed -n -E -e 's/^ \(c\+\+\)"(.*)@Base" .*/\1/p' -e 's/^ ([^ (][^ ]*)@Base .*/\1/p' "$symbols" |
    c++filt | LC_ALL=C sort -u >"$tmp/listed"
[ -s "$tmp/listed" ] || { echo "FAIL: no symbol listed in $symbols" >&2; exit 1; }

if ! diff -u --label listed "$tmp/listed" --label exported "$tmp/exported" >"$tmp/diff"; then
    echo "FAIL: $lib exports other symbols than $symbols lists" >&2
    echo "(+ exported but not listed, - listed but not exported)" >&2
    grep -E '^[-+][^-+]' "$tmp/diff" >&2
    exit 1
fi
echo "exported symbols: $(wc -l <"$tmp/exported"), as listed"
