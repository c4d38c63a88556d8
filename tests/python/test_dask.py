"""grayedge.dask against a scheduler and two workers on 127.0.0.1.

One worker is killed while frames are in flight: the run must still finish
with every output whole and equal to the batch command's.
"""

import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

GRAYEDGE = os.environ.get("GRAYEDGE_CLI", "")
MAKE_SAMPLE = os.environ.get("GRAYEDGE_MAKE_SAMPLE", "")
SIGMA = "4"  # a wide kernel, so that frames take long enough to kill a worker mid-run

pytestmark = pytest.mark.skipif(
    not (os.path.isfile(GRAYEDGE) and os.path.isfile(MAKE_SAMPLE)),
    reason="GRAYEDGE_CLI and GRAYEDGE_MAKE_SAMPLE name the built programs")


def dask_command(name):
    """dask-scheduler / dask-worker, as Debian installs them, or through the module."""
    program = shutil.which("dask-" + name)
    if program:
        return [program]
    return [sys.executable, "-m", "distributed.cli.dask_" + name]


class Cluster:
    def __init__(self, directory):
        self.directory = directory
        self.processes = []
        self.address = None

    def start(self, workers):
        scheduler_file = os.path.join(self.directory, "scheduler.json")
        self.scheduler = self._spawn(dask_command("scheduler") + [
            "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
            "--scheduler-file", scheduler_file], "scheduler")
        deadline = time.monotonic() + 60
        while self.address is None:
            assert time.monotonic() < deadline, "the scheduler did not start"
            assert self.scheduler.poll() is None, "the scheduler ended"
            time.sleep(0.1)
            try:
                with open(scheduler_file) as stream:
                    self.address = json.load(stream)["address"]
            except (OSError, ValueError, KeyError):
                pass  # not written yet, or not whole yet
        self.workers = [self._spawn(dask_command("worker") + [
            self.address, "--nthreads", "1", "--nworkers", "1", "--host", "127.0.0.1",
            "--no-dashboard", "--name", "worker-%d" % index,
            "--local-directory", os.path.join(self.directory, "worker-%d" % index)],
            "worker-%d" % index)
            for index in range(workers)]
        self._wait_for_workers(workers)

    def _spawn(self, command, name):
        log = open(os.path.join(self.directory, name + ".log"), "wb")
        # A session of its own, so that the worker and its nanny go together.
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, env=os.environ.copy())
        log.close()
        self.processes.append(process)
        return process

    def _wait_for_workers(self, count):
        from distributed import Client
        with Client(self.address, timeout=60) as client:
            client.wait_for_workers(count, timeout=60)

    def kill(self, process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(timeout=30)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                self.kill(process)


@pytest.fixture
def cluster(tmp_path):
    cluster = Cluster(str(tmp_path))
    try:
        cluster.start(workers=2)
        yield cluster
    finally:
        cluster.stop()


def make_frames(directory, count, width=1024, height=768):
    os.makedirs(directory)
    paths = []
    for index in range(count):
        path = os.path.join(directory, "frame%03d.ppm" % index)
        subprocess.run([MAKE_SAMPLE, path, str(width), str(height), str(index + 1)],
                       check=True, timeout=60)
        paths.append(path)
    return paths


def run_module(arguments, **kwargs):
    return subprocess.Popen([sys.executable, "-m", "grayedge.dask"] + arguments,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def without_text(data):
    """A file's bytes without the text that the batch command adds to say how
    it was made (which the runner does not write): PNG text chunks, JPEG
    comments, the WebP image's own chunk. Other files as they are."""
    import struct
    if data.startswith(b"\x89PNG"):
        kept, at = data[:8], 8
        while at < len(data):
            length, = struct.unpack(">I", data[at:at + 4])
            if data[at + 4:at + 8] not in (b"tEXt", b"zTXt", b"iTXt"):
                kept += data[at:at + 12 + length]
            at += 12 + length
        return kept
    if data.startswith(b"\xff\xd8"):
        kept, at = data[:2], 2
        while data[at + 1] != 0xDA:  # the segments up to the first scan
            length, = struct.unpack(">H", data[at + 2:at + 4])
            if data[at + 1] != 0xFE:
                kept += data[at:at + 2 + length]
            at += 2 + length
        return kept + data[at:]
    if data.startswith(b"RIFF"):
        at = 12
        while data[at:at + 4] not in (b"VP8 ", b"VP8L"):
            length, = struct.unpack("<I", data[at + 4:at + 8])
            at += 8 + length + (length & 1)
        length, = struct.unpack("<I", data[at + 4:at + 8])
        return data[at:at + 8 + length]
    return data


def same_map(made, expected):
    """Whether the runner's output is the batch command's: the same bytes but
    the text; a TIFF (whose tags move with the text) the same pixels."""
    import grayedge
    a, b = made.read_bytes(), expected.read_bytes()
    if b.startswith((b"II*\x00", b"MM\x00*")):
        return bool((grayedge.decode(a) == grayedge.decode(b)).all())
    return without_text(a) == without_text(b)


def expected_maps(tmp_path, frames, options):
    """The batch command's outputs for the same frames."""
    directory = tmp_path / "batch"
    directory.mkdir()
    subprocess.run([GRAYEDGE, "edges", "--quiet"] + options +
                   ["--out-dir", str(directory)] + frames, check=True, timeout=300)
    return directory


def test_a_lost_worker_costs_only_its_frames(tmp_path, cluster):
    frames = make_frames(str(tmp_path / "in"), 40)
    out = tmp_path / "out"
    out.mkdir()
    options = ["--sigma", SIGMA]
    process = run_module(["--scheduler", cluster.address, "--out-dir", str(out)]
                         + options + frames)
    deadline = time.monotonic() + 120
    while len(list(out.glob("*.pgm"))) < 4:
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline, "no frames were done"
        time.sleep(0.02)
    cluster.kill(cluster.workers[0])
    done_when_killed = len(list(out.glob("*.pgm")))
    try:
        stdout, stderr = process.communicate(timeout=240)
    finally:
        process.kill()
    assert process.returncode == 0, stderr.decode()
    assert done_when_killed < len(frames), "the run ended before the worker was killed"

    expected = expected_maps(tmp_path, frames, options)
    names = sorted(os.listdir(out))
    assert names == sorted(os.listdir(expected))  # every map, and no temporary file left
    for name in names:
        assert same_map(out / name, expected / name), name


def test_failed_frames_are_named_and_the_rest_done(tmp_path, cluster):
    frames = make_frames(str(tmp_path / "in"), 3, 64, 48)
    bad = tmp_path / "in" / "bad.pgm"
    bad.write_bytes(b"P5\n4 4\n255\nab")
    missing = str(tmp_path / "in" / "missing.ppm")
    out = tmp_path / "made" / "out"  # made as mkdir -p makes it
    process = run_module(["--scheduler", cluster.address, "--out-dir", str(out), "--format",
                          "png", frames[0], missing, str(bad), frames[1], frames[2]])
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 1
    lines = stderr.decode().splitlines()
    assert [line.split(": ")[:2] for line in lines[:-1]] == [
        ["grayedge.dask", missing], ["grayedge.dask", str(bad)]], lines
    assert "No such file or directory" in lines[0]
    assert lines[-1] == "grayedge.dask: 3 written, 2 failed"
    assert sorted(os.listdir(out)) == ["frame000.png", "frame001.png", "frame002.png"]
    expected = expected_maps(tmp_path, frames, ["--format", "png"])
    for name in os.listdir(out):
        assert same_map(out / name, expected / name), name

    # A rerun with --skip-existing leaves done frames alone.
    before = {name: (out / name).stat().st_mtime_ns for name in os.listdir(out)}
    (out / "frame001.png").unlink()
    process = run_module(["--scheduler", cluster.address, "--out-dir", str(out), "--format",
                          "png", "--skip-existing"] + frames)
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 0
    assert stderr.decode() == "grayedge.dask: 1 written, 2 skipped\n"
    assert (out / "frame000.png").stat().st_mtime_ns == before["frame000.png"]
    assert same_map(out / "frame001.png", expected / "frame001.png")


def test_without_a_scheduler_a_local_cluster_runs_the_frames(tmp_path):
    frames = make_frames(str(tmp_path / "in"), 2, 64, 48)
    out = tmp_path / "out"
    out.mkdir()
    # What a killed writer left goes; another writer's live temporary file
    # (it holds its lock), and another output's, stay.
    for name in ("frame000.pgm.tmp-Ab3dE9", "frame001.pgm.tmp-live00", "other.pgm.tmp-Ab3dE9"):
        (out / name).write_bytes(b"partial")
    with open(out / "frame001.pgm.tmp-live00", "rb") as live:
        fcntl.flock(live, fcntl.LOCK_EX)
        process = run_module(["--out-dir", str(out), "--searched"] + frames)
        stdout, stderr = process.communicate(timeout=180)
    assert process.returncode == 0, stderr.decode()
    expected = expected_maps(tmp_path, frames, ["--searched"])
    assert sorted(os.listdir(out)) == ["frame000.pgm", "frame001.pgm", "frame001.pgm.tmp-live00",
                                       "other.pgm.tmp-Ab3dE9"]
    (out / "frame001.pgm.tmp-live00").unlink()
    (out / "other.pgm.tmp-Ab3dE9").unlink()
    for name in os.listdir(out):
        assert same_map(out / name, expected / name), name


def test_outputs_that_would_overwrite_inputs_are_refused(tmp_path):
    from grayedge.dask import plan
    jobs, failures = plan(["a/x.ppm", "b/x.pgm", "c/y.png"], "/out", ".pgm", False)
    assert jobs == [("a/x.ppm", "/out/x.pgm"), ("c/y.png", "/out/y.pgm")]
    assert failures == [("b/x.pgm", "same output name as a/x.ppm")]

    frame = tmp_path / "z.pgm"
    frame.write_bytes(b"P5\n1 1\n255\nx")
    jobs, failures = plan([str(frame)], str(tmp_path), ".pgm", False)
    assert jobs == []
    assert failures[0][1].startswith("its output ")


def test_an_unreachable_scheduler_is_one_line(tmp_path):
    frames = make_frames(str(tmp_path / "in"), 1, 16, 16)
    env = dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="2s")
    process = run_module(["--scheduler", "tcp://127.0.0.1:1", "--out-dir", str(tmp_path)] + frames,
                         env=env)
    stdout, stderr = process.communicate(timeout=60)
    assert process.returncode == 1
    assert stderr.decode().startswith(
        "grayedge.dask: tcp://127.0.0.1:1: cannot reach the scheduler: "), stderr


def test_an_interpreter_without_numpy_is_one_line(tmp_path):
    # As under a python3 of pyenv or a virtual environment that lacks it: a
    # package on the path first that cannot be imported stands for none.
    blocker = tmp_path / "blocker" / "numpy"
    blocker.mkdir(parents=True)
    (blocker / "__init__.py").write_text(
        "raise ModuleNotFoundError(\"No module named 'numpy'\", name='numpy')\n")
    frames = make_frames(str(tmp_path / "in"), 1, 16, 16)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(tmp_path / "blocker"), os.environ.get("PYTHONPATH", "")]))
    process = run_module(["--out-dir", str(tmp_path / "out")] + frames, env=env)
    stdout, stderr = process.communicate(timeout=60)
    assert process.returncode == 1
    lines = stderr.decode().splitlines()
    assert len(lines) == 1 and "Traceback" not in lines[0], lines
    assert "grayedge needs numpy, which %s does not have" % sys.executable in lines[0]
    assert "/usr/bin/python3" in lines[0]
    assert not (tmp_path / "out").exists()


