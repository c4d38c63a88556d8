"""OpenCV's Canny and its pixel contours of the map, for scale beside
bench/chains_bench: usage opencv_contours.py FRAME THREADS (0: every core).
Run it in its own process, with MALLOC_MMAP_THRESHOLD_=67108864
MALLOC_TRIM_THRESHOLD_=1073741824."""
import sys, time, cv2, numpy as np
threads = int(sys.argv[2]); cv2.setNumThreads(threads if threads else 15)
g = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
def best(f, n=9):
    b = 1e9
    for i in range(n + 2):
        t = time.perf_counter(); f(); d = time.perf_counter() - t
        if i >= 2: b = min(b, d)
    return b * 1000
blur = lambda: cv2.GaussianBlur(g, (7, 7), 1)
e = cv2.Canny(blur(), 50, 100, L2gradient=True)
m = best(lambda: cv2.Canny(cv2.GaussianBlur(g, (7, 7), 1), 50, 100, L2gradient=True))
c = best(lambda: cv2.findContours(e, cv2.RETR_LIST, cv2.CHAIN_APPROX_NONE))
print(f"opencv threads={threads} canny={m:.2f} findContours={c:.2f} added={c/m:.2f}x edge_pixels={np.count_nonzero(e)}")
