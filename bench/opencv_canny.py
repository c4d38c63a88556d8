#!/usr/bin/env python3
"""OpenCV's GaussianBlur and Canny, for comparison with `grayedge edges`.
usage: opencv_canny.py IN.pgm OUT.pgm SIGMA [THREADS]
The blur is 7x7 at sigma 1 and 15x15 at sigma 2 (the kernels `grayedge
edges` uses); THREADS 0 (the default) is every core, 1 is one thread.
Prints the in-process time of imread, blur, Canny and imwrite in
milliseconds on stdout."""
import math
import sys
import time

import cv2

sigma = float(sys.argv[3])
threads = int(sys.argv[4]) if len(sys.argv) > 4 else 0
if threads > 0:
    cv2.setNumThreads(threads)
size = 2 * round(math.sqrt(-2 * math.log(0.005)) * sigma) + 1
start = time.perf_counter()
image = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
blurred = cv2.GaussianBlur(image, (size, size), sigma)
edges = cv2.Canny(blurred, 50, 100)
cv2.imwrite(sys.argv[2], edges)
elapsed = (time.perf_counter() - start) * 1000
print(f"{elapsed:.1f}")
