#!/usr/bin/env bash
# `grayedge edges` on a 3840x2160 frame at sigma 1 and 2 beside the scalar
# reference (bench/canny_reference_tool) and OpenCV's GaussianBlur + Canny
# on every core, all as whole processes in one hyperfine run, then peak
# memory of each grayedge run.
# usage: bench/edges_vs_reference.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# Debian's python3-opencv installs for the system interpreter; OpenCV runs
# with glibc's heap set as it runs best (bench/timing.py's OPENCV_HEAP).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_sample" "$work/frame.ppm" 3840 2160
"$build/grayedge" gray "$work/frame.ppm" "$work/frame.pgm"
cd "$work"
runs=()
for sigma in 1 2; do
  runs+=(-n "grayedge sigma $sigma" "$build/grayedge edges --sigma $sigma frame.pgm g$sigma.pgm")
  runs+=(-n "grayedge searched sigma $sigma" "$build/grayedge edges --searched --sigma $sigma frame.pgm s$sigma.pgm")
  runs+=(-n "reference sigma $sigma" "$build/bench/canny_reference_tool $sigma frame.pgm r$sigma.pgm")
  if "$python" -c "import cv2" 2>/dev/null; then
    runs+=(-n "opencv sigma $sigma" "env MALLOC_MMAP_THRESHOLD_=67108864 MALLOC_TRIM_THRESHOLD_=1073741824 $python $here/opencv_canny.py frame.pgm o$sigma.pgm $sigma")
  fi
done
hyperfine --warmup 1 --min-runs 3 --export-markdown table.md "${runs[@]}" >/dev/null
cat table.md
for sigma in 1 2; do
  cmp -s "g$sigma.pgm" "r$sigma.pgm" && echo "sigma $sigma: grayedge and reference identical" \
    || { echo "sigma $sigma: grayedge and reference DIFFER"; exit 1; }
  /usr/bin/time -f "sigma $sigma: peak %M KiB for 8294400 pixels" \
    "$build/grayedge" edges --sigma "$sigma" frame.pgm g$sigma.pgm
done
