#!/usr/bin/env python3
"""Reading and writing one 4K colour frame in every format, grayedge against
OpenCV in the same run.

usage: PYTHONPATH=BUILD/python formats_vs_cv2.py [FRAME] [RUNS]

FRAME is any image grayedge reads (default, or "": the bundled sample scaled
to 3840 x 2160 by OpenCV); RUNS calls each, the best kept (default 5). Files go
to a temporary directory (under /dev/shm where it exists, so that the disk
is not measured). Each format is written with the same settings by both:
PNG at zlib level 1 with run-length matching and the Sub filter (both
writers' default: the same bytes), JPEG at quality 95 with 2x2 chroma
subsampling, TIFF with Deflate and the horizontal predictor (OpenCV's
default is LZW, shown in its own row; grayedge deflates the strips in
parallel), WebP lossless and at quality 80. Reading is timed on
the same file for both. Prints a table with grayedge's time as a ratio to
OpenCV's; below 1.00x grayedge is faster. OpenCV's own thread pool is left
as it is (its codecs run on one thread, as grayedge's do)."""
import os
import sys
import tempfile

import cv2
import numpy as np

import grayedge
from timing import best_ms


def frame(argv):
    if len(argv) > 1 and argv[1]:
        rgb = grayedge.read(argv[1], depth=8)
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        small = grayedge.read(os.path.join(here, "..", "data", "mobil000.ppm"))
        rgb = cv2.resize(small, (3840, 2160), interpolation=cv2.INTER_CUBIC)
    if rgb.ndim == 2:
        rgb = np.repeat(rgb[:, :, None], 3, axis=2)
    return np.ascontiguousarray(rgb)


def main():
    rgb = frame(sys.argv)
    bgr = np.ascontiguousarray(rgb[:, :, ::-1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    rows = [
        # (label, ending, grayedge keywords, cv2 parameters)
        ("PNG (level 1, RLE, Sub)", "png", {}, []),
        ("JPEG q95", "jpg", {"quality": 95}, [cv2.IMWRITE_JPEG_QUALITY, 95]),
        ("TIFF Deflate", "tif", {}, [cv2.IMWRITE_TIFF_COMPRESSION, 8]),
        ("TIFF, cv2's default (LZW)", "tif", None, []),
        ("WebP lossless", "webp", {}, [cv2.IMWRITE_WEBP_QUALITY, 101]),
        ("WebP q80", "webp", {"quality": 80}, [cv2.IMWRITE_WEBP_QUALITY, 80]),
        ("PPM", "ppm", {}, []),
    ]
    height, width = rgb.shape[:2]
    print(f"| {width}x{height} colour | grayedge ms | OpenCV ms | grayedge / OpenCV | "
          "bytes grayedge | bytes OpenCV |")
    print("|---|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory(dir=base) as directory:
        for label, ending, ours, theirs in rows:
            mine = os.path.join(directory, "ours." + ending)
            other = os.path.join(directory, "cv2." + ending)
            write_cv2 = lambda: cv2.imwrite(other, bgr, theirs)
            write_cv2()
            cv2_write = best_ms(write_cv2, runs)
            cv2_read = best_ms(lambda: cv2.imread(other, cv2.IMREAD_UNCHANGED), runs)
            if ours is None:  # OpenCV's default settings alone
                print(f"| write {label} | | {cv2_write:.1f} | | | {os.path.getsize(other)} |")
                print(f"| read {label} | | {cv2_read:.1f} | | | |")
                continue
            write_ours = lambda: grayedge.write(mine, rgb, **ours)
            write_ours()
            ours_write = best_ms(write_ours, runs)
            # Both read the same file: OpenCV's.
            ours_read = best_ms(lambda: grayedge.read(other), runs)
            print(f"| write {label} | {ours_write:.1f} | {cv2_write:.1f} | "
                  f"{ours_write / cv2_write:.2f}x | {os.path.getsize(mine)} | "
                  f"{os.path.getsize(other)} |")
            print(f"| read {label} | {ours_read:.1f} | {cv2_read:.1f} | "
                  f"{ours_read / cv2_read:.2f}x | | |")


if __name__ == "__main__":
    main()
