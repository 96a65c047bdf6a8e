#!/usr/bin/env bash
# Measures the recording decoder's character error rate against SNR (bench/cw_accuracy) and
# plots it with gnuplot into docs/cw-accuracy.png; the table goes to docs/cw-accuracy.txt, and
# the rows' error rate through each channel model, on both keyers, to docs/cw-conditions.md,
# the frames read exact through other keyers (dash weights, jitter, Farnsworth spacing), on
# recordings from seed 900 on, never looked at while tuning, to docs/cw-keying.md and, live, to
# docs/cw-keying-live.md; and over whole passes (SNR curve, Doppler, a receiver's filter and
# AGC, a second station, spin nulls) from seed 710 on to docs/cw-pass.md and docs/cw-pass-live.md.
#   scripts/plot-accuracy.sh [RECORDINGS_PER_POINT]
#   scripts/plot-accuracy.sh --plot-only      (draw docs/cw-accuracy.tsv again)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v gnuplot >/dev/null || { echo "gnuplot is needed (apt-get install gnuplot-nox)" >&2; exit 1; }
if [ "${1:-}" != "--plot-only" ]; then
    cmake --preset release >/dev/null
    cmake --build build --target cw_accuracy >/dev/null
    build/bench/cw_accuracy docs/cw-accuracy.tsv "${1:-2}" | tee docs/cw-accuracy.txt
    build/bench/cw_accuracy --conditions docs/cw-conditions.md "${1:-2}"
    build/bench/cw_accuracy --keying docs/cw-keying.md "${1:-4}" 900
    build/bench/cw_accuracy --keying docs/cw-keying-live.md "${1:-4}" 900 live
    build/bench/cw_accuracy --pass docs/cw-pass.md "${1:-2}" 710
    build/bench/cw_accuracy --pass docs/cw-pass-live.md "${1:-2}" 710 live
fi
gnuplot <<'PLOT'
set terminal pngcairo size 900,560 font "Sans,10" noenhanced
set output "docs/cw-accuracy.png"
set title "quorix audio, blind: character error rate against SNR in 2,500 Hz"
set xlabel "SNR (dB in 2,500 Hz)"
set ylabel "character error rate (%)"
set logscale y
set yrange [0.05:100]
set xrange [-10.5:20.5]
set grid
set key outside right
set datafile separator "\t"
# Error-free points are drawn at the bottom of the scale.
atleast(x) = x < 0.05 ? 0.05 : x
plot for [i=2:15] "docs/cw-accuracy.tsv" using 1:(atleast(column(i))) with linespoints title columnheader(i)
PLOT
echo "wrote docs/cw-accuracy.png"
