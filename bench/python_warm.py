#!/usr/bin/env python3
"""grayedge.canny from Python against OpenCV and against the C++ API, warm.

usage: PYTHONPATH=BUILD/python python_warm.py BUILD FRAME.pgm... [--runs N]

For each gray frame, sigma 1 and 2, one thread and every core: the best of
N calls (default 15) after two warm-up calls of grayedge.canny(img, sigma,
threads=T), of cv2.Canny(cv2.GaussianBlur(img, (k, k), sigma), 50, 100,
L2gradient=True) with k 7 at sigma 1 and 15 at sigma 2, and of the C++ API
(BUILD/bench/detector_bench detect, workspace kept). Each in a process of
its own, OpenCV with timing.OPENCV_HEAP and grayedge with glibc's defaults.
The ratios are grayedge's times over OpenCV's."""
import os
import subprocess
import sys

from timing import best_ms, environment, run_alone

HERE = os.path.dirname(os.path.abspath(__file__))


def time_one(library, path, sigma, threads, runs):
    """In the child: the best of `runs` warm calls."""
    if library == "opencv":
        import cv2
        cv2.setNumThreads(1 if threads == 1 else -1)
        frame = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
        k = 2 * round(3.2552 * sigma) + 1  # 7 at sigma 1, 15 at sigma 2: grayedge's kernels
        call = lambda: cv2.Canny(cv2.GaussianBlur(frame, (k, k), sigma), 50, 100, L2gradient=True)
    else:
        import grayedge
        frame = grayedge.read(path)
        call = lambda: grayedge.canny(frame, sigma, threads=threads)
    return best_ms(call, runs, warmup=2), f"{frame.shape[1]}x{frame.shape[0]}"


def cpp_ms(build, path, sigma, threads, runs):
    env = environment("grayedge", dict(os.environ, DETECTOR_BENCH_ONLY_CERTIFIED="1"))
    out = subprocess.run([os.path.join(build, "bench", "detector_bench"), "detect", "--frame", path,
                          "--sigma", str(sigma), "--threads", str(threads), "--runs", str(runs)],
                         capture_output=True, text=True, env=env)
    if out.returncode != 0:
        return None
    return float(out.stdout.split()[0].split("=")[1])


def main():
    if sys.argv[1] == "--one":
        library, path, sigma, threads, runs = sys.argv[2:7]
        ms, size = time_one(library, path, float(sigma), int(threads), int(runs))
        print(f"{ms:.3f} {size}")
        return
    args = sys.argv[1:]
    runs = 15
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    build, frames = args[0], args[1:]
    print("| frame | sigma | threads | OpenCV ms | grayedge.canny ms | C++ API ms | "
          "Python / OpenCV | C++ / OpenCV |")
    print("|---|---|---|---:|---:|---:|---:|---:|")
    for path in frames:
        for sigma in (1.0, 2.0):
            for threads in (1, 0):
                times, size = {}, os.path.basename(path)
                for library in ("opencv", "grayedge"):
                    out = run_alone(library, [os.path.join(HERE, "python_warm.py"), "--one",
                                              library, path, str(sigma), str(threads), str(runs)])
                    times[library] = float(out.split()[0]) if out else None
                    size = out.split()[1] if out else size
                times["cpp"] = cpp_ms(build, path, sigma, threads, runs)
                if None in times.values():
                    print(f"| {size} | {sigma:g} | {threads or 'all'} | failed |")
                    continue
                cv, py, cc = times["opencv"], times["grayedge"], times["cpp"]
                print(f"| {size} | {sigma:g} | {threads or 'all'} | {cv:.2f} | "
                      f"{py:.2f} | {cc:.2f} | {py / cv:.2f}x | {cc / cv:.2f}x |", flush=True)


if __name__ == "__main__":
    main()
