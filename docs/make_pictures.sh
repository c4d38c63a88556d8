#!/usr/bin/env bash
# Makes the README's pictures from grayedge's own outputs on the bundled
# sample: docs/sample.png, gray.png, edges.png and edges-searched.png.
# ImageMagick only turns the PGM and PPM files into PNG.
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
convert "$root/data/mobil000.ppm" "$root/docs/sample.png"
for name in gray edges edges-searched; do
  convert "$work/$name.pgm" "$root/docs/$name.png"
done
ls -l "$root"/docs/*.png
