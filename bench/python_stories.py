#!/usr/bin/env python3
"""The Python halves of bench/compare's stories, one measurement a call.

usage: python_stories.py MODE ARGS...
  detect FRAME.pgm SIGMA THREADS RUNS
      OpenCV's GaussianBlur + Canny on the frame in memory
  warm-opencv IN.pgm OUT.pgm SIGMA THREADS RUNS
      cv2.imread, GaussianBlur, Canny, cv2.imwrite
  warm-grayedge IN.pgm OUT.pgm SIGMA THREADS RUNS
      grayedge.read, grayedge.canny, grayedge.write (PYTHONPATH: the build's)
  batch OUT_DIR FRAMES...
      OpenCV on every frame in a thread pool of one task per core, one
      OpenCV thread each: imread (gray), blur, Canny, imwrite into OUT_DIR

Prints the best time in milliseconds of RUNS calls after two warm-up calls
(batch: the seconds of one pass). THREADS 0 is every core. Each mode runs
in a process of its own (bench/stories.py starts OpenCV's with
timing.OPENCV_HEAP). The blur is the
size of grayedge's kernel: 7x7 at sigma 1, 15x15 at sigma 2; thresholds
50 and 100."""
import concurrent.futures
import math
import os
import sys
import time

import timing


def blur_size(sigma):
    return 2 * round(math.sqrt(-2 * math.log(0.005)) * sigma) + 1


def best_ms(call, runs):
    return timing.best_ms(call, runs, warmup=2)


def opencv(threads):
    import cv2
    cv2.setNumThreads(threads if threads > 0 else os.cpu_count() or 1)
    return cv2


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "detect":
        frame, sigma, threads, runs = args[0], float(args[1]), int(args[2]), int(args[3])
        cv2 = opencv(threads)
        image = cv2.imread(frame, cv2.IMREAD_GRAYSCALE)
        size = blur_size(sigma)
        ms = best_ms(lambda: cv2.Canny(cv2.GaussianBlur(image, (size, size), sigma), 50, 100),
                     runs)
    elif mode == "warm-opencv":
        source, out, sigma, threads, runs = args[0], args[1], float(args[2]), int(args[3]), int(args[4])
        cv2 = opencv(threads)
        size = blur_size(sigma)

        def frame():
            image = cv2.imread(source, cv2.IMREAD_GRAYSCALE)
            cv2.imwrite(out, cv2.Canny(cv2.GaussianBlur(image, (size, size), sigma), 50, 100))
        ms = best_ms(frame, runs)
    elif mode == "warm-grayedge":
        source, out, sigma, threads, runs = args[0], args[1], float(args[2]), int(args[3]), int(args[4])
        import grayedge

        def frame():
            grayedge.write(out, grayedge.canny(grayedge.read(source), sigma=sigma, threads=threads))
        ms = best_ms(frame, runs)
    elif mode == "batch":
        out_dir, frames = args[0], args[1:]
        cv2 = opencv(1)
        size = blur_size(1.0)

        def one(name):
            image = cv2.imread(name, cv2.IMREAD_GRAYSCALE)
            edges = cv2.Canny(cv2.GaussianBlur(image, (size, size), 1.0), 50, 100)
            base = os.path.splitext(os.path.basename(name))[0]
            cv2.imwrite(os.path.join(out_dir, base + ".pgm"), edges)
        start = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
            list(pool.map(one, frames))
        print(f"{time.perf_counter() - start:.4f}")
        return
    else:
        sys.exit(f"unknown mode {mode}")
    print(f"{ms:.3f}")


if __name__ == "__main__":
    main()
