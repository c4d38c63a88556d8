#!/usr/bin/env python3
"""Edge detectors called from Python on one frame, each library timed in a
process of its own.

usage: PYTHONPATH=BUILD/python python_canny.py FRAME.pgm [RUNS]

grayedge.canny (one thread and every core), scikit-image's feature.canny
and OpenCV's GaussianBlur + Canny (one thread; the blur 7x7 at sigma 1 and
15x15 at sigma 2, the sizes of grayedge's kernels) on the same gray frame
at sigma 1 and 2; the best of RUNS calls each (default 3) after a warm-up
call, as a table with each time as a ratio to grayedge.canny on one
thread. Each call is timed in a fresh interpreter that imports only its
own library (OpenCV with timing.OPENCV_HEAP), so that no library's heap
moves another's times."""
import math
import os
import sys

from timing import best_ms, run_alone

HERE = os.path.dirname(os.path.abspath(__file__))
# (label, library, call name): the calls, in the table's order.
CALLS = [
    ("grayedge.canny, 1 thread", "grayedge", "canny-1"),
    ("grayedge.canny, every core", "grayedge", "canny-all"),
    ("grayedge.canny searched, 1 thread", "grayedge", "searched-1"),
    ("OpenCV GaussianBlur {size}x{size} + Canny, 1 thread", "opencv", "opencv-1"),
    ("scikit-image feature.canny", "skimage", "skimage"),
]


def blur_size(sigma):
    return 2 * round(math.sqrt(-2 * math.log(0.005)) * sigma) + 1


def time_one(name, path, sigma, runs):
    """In the child: the best of `runs` calls of `name` on the frame."""
    if name.startswith("opencv"):
        import cv2
        cv2.setNumThreads(1)
        frame = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
        size = blur_size(sigma)
        call = lambda: cv2.Canny(cv2.GaussianBlur(frame, (size, size), sigma), 50, 100)
    elif name == "skimage":
        from skimage import feature, io
        frame = io.imread(path)
        call = lambda: feature.canny(frame, sigma=sigma, low_threshold=0.1 * 255,
                                     high_threshold=0.2 * 255)
    else:
        import grayedge
        frame = grayedge.read(path)
        threads = 1 if name.endswith("-1") else 0
        searched = name.startswith("searched")
        call = lambda: grayedge.canny(frame, sigma=sigma, searched=searched, threads=threads)
    return best_ms(call, runs, warmup=1), frame.shape


def main():
    if sys.argv[1] == "--one":
        name, path, sigma, runs = sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5])
        ms, shape = time_one(name, path, sigma, runs)
        print(f"{ms:.3f} {shape[1]}x{shape[0]}")
        return
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print("| frame | task | Python call | time ms | vs grayedge, 1 thread |")
    print("|---|---|---|---:|---:|")
    for sigma in (1.0, 2.0):
        reference = None
        for label, library, name in CALLS:
            out = run_alone(library, [os.path.join(HERE, "python_canny.py"), "--one", name, path,
                                      str(sigma), str(runs)])
            label = label.format(size=blur_size(sigma))
            if out is None:
                print(f"| | edges sigma {sigma:g} | {label} | failed | |")
                continue
            ms, size = float(out.split()[0]), out.split()[1]
            reference = reference or ms
            print(f"| {size} | edges sigma {sigma:g} | {label} | {ms:.1f} | {ms / reference:.2f}x |",
                  flush=True)


if __name__ == "__main__":
    main()
