"""The timing rules the Python benchmarks share: best of `runs` calls, after
`warmup` calls that are not counted; each library in a process of its own,
OpenCV with glibc's heap set as it runs best."""
import os
import subprocess
import sys
import time

# With glibc's defaults OpenCV's large buffers are unmapped or trimmed after
# each call and faulted in again on the next, and another library's calls
# in the same process move its times by up to 2x either way. With these its
# buffers stay in the heap from call to call: OpenCV at its best.
OPENCV_HEAP = {"MALLOC_MMAP_THRESHOLD_": "67108864", "MALLOC_TRIM_THRESHOLD_": "1073741824"}


def best_ms(call, runs, warmup=0):
    for _ in range(warmup):
        call()
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        call()
        ms = (time.perf_counter() - start) * 1000
        best = ms if best is None else min(best, ms)
    return best


def environment(library, base=None):
    """The environment of a process that times `library` ("opencv" gets OPENCV_HEAP)."""
    env = dict(os.environ if base is None else base)
    if library == "opencv":
        env.update(OPENCV_HEAP)
    return env


def run_alone(library, argv, base=None):
    """The output of `argv` (a Python script and its arguments) run by this
    interpreter in a process of its own, for `library`; None when it fails."""
    result = subprocess.run([sys.executable, *argv], env=environment(library, base),
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(f"failed: {' '.join(argv)}\n{result.stderr}", file=sys.stderr)
        return None
    return result.stdout.strip()
