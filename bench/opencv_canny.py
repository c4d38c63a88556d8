#!/usr/bin/env python3
"""OpenCV's GaussianBlur 7x7 and Canny on one thread, for comparison.
usage: opencv_canny.py IN.pgm OUT.pgm SIGMA
Prints the in-process time of blur + Canny in milliseconds on stderr."""
import sys
import time

import cv2

cv2.setNumThreads(1)
image = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
sigma = float(sys.argv[3])
start = time.perf_counter()
blurred = cv2.GaussianBlur(image, (7, 7), sigma)
edges = cv2.Canny(blurred, 50, 100)
elapsed = (time.perf_counter() - start) * 1000
cv2.imwrite(sys.argv[2], edges)
print(f"opencv blur+canny {elapsed:.1f} ms", file=sys.stderr)