def listening_addresses():
    """The addresses that this process and its children listen on."""
    import psutil

    me = psutil.Process()
    return {connection.laddr.ip for process in [me] + me.children(recursive=True)
            for connection in process.connections(kind="inet")
            if connection.status == psutil.CONN_LISTEN}


def test_a_local_cluster_listens_on_this_machine_only(tmp_path):
    from distributed import Client
    from grayedge.dask import local_cluster

    with local_cluster(2, str(tmp_path), "127.0.0.1") as cluster, Client(cluster) as client:
        client.wait_for_workers(2, timeout=60)
        addresses = listening_addresses()
    # The scheduler, the workers, the nannies and their HTTP servers.
    assert addresses == {"127.0.0.1"}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_a_wrong_scheduler_fails_soon_and_names_the_address(tmp_path):
    frames = make_frames(str(tmp_path / "in"), 1, 16, 16)
    for address, extra, reason in [
            # Nobody listens there: the --timeout given ends the wait, not Dask's 30 s.
            ("tcp://127.0.0.1:%d" % free_port(), ["--timeout", "1"], "after 1 s"),
            ("bogus://here:1", [], "unknown address scheme")]:
        process = run_module(["--scheduler", address, "--out-dir", str(tmp_path / "out")]
                             + extra + frames)
        stdout, stderr = process.communicate(timeout=60)  # only a guard against a hang
        text = stderr.decode()
        assert process.returncode == 1, text
        assert text.startswith("grayedge.dask: %s: cannot reach the scheduler: " % address), text
        assert reason in text and text.count("\n") == 1, text


