"""Edge maps of many frames on a Dask cluster.

    /usr/bin/python3 -m grayedge.dask [--scheduler tcp://HOST:PORT [--timeout S]]
        [--host ADDRESS] --out-dir DIR [--sigma S] [--low L] [--high H]
        [--searched] [--threads N] [--thresholds relative|absolute|quantile]
        [--max-magnitude V | --steady] [--weights lcone|bt601|bt709|R,G,B]
        [--border zero|reflect|replicate] [--format pgm|ppm|pam|png|jpg|tif|webp] [--skip-existing] [--quiet] FILE...

Run it with the interpreter that has Debian's python3-distributed
(/usr/bin/python3), not another python3 that a PATH puts first.

Each frame is one task: a worker reads FILE, computes its edge map and
writes DIR/NAME.EXT (NAME is FILE's name without its extension), the same
bytes as `grayedge edges --out-dir DIR`, the text on how it was made that
PNG, TIFF, JPEG and WebP files carry too. grayedge.write puts the output
in a temporary file in DIR and renames it, so it is whole or absent; a task
can run twice (a lost worker's frames are run again elsewhere) and gives the
same file. Workers must see FILE and DIR under the same paths (a shared folder)
and import grayedge. Without --scheduler a local cluster is started, which
listens on 127.0.0.1 only (--host to choose another address). DIR is made
when missing, as mkdir -p makes it.

--steady divides every frame's magnitudes by the largest magnitude of the
first FILE that has one, measured here before the frames are handed out,
as `grayedge edges --steady --out-dir` does.

One frame across the cluster:

    /usr/bin/python3 -m grayedge.dask --bands ROWS [--scheduler ...] --out OUT
        [edges options as above, but --steady, --threads, --skip-existing] IN

splits IN (raw PGM, PPM, PAM or TIFF) into bands of ROWS rows, each stage of the
detection a task per band (grayedge.dask.canny_bands), and writes OUT, a
PGM: the bytes of `grayedge edges IN OUT`. IN and OUT are on storage every
worker sees under the same path; OUT is whole or untouched.

Exit status: 0 when every frame is done, 1 when any failed (one line each,
"grayedge.dask: FILE: reason", and a last line "N written, N failed"), or
when the scheduler cannot be reached within --timeout; 2 for a usage error.
"""

import argparse
import contextlib
import logging
import math
import os
import re
import signal
import sys
import tempfile

from grayedge._dask_bands import BandFailed, canny_bands, reason_of, refusal, stage_count
from grayedge._quote import quote_name
import warnings

EXTENSIONS = {"pgm": ".pgm", "ppm": ".ppm", "pam": ".pam", "png": ".png", "jpg": ".jpg",
              "tif": ".tif", "webp": ".webp"}


def output_name(path, extension):
    """DIR-relative output name of an input file: its name without extension."""
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem + extension


def process_frame(path, out_path, sigma, low, high, searched, threads, thresholds="relative",
                  max_magnitude=None, weights="lcone", name=None, steady=False, border="zero"):
    """Writes the edge map of the image at `path` to `out_path`, whole.

    The file carries the text `grayedge edges` writes, `name` (default:
    `path`) as its input: the operand the command would have been given.
    Returns `out_path`. Runs on a worker; raises on an unreadable or rejected
    input or an unwritable output, leaving no partial file behind.
    """
    import grayedge
    from grayedge import _core

    image = grayedge.read(path)
    orientation = _core._orientation(path)
    if image.ndim == 3:
        image = grayedge.to_gray(image, weights=weights)
    levels = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # said once, on the client
        edges = grayedge.canny(image, sigma=sigma, low=low, high=high, searched=searched,
                               threads=threads, thresholds=thresholds,
                               max_magnitude=max_magnitude, levels=levels, border=border)
        # --steady records itself, not the scale it divides by.
        text = _core._edges_text(path if name is None else name, orientation, levels, sigma,
                                 low, high, searched, thresholds,
                                 None if steady else max_magnitude, steady, weights, border)
    # Written to a temporary file beside out_path and renamed: whole or absent.
    grayedge.write(out_path, edges, text=text)
    return out_path


def remove_leftovers(out_dir, outputs):
    """Removes the temporary files that writers of `outputs` (names in
    `out_dir`) left when they were killed mid-write: those no live process
    holds locked. Another writer's files in the folder stay."""
    from grayedge import _core

    return _core._remove_stale_temporaries(out_dir, sorted(outputs))


