#!/bin/sh
# Draws the program's icon: a window split in two, the source on a light magenta page at the
# left, the rendered page with a small globe at the right.
#
# Each picture is a list of shapes, one a line: a colour, then an ImageMagick drawing primitive
# (rectangle, roundrectangle, circle, polygon, point) in pixel coordinates.
# - 16, 32 and 48 pixels: each size is drawn on its own grid, without antialiasing, so every
#   pixel is crisp, and saved as an indexed PNG of at most 16 colours (ImageMagick's convert).
# - scalable: the 48-pixel list written as SVG, the same shapes on a 48-unit canvas; the 128 and
#   256 pixel icons are rendered from that SVG (rsvg-convert), so the large sizes and the
#   scalable icon are one drawing.
#
#   data/icons/make-icons.sh [output-folder]    (default: the hicolor folder beside this script)
set -eu

CONVERT=${CONVERT:-convert}
RSVG_CONVERT=${RSVG_CONVERT:-rsvg-convert}
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/hicolor"}

# The palette (with transparency, 15 colours).
frame='#2e3440'     # window border and pane divider
title='#4c6a9c'     # title bar
button='#d8dee9'    # title bar buttons
magenta='#ffaaff'   # the editor's background
tag='#8e24aa'       # markup in the source
attr='#1565c0'      # attributes in the source
text='#5c5470'      # plain text in the source
page='#ffffff'      # the browser pane
heading='#34495e'   # the page's heading
line='#aab2c0'      # the page's text lines
sea='#9fd3ff'       # the globe
grid='#1e5aa8'      # the globe's outline and grid
land='#43a047'      # the globe's land

shapes48() {
  cat <<EOF
$frame roundrectangle 1,3 46,44 2,2
$title rectangle 2,4 45,9
$button rectangle 35,6 36,7
$button rectangle 38,6 39,7
$button rectangle 41,6 42,7
$magenta rectangle 2,10 22,43
$page rectangle 24,10 45,43
$tag rectangle 4,13 11,14
$tag rectangle 6,17 10,18
$tag rectangle 8,25 11,26
$tag rectangle 6,33 12,34
$tag rectangle 4,37 11,38
$attr rectangle 8,21 12,22
$attr rectangle 8,29 13,30
$text rectangle 12,17 19,18
$text rectangle 14,21 20,22
$text rectangle 13,25 18,26
$text rectangle 15,29 20,30
$heading rectangle 27,13 42,14
$grid circle 34,25 34,32
$sea circle 34,25 34,31
$land polygon 29,22 32,20 33,22 32,24 33,27 31,28 30,25 29,24
$land polygon 35,20 38,21 39,24 37,25 36,23
$land polygon 36,28 38,27 38,29 36,30
$line rectangle 27,36 42,36
$line rectangle 27,39 42,39
$line rectangle 27,42 37,42
EOF
}

shapes32() {
  cat <<EOF
$frame roundrectangle 1,2 30,29 2,2
$title rectangle 2,3 29,6
$button rectangle 23,4 24,5
$button rectangle 26,4 27,5
$magenta rectangle 2,7 14,28
$page rectangle 16,7 29,28
$tag rectangle 4,10 8,10
$tag rectangle 5,13 7,13
$tag rectangle 6,19 8,19
$tag rectangle 5,22 9,22
$tag rectangle 4,25 8,25
$attr rectangle 6,16 9,16
$text rectangle 9,13 12,13
$text rectangle 11,16 13,16
$text rectangle 10,19 12,19
$heading rectangle 18,9 27,10
$grid circle 22,17 22,22
$sea circle 22,17 22,21
$land rectangle 19,15 20,17
$land point 21,14
$land point 20,18
$land rectangle 23,14 24,15
$land point 25,16
$land rectangle 23,19 24,19
$line rectangle 18,24 27,24
$line rectangle 18,26 24,26
EOF
}

# At 16 pixels there is no room for shapes: the globe is set pixel by pixel.
shapes16() {
  cat <<EOF
$frame rectangle 0,1 15,14
$title rectangle 1,2 14,3
$magenta rectangle 1,4 6,13
$page rectangle 8,4 14,13
$tag rectangle 2,6 4,6
$tag rectangle 2,12 4,12
$attr rectangle 3,8 5,8
$text rectangle 3,10 5,10
$grid rectangle 10,5 12,5
$grid rectangle 9,6 9,8
$grid rectangle 13,6 13,8
$grid rectangle 10,9 12,9
$sea rectangle 10,6 12,8
$land rectangle 10,6 10,7
$land point 12,6
$land point 12,8
$line rectangle 9,11 13,11
$line rectangle 9,13 12,13
EOF
}

# The shapes as ImageMagick drawing commands (MVG).
to_mvg() {
  awk '{ printf "fill \"%s\" %s", $1, $2; for (i = 3; i <= NF; i++) printf " %s", $i; print "" }'
}

# The shapes as SVG elements on a canvas of SIZE units. ImageMagick's integer coordinates are
# pixel centres and its rectangles include both corners, so a rectangle grows by one unit and
# the other shapes move by half a unit to cover the same pixels.
to_svg() {
  awk -v size="$1" '
    function x(p) { split(p, c, ","); return c[1] }
    function y(p) { split(p, c, ","); return c[2] }
    BEGIN {
      print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      print "<!-- Made by data/icons/make-icons.sh from its drawing of the 48-pixel icon. -->"
      printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", size, size, size, size
    }
    $2 == "rectangle" || $2 == "roundrectangle" || $2 == "point" {
      x0 = x($3); y0 = y($3)
      x1 = $2 == "point" ? x0 : x($4); y1 = $2 == "point" ? y0 : y($4)
      corner = $2 == "roundrectangle" ? sprintf(" rx=\"%s\" ry=\"%s\"", x($5), y($5)) : ""
      printf "  <rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"%s fill=\"%s\"/>\n", x0, y0, x1 - x0 + 1, y1 - y0 + 1, corner, $1
      next
    }
    $2 == "circle" {
      dx = x($4) - x($3); dy = y($4) - y($3)
      printf "  <circle cx=\"%s\" cy=\"%s\" r=\"%s\" fill=\"%s\"/>\n", x($3) + 0.5, y($3) + 0.5, sqrt(dx * dx + dy * dy) + 0.5, $1
      next
    }
    $2 == "polygon" {
      points = ""
      for (i = 3; i <= NF; i++) points = points (i > 3 ? " " : "") (x($i) + 0.5) "," (y($i) + 0.5)
      printf "  <polygon points=\"%s\" fill=\"%s\"/>\n", points, $1
      next
    }
    { print "make-icons.sh: unknown shape: " $0 > "/dev/stderr"; exit 1 }
    END { print "</svg>" }'
}

# Writes the crisp indexed PNG of SIZE pixels drawn by the shapes on standard input.
draw_png() {
  size=$1 file="$out/$1x$1/apps/ostrivel.png"
  mkdir -p "$(dirname "$file")"
  "$CONVERT" -size "${size}x${size}" xc:none +antialias -draw "$(to_mvg)" \
    -strip -define png:exclude-chunks=date,time -colors 16 "PNG8:$file"
}

shapes16 | draw_png 16
shapes32 | draw_png 32
shapes48 | draw_png 48

svg="$out/scalable/apps/ostrivel.svg"
mkdir -p "$(dirname "$svg")"
shapes48 | to_svg 48 >"$svg"
for size in 128 256; do
  mkdir -p "$out/${size}x${size}/apps"
  "$RSVG_CONVERT" --width "$size" --height "$size" --format png \
    --output "$out/${size}x${size}/apps/ostrivel.png" "$svg"
done
