#!/usr/bin/env bash
# Starts the desktop program on the current X display, opens "Frames" from its menu bar and
# waits until the frames window shows: the windows plugin was found and loaded. Exit status 0
# when it appeared.
#   scripts/frames-window-opens.sh PROGRAM
set -euo pipefail
source "$(dirname "$0")/x-window.sh"
# An archive of its own, so that the user's is never touched.
data=$(mktemp -d)
XDG_DATA_HOME=$data "$1" &
app=$!
trap 'kill $app 2>/dev/null || true; wait $app 2>/dev/null || true; rm -rf "$data"' EXIT
window=$(wait_for_window '^Simple QUORIX CW Telemetry Decoder$')
sleep 0.3
# "Frames" follows "Info" in the menu bar.
xdotool mousemove --window "$window" 55 9 click 1
wait_for_window '^Frames$' >/dev/null
