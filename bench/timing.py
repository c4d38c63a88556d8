"""The timing rule the Python benchmarks share: best of `runs` calls, after
`warmup` calls that are not counted."""
import time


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
