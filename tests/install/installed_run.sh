#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the program into a DESTDIR, moves the installed tree elsewhere and
# runs it from an unrelated folder: it must find its data beside its bin/,
# keep its settings in $XDG_CONFIG_HOME/alembix and its log in
# $XDG_DATA_HOME/alembix/logs, and leave the current folder and bin/ alone.
#   installed_run.sh BUILD_DIR PREFIX BUILD_TREE_ALEMBIX
set -euo pipefail
build=$1 prefix=$2 built_exe=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_line() { # output key value
    grep -qxF "$2=$3" <<<"$1" || fail "expected $2=$3 in:"$'\n'"$1"
}

DESTDIR="$tmp/stage" cmake --install "$build" --component alembix >/dev/null
# Relocatable: the tree works after a move, with no prefix built in.
mv "$tmp/stage$prefix" "$tmp/moved"
tree="$tmp/moved"
exe="$tree/bin/alembix"
[ -x "$exe" ] || fail "no $exe"
for f in bin/alembix-onewire bin/ds2480b-emulator share/alembix/txt/proc_voda.txt share/alembix/sound/1_ON0000.wav \
         share/applications/org.alembix.Alembix.desktop share/icons/hicolor/scalable/apps/alembix.svg \
         share/metainfo/org.alembix.Alembix.metainfo.xml share/man/man1/alembix.1.gz \
         share/man/man1/alembix-onewire.1.gz share/man/man1/ds2480b-emulator.1.gz share/doc/alembix/copyright; do
    [ -e "$tree/$f" ] || fail "not installed: $f"
done

export HOME="$tmp/user" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME" "$tmp/elsewhere"
cd "$tmp/elsewhere"

paths=$("$exe" --print-paths)
expect_line "$paths" home "$XDG_CONFIG_HOME/alembix"
expect_line "$paths" settings "$XDG_CONFIG_HOME/alembix/alembix.ini"
expect_line "$paths" logs "$XDG_DATA_HOME/alembix/logs"
expect_line "$paths" data "$tree/share/alembix"

# The XDG defaults under the user's home.
paths=$(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME "$exe" --print-paths)
expect_line "$paths" home "$HOME/.config/alembix"
expect_line "$paths" logs "$HOME/.local/share/alembix/logs"

# --home still wins.
paths=$("$exe" --home "$tmp/own" --print-paths)
expect_line "$paths" settings "$tmp/own/alembix.ini"
expect_line "$paths" logs "$tmp/own/logs"

# The settings file is read from the XDG folder: its adapter is refused.
mkdir -p "$XDG_CONFIG_HOME/alembix"
printf '[Main]\r\nAdapter=nosuch-adapter\r\n' >"$XDG_CONFIG_HOME/alembix/alembix.ini"
set +e
msg=$("$exe" -platform offscreen 2>&1)
rc=$?
set -e
[ "$rc" = 1 ] || fail "a settings file naming an unknown adapter: exit $rc, expected 1: $msg"
grep -q nosuch-adapter <<<"$msg" || fail "the message does not name the stored adapter: $msg"

# A short run on the simulated still writes the day's log to the XDG folder.
"$exe" --write-demo-settings "$XDG_CONFIG_HOME/alembix/alembix.ini"
before=$(date +%d-%m-%Y)
"$exe" --adapter sim --quit-after 2 -platform offscreen || fail "the installed program exited with $?"
after=$(date +%d-%m-%Y)
log=""
for day in "$before" "$after"; do
    [ -f "$XDG_DATA_HOME/alembix/logs/$day.txt" ] && log="$XDG_DATA_HOME/alembix/logs/$day.txt"
done
[ -n "$log" ] || fail "no log in $XDG_DATA_HOME/alembix/logs: $(ls -R "$XDG_DATA_HOME" 2>&1)"
iconv -f CP1251 -t UTF-8 "$log" | grep -q "нагреватель" || fail "the log lacks the column header line"

leftovers=$(ls -A "$tmp/elsewhere" "$tree/bin" | grep -v -e '^alembix$' -e '^alembix-onewire$' -e '^ds2480b-emulator$' -e '^/' -e '^$' || true)
[ -z "$leftovers" ] || fail "files written outside the XDG folders: $leftovers"

# Run from the build tree, the program keeps its folder as its home.
paths=$("$built_exe" --print-paths)
expect_line "$paths" home "$(dirname "$built_exe")"
expect_line "$paths" logs "$(dirname "$built_exe")/logs"
echo "installed run: ok"
