#!/usr/bin/env bash
# Draws the program's icon with ImageMagick and writes the sizes the window and
# the desktop use into shell/icons/: a red recording dot inside a light ring
# on the page's dark ground, simple enough to read at 16 px. Run it after
# changing the drawing; the results are kept in the source tree.
set -euo pipefail
cd "$(dirname "$0")/../shell/icons"

draw() {  # size, output
  local big=1024
  convert -size ${big}x${big} xc:none \
    -fill '#101417' -draw "roundrectangle 32,32 991,991 200,200" \
    -fill none -stroke '#edf3f5' -strokewidth 76 -draw "circle 512,512 512,168" \
    -stroke none -fill '#ff5367' -draw "circle 512,512 512,276" \
    -filter Lanczos -resize "$1x$1" -strip "PNG32:$2"
}

draw 32 32x32.png
draw 128 128x128.png
draw 256 128x128@2x.png
draw 16 16x16.png
draw 48 48x48.png
convert 16x16.png 32x32.png 48x48.png 128x128@2x.png icon.ico
rm 16x16.png 48x48.png
