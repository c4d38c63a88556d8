#!/usr/bin/env python3
"""grayedge.read against cv2.imread, warm, and against another build's read.

usage: python_read.py BUILD [OTHER_BUILD] [--runs N] [--rounds R] [--sizes 2MP,4K]

Makes a scene (BUILD/make_sample) at each size as gray PGM, PNG and JPEG
and colour PPM and PNG, then times, each in a process of its own, the best
of N calls (default 25) after two warm-up calls of grayedge.read(path)
(PYTHONPATH: the build's python/), of OTHER_BUILD's when given, and of
cv2.imread(path, cv2.IMREAD_UNCHANGED) with timing.OPENCV_HEAP. The builds
take turns, R rounds (default 3), so that a neighbour's load falls on
both; each round's times are printed."""
import os
import subprocess
import sys
import tempfile

from timing import best_ms, environment, run_alone

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = {"2MP": (1411, 1411), "4K": (3840, 2160), "8K": (7680, 4320)}


def time_one(library, path, runs):
    if library == "opencv":
        import cv2
        call = lambda: cv2.imread(path, cv2.IMREAD_UNCHANGED)
    else:
        import grayedge
        call = lambda: grayedge.read(path)
    return best_ms(call, runs, warmup=2)


def frames(build, work, label):
    """The scene at `label`'s size in each file, written by cv2."""
    import cv2
    width, height = SIZES[label]
    run = lambda *argv: subprocess.run(argv, cwd=work, check=True, capture_output=True)
    run(os.path.join(build, "make_sample"), "frame.ppm", str(width), str(height))
    run(os.path.join(build, "grayedge"), "gray", "frame.ppm", "gray.pgm")
    gray = cv2.imread(os.path.join(work, "gray.pgm"), cv2.IMREAD_UNCHANGED)
    colour = cv2.imread(os.path.join(work, "frame.ppm"), cv2.IMREAD_UNCHANGED)
    made = [("gray PGM", "gray.pgm"), ("gray PNG", "gray.png"), ("gray JPEG", "gray.jpg"),
            ("colour PPM", "frame.ppm"), ("colour PNG", "frame.png")]
    cv2.imwrite(os.path.join(work, "gray.png"), gray)
    cv2.imwrite(os.path.join(work, "gray.jpg"), gray)
    cv2.imwrite(os.path.join(work, "frame.png"), colour)
    return [(kind, os.path.join(work, name)) for kind, name in made]


def main():
    if sys.argv[1] == "--one":
        print(f"{time_one(sys.argv[2], sys.argv[3], int(sys.argv[4])):.3f}")
        return
    args = sys.argv[1:]
    options = {"--runs": "25", "--rounds": "3", "--sizes": "4K"}
    for name in options:
        if name in args:
            at = args.index(name)
            options[name] = args[at + 1]
            del args[at:at + 2]
    builds = args
    runs, rounds = options["--runs"], int(options["--rounds"])
    with tempfile.TemporaryDirectory() as work:
        print("| frame | file | OpenCV ms | " + " | ".join(f"read ms ({b})" for b in builds) +
              " | " + " | ".join(f"{os.path.basename(os.path.dirname(os.path.abspath(b)))}"
                                  " / OpenCV" for b in builds) + " |")
        print("|---|---|" + "---:|" * (1 + 2 * len(builds)))
        for label in options["--sizes"].split(","):
            for kind, path in frames(builds[0], work, label):
                for _ in range(rounds):
                    cv = run_alone("opencv", [os.path.abspath(__file__), "--one", "opencv",
                                              path, runs])
                    ours = []
                    for build in builds:
                        env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
                        out = run_alone("grayedge", [os.path.abspath(__file__), "--one",
                                                     "grayedge", path, runs], env)
                        ours.append(float(out) if out else float("nan"))
                    cv = float(cv) if cv else float("nan")
                    print(f"| {label} | {kind} | {cv:.2f} | " +
                          " | ".join(f"{t:.2f}" for t in ours) + " | " +
                          " | ".join(f"{t / cv:.2f}x" for t in ours) + " |", flush=True)


if __name__ == "__main__":
    main()
