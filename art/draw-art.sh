#!/usr/bin/env bash
# Draws the program's own artwork with ImageMagick: the icon (a small satellite sending
# Morse dots and dashes) and the about window's picture. Run it after changing a drawing;
# its output is committed beside it.
set -euo pipefail
cd "$(dirname "$0")"

draw_icon() {  # size output
    local s=$1 out=$2
    convert -size 256x256 xc:none \
        -fill '#1d3b6e' -draw 'roundrectangle 8,8 248,248 40,40' \
        -fill '#2f6fb5' -draw 'circle 128,300 128,150' \
        -fill '#f2c14e' -draw 'polygon 96,60 160,60 160,124 96,124' \
        -fill '#9cc9ff' -draw 'polygon 30,76 86,76 86,108 30,108' \
        -fill '#9cc9ff' -draw 'polygon 170,76 226,76 226,108 170,108' \
        -stroke '#dde8f5' -strokewidth 6 -draw 'line 86,92 96,92' -draw 'line 160,92 170,92' \
        -draw 'line 128,60 128,34' -stroke none \
        -fill '#ffffff' -draw 'circle 52,196 52,210' -draw 'roundrectangle 78,184 140,208 10,10' \
        -draw 'circle 166,196 166,210' -draw 'circle 208,196 208,210' \
        \( -size 256x256 xc:none -fill white -draw 'roundrectangle 8,8 248,248 40,40' \) \
        -compose DstIn -composite -resize "${s}x${s}" "$out"
}

for size in 32 48 64 128 256; do
    draw_icon "$size" "quorix-decoder-$size.png"
done
convert quorix-decoder-256.png quorix-decoder-64.png quorix-decoder-48.png \
    quorix-decoder-32.png quorix-decoder.ico

# The about window's picture, 135 x 207: the satellite over the Earth at night, its beacon
# drawn as Morse marks running down to a small station.
convert -size 135x207 gradient:'#07122b'-'#23508a' \
    -fill '#ffffff' -draw 'point 12,14' -draw 'point 40,30' -draw 'point 101,9' \
    -draw 'point 120,44' -draw 'point 70,20' -draw 'point 18,70' -draw 'point 110,80' \
    -fill '#3d8b4f' -draw 'circle 67,330 67,168' \
    -fill '#2f6fb5' -draw 'ellipse 30,200 18,6 0,360' -draw 'ellipse 100,190 22,7 0,360' \
    -fill '#f2c14e' -draw 'rectangle 56,36 78,58' \
    -fill '#9cc9ff' -draw 'rectangle 22,42 50,52' -draw 'rectangle 84,42 112,52' \
    -stroke '#dde8f5' -strokewidth 2 -draw 'line 50,47 56,47' -draw 'line 78,47 84,47' \
    -draw 'line 67,36 67,26' -stroke none \
    -fill '#ffe9a8' -draw 'circle 67,76 67,79' -draw 'roundrectangle 62,86 72,100 3,3' \
    -draw 'circle 67,110 67,113' -draw 'roundrectangle 62,120 72,134 3,3' \
    -draw 'roundrectangle 62,142 72,156 3,3' \
    -fill '#d9d9d9' -draw 'rectangle 58,176 76,190' -draw 'line 67,176 67,164' \
    -stroke '#d9d9d9' -strokewidth 2 -draw 'line 60,164 74,164' -stroke none \
    about-picture.png
