#!/usr/bin/env bash
# Starts the desktop program under Xvfb, types a sample frame on the keyboard as an operator
# would, and writes a PNG of the window.
# Then opens "Info" and writes the about window beside it (OUTPUT-about.png).
#   scripts/screenshot.sh [PROGRAM] [OUTPUT.png]
# Needs the Debian packages xvfb, xdotool and imagemagick.
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/.."
program=${1:-build/app/quorix-decoder}
output=${2:-docs/screenshot.png}

# Runs itself again on a private X server of its own.
if [ -z "${QUORIX_PRIVATE_DISPLAY:-}" ]; then
    exec scripts/with-x-display.sh env QUORIX_PRIVATE_DISPLAY=1 "$self" "$program" "$output"
fi
source scripts/x-window.sh
command -v import >/dev/null || { echo "import is needed (apt-get install imagemagick)" >&2; exit 1; }
trap 'kill $app 2>/dev/null || true' EXIT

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
