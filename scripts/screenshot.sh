#!/usr/bin/env bash
# Starts the desktop program under Xvfb, types a sample frame on the keyboard as an operator
# would, and writes a PNG of the window.
# Then opens "Info" and writes the about window beside it (OUTPUT-about.png), and opens
# "Receiver", plays a recording of two beacons through it at four times real time, clicks the
# stronger one's trace on the waterfall, and once played writes the receiver with its waterfall
# and session log (OUTPUT-receiver.png). Last, pictures of the frames window over a month of
# passes (frames-window.png) and of the last pass's plot (frames-plot-pass.png) in the same
# folder.
#   scripts/screenshot.sh [PROGRAM] [OUTPUT.png] [TWO_BEACONS]
# TWO_BEACONS is the program that writes that recording (build/testing/two_beacons).
# Needs the Debian packages xvfb, xdotool and imagemagick.
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/.."
program=${1:-build/app/quorix-decoder}
output=${2:-docs/screenshot.png}
two_beacons=${3:-build/testing/two_beacons}

# Runs itself again on a private X server of its own.
if [ -z "${QUORIX_PRIVATE_DISPLAY:-}" ]; then
    exec scripts/with-x-display.sh env QUORIX_PRIVATE_DISPLAY=1 "$self" "$program" "$output" \
        "$two_beacons"
fi
source scripts/x-window.sh
command -v import >/dev/null || { echo "import is needed (apt-get install imagemagick)" >&2; exit 1; }
recording=$(mktemp --suffix=.wav)
trap 'kill $app 2>/dev/null || true; rm -f "$recording"' EXIT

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

"$two_beacons" "$recording"
xdotool mousemove --window "$window" 118 9 click 1
receiver=$(wait_for_window '^Receiver$')
sleep 0.5
# The recording's path, then four times real time, and Return in the path starts it.
xdotool key --window "$receiver" Tab
xdotool type --delay 5 "$recording"
xdotool key Tab Tab Down shift+Tab shift+Tab Return
sleep 2
# The trace at 1450 Hz, a little below the waterfall's top, in a window of its default size.
xdotool mousemove --window "$receiver" 367 300 click 1
sleep 14
import -window "$receiver" "${output%.png}-receiver.png"
echo "wrote ${output%.png}-receiver.png"

# The frames window, on a scratch archive of its own (build/tests/frames_screenshots).
"$(dirname "$program")/../tests/frames_screenshots" "$(dirname "$output")"