def test_options_are_described_and_checked(tmp_path):
    from grayedge import dask

    undescribed = [action.dest for action in dask.make_parser()._actions if not action.help]
    assert undescribed == []
    # --threads 0 is every core, as everywhere; the map is the same.
    assert dask.parse_arguments(["--out-dir", "d", "--threads", "0", "f"]).threads == 0
    frame = make_frames(str(tmp_path / "in"), 1, 64, 48)[0]
    one, every = str(tmp_path / "one.pgm"), str(tmp_path / "every.pgm")
    dask.process_frame(frame, one, 1.5, 0.1, 0.2, False, 1)
    dask.process_frame(frame, every, 1.5, 0.1, 0.2, False, 0)
    with open(one, "rb") as a, open(every, "rb") as b:
        assert a.read() == b.read()
    # A folder that cannot be made fails before any cluster is started.
    process = run_module(["--out-dir", frame + "/sub", frame])
    stdout, stderr = process.communicate(timeout=60)
    assert process.returncode == 1
    assert stderr.decode() == "grayedge.dask: %s/sub: Not a directory\n" % frame


@pytest.mark.parametrize("options", [
    ["--steady", "--high", "0.25"],
    ["--thresholds", "quantile", "--high", "0.9", "--low", "0.8"],
    ["--thresholds", "absolute", "--high", "40", "--low", "15", "--max-magnitude", "300"],
    # every format the batch command writes comes out the same
    ["--format", "webp"], ["--format", "tif"], ["--format", "jpg"], ["--format", "pam"],
])
def test_threshold_modes_and_steady_thresholds_as_the_batch_command(tmp_path, cluster, options):
    # A still scene of low contrast; a bright speck from the third frame on
    # raises the frame's largest magnitude.
    import numpy as np
    import grayedge
    (tmp_path / "in").mkdir()
    yy, xx = np.mgrid[0:60, 0:120]
    frames = []
    for index in range(5):
        frame = np.full((60, 120), 100, np.uint8)
        frame[np.hypot(yy - 30, xx - 25) <= 14] = 140
        frame[10:50, 45:52] = 125
        if index >= 2:
            frame[28:32, 64 + 4 * index:68 + 4 * index] = 255
        frames.append(str(tmp_path / "in" / ("frame%03d.pgm" % index)))
        grayedge.write(frames[-1], frame)
    out = tmp_path / "out"
    out.mkdir()
    process = run_module(["--scheduler", cluster.address, "--out-dir", str(out)]
                         + options + frames)
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 0, stderr.decode()
    expected = expected_maps(tmp_path, frames, options)
    for name in sorted(os.listdir(expected)):
        assert same_map(out / name, expected / name), (name, options)
    # The command's warning, once, in the runner's words.
    if "--max-magnitude" in options:
        assert stderr.decode().count("grayedge.dask: warning: ") == 1, stderr.decode()
        assert "warning: --max-magnitude " in stderr.decode(), stderr.decode()
    if "--steady" in options:
        (tmp_path / "own").mkdir()
        own = expected_maps(tmp_path / "own", frames, ["--high", "0.25"])
        assert any((own / name).read_bytes() != (out / name).read_bytes()
                   for name in os.listdir(own))


@pytest.mark.parametrize("name, quoted", [
    ("plain.ppm", "plain.ppm"), ("x@y", "x@y"), ("a~", "a~"), ("", "''"), ("a b", "'a b'"),
    ("a:b", "'a:b'"), ("~x", "'~x'"), ("{", "'{'"), ("a$b", "'a$b'"), ("it's", "\"it's\""),
    ("it's a#", r"'it'\''s a#'"), ("a\nb", r"'a'$'\n''b'"),
    ("\x1b[31mred", r"''$'\033''[31mred'"), ("a'\nb", r"'a'\'''$'\n''b'"),
    ("\u00e9.ppm", "\u00e9.ppm"), (b"\xff.ppm", r"''$'\377''.ppm'"),
    ("\u0085", r"''$'\302\205'"),
])
def test_names_in_messages_are_quoted_as_the_programs_quote_them(name, quoted):
    # The same forms as the programs' (tests/quote_test.cpp): coreutils' own.
    from grayedge._quote import quote_name
    assert quote_name(name) == quoted
