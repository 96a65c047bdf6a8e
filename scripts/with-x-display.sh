#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) and stops the server afterwards.
#   scripts/with-x-display.sh COMMAND [ARGUMENT...]
# Xvfb chooses a free display itself (-displayfd) and names it only once it accepts
# connections, so the command never races the server's start nor another server's display.
set -euo pipefail

START_TIMEOUT_S=${X_DISPLAY_TIMEOUT_S:-60}

work=$(mktemp -d)
xvfb=
stop_server() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop_server EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!

# Xvfb writes the display number in one line when it is ready.
deadline=$((SECONDS + START_TIMEOUT_S))
until [ -s "$work/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "with-x-display: Xvfb stopped before it was ready:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "with-x-display: Xvfb was not ready after ${START_TIMEOUT_S} s" >&2
        exit 1
    fi
    sleep 0.05
done

status=0
DISPLAY=:$(head -n 1 "$work/display") "$@" || status=$?
exit "$status"
