#!/usr/bin/env python3
"""Reading and writing one 4K colour frame in every format, grayedge against
OpenCV in the same run, each library timed in a process of its own.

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
the same file for both: OpenCV's, written first by OpenCV's process, then
read by grayedge's. OpenCV runs with timing.OPENCV_HEAP; its own thread
pool is left as it is (its codecs run on one thread, as grayedge's do).
Prints a table with grayedge's time as a ratio to OpenCV's; below 1.00x
grayedge is faster."""
import json
import os
import sys
import tempfile

from timing import best_ms, run_alone

HERE = os.path.dirname(os.path.abspath(__file__))
# (label, ending, grayedge keywords or None for OpenCV alone, cv2 parameters)
ROWS = [
    ("PNG (level 1, RLE, Sub)", "png", {}, "[]"),
    ("JPEG q95", "jpg", {"quality": 95}, "[cv2.IMWRITE_JPEG_QUALITY, 95]"),
    ("TIFF Deflate", "tif", {}, "[cv2.IMWRITE_TIFF_COMPRESSION, 8]"),
    ("TIFF, cv2's default (LZW)", "tif", None, "[]"),
    ("WebP lossless", "webp", {}, "[cv2.IMWRITE_WEBP_QUALITY, 101]"),
    ("WebP q80", "webp", {"quality": 80}, "[cv2.IMWRITE_WEBP_QUALITY, 80]"),
    ("PPM", "ppm", {}, "[]"),
]


def make_frame(argv, path):
    """The frame as a PPM at `path`, for both processes."""
    import grayedge
    import numpy as np
    if len(argv) > 1 and argv[1]:
        rgb = grayedge.read(argv[1], depth=8)
    else:
        import cv2
        small = grayedge.read(os.path.join(HERE, "..", "data", "mobil000.ppm"))
        rgb = cv2.resize(small, (3840, 2160), interpolation=cv2.INTER_CUBIC)
    if rgb.ndim == 2:
        rgb = np.repeat(rgb[:, :, None], 3, axis=2)
    grayedge.write(path, np.ascontiguousarray(rgb))
    return rgb.shape[1], rgb.shape[0]


def time_opencv(directory, runs):
    """In OpenCV's process: (write ms, read ms, bytes) of each row, writing cv2.N.ENDING."""
    import cv2
    bgr = cv2.imread(os.path.join(directory, "frame.ppm"), cv2.IMREAD_UNCHANGED)
    times = []
    for index, (_, ending, _, parameters) in enumerate(ROWS):
        other = os.path.join(directory, f"cv2.{index}.{ending}")
        settings = eval(parameters, {"cv2": cv2})
        write = lambda: cv2.imwrite(other, bgr, settings)
        write()
        times.append((best_ms(write, runs),
                      best_ms(lambda: cv2.imread(other, cv2.IMREAD_UNCHANGED), runs),
                      os.path.getsize(other)))
    return times


def time_grayedge(directory, runs):
    """In grayedge's process: (write ms, read ms of OpenCV's file, bytes) of each row."""
    import grayedge
    rgb = grayedge.read(os.path.join(directory, "frame.ppm"))
    times = []
    for index, (_, ending, keywords, _) in enumerate(ROWS):
        if keywords is None:
            times.append(None)
            continue
        mine = os.path.join(directory, f"ours.{index}.{ending}")
        other = os.path.join(directory, f"cv2.{index}.{ending}")
        write = lambda: grayedge.write(mine, rgb, **keywords)
        write()
        times.append((best_ms(write, runs), best_ms(lambda: grayedge.read(other), runs),
                      os.path.getsize(mine)))
    return times


def main():
    if sys.argv[1:2] == ["--library"]:
        library, directory, runs = sys.argv[2], sys.argv[3], int(sys.argv[4])
        timed = time_opencv if library == "opencv" else time_grayedge
        print(json.dumps(timed(directory, runs)))
        return
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=base) as directory:
        width, height = make_frame(sys.argv, os.path.join(directory, "frame.ppm"))
        script = os.path.join(HERE, "formats_vs_cv2.py")
        theirs = run_alone("opencv", [script, "--library", "opencv", directory, str(runs)])
        ours = run_alone("grayedge", [script, "--library", "grayedge", directory, str(runs)])
        if theirs is None or ours is None:
            sys.exit("a process failed")
        theirs, ours = json.loads(theirs), json.loads(ours)
    print(f"| {width}x{height} colour | grayedge ms | OpenCV ms | grayedge / OpenCV | "
          "bytes grayedge | bytes OpenCV |")
    print("|---|---:|---:|---:|---:|---:|")
    for (label, *_), mine, other in zip(ROWS, ours, theirs):
        cv2_write, cv2_read, cv2_bytes = other
        if mine is None:  # OpenCV's default settings alone
            print(f"| write {label} | | {cv2_write:.1f} | | | {cv2_bytes} |")
            print(f"| read {label} | | {cv2_read:.1f} | | | |")
            continue
        ours_write, ours_read, ours_bytes = mine
        print(f"| write {label} | {ours_write:.1f} | {cv2_write:.1f} | "
              f"{ours_write / cv2_write:.2f}x | {ours_bytes} | {cv2_bytes} |")
        print(f"| read {label} | {ours_read:.1f} | {cv2_read:.1f} | "
              f"{ours_read / cv2_read:.2f}x | | |")


if __name__ == "__main__":
    main()
