"""bench/compare's two stories, measured side by side in one run: each
grayedge figure next to OpenCV's on the same frame, sigma and thread count.

  warm:     the frame read, detected and written inside one process, the
            best of N after two warm-up runs: grayedge's C++ API
            (detector_bench warm) and Python module against OpenCV in Python;
  cold:     one `grayedge edges` process against OpenCV's first call in a
            fresh Python process (the interpreter's start and the import of
            cv2 left out);
  detector: the detector alone (detector_bench detect, frame in memory)
            against OpenCV's GaussianBlur + Canny, with the floor of the
            detector's correlation at the FMA rate measured in the same run
            on as many threads; on every core also the speed-up from one
            thread beside the one the machine allows (as many single-thread
            detections at once, each on its own copy of the frame).
At 1 MP, 2 MP, 4K and 8K, sigma 1 and 2, one thread and every core; then
frames per second of a batch of 720p frames against OpenCV in a thread pool
of one task per core. Each library runs in processes of its own; OpenCV's
with glibc's heap set as it runs best (timing.OPENCV_HEAP). Also runs alone:
    /usr/bin/python3 bench/stories.py [BUILD_DIR] [--runs N] [--sizes 4K,2MP]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from timing import environment

SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = {"1MP": (1000, 1000), "2MP": (1411, 1411), "4K": (3840, 2160), "8K": (7680, 4320)}


def run(command, cwd, env=None):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        print(f"failed: {' '.join(command)}\n{result.stderr}", file=sys.stderr)
        return None
    return result.stdout.strip()


def pairs(line):
    """key=value pairs of a detector_bench line."""
    return dict(item.split("=", 1) for item in line.split()) if line else {}


def python_ms(args, cwd, env=None):
    """python_stories.py's figure; OpenCV's modes with OpenCV's heap settings."""
    if env is None:
        env = environment("opencv")
    out = run([SYSTEM_PYTHON, os.path.join(HERE, "python_stories.py"), *args], cwd, env)
    return float(out.splitlines()[-1]) if out else None


def process_ms(command, cwd, runs):
    """Best wall time of whole runs of `command`."""
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        if subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            return None
        ms = (time.perf_counter() - start) * 1000
        best = ms if best is None else min(best, ms)
    return best


def first_call_ms(sigma, threads, cwd, runs):
    """Best over fresh processes of OpenCV's first read, blur, Canny, write."""
    best = None
    for _ in range(runs):
        out = run([SYSTEM_PYTHON, os.path.join(HERE, "opencv_canny.py"), "frame.pgm", "cv.pgm",
                   str(sigma), str(threads)], cwd, environment("opencv"))
        if out is None:
            return None
        ms = float(out.splitlines()[-1])
        best = ms if best is None else min(best, ms)
    return best


def story_rows(build, runs, sizes):
    """(frame, sigma, threads, story, grayedge program, grayedge ms, OpenCV ms, floor ms)."""
    grayedge = os.path.join(build, "grayedge")
    bench = os.path.join(build, "bench", "detector_bench")
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    work = tempfile.mkdtemp(prefix="grayedge-stories-")
    rows = []
    one_thread = {}
    try:
        for label in sizes:
            width, height = SIZES[label]
            run([os.path.join(build, "make_sample"), "frame.ppm", str(width), str(height)], work)
            run([grayedge, "gray", "frame.ppm", "frame.pgm"], work)
            for sigma in (1, 2):
                for threads in (1, 0):
                    key = (label, sigma, "every core" if threads == 0 else "1")
                    common = ["--sigma", str(sigma), "--threads", str(threads), "--runs", str(runs)]
                    detector = pairs(run([bench, "detect", "--frame", "frame.pgm", *common], work))
                    cv_detector = python_ms(["detect", "frame.pgm", str(sigma), str(threads),
                                             str(runs)], work)
                    program = "C++ API"
                    if detector and threads == 1:
                        one_thread[(label, sigma)] = float(detector["detector_ms"])
                    if detector and "ceiling" in detector and (label, sigma) in one_thread:
                        speedup = one_thread[(label, sigma)] / float(detector["detector_ms"])
                        program += (f" (speed-up from one thread {speedup:.1f}x; "
                                    f"{detector['threads']} single-thread detections at once "
                                    f"allow {float(detector['ceiling']):.1f}x)")
                    if detector and "recomputed" in detector:
                        # The certified path: the share of pixels that took the
                        # reference's own steps, the target, and the same
                        # detection on whole planes (the reference's steps everywhere).
                        program += (f" (recomputed {float(detector['recomputed']):.4%} of pixels; "
                                    f"{detector['target']}; on planes "
                                    f"{float(detector['planes_ms']):.1f} ms)")
                    if detector and "correlation_ms" in detector and "recomputed" not in detector:
                        total = float(detector["detector_ms"])
                        correlation = float(detector["correlation_ms"])
                        program += (f" (correlation {correlation:.1f} ms, "
                                    f"{correlation / float(detector['floor_ms']):.2f}x the floor; "
                                    f"the rest {max(0.0, 1 - correlation / total):.0%})")
                    rows.append((*key, "detector", program,
                                 float(detector["detector_ms"]) if detector else None, cv_detector,
                                 float(detector["floor_ms"]) if detector else None))
                    warm = pairs(run([bench, "warm", "frame.pgm", "out.pgm", *common], work))
                    py_warm = python_ms(["warm-grayedge", "frame.pgm", "out.pgm", str(sigma),
                                         str(threads), str(runs)], work, env)
                    cv_warm = python_ms(["warm-opencv", "frame.pgm", "cv.pgm", str(sigma),
                                         str(threads), str(runs)], work)
                    rows.append((*key, "warm", "C++ API",
                                 float(warm["frame_ms"]) if warm else None, cv_warm, None))
                    rows.append((*key, "warm", "Python module", py_warm, cv_warm, None))
                    if warm and sigma == 1 and threads == 0:
                        rows.append((label, "", "", "write / read", "C++ API",
                                     float(warm["write_ms"]), float(warm["read_ms"]), None))
                    cold = process_ms([grayedge, "edges", "--sigma", str(sigma), "--threads",
                                       str(threads), "frame.pgm", "out.pgm"], work, runs)
                    cv_cold = first_call_ms(sigma, threads, work, runs)
                    rows.append((*key, "cold", "grayedge edges", cold, cv_cold, None))
    finally:
        shutil.rmtree(work)
    return rows


