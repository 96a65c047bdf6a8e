#!/usr/bin/env bash
# Starts the desktop program under Xvfb, types a sample frame on the keyboard as an operator
# would, and writes a PNG of the window.
# Then opens "Info" and writes the about window beside it (OUTPUT-about.png).
#   scripts/screenshot.sh [PROGRAM] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/app/quorix-decoder}
output=${2:-docs/screenshot.png}
display=:$((90 + RANDOM % 100))

Xvfb "$display" -screen 0 800x600x24 -nolisten tcp &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The id of the first window whose title matches, waiting up to ten seconds for it.
wait_for_window() {
    local found=
    for _ in $(seq 100); do
        found=$(xdotool search --name "$1" 2>/dev/null | head -1) && [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || { echo "no window '$1' appeared" >&2; return 1; }
    echo "$found"
}

"$program" &
app=$!
window=$(wait_for_window '^Simple QUORIX CW Telemetry Decoder$')
sleep 0.5
xdotool type --delay 40 A011230455F
xdotool key Tab
xdotool type --delay 40 7C7B7F7D81807A85
xdotool key Tab
xdotool type --delay 40 D4C6C9CF
sleep 0.5
mkdir -p "$(dirname "$output")"
import -window "$window" -frame "$output" 2>/dev/null || import -window "$window" "$output"
echo "wrote $output"

xdotool mousemove --window "$window" 18 9 click 1
about=$(wait_for_window '^ Info$')
sleep 0.5
import -window "$about" "${output%.png}-about.png"
echo "wrote ${output%.png}-about.png"