def _finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError("not a finite number: " + text)
    return value


def _above_zero(text, what):
    value = _finite(text)
    if not value > 0:
        raise argparse.ArgumentTypeError("not a %s above 0: %s" % (what, text))
    return value


def _magnitude(text):
    return _above_zero(text, "magnitude")


def _weights(text):
    if text in ("lcone", "bt601", "bt709"):
        return text
    try:
        values = tuple(float(field) for field in text.split(","))
        import grayedge
        import numpy
        grayedge.to_gray(numpy.zeros((1, 1, 3), numpy.uint8), weights=values)
    except ValueError as error:
        raise argparse.ArgumentTypeError("not lcone, bt601, bt709 or usable R,G,B: %s (%s)"
                                         % (text, error))
    return values


def _non_negative(text):
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError("not a thread count: " + text)
    return value


def _rows(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("not a number of rows above 0: " + text)
    return value


def _seconds(text):
    return _above_zero(text, "time")


def make_parser():
    parser = argparse.ArgumentParser(
        prog="/usr/bin/python3 -m grayedge.dask",
        description="Edge maps of many frames on a Dask cluster; "
                    "the same bytes as `grayedge edges --out-dir`.",
        epilog="Run it with the interpreter that has Debian's python3-distributed.")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="the cluster's scheduler (default: start a local cluster)")
    parser.add_argument("--timeout", type=_seconds, default=5.0, metavar="S",
                        help="give up on reaching --scheduler after S seconds (default 5)")
    parser.add_argument("--host", default="127.0.0.1", metavar="ADDRESS",
                        help="the address that a local cluster's scheduler, workers and their "
                             "HTTP servers listen on (default 127.0.0.1: this machine only)")
    parser.add_argument("--out-dir", metavar="DIR",
                        help="where DIR/NAME.EXT are written (a folder every worker sees; "
                             "made when missing)")
    parser.add_argument("--bands", type=_rows, metavar="ROWS",
                        help="one FILE (raw PGM, PPM, PAM or TIFF) split into bands of ROWS rows, "
                             "each a task; its map to --out")
    parser.add_argument("--out", metavar="OUT",
                        help="with --bands: the map, a PGM (on storage every worker sees)")
    parser.add_argument("--sigma", type=_finite, default=1.0, metavar="S",
                        help="the Gaussian's deviation in pixels (default 1; |S| at most 64)")
    parser.add_argument("--low", type=_finite, default=0.1, metavar="L",
                        help="weak threshold (default 0.1; what it measures: --thresholds)")
    parser.add_argument("--high", type=_finite, default=0.2, metavar="H",
                        help="strong threshold (default 0.2)")
    parser.add_argument("--searched", action="store_true",
                        help="size the kernel by search and use the searched variant's "
                             "suppression")
    parser.add_argument("--thresholds", choices=["relative", "absolute", "quantile"],
                        default="relative",
                        help="what --low and --high are (as grayedge edges --thresholds)")
    parser.add_argument("--weights", type=_weights, default="lcone",
                        metavar="lcone|bt601|bt709|R,G,B",
                        help="a colour frame's gray weights (as grayedge edges --weights)")
    parser.add_argument("--border", choices=["zero", "reflect", "replicate"], default="zero",
                        help="what the kernels read beyond the frame (as grayedge edges --border): "
                             "zero (default), the rows and columns reflected about the edge "
                             "sample, or the edge samples repeated")
    steady = parser.add_mutually_exclusive_group()
    steady.add_argument("--max-magnitude", type=_magnitude, metavar="V",
                        help="relative thresholds: divide by V instead of each frame's largest")
    steady.add_argument("--steady", action="store_true",
                        help="divide every frame by the first frame's largest magnitude")
    parser.add_argument("--threads", type=_non_negative, metavar="N",
                        help="threads per frame (default 1: frames run side by side; 0: every core)")
    parser.add_argument("--format", choices=sorted(EXTENSIONS),
                        help="the outputs' format (default pgm; pgm only with --bands)")
    parser.add_argument("--skip-existing", action="store_true",
                        help="leave frames whose output exists alone")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="no last line counting the frames written, skipped and failed")
    parser.add_argument("files", nargs="+", metavar="FILE",
                        help="the frames: any image grayedge reads")
    return parser


