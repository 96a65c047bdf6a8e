# Helpers for scripts that drive a window on an X display; source this file.

WINDOW_TIMEOUT_S=${WINDOW_TIMEOUT_S:-30}

# Prints the id of the first window whose title matches, waiting for it to appear.
wait_for_window() {
    local found= deadline=$((SECONDS + WINDOW_TIMEOUT_S))
    while [ "$SECONDS" -lt "$deadline" ]; do
        found=$(xdotool search --name "$1" 2>/dev/null | head -1) && [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || { echo "no window '$1' appeared within ${WINDOW_TIMEOUT_S} s" >&2; return 1; }
    echo "$found"
}