def print_story_rows(rows):
    print("| frame | sigma | threads | story | grayedge | grayedge ms | OpenCV ms | ratio | "
          "FMA floor ms |")
    print("|---|---|---|---|---|---:|---:|---:|---:|")
    for label, sigma, threads, story, program, ours, theirs, floor in rows:
        cells = [f"{ours:.2f}" if ours else "failed", f"{theirs:.2f}" if theirs else "failed",
                 f"{ours / theirs:.2f}x" if ours and theirs else "",
                 f"{floor:.2f}" if floor else ""]
        print(f"| {label} | {sigma} | {threads} | {story} | {program} | " + " | ".join(cells) + " |")
    print("(ratio: grayedge's time over OpenCV's, below 1 is faster; write / read: grayedge's "
          "time writing the frame's edge map over its time reading the frame, in that row's "
          "OpenCV column)")


def batch_rows(build, runs, count=120, width=1280, height=720):
    """Frames per second of `grayedge edges --out-dir` and of OpenCV in a thread pool."""
    grayedge = os.path.join(build, "grayedge")
    work = tempfile.mkdtemp(prefix="grayedge-batch-")
    try:
        names = [f"frame{index:03d}.ppm" for index in range(count)]
        for index, name in enumerate(names):
            run([os.path.join(build, "make_sample"), name, str(width), str(height),
                 str(index + 1)], work)
        best = {}
        for _ in range(runs):
            for program in ("grayedge", "opencv"):
                out = os.path.join(work, "out-" + program)
                shutil.rmtree(out, ignore_errors=True)
                os.mkdir(out)
                if program == "grayedge":
                    start = time.perf_counter()
                    result = run([grayedge, "edges", "--quiet", "--out-dir", out, *names], work)
                    seconds = time.perf_counter() - start if result is not None else None
                else:
                    out_text = run([SYSTEM_PYTHON, os.path.join(HERE, "python_stories.py"),
                                    "batch", out, *names], work, environment("opencv"))
                    seconds = float(out_text) if out_text else None
                if seconds is not None:
                    best[program] = min(best.get(program, seconds), seconds)
        return count, width, height, best.get("grayedge"), best.get("opencv")
    finally:
        shutil.rmtree(work)


def print_batch_row(row):
    count, width, height, ours, theirs = row
    cores = os.cpu_count() or 1
    print(f"| frames | grayedge edges --out-dir, frames/s | OpenCV, thread pool of {cores}, "
          "frames/s | grayedge over OpenCV |")
    print("|---|---:|---:|---:|")
    if ours and theirs:
        print(f"| {count} x {width}x{height}, sigma 1 | {count / ours:.0f} | {count / theirs:.0f} | "
              f"{theirs / ours:.2f}x |")
    else:
        print(f"| {count} x {width}x{height}, sigma 1 | failed | | |")


def main():
    args = sys.argv[1:]
    runs, sizes = 5, list(SIZES)
    if "--runs" in args:
        i = args.index("--runs")
        runs = int(args[i + 1])
        del args[i:i + 2]
    if "--sizes" in args:
        i = args.index("--sizes")
        sizes = args[i + 1].split(",")
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else "build")
    print_story_rows(story_rows(build, runs, sizes))
    print()
    print_batch_row(batch_rows(build, runs))


if __name__ == "__main__":
    main()
