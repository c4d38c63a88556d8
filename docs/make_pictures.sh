#!/usr/bin/env bash
# Makes the README's pictures from grayedge's own outputs on the bundled
# sample: docs/sample.png, gray.png, edges.png, edges-searched.png and
# chains.png (the chains' SVG over the photo, four times enlarged, a part).
# ImageMagick only turns the PGM and PPM files into PNG and lays the SVG,
# rendered by rsvg-convert, over the photo.
# usage: docs/make_pictures.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tool="$build/grayedge"
"$tool" gray "$root/data/mobil000.ppm" "$work/gray.pgm"
"$tool" edges "$work/gray.pgm" "$work/edges.pgm"
"$tool" edges --searched "$work/gray.pgm" "$work/edges-searched.pgm"
"$tool" edges "$work/gray.pgm" "$work/chained.pgm" --chains "$work/chains.svg"
rsvg-convert -z 4 -b none "$work/chains.svg" -o "$work/chains-layer.png"
convert "$root/data/mobil000.ppm" -filter point -resize 400% "$work/chains-layer.png" -composite \
  -crop 640x480+1500+820 +repage "$root/docs/chains.png"
convert "$root/data/mobil000.ppm" "$root/docs/sample.png"
for name in gray edges edges-searched; do
  convert "$work/$name.pgm" "$root/docs/$name.png"
done
ls -l "$root"/docs/*.png