# Options of many frames that one frame in bands has no use for.
_FRAMES_ONLY = [("out_dir", "--out-dir"), ("steady", "--steady"), ("skip_existing", "--skip-existing")]
# The extensions whose format grayedge edges would write instead of PGM.
_NOT_PGM = {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".webp", ".ppm", ".pam"}


def parse_arguments(argv):
    parser = make_parser()
    options = parser.parse_args(argv)
    if options.bands is None:
        if options.out is not None:
            parser.error("--out goes with --bands (many frames go to --out-dir)")
        if options.out_dir is None:
            parser.error("the following arguments are required: --out-dir")
        if options.format is None:
            options.format = "pgm"
        if options.threads is None:
            options.threads = 1
        return options
    for name, option in _FRAMES_ONLY:
        if getattr(options, name):
            parser.error("%s is for many frames, not --bands" % option)
    if options.threads is not None:
        parser.error("--threads is for many frames, not --bands (each band is one thread)")
    if options.out is None:
        parser.error("--bands needs --out OUT")
    if len(options.files) != 1:
        parser.error("--bands splits one FILE, not %d" % len(options.files))
    if (options.format or "pgm") != "pgm" or \
            os.path.splitext(options.out)[1].lower() in _NOT_PGM:
        parser.error("--bands writes PGM only, not %s"
                     % (options.format if options.format not in (None, "pgm") else options.out))
    options.format = "pgm"
    return options


def local_cluster(workers, scratch, host):
    """A cluster on this machine whose servers all listen on `host` alone:
    the scheduler, the workers and their nannies, and the HTTP servers that
    each of them starts even without a dashboard (which, given no address,
    would listen on every interface).

    Its servers say nothing below CRITICAL: the run tells each frame's
    failure itself, and what Dask logs as errors on a cluster that the run
    starts and stops is its own shutdown (a worker's heartbeat cut off by
    the scheduler closing first, on a loaded machine)."""
    from distributed import LocalCluster

    http = "[%s]:0" % host if ":" in host else "%s:0" % host
    return LocalCluster(n_workers=workers, threads_per_worker=1, host=host,
                        dashboard_address=None, worker_dashboard_address=http,
                        scheduler_kwargs={"dashboard": False, "dashboard_address": http},
                        silence_logs=logging.CRITICAL, local_directory=scratch)


def summary(written, skipped, failed):
    """The last line, "118 written, 2 failed"; the skipped and failed only when there are any."""
    text = "%d written" % written
    if skipped:
        text += ", %d skipped" % skipped
    if failed:
        text += ", %d failed" % failed
    return text


def plan(files, out_dir, extension, skip_existing):
    """(input, output) pairs to run, and (input, reason) failures found up front."""
    jobs, failures, claimed = [], [], {}
    for path in files:
        out_path = os.path.join(out_dir, output_name(path, extension))
        if out_path in claimed:
            failures.append((path, "same output name as " + quote_name(claimed[out_path])))
            continue
        claimed[out_path] = path
        if skip_existing and os.path.exists(out_path):
            continue
        if os.path.exists(out_path) and os.path.exists(path) and os.path.samefile(path, out_path):
            failures.append((path, "its output %s is this file itself; choose another --out-dir"
                             % quote_name(out_path)))
            continue
        jobs.append((path, out_path))
    return jobs, failures


def steady_scale(files, options):
    """The largest magnitude of the first file that loads and has one, or None."""
    import grayedge

    for path in files:
        try:
            image = grayedge.read(path)
        except (OSError, ValueError):
            continue  # reported when its frame runs
        if image.ndim == 3:
            image = grayedge.to_gray(image, weights=options.weights)
        largest = grayedge.largest_magnitude(image, sigma=options.sigma,
                                             searched=options.searched, border=options.border)
        if largest > 0:
            return largest
    return None


def _as_options(text, steady):
    """A warning in canny's keywords ("low (0.5)") in the runner's options ("--low 0.5")."""
    def option(match):
        name, value = match.group(1), match.group(2)
        if name == "max_magnitude":
            return "--steady" if steady else "--max-magnitude " + value
        return "--%s %s" % (name, value)
    return re.sub(r"\b(high|low|sigma|max_magnitude) \(([^()]*)\)", option, text)


