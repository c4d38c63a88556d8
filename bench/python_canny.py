#!/usr/bin/env python3
"""Edge detectors called from Python on one frame, timed in-process.

usage: PYTHONPATH=BUILD/python python_canny.py FRAME.pgm [RUNS]

grayedge.canny (one thread and every core), scikit-image's feature.canny
and OpenCV's GaussianBlur + Canny (one thread; the blur 7x7 at sigma 1 and
15x15 at sigma 2, the sizes of grayedge's kernels) on the same gray frame
at sigma 1 and 2; the best of RUNS calls each (default 3), as a table with
each time as a ratio to grayedge.canny on one thread."""
import math
import sys

import cv2
import grayedge
from timing import best_ms
from skimage import feature


def main():
    frame = grayedge.read(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    label = f"{frame.shape[1]}x{frame.shape[0]}"
    cv2.setNumThreads(1)
    print("| frame | task | Python call | time ms | vs grayedge, 1 thread |")
    print("|---|---|---|---:|---:|")
    for sigma in (1.0, 2.0):
        size = 2 * round(math.sqrt(-2 * math.log(0.005)) * sigma) + 1
        calls = [
            ("grayedge.canny, 1 thread", lambda: grayedge.canny(frame, sigma=sigma, threads=1)),
            ("grayedge.canny, every core", lambda: grayedge.canny(frame, sigma=sigma)),
            ("grayedge.canny searched, 1 thread",
             lambda: grayedge.canny(frame, sigma=sigma, searched=True, threads=1)),
            (f"OpenCV GaussianBlur {size}x{size} + Canny, 1 thread",
             lambda: cv2.Canny(cv2.GaussianBlur(frame, (size, size), sigma), 50, 100)),
            ("scikit-image feature.canny",
             lambda: feature.canny(frame, sigma=sigma, low_threshold=0.1 * 255,
                                   high_threshold=0.2 * 255)),
        ]
        reference = None
        for name, call in calls:
            call()  # warm up: first-call costs are not the detector's
            ms = best_ms(call, runs)
            reference = reference or ms
            print(f"| {label} | edges sigma {sigma:g} | {name} | {ms:.0f} | {ms / reference:.2f}x |")


if __name__ == "__main__":
    main()
