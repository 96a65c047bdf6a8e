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
# "Frames" follows "Info" in the menu bar. A loaded machine may map the window before its menu
# bar takes clicks, so a click that opened nothing is made again.
deadline=$((SECONDS + WINDOW_TIMEOUT_S))
while [ "$SECONDS" -lt "$deadline" ]; do
    xdotool mousemove --window "$window" 55 9 click 1
    WINDOW_TIMEOUT_S=3 wait_for_window '^Frames$' >/dev/null 2>&1 && exit 0
done
echo "no window 'Frames' appeared within ${WINDOW_TIMEOUT_S} s" >&2
exit 1