def warn_of_settings(options):
    """One line for each setting that cannot work, as grayedge edges says it."""
    import numpy
    import grayedge

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        # The largest magnitude of --steady is not known yet: any will do.
        scale = 1.0 if options.steady else options.max_magnitude
        grayedge.canny(numpy.zeros((1, 1), numpy.uint8), sigma=options.sigma,
                       low=options.low, high=options.high, searched=options.searched,
                       thresholds=options.thresholds, max_magnitude=scale)
    for warning in caught:
        print("grayedge.dask: warning: %s" % _as_options(str(warning.message), options.steady),
              file=sys.stderr)


def run(client, jobs, options):
    """Runs the jobs on the cluster; returns (input, reason) for those that failed."""
    from distributed import as_completed
    import grayedge.dask as module  # by reference, so that workers import it

    futures = {}
    for path, out_path in jobs:
        absolute = os.path.abspath(path)
        future = client.submit(module.process_frame, absolute, out_path, options.sigma,
                               options.low, options.high, options.searched, options.threads,
                               options.thresholds, options.max_magnitude, options.weights,
                               path, options.steady, options.border, retries=1, pure=False)
        futures[future] = (path, absolute)
    failures = []
    for future in as_completed(list(futures)):
        # result() waits for a frame whose worker was lost after it was
        # done: its status is "lost" (no exception) until it runs again.
        try:
            future.result()
        except Exception as error:
            path, absolute = futures[future]
            failures.append((path, reason_of(error, absolute)))
    return failures


class NoCluster(Exception):
    """The cluster cannot be used: the message says why."""


def versions_from_metadata():
    """Has the client read the versions it tells the scheduler of packages
    this process has not imported from their installed metadata.

    distributed's client imports every package it reports (pandas among
    them) to read its version: a tenth of a second for pandas alone, which
    the runner never uses, and more than a stage of a run in bands. The
    metadata names the same version; a package without it is imported as
    before."""
    import importlib.metadata
    from distributed import versions

    asked = getattr(versions, "get_package_info", None)
    if asked is None or getattr(asked, "from_metadata", False):
        return

    def get_package_info(packages):
        found, rest = {}, []
        for package in packages:
            name = package[0] if isinstance(package, (tuple, list)) else package
            if name not in sys.modules:  # an imported one tells its own
                try:
                    found[name] = importlib.metadata.version(name)
                    continue
                except (ValueError, importlib.metadata.PackageNotFoundError):
                    pass
            rest.append(package)
        info = asked(rest)
        info.update(found)
        return info

    get_package_info.from_metadata = True
    versions.get_package_info = get_package_info


@contextlib.contextmanager
def cluster_client(options, tasks):
    """A client of --scheduler, or of a local cluster of at most `tasks` workers."""
    try:
        from distributed import Client
    except ImportError:
        raise NoCluster("%s has no distributed: run it with the interpreter that has "
                        "Debian's python3-distributed (/usr/bin/python3)" % sys.executable)
    versions_from_metadata()
    if options.scheduler:
        try:
            client = Client(options.scheduler, timeout=options.timeout)
        except (OSError, ValueError) as error:
            raise NoCluster("%s: cannot reach the scheduler: %s"
                            % (options.scheduler, reason_of(error, options.scheduler)))
        with client:
            yield client
    else:
        # Workers keep their scratch files in a folder of this run's own.
        with tempfile.TemporaryDirectory(prefix="grayedge-dask-") as scratch, \
                local_cluster(min(tasks, os.cpu_count() or 1), scratch, options.host) as cluster, \
                Client(cluster) as client:
            yield client


def _end_on_signal(number, frame):
    # SIGINT, SIGTERM and SIGHUP end the run quietly, with 128 + the signal
    # as the exit status; on the way out the temporary file goes. What Dask
    # says of the work cut off goes unsaid: futures dropped after their
    # client closed, a close that times out on a loaded machine.
    logging.disable(logging.CRITICAL)
    sys.unraisablehook = lambda unraisable: None
    raise SystemExit(128 + number)


