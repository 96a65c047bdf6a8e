#!/usr/bin/env bash
# Cross-compiles the standard-library core and the Windows side of the platform seams with
# mingw-w64 and runs their tests under Wine, with a western (Windows-1252) system code page.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows
cmake --preset windows >/dev/null
cmake --build "$build" -j "$(nproc)"
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# C.UTF-8 is present on every Debian system: Wine then takes Windows-1252 as the ANSI code
# page and can hold any file name.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
wineboot --init >/dev/null 2>&1 || true
(cd "$build" && ctest --output-on-failure --timeout 300)
# The program's resource script (icon and version information) compiles too.
x86_64-w64-mingw32-windres "$build/quorix-decoder.rc" -O coff -o "$build/quorix-decoder.res"
echo "resource script: ok"
