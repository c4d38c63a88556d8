"""Many frames: `grayedge edges --out-dir` against `xargs -P` over single
runs and against grayedge.dask on a local cluster, in frames per second.

Used by bench/compare; also runs alone:
    /usr/bin/python3 bench/compare_frames.py [BUILD_DIR] [--runs N] [--frames N]
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def best_seconds(command, cwd, runs, env=None, before=None):
    best = None
    for _ in range(runs):
        if before:
            before()
        start = time.monotonic()
        result = subprocess.run(["sh", "-c", command], cwd=cwd, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seconds = time.monotonic() - start
        if result.returncode != 0:
            print(f"failed: {command}\n{result.stderr}", file=sys.stderr)
            return None
        best = seconds if best is None else min(best, seconds)
    return best


class RunningCluster:
    """A scheduler and one single-threaded worker per core on 127.0.0.1."""

    def __init__(self, directory, env):
        self.processes = []
        scheduler_file = os.path.join(directory, "scheduler.json")
        self._start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0",
                     "--no-dashboard", "--scheduler-file", scheduler_file], env)
        deadline = time.monotonic() + 60
        self.address = None
        while self.address is None and time.monotonic() < deadline:
            time.sleep(0.1)
            try:
                with open(scheduler_file) as stream:
                    self.address = json.load(stream)["address"]
            except (OSError, ValueError, KeyError):
                pass  # not written yet, or not whole yet
        cores = os.cpu_count() or 1
        self._start(["dask-worker", self.address, "--nworkers", str(cores), "--nthreads", "1",
                     "--host", "127.0.0.1", "--no-dashboard",
                     "--local-directory", os.path.join(directory, "workers")], env)
        subprocess.run([SYSTEM_PYTHON, "-c",
                        "import sys, distributed; c = distributed.Client(sys.argv[1]); "
                        "c.wait_for_workers(int(sys.argv[2]), timeout=120)",
                        self.address, str(cores)], env=env, check=True)

    def _start(self, command, env):
        self.processes.append(subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL,
                                               start_new_session=True))

    def stop(self):
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=30)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def frame_rows(build, runs, count=120, width=1280, height=720):
    """(label, program, seconds, frames per second, ratio to the batch) rows."""
    grayedge = os.path.join(build, "grayedge")
    work = tempfile.mkdtemp(prefix="grayedge-frames-")
    try:
        names = []
        for index in range(count):
            name = f"frame{index:03d}.ppm"
            subprocess.run([os.path.join(build, "make_sample"), os.path.join(work, name),
                            str(width), str(height), str(index + 1)], check=True)
            names.append(name)
        with open(os.path.join(work, "list"), "w") as stream:
            stream.write("\n".join(names) + "\n")
        out = os.path.join(work, "out")

        def fresh_out():
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)

        cores = os.cpu_count() or 1
        env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
        programs = [
            ("grayedge edges --out-dir (one process)",
             f"{grayedge} edges --quiet --out-dir out frame*.ppm", None),
            (f"xargs -P {cores} over single runs (one thread each)",
             f"sed 's/.*/& out\\/&/; s/ppm$/pgm/' list | "
             f"xargs -P {cores} -n 2 {grayedge} edges --threads 1", None),
            (f"xargs -P {cores} over single runs",
             f"sed 's/.*/& out\\/&/; s/ppm$/pgm/' list | xargs -P {cores} -n 2 {grayedge} edges",
             None),
            ("python3 -m grayedge.dask, local cluster (start included)",
             f"{SYSTEM_PYTHON} -m grayedge.dask --out-dir out frame*.ppm", env),
        ]
        rows, reference = [], None
        for name, command, program_env in programs:
            seconds = best_seconds(command, work, runs, program_env, fresh_out)
            if reference is None:
                reference = seconds
            rows.append((f"{count} x {width}x{height}", name, seconds, reference))
        if shutil.which("dask-scheduler") and shutil.which("dask-worker"):
            cluster = RunningCluster(work, env)
            try:
                command = (f"{SYSTEM_PYTHON} -m grayedge.dask --scheduler {cluster.address} "
                           f"--out-dir out frame*.ppm")
                seconds = best_seconds(command, work, runs, env, fresh_out)
                rows.append((f"{count} x {width}x{height}",
                             f"python3 -m grayedge.dask, {cores} running workers on this host",
                             seconds, reference))
            finally:
                cluster.stop()
        return rows
    finally:
        shutil.rmtree(work)


def print_rows(rows):
    print("| frames | program | time s | frames/s | vs batch |")
    print("|---|---|---:|---:|---:|")
    for label, name, seconds, reference in rows:
        if seconds is None:
            print(f"| {label} | {name} | failed | | |")
            continue
        count = int(label.split()[0])
        ratio = f"{seconds / reference:.2f}x" if reference else ""
        print(f"| {label} | {name} | {seconds:.2f} | {count / seconds:.0f} | {ratio} |")


def main():
    args = [a for a in sys.argv[1:]]
    runs, count = 3, 120
    for option in ("--runs", "--frames"):
        if option in args:
            value = int(args[args.index(option) + 1])
            del args[args.index(option):args.index(option) + 2]
            if option == "--runs":
                runs = value
            else:
                count = value
    build = os.path.abspath(args[0] if args else "build")
    print_rows(frame_rows(build, runs, count))


if __name__ == "__main__":
    main()
