#!/bin/sh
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
/usr/bin/convert "$T"/*.png -background white -gravity west -append +repage sample-sheet.png
rm -rf "$T"
echo "wrote sample-sheet.png"
