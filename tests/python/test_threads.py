"""The interpreter lock is released while the detector runs."""
import os
import threading
import time

import numpy as np
import pytest

import grayedge


@pytest.mark.skipif("GRAYEDGE_SANITIZED" in os.environ, reason="timings under sanitizers mislead")
def test_four_threads_detect_at_once():
    # One-thread detector calls on a frame large enough that a call takes
    # tens of milliseconds. Holding the lock would make four calls from four
    # threads take as long as four in a row; released, they overlap. The
    # machine may be busy, so the best of a few tries is compared with a
    # wide margin.
    rng = np.random.default_rng(3)
    frame = rng.integers(0, 256, (1200, 1600), np.uint8)
    grayedge.canny(frame, threads=1)  # warm up

    def run_in_row():
        start = time.perf_counter()
        for _ in range(4):
            grayedge.canny(frame, threads=1)
        return time.perf_counter() - start

    def run_side_by_side():
        results = [None] * 4

        def work(k):
            results[k] = grayedge.canny(frame, threads=1)

        threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
        start = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        elapsed = time.perf_counter() - start
        assert all(np.array_equal(r, results[0]) for r in results)
        return elapsed

    ratios = []
    for _ in range(5):
        ratios.append(run_side_by_side() / run_in_row())
        if ratios[-1] < 0.7:
            break
    assert min(ratios) < 0.7, f"four threads took {min(ratios):.2f} of four calls in a row"
