#!/usr/bin/env bash
# Cross-compiles the standard-library core and the Windows side of the platform seams with
# mingw-w64 and runs their tests under Wine, with a western (Windows-1252) system code page.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DQUORIX_GUI=OFF -DQUORIX_CLI=OFF -DQUORIX_AUDIO=OFF -DQUORIX_TESTS=ON \
    -DCMAKE_EXE_LINKER_FLAGS="-static" >/dev/null
cmake --build "$build" -j "$(nproc)"
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# C.UTF-8 is present on every Debian system: Wine then takes Windows-1252 as the ANSI code
# page and can hold any file name.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
wineboot --init >/dev/null 2>&1 || true
(cd "$build" && ctest --output-on-failure --timeout 300)
# The program's resource script (icon and version information) compiles too.
x86_64-w64-mingw32-windres -I app app/quorix-decoder.rc -O coff -o "$build/quorix-decoder.res"
echo "resource script: ok"
