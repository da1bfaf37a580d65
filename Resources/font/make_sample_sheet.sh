#!/bin/sh
# SPDX-License-Identifier: OFL-1.1
# Render sample-sheet.png from QuenrixSegment-Bold.ttf (needs libharfbuzz-bin, imagemagick).
set -e
cd "$(dirname "$0")"
F=QuenrixSegment-Bold.ttf
T=$(mktemp -d)
ALL1=' !"#$%&'"'"'()*+,-./0123456789:;<=>?'
ALL2='@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`'
ALL3='abcdefghijklmnopqrstuvwxyz{|}~'
WORDS='Attack  Sustain  Dry/Wet  MID SIDE  0.00 50.00 100.00 -3 25.00'
i=0
for size in 25 60; do
  for line in "$ALL1" "$ALL2" "$ALL3" "$WORDS"; do
    i=$((i+1))
    hb-view --font-size=$size --margin=6 --foreground=6E7070 --background=FFFFFF \
      -o "$T/$(printf %02d $i).png" "$F" -- "$line"
  done
done
# The editor's value boxes: 50 x 25 px labels, 22 px text centred in the
# 40 px between JUCE's default 5 px borders; the grey frame is the box edge.
j=0
for value in 0.00 50.00 100.00 0.01; do
  j=$((j+1))
  hb-view --font-size=22 --margin=0 --foreground=6E7070 --background=FFFFFF \
    -o "$T/v$j.png" "$F" -- "$value"
  /usr/bin/convert "$T/v$j.png" -background white -gravity center -extent 50x25 \
    -bordercolor "#C8C8C8" -border 1 -bordercolor white -border 5 +repage "$T/v$j.png"
done
i=$((i+1))
/usr/bin/convert "$T"/v*.png -background white +append +repage "$T/$(printf %02d $i).png"
rm -f "$T"/v*.png
/usr/bin/convert "$T"/*.png -background white -gravity west -append +repage sample-sheet.png
rm -rf "$T"
echo "wrote sample-sheet.png"
