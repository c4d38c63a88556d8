#!/usr/bin/env python3
"""Frames larger than memory: `grayedge edges --max-memory BUDGET` (band by
band from the file) against the run in memory, libvips' `vips canny` and
OpenCV's blur and Canny, each in its own process, on one large PGM.

usage: bands.py BUILD_DIR WORK_DIR [--size N] [--budget 256M] [--repeat 3]
        [--sigma 1] [--tiff] [--keep]

Makes WORK_DIR/frame-N.pgm (N x N: the synthetic scene of make_sample in
gray; above 20000, the 20000 scene tiled, mirrored every other tile so that
its seams make edges), then runs each command --repeat times and prints a
markdown table of the best wall time and the peak resident memory
(/usr/bin/time -f %M), and whether the banded map is the in-memory map
byte for byte. With --tiff, also the frame as a tiled (256 x 256), deflated
BigTIFF (`tiffcp -8`) in and a TIFF map out, whose pixels are compared with
the banded PGM map. Frames and maps are removed at the end unless --keep."""
import argparse
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, cwd):
    """(seconds, peak MiB) of one process."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + command, cwd=cwd,
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed: {result.stderr}")
    seconds, kib = result.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kib) / 1024


def make_frame(build, work, size):
    path = os.path.join(work, f"frame-{size}.pgm")
    if os.path.exists(path):
        return path
    base = os.path.join(work, "frame-20000.pgm")
    small = min(size, 20000)
    first = os.path.join(work, f"frame-{small}.pgm")
    if not os.path.exists(first):
        ppm = os.path.join(work, "scene.ppm")
        subprocess.run([os.path.join(build, "make_sample"), ppm, str(small), str(small), "3"],
                       check=True)
        subprocess.run([os.path.join(build, "grayedge"), "gray", ppm, first], check=True)
        os.remove(ppm)
    if size == small:
        return first
    header = f"P5\n{size} {size}\n255\n".encode()
    src_header = os.path.getsize(base) - 20000 * 20000
    source = np.memmap(base, dtype=np.uint8, mode="r", offset=src_header, shape=(20000, 20000))
    with open(path, "wb") as out:
        out.write(header)
        for y0 in range(0, size, 1000):
            block = np.asarray(source[y0 % 20000:y0 % 20000 + 1000])
            if (y0 // 20000) % 2:
                block = block[::-1]
            tiles = [block if t % 2 == 0 else block[:, ::-1] for t in range((size + 19999) // 20000)]
            out.write(np.concatenate(tiles, axis=1)[:, :size].tobytes())
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--size", type=int, default=20000)
    parser.add_argument("--budget", default="256M")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--sigma", default="1")
    parser.add_argument("--tiff", action="store_true")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    frame = make_frame(args.build, args.work, args.size)
    grayedge = os.path.join(args.build, "grayedge")
    pixels = args.size * args.size
    commands = {
        f"grayedge edges --max-memory {args.budget} (bands)":
            [grayedge, "edges", "--sigma", args.sigma, "--max-memory", args.budget, frame,
             "banded.pgm"],
    }
    if pixels <= 1 << 30:
        commands["grayedge edges (in memory)"] = [grayedge, "edges", "--sigma", args.sigma, frame,
                                                  "whole.pgm"]
        commands["OpenCV GaussianBlur + Canny (in memory)"] = [
            "/usr/bin/python3", os.path.join(HERE, "opencv_canny.py"), frame, "opencv.pgm",
            args.sigma]
    if args.tiff:
        tiff = os.path.join(args.work, f"frame-{args.size}.tif")
        if not os.path.exists(tiff):
            plain = os.path.join(args.work, "plain.tif")
            subprocess.run([grayedge, "gray", "--max-memory", "1G", frame, plain], check=True)
            subprocess.run(["tiffcp", "-m", "0", "-8", "-c", "zip", "-t", "-w", "256", "-l", "256",
                            plain, tiff], check=True)
            os.remove(plain)
        commands[f"grayedge edges --max-memory {args.budget}, tiled BigTIFF in, TIFF out"] = [
            grayedge, "edges", "--sigma", args.sigma, "--max-memory", args.budget, tiff,
            "banded.tif"]
    commands["vips canny (float map)"] = ["vips", "canny", frame, "vips.pgm", "--sigma",
                                          args.sigma]
    env_note = "MALLOC_MMAP_THRESHOLD_=67108864 MALLOC_TRIM_THRESHOLD_=1073741824 for OpenCV"
    os.environ["MALLOC_MMAP_THRESHOLD_"] = "67108864"
    os.environ["MALLOC_TRIM_THRESHOLD_"] = "1073741824"
    best = {}
    for _ in range(args.repeat):
        for name, command in commands.items():  # side by side, round after round
            seconds, mib = run(command, args.work)
            old = best.get(name)
            best[name] = (min(seconds, old[0]) if old else seconds, max(mib, old[1]) if old else mib)
    same = ""
    if "grayedge edges (in memory)" in commands:
        same = subprocess.run(["cmp", "banded.pgm", "whole.pgm"], cwd=args.work).returncode == 0
    if args.tiff:
        subprocess.run([grayedge, "gray", "--max-memory", args.budget, "banded.tif",
                        "from-tiff.pgm"], cwd=args.work, check=True)
        tiff_same = subprocess.run(["cmp", "banded.pgm", "from-tiff.pgm"],
                                   cwd=args.work).returncode == 0
    vips = best["vips canny (float map)"][0]
    print(f"{args.size} x {args.size} ({pixels / 1e6:.0f} MP), sigma {args.sigma}, best of "
          f"{args.repeat}; {env_note}")
    print("| run | seconds | peak MiB | bytes a pixel | vs vips |")
    print("|---|---|---|---|---|")
    for name, (seconds, mib) in best.items():
        print(f"| {name} | {seconds:.2f} | {mib:.0f} | {mib * 1048576 / pixels:.2f} | "
              f"{seconds / vips:.2f}x |")
    if same != "":
        print(f"banded map equals the in-memory map: {same}")
    if args.tiff:
        print(f"the TIFF run's map equals the PGM run's: {tiff_same}")
    for name in ("banded.pgm", "whole.pgm", "opencv.pgm", "vips.pgm", "banded.tif",
                 "from-tiff.pgm"):
        path = os.path.join(args.work, name)
        if os.path.exists(path):
            os.remove(path)
    if not args.keep:
        for name in os.listdir(args.work):
            if name.startswith("frame-"):
                os.remove(os.path.join(args.work, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
