"""One large frame in bands on Dask against `grayedge edges` on one machine.

    /usr/bin/python3 bench/dask_bands.py [BUILD_DIR] [--size N] [--bands ROWS] [--runs N]

Makes an N x N PGM (default 20000), then, best of --runs each:
`python3 -m grayedge.dask --bands ROWS` on its own local cluster (start
included); `grayedge edges --sigma 2` and the runner against a scheduler
and one worker per core already running, in turn; and, on that cluster,
each stage's time and the bytes its tasks were sent and returned in the
fastest of --runs runs of grayedge.dask.canny_bands.
Every map is compared with the one machine's.
"""
import argparse
import filecmp
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_frames import SYSTEM_PYTHON, RunningCluster, best_seconds  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--size", type=int, default=20000)
    parser.add_argument("--bands", type=int, default=2048)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sigma", default="2")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    with tempfile.TemporaryDirectory(prefix="grayedge-bands-") as work:
        frame = os.path.join(work, "frame.pgm")
        subprocess.run([os.path.join(build, "make_sample"), frame + ".ppm", str(args.size),
                        str(args.size), "7"], check=True)
        subprocess.run([os.path.join(build, "grayedge"), "gray", frame + ".ppm", frame],
                       check=True)
        os.unlink(frame + ".ppm")
        edges = "%s edges --sigma %s frame.pgm one.pgm" % (os.path.join(build, "grayedge"),
                                                           args.sigma)
        dask = "%s -m grayedge.dask --quiet --bands %d --sigma %s frame.pgm --out bands.pgm" % (
            SYSTEM_PYTHON, args.bands, args.sigma)
        local = best_seconds(dask, work, args.runs, env)
        best_seconds(edges, work, 1, env)  # the map of one machine, and a warm-up
        same = [filecmp.cmp(os.path.join(work, "one.pgm"), os.path.join(work, "bands.pgm"),
                            shallow=False)]
        cluster = RunningCluster(work, env)
        try:
            # One machine and the running cluster in turn, so that both
            # see the same load; the best of each.
            alone, running = [], []
            for _ in range(args.runs):
                alone.append(best_seconds(edges, work, 1, env))
                running.append(best_seconds(dask + " --scheduler " + cluster.address, work, 1,
                                            env))
            same.append(filecmp.cmp(os.path.join(work, "one.pgm"),
                                    os.path.join(work, "bands.pgm"), shallow=False))
            report = stage_report(cluster.address, frame, os.path.join(work, "report.pgm"),
                                  args, env)
        finally:
            cluster.stop()
    rows = [("grayedge edges, one machine", min(alone)),
            ("grayedge.dask --bands, local cluster (start included)", local),
            ("grayedge.dask --bands, %d workers running" % (os.cpu_count() or 1), min(running))]
    base = rows[0][1]
    print("| run | seconds | ratio to one machine |\n|---|---:|---:|")
    for label, seconds in rows:
        print("| %s | %.2f | %.2fx |" % (label, seconds, seconds / base))
    print("\nsame bytes as one machine: %s\n" % all(same))
    print("| stage | seconds | bytes to the tasks | bytes from the tasks | bytes kept on the workers |"
          "\n|---|---:|---:|---:|---:|")
    for name, seconds, sent, received, kept in report:
        print("| %s | %.3f | %d | %d | %d |" % (name, seconds, sent, received, kept))


def stage_report(address, frame, out, args, env):
    """The report of the fastest of --runs runs of canny_bands."""
    code = ("import sys, time, distributed, grayedge.dask as d; best = None\n"
            "c = distributed.Client(sys.argv[1])\n"
            "for _ in range(%d):\n"
            "    r = []; t = time.perf_counter()\n"
            "    d.canny_bands(c, sys.argv[2], sys.argv[3], %d, sigma=%s, report=r)\n"
            "    t = time.perf_counter() - t\n"
            "    best = (t, r) if best is None or t < best[0] else best\n"
            "print(repr(best[1]))" % (args.runs, args.bands, args.sigma))
    text = subprocess.run([SYSTEM_PYTHON, "-c", code, address, frame, out], env=env,
                          check=True, capture_output=True, text=True).stdout
    return eval(text)


if __name__ == "__main__":
    main()
