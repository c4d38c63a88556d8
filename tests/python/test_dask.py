"""grayedge.dask against a scheduler and two workers on 127.0.0.1.

One worker is killed while frames are in flight: the run must still finish
with every output whole and equal to the batch command's.
"""

import fcntl
import json
import os
import re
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


def expected_maps(tmp_path, frames, options, cwd=None):
    """The batch command's outputs for the same frames."""
    directory = tmp_path / "batch"
    directory.mkdir()
    subprocess.run([GRAYEDGE, "edges", "--quiet"] + options +
                   ["--out-dir", str(directory)] + frames, check=True, timeout=300, cwd=cwd)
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
        assert (out / name).read_bytes() == (expected / name).read_bytes(), name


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
        assert (out / name).read_bytes() == (expected / name).read_bytes(), name

    # A rerun with --skip-existing leaves done frames alone.
    before = {name: (out / name).stat().st_mtime_ns for name in os.listdir(out)}
    (out / "frame001.png").unlink()
    process = run_module(["--scheduler", cluster.address, "--out-dir", str(out), "--format",
                          "png", "--skip-existing"] + frames)
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 0
    assert stderr.decode() == "grayedge.dask: 1 written, 2 skipped\n"
    assert (out / "frame000.png").stat().st_mtime_ns == before["frame000.png"]
    assert (out / "frame001.png").read_bytes() == (expected / "frame001.png").read_bytes()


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
        assert (out / name).read_bytes() == (expected / name).read_bytes(), name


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
    ["--steady", "--high", "0.25", "--format", "png"],
    ["--thresholds", "quantile", "--high", "0.9", "--low", "0.8"],
    ["--thresholds", "absolute", "--high", "40", "--low", "15", "--max-magnitude", "300"],
    # every format the batch command writes comes out the same, its text too
    ["--format", "webp"], ["--format", "tif"], ["--format", "jpg"], ["--format", "pam"],
    ["--format", "png", "--thresholds", "quantile", "--weights", "bt601", "--searched"],
    ["--border", "reflect", "--steady", "--format", "png", "--sigma", "2"],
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
        # Named as given (the files' text records the operand): relative.
        frames.append(os.path.join("in", "frame%03d.pgm" % index))
        grayedge.write(str(tmp_path / frames[-1]), frame)
    out = tmp_path / "out"
    out.mkdir()
    process = run_module(["--scheduler", cluster.address, "--out-dir", str(out)]
                         + options + frames, cwd=str(tmp_path))
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 0, stderr.decode()
    expected = expected_maps(tmp_path, frames, options, cwd=str(tmp_path))
    for name in sorted(os.listdir(expected)):
        assert (out / name).read_bytes() == (expected / name).read_bytes(), (name, options)
    # The command's warning, once, in the runner's words.
    if "--max-magnitude" in options:
        assert stderr.decode().count("grayedge.dask: warning: ") == 1, stderr.decode()
        assert "warning: --max-magnitude " in stderr.decode(), stderr.decode()
    if "--steady" in options:
        (tmp_path / "own").mkdir()
        own = expected_maps(tmp_path / "own", frames, ["--high", "0.25", "--format", "png"],
                            cwd=str(tmp_path))
        assert any(not np.array_equal(grayedge.read(str(own / name)), grayedge.read(str(out / name)))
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


def test_the_client_reports_the_versions_it_would_import_without_importing_them():
    # The runner's client tells the scheduler the same versions (else Dask
    # warns of a mismatch with the workers) without importing pandas.
    show = "import sys, distributed.versions as v; print(sorted(v.get_versions()['packages'].items()))"
    imported = subprocess.run([sys.executable, "-c", show], capture_output=True, text=True,
                              check=True, timeout=60).stdout
    read = subprocess.run([sys.executable, "-c",
                           "import grayedge.dask as d; d.versions_from_metadata(); " + show +
                           "; print('pandas' in sys.modules)"],
                          capture_output=True, text=True, check=True, timeout=60).stdout
    assert read == imported + "False\n"
    assert "pandas" in imported  # what the test is about is there to be read


# One frame in bands (--bands, canny_bands): the bytes of `grayedge edges`.

def seam_frame():
    """Edges whose contrast fades along them: strong at one end and only a
    candidate for tens of rows after, so that only hysteresis joined across
    many seams keeps their weak rows (one strong at its top, one at its
    bottom, one slanted). A weak square stands alone and is dropped; rows
    72 .. 87 hold no candidate."""
    import numpy as np

    yy, xx = np.mgrid[0:96, 0:128]
    frame = np.full((96, 128), 60.0)
    fade = np.clip(230 - 5 * (yy - 4), 90, 230)
    rise = np.clip(90 + 5 * (yy - 34), 90, 230)
    frame[4:70, 4:24] = fade[4:70, 4:24]
    frame[6:68, 36:56] = rise[6:68, 36:56]
    slant = (yy >= 8) & (yy < 66) & (np.abs(xx - 64 - yy // 3) < 6)
    frame[slant] = fade[slant]
    frame[20:40, 100:120] = 90
    return frame.astype(np.uint8)


def test_the_seam_frame_needs_hysteresis_across_bands():
    # What the band tests below rely on, so that they catch a join left out.
    import grayedge

    frame = seam_frame()
    for sigma in (1.0, 2.0):
        joined = grayedge.canny(frame, sigma=sigma) > 0
        strong = grayedge.canny(frame, sigma=sigma, low=0.2) > 0
        weak_rows = (joined & ~strong).any(axis=1).nonzero()[0]
        assert weak_rows.max() - weak_rows.min() > 50, sigma
        candidates = grayedge.canny(frame, sigma=sigma, high=0.1) > 0
        assert candidates[20:40, 100:120].any() and not joined[15:45, 95:125].any()
        assert not candidates[72:88].any()
    # Its edges lie within the kernels' reach of the frame's edges, so that
    # a border mode left out of a stage changes the map.
    maps = [grayedge.canny(frame, sigma=2.0, border=b).tobytes()
            for b in ("zero", "reflect", "replicate")]
    assert len(set(maps)) == 3


@pytest.fixture(scope="module")
def band_client(tmp_path_factory):
    from distributed import Client

    cluster = Cluster(str(tmp_path_factory.mktemp("band-cluster")))
    try:
        cluster.start(workers=2)
        with Client(cluster.address, timeout=60) as client:
            yield client
    finally:
        cluster.stop()


def command_options(options):
    """canny_bands' keywords as grayedge edges options."""
    words = []
    for name, value in options.items():
        words += ["--" + name.replace("_", "-")] if value is True else \
            ["--" + name.replace("_", "-"), str(value)]
    return words


def edges_bytes(tmp_path, src, options):
    out = tmp_path / "one.pgm"
    subprocess.run([GRAYEDGE, "edges"] + command_options(options) + [str(src), str(out)],
                   check=True, timeout=60)
    return out.read_bytes()


def band_input(tmp_path, form):
    import numpy as np
    import grayedge

    frame = seam_frame()
    if form == "ppm":  # gray through --weights
        frame = np.stack([frame, frame // 2 + 40, 255 - frame], axis=2)
    elif form == "pgm16":
        frame = frame.astype(np.uint16) * 257 + (np.arange(128, dtype=np.uint16) % 7)
    if form.startswith("tif"):
        strips = tmp_path / "strips.tif"
        grayedge.write(str(strips), frame)
        if form == "tif":
            return strips
        # tiles of 32 x 16, deflated, in a BigTIFF
        path = tmp_path / "in.tif"
        subprocess.run(["tiffcp", "-8", "-t", "-w", "32", "-l", "16", "-c", "zip", str(strips),
                        str(path)], check=True, timeout=60)
        strips.unlink()
        return path
    path = tmp_path / ("in." + form[:3])
    grayedge.write(str(path), frame)
    return path


class Recorder:
    """A progress that notes the bands done of each stage."""

    def __init__(self):
        self.seen = [(1, 0)]

    def next_stage(self):
        self.seen.append((self.seen[-1][0] + 1, 0))

    def advance(self):
        self.seen[-1] = (self.seen[-1][0], self.seen[-1][1] + 1)


# keep: None keeps the gradients from the statistics to the summaries on
# the test cluster (its workers' memory holds them); False reads the frame
# again for the summaries.
@pytest.mark.parametrize("rows, form, options, threads, keep", [
    (1, "pgm", {}, None, None),
    (2, "pgm", {"sigma": 2.0}, None, False),
    (3, "pgm", {"searched": True, "sigma": 1.5, "low": 0.05}, 2, None),  # parts of 1 and 2 rows
    (3, "pgm", {"searched": True, "sigma": 1.5, "low": 0.05}, 2, False),
    (5, "ppm", {"weights": "bt709", "max_magnitude": 400.0}, None, None),
    (24, "pgm", {"thresholds": "quantile", "high": 0.97, "low": 0.9}, 5, None),
    (7, "pgm16", {"thresholds": "absolute", "high": 5000.0, "low": 1500.0}, None, None),
    (6, "tif", {"sigma": 1.5}, None, None),
    (9, "tif-tiles", {"sigma": 2.0}, 2, None),
    (11, "pgm", {"thresholds": "quantile", "high": 0.99, "low": 0.5, "sigma": 2.0}, None, None),
    (11, "pgm", {"thresholds": "quantile", "high": 0.99, "low": 0.5, "sigma": 2.0}, None, False),
    (5, "pgm", {"border": "reflect", "sigma": 2.0}, None, None),
    (5, "pgm", {"border": "reflect", "sigma": 2.0}, None, False),
    (4, "ppm", {"border": "replicate", "weights": "bt601", "sigma": 2.0}, 2, False),
    (4, "pgm", {"border": "replicate", "thresholds": "quantile", "high": 0.9, "low": 0.5,
                "sigma": 2.0}, None, None),
    (96, "pgm", {"sigma": 2.0}, None, None),   # one band, in parts for the two workers
    (96, "pgm", {}, 1, None),                  # one band, one part
    (1000, "pgm", {}, None, None),             # one band of fewer rows than asked
])
def test_bands_give_the_bytes_of_one_machine(tmp_path, band_client, rows, form, options,
                                             threads, keep):
    from grayedge.dask import canny_bands

    from grayedge._dask_bands import stage_count

    src = band_input(tmp_path, form)
    out = tmp_path / "bands.pgm"
    progress = Recorder()
    report = []
    count = canny_bands(band_client, str(src), str(out), band_rows=rows, threads=threads,
                        progress=progress, keep_gradients=keep, report=report, **options)
    assert count == -(-96 // rows)
    # Every stage's bands, told stage by stage.
    stages = stage_count(options.get("thresholds", "relative"), options.get("max_magnitude"))
    assert progress.seen == [(stage, count) for stage in range(1, stages + 1)]
    # What each stage kept on the workers: the gradients when asked to (or
    # when they fit, as here), and always the runs of the summaries.
    assert [name for name, *_ in report] == \
        ["statistics"] * (stages - 2) + ["summarise", "join", "write"]
    held = [kept > 0 for *_, kept in report]
    assert held == [keep is not False, False][:stages - 2] + [True, False, False]
    assert out.read_bytes() == edges_bytes(tmp_path, src, options), (rows, form, options)
    assert sorted(os.listdir(tmp_path)) == sorted(["bands.pgm", "one.pgm", src.name])


def test_gradients_are_kept_where_the_workers_memory_holds_them(band_client):
    from grayedge._dask_bands import gradients_fit

    class Workers:
        def __init__(self, limits):
            self.limits = limits

        def scheduler_info(self):
            return {"workers": {str(i): {"memory_limit": limit}
                                for i, limit in enumerate(self.limits)}}

    # Bands of 98 rows keep 100 rows of 100 columns, 5 bytes a pixel:
    # 50000 bytes, which a quarter of a worker's limit must hold, and the
    # bands together a quarter of every limit summed.
    two, three = [(0, 98), (98, 98)], [(0, 98), (98, 98), (196, 98)]
    for limits, bands, fit in [([200000, 200000], two, True),
                               ([199999, 10**9], two, False),
                               ([200000, 200000], three, False),
                               ([200000, 400000], three, True),
                               ([0, 10**9], two, False),  # no limit: nothing known
                               ([], two, False)]:
        assert gradients_fit(Workers(limits), bands, 100) == fit, (limits, bands)
    assert gradients_fit(band_client, [(0, 96)], 128)  # the tests above keep them


def test_a_band_is_cut_into_even_parts():
    from grayedge._dask_bands import parts_of

    assert parts_of(10, 7, 3) == [(10, 2), (12, 2), (14, 3)]
    assert parts_of(0, 2, 5) == [(0, 1), (1, 1)]
    assert parts_of(4, 9, 1) == [(4, 9)]


class OnStage:
    """A progress that calls `act` once, when stage `stage` has done `done` bands."""

    def __init__(self, stage, done, act):
        self.stage, self.done, self.act = 1, 0, act
        self.when = (stage, done)

    def next_stage(self):
        self.stage, self.done = self.stage + 1, 0
        self._check()

    def advance(self):
        self.done += 1
        self._check()

    def _check(self):
        if (self.stage, self.done) == self.when:
            self.act()


def test_a_lost_worker_costs_only_its_bands(tmp_path, cluster):
    from distributed import Client
    from grayedge.dask import canny_bands

    src = tmp_path / "in.ppm"
    subprocess.run([MAKE_SAMPLE, str(src), "640", "480", "3"], check=True, timeout=60)
    out = tmp_path / "out" / "bands.pgm"
    out.parent.mkdir()
    # Killed with SIGKILL once the first band of the map is written, the
    # others of its stage on their way.
    progress = OnStage(3, 1, lambda: cluster.kill(cluster.workers[0]))
    with Client(cluster.address, timeout=60) as client:
        canny_bands(client, str(src), str(out), band_rows=8, sigma=float(SIGMA),
                    progress=progress)
    assert cluster.workers[0].poll() is not None
    assert os.listdir(out.parent) == ["bands.pgm"]
    assert out.read_bytes() == edges_bytes(tmp_path, src, {"sigma": SIGMA})


@pytest.mark.parametrize("keep, stage, reason", [
    # The frame loses its last rows once the summaries begin, which read
    # the frame when the statistics kept no gradients.
    (False, 2, "raster ends before all its samples"),
    # The temporary file goes once the map's stage begins.
    (None, 3, "No such file or directory"),
])
def test_a_failed_band_is_named_and_leaves_out_untouched(tmp_path, band_client, keep, stage,
                                                         reason):
    from grayedge.dask import BandFailed, canny_bands

    src = band_input(tmp_path, "pgm")
    whole = src.stat().st_size
    out = tmp_path / "out" / "map.pgm"
    out.parent.mkdir()
    out.write_bytes(b"an earlier map")

    def fault():
        if stage == 2:
            os.truncate(src, whole - 128 * 10)
        else:
            [temporary] = [name for name in os.listdir(out.parent) if name != "map.pgm"]
            os.unlink(out.parent / temporary)

    progress = OnStage(stage, 0, fault)
    with pytest.raises(BandFailed) as failure:
        canny_bands(band_client, str(src), str(out), band_rows=10, progress=progress,
                    keep_gradients=keep)
    assert str(failure.value).startswith("band ")
    assert re.fullmatch(r"band (\d+) of 10 \(rows (\d+) \.\. (\d+)\): (.*)", str(failure.value))
    assert reason in failure.value.reason, failure.value.reason
    assert os.listdir(out.parent) == ["map.pgm"]
    assert out.read_bytes() == b"an earlier map"


def test_an_out_that_cannot_be_written_fails_before_any_task(tmp_path, band_client):
    from grayedge.dask import canny_bands

    src = band_input(tmp_path, "pgm")
    progress = OnStage(1, 1, lambda: pytest.fail("a task ran"))
    with pytest.raises(FileNotFoundError):
        canny_bands(band_client, str(src), str(tmp_path / "missing" / "map.pgm"), band_rows=8,
                    progress=progress)
    with pytest.raises(IsADirectoryError):
        canny_bands(band_client, str(src), str(tmp_path), band_rows=8, progress=progress)
    # So does a border mode the stages do not know, said once and plainly.
    with pytest.raises(ValueError, match="^border must be 'zero', 'reflect' or 'replicate', "
                                         "not 'mirror'$"):
        canny_bands(band_client, str(src), str(tmp_path / "map.pgm"), band_rows=8,
                    progress=progress, border="mirror")
    assert sorted(os.listdir(tmp_path)) == [src.name]


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_ends_a_run_in_bands_with_out_untouched(tmp_path, band_client, number):
    src = tmp_path / "in.ppm"
    subprocess.run([MAKE_SAMPLE, str(src), "2000", "1500", "5"], check=True, timeout=60)
    out = tmp_path / "out"
    out.mkdir()
    (out / "map.pgm").write_bytes(b"an earlier map")
    process = run_module(["--scheduler", band_client.scheduler.address, "--bands", "8",
                          "--sigma", "4", "--out", str(out / "map.pgm"), str(src)])
    deadline = time.monotonic() + 60
    while len(os.listdir(out)) < 2:  # its temporary file is made before any task
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline
        time.sleep(0.005)
    process.send_signal(number)
    stdout, stderr = process.communicate(timeout=60)
    assert process.returncode == 128 + number, stderr.decode()
    assert stderr == b""
    assert os.listdir(out) == ["map.pgm"]
    assert (out / "map.pgm").read_bytes() == b"an earlier map"


def test_a_signal_as_the_temporary_file_is_made_leaves_none(tmp_path, band_client, monkeypatch):
    # The signal above comes once the file is there, on a loaded machine
    # before the run has the name in hand: here at that moment, every time.
    from grayedge import _dask_bands
    from grayedge.dask import canny_bands

    made = _dask_bands.create_temporary

    def made_then_signalled(target):
        temporary = made(target)
        signal.raise_signal(signal.SIGTERM)
        return temporary

    def end(number, frame):
        raise SystemExit(128 + number)

    monkeypatch.setattr(_dask_bands, "create_temporary", made_then_signalled)
    src = band_input(tmp_path, "pgm")
    out = tmp_path / "out"
    out.mkdir()
    previous = signal.signal(signal.SIGTERM, end)
    try:
        with pytest.raises(SystemExit) as ending:
            canny_bands(band_client, str(src), str(out / "map.pgm"), band_rows=8)
        assert signal.getsignal(signal.SIGTERM) is end
    finally:
        signal.signal(signal.SIGTERM, previous)
    assert ending.value.code == 128 + signal.SIGTERM
    assert os.listdir(out) == []
    # Held while a file is made, and as they were when none can be.
    with pytest.raises(FileNotFoundError):
        canny_bands(band_client, str(src), str(tmp_path / "missing" / "map.pgm"), band_rows=8)
    assert signal.getsignal(signal.SIGTERM) is previous


def test_bands_from_the_command_on_a_local_cluster(tmp_path):
    src = band_input(tmp_path, "pgm")
    out = tmp_path / "out"
    out.mkdir()
    # A killed run's temporary goes, a live writer's (locked) stays.
    for name in ("map.pgm.tmp-Ab3dE9", "map.pgm.tmp-live00"):
        (out / name).write_bytes(b"partial")
    with open(out / "map.pgm.tmp-live00", "rb") as live:
        fcntl.flock(live, fcntl.LOCK_EX)
        process = run_module(["--bands", "4", "--sigma", "2", "--border", "reflect",
                              "--out", str(out / "map.pgm"), str(src)])
        stdout, stderr = process.communicate(timeout=180)
    assert process.returncode == 0, stderr.decode()
    assert stderr.decode() == "grayedge.dask: 24 bands written\n"  # no progress off a terminal
    assert sorted(os.listdir(out)) == ["map.pgm", "map.pgm.tmp-live00"]
    assert (out / "map.pgm").read_bytes() == edges_bytes(tmp_path, src,
                                                         {"sigma": "2", "border": "reflect"})


def test_bands_refuse_what_does_not_split(tmp_path, capsys):
    import numpy as np
    import grayedge
    from grayedge import dask

    names = []
    for name, image in [("in.png", None), ("in.jpg", None), ("in.webp", None)]:
        grayedge.write(str(tmp_path / name), np.zeros((8, 8), np.uint8))
        names.append(name)
    (tmp_path / "plain.pgm").write_bytes(b"P2\n2 2\n255\n0 1 2 3\n")
    (tmp_path / "short.pgm").write_bytes(b"P5\n4 4\n255\nab")
    names.append("short.pgm")
    for name, reason in [("in.png", "PNG is not read by offset"),
                         ("in.jpg", "JPEG is not read by offset"),
                         ("in.webp", "WebP is not read in bands"),
                         ("plain.pgm", "PGM (plain) is not read in bands"),
                         ("missing.pgm", "No such file or directory"),
                         ("short.pgm", "PGM raster ends before all its samples\n")]:
        path = tmp_path / name
        assert dask.main(["--bands", "4", str(path), "--out", str(tmp_path / "o.pgm")]) == 1
        line = capsys.readouterr().err
        assert line.startswith("grayedge.dask: %s: %s" % (path, reason)), line
        if name not in ("missing.pgm", "short.pgm"):  # not for a file of a format that splits
            assert line.endswith("; only raw PGM, PPM, PAM and TIFF files split into bands\n"), line
    assert sorted(os.listdir(tmp_path)) == sorted(names + ["plain.pgm"])

    for arguments, message in [
            (["--bands", "4", "a.pgm", "b.pgm", "--out", "o.pgm"], "splits one FILE, not 2"),
            (["--bands", "4", "a.pgm"], "--bands needs --out"),
            (["--bands", "4", "a.pgm", "--out", "o.png"], "writes PGM only"),
            (["--bands", "4", "a.pgm", "--out", "o", "--format", "tif"], "writes PGM only"),
            (["--bands", "4", "a.pgm", "--out", "o", "--steady"], "--steady is for many"),
            (["--bands", "4", "a.pgm", "--out", "o", "--threads", "2"], "--threads is for"),
            (["--bands", "0", "a.pgm", "--out", "o"], "not a number of rows above 0"),
            (["--bands", "4", "a.pgm", "--out", "o", "--border", "mirror"],
             "--border: invalid choice: 'mirror'"),
            (["--out", "o.pgm", "a.pgm"], "--out goes with --bands")]:
        with pytest.raises(SystemExit) as end:
            dask.parse_arguments(arguments)
        assert end.value.code == 2
        assert message in capsys.readouterr().err, arguments


def test_band_progress_on_a_terminal():
    from grayedge._progress import StageProgress

    class Terminal(list):
        def isatty(self):
            return True

        def write(self, text):
            self.append(text)

        def flush(self):
            pass

    now = [0.0]
    terminal = Terminal()
    progress = StageProgress(3, 10, stream=terminal, clock=lambda: now[0])
    for step in range(12):
        now[0] += 0.25
        progress.advance() if step != 9 else progress.next_stage()
    progress.finish()
    # Nothing in the first second; then bands done of bands, redrawn, cleared.
    assert terminal[0] == "\rstage 1/3: 4/10 bands, 4.0 bands/s, 0:07 left\x1b[K"
    assert terminal[-2] == "\rstage 2/3: 2/10 bands, 4.0 bands/s, 0:05 left\x1b[K"
    assert terminal[-1] == "\r\x1b[K"
    quiet = Terminal()
    progress = StageProgress(3, 10, stream=quiet, quiet=True, clock=lambda: now[0])
    now[0] += 5
    progress.advance()
    progress.finish()
    assert quiet == []