def main_bands(options):
    """One frame in bands: 0 when OUT is written, 1 when not."""
    from grayedge import _bands
    from grayedge._progress import StageProgress

    src, out = options.files[0], options.out
    why = refusal(os.path.abspath(src))
    if why:
        print("grayedge.dask: %s: %s" % (quote_name(src), why), file=sys.stderr)
        return 1
    warn_of_settings(options)
    target = os.path.realpath(out)
    if os.path.isdir(target):
        print("grayedge.dask: %s: Is a directory" % quote_name(out), file=sys.stderr)
        return 1
    # What killed runs into this OUT left (their lock died with them).
    remove_leftovers(os.path.dirname(target), [os.path.basename(target)])
    height = _bands.frame(os.path.abspath(src), weights=options.weights)[0]
    count = -(-height // options.bands)
    stages = stage_count(options.thresholds, options.max_magnitude)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _end_on_signal)
    progress = StageProgress(stages, count, quiet=True)  # until the cluster is up
    # A local cluster has a worker per band, up to a worker per core; the
    # cores left over go to the bands' parts.
    threads = None if options.scheduler else -(-(os.cpu_count() or 1) // count)
    try:
        with cluster_client(options, count) as client:
            # Timed from here, so that a cluster's start counts as no band's.
            progress = StageProgress(stages, count, quiet=options.quiet)
            canny_bands(client, src, out, options.bands, sigma=options.sigma, low=options.low,
                        high=options.high, searched=options.searched,
                        thresholds=options.thresholds, max_magnitude=options.max_magnitude,
                        weights=options.weights, progress=progress, threads=threads,
                        border=options.border)
    except NoCluster as error:
        reason = str(error)
    except BandFailed as error:
        reason = "%s: %s" % (quote_name(src), error)
    except OSError as error:  # OUT, or its temporary file beside it
        reason = "%s: %s" % (quote_name(out), error.strerror or error)
    except ValueError as error:
        reason = "%s: %s" % (quote_name(src), reason_of(error, os.path.abspath(src)))
    else:
        reason = None
    finally:
        progress.finish()
    if reason is not None:
        print("grayedge.dask: " + reason, file=sys.stderr)
        return 1
    if not options.quiet:
        print("grayedge.dask: %d bands written" % count, file=sys.stderr)
    return 0


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    if options.bands is not None:
        return main_bands(options)
    out_dir = os.path.abspath(options.out_dir)
    try:
        os.makedirs(out_dir, exist_ok=True)
    except FileExistsError:
        print("grayedge.dask: %s: Not a directory" % quote_name(options.out_dir), file=sys.stderr)
        return 1
    except OSError as error:
        print("grayedge.dask: %s: %s" % (quote_name(options.out_dir), error.strerror),
              file=sys.stderr)
        return 1
    warn_of_settings(options)
    extension = EXTENSIONS[options.format]
    outputs = {output_name(path, extension) for path in options.files}
    # What an earlier run's killed workers left, so that a rerun, with
    # --skip-existing or not, ends with the folder as a whole run leaves it.
    remove_leftovers(out_dir, outputs)
    jobs, failures = plan(options.files, out_dir, extension, options.skip_existing)
    failures_before_run = list(failures)
    if options.steady:
        options.max_magnitude = steady_scale(options.files, options)
    if jobs:
        try:
            with cluster_client(options, len(jobs)) as client:
                failures += run(client, jobs, options)
        except NoCluster as error:
            print("grayedge.dask: %s" % error, file=sys.stderr)
            return 1
    remove_leftovers(out_dir, outputs)
    order = {path: index for index, path in enumerate(options.files)}
    for path, reason in sorted(failures, key=lambda failure: order[failure[0]]):
        print("grayedge.dask: %s: %s" % (quote_name(path), reason), file=sys.stderr)
    if not options.quiet:
        skipped = len(options.files) - len(jobs) - len(failures_before_run)
        written = len(jobs) - (len(failures) - len(failures_before_run))
        print("grayedge.dask: " + summary(written, skipped, len(failures)), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        status = main()
    except SystemExit as end:  # a signal's, or argparse's
        status = end.code if isinstance(end.code, int) else 1
    # Every file is closed by now, and the client with its cluster: the
    # interpreter's own teardown (distributed's threads, its thousands of
    # modules) would add 0.07 s that does nothing. What it would wait for,
    # the writeback starts of files put in place, is waited for here.
    from grayedge import _bands

    _bands.wait_for_placed()
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
