#!/usr/bin/env bash
# Draws the application icons into icons/ (run after changing the drawing;
# the results are committed). Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/.."
out=icons
mkdir -p "$out"
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

# A rounded teal square with a white card and three short light lines.
convert -size 1024x1024 xc:none \
  \( -size 1024x1024 gradient:'#12a497-#0a766e' \) \
  \( -size 1024x1024 xc:none -fill white -draw 'roundrectangle 0,0 1023,1023 216,216' \) \
  -delete 0 -compose DstIn -composite \
  -compose Over \
  -fill white -draw 'roundrectangle 282,214 742,810 56,56' \
  -fill '#0f8f83' -draw 'roundrectangle 350,330 674,372 21,21' \
  -fill '#7fd3ca' -draw 'roundrectangle 350,450 674,486 18,18' \
  -fill '#7fd3ca' -draw 'roundrectangle 350,556 590,592 18,18' \
  -fill '#7fd3ca' -draw 'roundrectangle 350,662 632,698 18,18' \
  "$master"

for size in 16 24 32 48 64 128 256 512; do
  convert "$master" -resize "${size}x${size}" -strip "PNG32:$out/${size}x${size}.png"
done
cp "$out/256x256.png" "$out/128x128@2x.png"
cp "$out/512x512.png" "$out/icon.png"
# The window icon as the program stores it: 32 x 32 RGBA pixels.
convert "$out/32x32.png" -depth 8 "rgba:$out/32x32.rgba"
