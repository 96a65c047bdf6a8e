#!/usr/bin/env bash
# Starts the desktop program on the current X display, waits until its main window shows,
# then closes it. Exit status 0 when the window appeared.
#   scripts/window-appears.sh PROGRAM
set -euo pipefail
source "$(dirname "$0")/x-window.sh"
"$1" &
app=$!
trap 'kill $app 2>/dev/null || true; wait $app 2>/dev/null || true' EXIT
wait_for_window '^Simple QUORIX CW Telemetry Decoder$' >/dev/null
