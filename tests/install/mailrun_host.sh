#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Alembix developers
# SPDX-License-Identifier: LGPL-3.0-or-later

# Installs libmailrun and libmailrun-dev into a DESTDIR and builds a small
# host program against them twice: with find_package(Mailrun) and with
# pkg-config. Each host makes the control, sets and reads its properties.
#   mailrun_host.sh BUILD_DIR PREFIX LIBDIR CXX "EXTRA_FLAGS"
set -euo pipefail
build=$1 prefix=$2 libdir=$3 cxx=$4 flags=${5:-}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for c in mailrun mailrun-dev; do
    DESTDIR="$tmp/stage" cmake --install "$build" --component "$c" >/dev/null
done
root="$tmp/stage$prefix"
[ -f "$root/include/mailrun/mailrunagent.h" ] || fail "headers not installed"
[ -f "$root/$libdir/pkgconfig/mailrun.pc" ] || fail "mailrun.pc not installed"
[ -f "$root/$libdir/cmake/Mailrun/MailrunConfig.cmake" ] || fail "the CMake package is not installed"

mkdir -p "$tmp/host"
cat >"$tmp/host/main.cpp" <<'CPP'
#include <mailrun/mailrunagent.h>

#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto *mail = new MailrunAgent(&window);
    mail->setHostSMTP(QStringLiteral("smtp.example.org"));
    mail->setSender(QStringLiteral("me@example.org"));
    mail->setMsgRecipient(QStringLiteral("you@example.org"));
    const bool ok = mail->property("HostSMTP").toString() == QLatin1String("smtp.example.org")
                    && mail->property("PortSMTP").toInt() == 25;
    std::printf("host: %s\n", ok ? "ok" : "wrong properties");
    return ok ? 0 : 1;
}
CPP
cat >"$tmp/host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(MailrunHost LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(Mailrun 0.1 REQUIRED)
add_executable(host main.cpp)
target_link_libraries(host PRIVATE Mailrun::mailrun)
CMAKE

export QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$root/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

cmake -S "$tmp/host" -B "$tmp/host/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$root" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null \
    || fail "find_package(Mailrun) failed"
cmake --build "$tmp/host/build" >/dev/null || fail "the CMake host did not build"
"$tmp/host/build/host" || fail "the CMake host failed"

export PKG_CONFIG_PATH="$root/$libdir/pkgconfig"
pkg-config --exists mailrun || fail "pkg-config does not know mailrun"
[ "$(pkg-config --variable=includedir mailrun)" -ef "$root/include" ] || fail "mailrun.pc points elsewhere"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 -fPIC $flags "$tmp/host/main.cpp" -o "$tmp/host-pc" $(pkg-config --cflags --libs mailrun) \
    || fail "the pkg-config host did not build"
"$tmp/host-pc" || fail "the pkg-config host failed"
echo "mailrun hosts: ok"
