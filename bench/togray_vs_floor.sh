#!/usr/bin/env bash
# The conversion run on a 7680x4320 frame beside its I/O floor (read the file,
# write a third of it) and netpbm's ppmtopgm writing to a file, in one
# hyperfine run. usage: bench/togray_vs_floor.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
for tool in hyperfine ppmtopgm; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install hyperfine netpbm)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_sample" "$work/mobil000.ppm" 7680 4320
cd "$work"
hyperfine --warmup 3 --runs 20 --export-markdown "$work/table.md" \
  -n floor "$build/bench/io_floor mobil000.ppm floor.out" \
  -n togray "$build/togray" \
  -n ppmtopgm "ppmtopgm mobil000.ppm > ppmtopgm.pgm"
cat "$work/table.md"
