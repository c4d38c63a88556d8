"""The interpreter lock is released while the library computes, reads and writes."""
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import grayedge


@pytest.fixture
def no_forced_switches():
    # With a switch interval far longer than the test, a thread holding the
    # lock keeps it until it blocks or releases it: another thread runs only
    # when the running one lets go.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(60.0)
    yield
    sys.setswitchinterval(interval)


@pytest.mark.parametrize("call", [
    lambda frame, folder: grayedge.canny(frame, sigma=2.0, threads=1),
    # The paths that copy the array first, and the one that fills planes.
    lambda frame, folder: grayedge.canny(frame[:, ::-1], sigma=2.0, threads=1),
    lambda frame, folder: grayedge.canny(frame, sigma=2.0, threads=1, planes=True),
    lambda frame, folder: grayedge.largest_magnitude(frame, sigma=2.0, threads=1),
    lambda frame, folder: grayedge.to_gray(np.dstack([frame, frame, frame])),
    lambda frame, folder: grayedge.read(folder / "frame.png"),
    lambda frame, folder: grayedge.write(folder / "written.png", frame),
], ids=["canny", "canny-strided", "canny-planes", "largest_magnitude", "to_gray",
        "read", "write"])
def test_other_threads_run_during_a_call(no_forced_switches, call, tmp_path):
    # A ticker counts while it holds the lock and sleeps between counts. Had
    # the call kept the lock, the count could not move during it.
    rng = np.random.default_rng(3)
    frame = rng.integers(0, 256, (1500, 2000), np.uint8)
    grayedge.write(tmp_path / "frame.png", frame)  # what read reads
    ticks = [0]
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0.0005)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        while ticks[0] < 3:  # the ticker is running
            time.sleep(0.001)
        moved = 0
        for _ in range(20):  # a busy machine may not run the ticker during one call
            before = ticks[0]
            call(frame, tmp_path)
            moved = ticks[0] - before
            if moved > 0:
                break
    finally:
        stop.set()
        thread.join()
    assert moved > 0


def test_four_threads_detect_at_once():
    # Calls from several threads at once give what one call alone gives.
    rng = np.random.default_rng(4)
    frame = rng.integers(0, 256, (600, 900), np.uint8)
    expected = grayedge.canny(frame, sigma=1.5)
    results = [None] * 4

    def work(k):
        results[k] = grayedge.canny(frame, sigma=1.5, threads=1 + k % 2)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(np.array_equal(r, expected) for r in results)


@pytest.mark.parametrize("first_call", [
    "grayedge.read(path).shape",
    "grayedge.decode(open(path, 'rb').read()).shape",
], ids=["read", "decode"])
def test_first_calls_from_two_threads_at_once(first_call, tmp_path):
    # A fresh interpreter that has not imported numpy: the module's first
    # uses of numpy come from two threads together, and must not wait on
    # each other for ever.
    path = tmp_path / "a.png"
    grayedge.write(path, np.zeros((64, 64, 3), np.uint8))
    program = f"""
import sys
import grayedge
from concurrent.futures import ThreadPoolExecutor
path = sys.argv[1]
with ThreadPoolExecutor(2) as pool:
    print(list(pool.map(lambda _: {first_call}, range(4))))
"""
    done = subprocess.run([sys.executable, "-c", program, str(path)], env=os.environ,
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str([(64, 64, 3)] * 4)


@pytest.mark.parametrize("image, sigma", [
    ("gray", 20),                     # rows read where they are
    ("gray[:, ::-1]", 20),            # copied first
    ("gray.astype(np.uint16)", 20),   # 16 bits
    # A megapixel at a wide sigma: few pixels, but over a second's work,
    # which the cost of a narrow sigma's pixels would count as short.
    ("np.ascontiguousarray(gray[:1000, :1000])", 16),
], ids=["rows", "copy", "uint16", "wide-sigma"])
def test_ctrl_c_stops_a_long_canny(image, sigma):
    # SIGINT 0.3 s into a detection of a second or more: KeyboardInterrupt
    # before the end, the input untouched, and the module works on.
    timed = sigma < 20
    program = f"""
import sys, time
import numpy as np
import grayedge
gray = np.random.default_rng(5).integers(0, 256, (2000, 3000), np.uint8)
image = {image}
before = image.copy()
if {timed}:  # the whole call, for the case that takes only a second or so
    whole = time.monotonic()
    grayedge.canny(image, sigma={sigma}, threads=1)
    print("whole", time.monotonic() - whole)
print("ready", flush=True)
start = time.monotonic()
try:
    grayedge.canny(image, sigma={sigma}, threads=1)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start)
assert np.array_equal(image, before)
small = gray[:40, :50]
assert np.array_equal(grayedge.canny(small, sigma=20), grayedge.canny(small.copy(), sigma=20))
print("working")
"""
    child = subprocess.Popen([sys.executable, "-c", program], env=os.environ,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        whole = float(child.stdout.readline().split()[1]) if timed else None
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    lines = out.split()
    assert lines[0] == "interrupted", (out, err)
    # At sigma 20 one thread takes well over 10 s for the whole: stopping
    # within a few seconds of the signal is stopping at once, on any machine.
    assert float(lines[1]) < 5.0
    if whole is not None:  # stopped, not let run to its end
        assert float(lines[1]) < 0.7 * whole, (lines[1], whole)
    assert lines[2] == "working" and child.returncode == 0, err


def test_a_forked_child_runs_long_calls():
    # The thread that runs long calls does not survive fork(): the child
    # makes its own, and gets the parent's result.
    gray = np.random.default_rng(6).integers(0, 256, (600, 800), np.uint8)
    expected = grayedge.canny(gray, sigma=3.0)
    pid = os.fork()
    if pid == 0:
        same = False
        try:
            same = np.array_equal(grayedge.canny(gray, sigma=3.0), expected)
        finally:
            os._exit(0 if same else 1)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            assert os.waitstatus_to_exitcode(status) == 0
            return
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    pytest.fail("the child's canny did not return")


def test_maps_keep_their_own_memory_while_blocks_are_reused():
    # Maps of a megapixel and more take blocks that dead maps left. A block
    # handed out while an array (or a view of one) still holds it, or one
    # kept but never reused, would show here as a map that changes under
    # its holder or as results that differ from call to call; four threads
    # at once take and give blocks at the same time.
    rng = np.random.default_rng(5)
    frames = [rng.integers(0, 256, (1100, 1000), np.uint8) for _ in range(2)]
    frames.append(np.zeros((1100, 1000), np.uint8))
    frames[2][300:800, 200:700] = 200  # a square: a map unlike the noise's
    expected = [grayedge.canny(f, sigma=1.0, threads=1).copy() for f in frames]
    assert not np.array_equal(expected[0], expected[2])
    failures = []

    def loop(seed):
        order = np.random.default_rng(seed).integers(0, 3, 40)
        held = []
        for n, i in enumerate(order):
            edges = grayedge.canny(frames[i], sigma=1.0, threads=2)
            held.append((i, edges if n % 2 else edges[1:]))  # a view keeps its base
            if len(held) > 3:
                held.pop(0)  # the oldest dies: its block goes back
            for j, kept in held:
                want = expected[j] if kept.shape[0] == 1100 else expected[j][1:]
                if not np.array_equal(kept, want):
                    failures.append((seed, n, j))

    threads = [threading.Thread(target=loop, args=(seed,)) for seed in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
