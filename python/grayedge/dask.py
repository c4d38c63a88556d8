"""Edge maps of many frames on a Dask cluster.

    python3 -m grayedge.dask [--scheduler tcp://HOST:PORT] --out-dir DIR
        [--sigma S] [--low L] [--high H] [--searched] [--threads N]
        [--format pgm|ppm|png] [--skip-existing] FILE...

Each frame is one task: a worker reads FILE, computes its edge map and
writes DIR/NAME.EXT (NAME is FILE's name without its extension), the same
bytes as `grayedge edges --out-dir DIR`. grayedge.write puts the output
in a temporary file in DIR and renames it, so it is whole or absent; a task
can run twice (a lost worker's frames are run again elsewhere) and gives the
same file. Workers must see FILE and DIR under the same paths (a shared folder)
and import grayedge. Without --scheduler a local cluster is started.

Exit status: 0 when every frame is done, 1 when any failed (one line each,
"grayedge.dask: FILE: reason"), 2 for a usage error.
"""

import argparse
import logging
import math
import os
import sys
import tempfile

EXTENSIONS = {"pgm": ".pgm", "ppm": ".ppm", "png": ".png"}


def output_name(path, extension):
    """DIR-relative output name of an input file: its name without extension."""
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem + extension


def process_frame(path, out_path, sigma, low, high, searched, threads):
    """Writes the edge map of the image at `path` to `out_path`, whole.

    Returns `out_path`. Runs on a worker; raises on an unreadable or rejected
    input or an unwritable output, leaving no partial file behind.
    """
    import grayedge

    image = grayedge.read(path)
    if image.ndim == 3:
        image = grayedge.to_gray(image)
    edges = grayedge.canny(image, sigma=sigma, low=low, high=high,
                           searched=searched, threads=threads)
    # Written to a temporary file beside out_path and renamed: whole or absent.
    grayedge.write(out_path, edges)
    return out_path


def remove_leftovers(out_dir, outputs):
    """Removes the temporary files that writers of `outputs` (names in
    `out_dir`) left when they were killed mid-write: those no live process
    holds locked. Another writer's files in the folder stay."""
    from grayedge import _core

    return _core._remove_stale_temporaries(out_dir, sorted(outputs))


def _reason(error, path):
    """The reason of a failure, without the file name that the caller prints."""
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    text = str(error)
    if text.startswith(path + ": "):
        text = text[len(path) + 2:]
    return text if text else type(error).__name__


def _finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError("not a finite number: " + text)
    return value


def _non_negative(text):
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError("not a thread count: " + text)
    return value


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m grayedge.dask",
        description="Edge maps of many frames on a Dask cluster; "
                    "the same bytes as `grayedge edges --out-dir`.")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="the cluster's scheduler (default: start a local cluster)")
    parser.add_argument("--out-dir", required=True, metavar="DIR",
                        help="where DIR/NAME.EXT are written (a folder every worker sees)")
    parser.add_argument("--sigma", type=_finite, default=1.0)
    parser.add_argument("--low", type=_finite, default=0.1)
    parser.add_argument("--high", type=_finite, default=0.2)
    parser.add_argument("--searched", action="store_true")
    parser.add_argument("--threads", type=_non_negative, default=1,
                        help="threads per frame (default 1: frames run side by side; 0: every core)")
    parser.add_argument("--format", choices=sorted(EXTENSIONS), default="pgm")
    parser.add_argument("--skip-existing", action="store_true",
                        help="leave frames whose output exists alone")
    parser.add_argument("files", nargs="+", metavar="FILE")
    return parser.parse_args(argv)


def plan(files, out_dir, extension, skip_existing):
    """(input, output) pairs to run, and (input, reason) failures found up front."""
    jobs, failures, claimed = [], [], {}
    for path in files:
        out_path = os.path.join(out_dir, output_name(path, extension))
        if out_path in claimed:
            failures.append((path, "same output name as " + claimed[out_path]))
            continue
        claimed[out_path] = path
        if skip_existing and os.path.exists(out_path):
            continue
        if os.path.exists(out_path) and os.path.exists(path) and os.path.samefile(path, out_path):
            failures.append((path, "its output %s is this file itself; choose another --out-dir"
                             % out_path))
            continue
        jobs.append((path, out_path))
    return jobs, failures


def run(client, jobs, options):
    """Runs the jobs on the cluster; returns (input, reason) for those that failed."""
    from distributed import as_completed
    import grayedge.dask as module  # by reference, so that workers import it

    futures = {}
    for path, out_path in jobs:
        absolute = os.path.abspath(path)
        future = client.submit(module.process_frame, absolute, out_path, options.sigma,
                               options.low, options.high, options.searched, options.threads,
                               retries=1, pure=False)
        futures[future] = (path, absolute)
    failures = []
    for future in as_completed(list(futures)):
        if future.status != "finished":
            path, absolute = futures[future]
            failures.append((path, _reason(future.exception(), absolute)))
    return failures


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    out_dir = os.path.abspath(options.out_dir)
    if not os.path.isdir(out_dir):
        print("grayedge.dask: %s: not a folder" % options.out_dir, file=sys.stderr)
        return 1
    extension = EXTENSIONS[options.format]
    outputs = {output_name(path, extension) for path in options.files}
    # What an earlier run's killed workers left, so that a rerun, with
    # --skip-existing or not, ends with the folder as a whole run leaves it.
    remove_leftovers(out_dir, outputs)
    jobs, failures = plan(options.files, out_dir, extension, options.skip_existing)
    if jobs:
        from distributed import Client, LocalCluster
        if options.scheduler:
            try:
                client = Client(options.scheduler)
            except (OSError, ValueError) as error:
                print("grayedge.dask: %s: cannot reach the scheduler: %s"
                      % (options.scheduler, _reason(error, options.scheduler)), file=sys.stderr)
                return 1
            with client:
                failures += run(client, jobs, options)
        else:
            # Workers keep their scratch files in a folder of this run's own.
            with tempfile.TemporaryDirectory(prefix="grayedge-dask-") as scratch, \
                    LocalCluster(n_workers=min(len(jobs), os.cpu_count() or 1),
                                 threads_per_worker=1, dashboard_address=None,
                                 silence_logs=logging.ERROR, local_directory=scratch) as cluster, \
                    Client(cluster) as client:
                failures += run(client, jobs, options)
    remove_leftovers(out_dir, outputs)
    order = {path: index for index, path in enumerate(options.files)}
    for path, reason in sorted(failures, key=lambda failure: order[failure[0]]):
        print("grayedge.dask: %s: %s" % (path, reason), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
