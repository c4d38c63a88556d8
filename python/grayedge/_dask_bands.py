"""One frame's bands as Dask tasks (grayedge.dask.canny_bands).

Three stages, each a task per band: (a) the band's largest magnitude (and
for quantile thresholds its counts), reduced here (skipped where the levels
do not depend on it: absolute thresholds, a given max_magnitude); (b) the band's seam
summary with the frame's levels, joined here across the seams; (c) the
band's rows of the map, written by the task at their offset into one
temporary file beside OUT, which takes OUT's place once every band is in.
The first stage's task reads its band and the halo around it from the
file itself, so what passes through the scheduler is a float, counts or
seam runs per band.

What a band's task makes for the next stage stays on its worker, as the
result of a Dask future this process holds (a small task of its own hands
the client the part it reduces): the gradients of (a), when the workers'
memory holds them, for (b) to threshold and label; the runs (b) found,
for (c) to paint. Dask runs the next stage's task where that result is,
and runs the task that made it again should its worker be lost. Without
room for the gradients, (b) reads the band again and computes them anew.

The temporary file carries the name and the lock of every other writer's
(common/temporary_name.h): this process holds an exclusive flock on it
from its creation to its rename, and the tasks write through descriptors
of their own (pwrite, at offsets that do not overlap). A task run twice,
after its worker was lost, writes the same bytes at the same place.
"""

import errno
import fcntl
import os
import pickle
import random
import re
import signal
import threading
import time

from grayedge import _bands

SPLIT_FORMATS = "raw PGM, PPM, PAM and TIFF"
_ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"


class BandFailed(Exception):
    """A band's task failed: `band` (0-based), its rows and the reason."""

    def __init__(self, band, count, first, rows, reason):
        self.band, self.count, self.first, self.rows, self.reason = band, count, first, rows, reason
        super().__init__("band %d of %d (rows %d .. %d): %s"
                         % (band + 1, count, first, first + rows - 1, reason))


# The tasks, by module reference so that workers import them. A task's
# band may be cut into parts, run on threads of their own (the stages
# release the interpreter lock), when the cluster has more threads than
# there are bands; the seams between parts are joined as the bands' are.

def parts_of(first, rows, threads):
    """(first, rows) of `threads` parts of a band, as even as rows allow."""
    count = max(1, min(threads, rows))
    cuts = [first + rows * k // count for k in range(count + 1)]
    return [(cuts[k], cuts[k + 1] - cuts[k]) for k in range(count)]


def _each(function, items):
    if len(items) == 1:
        return [function(items[0])]
    import gc
    from concurrent.futures import ThreadPoolExecutor

    # No collection while the parts run: a collection inside the worker
    # profiler's sys._current_frames() runs Dask's gc callbacks there, which
    # wait for the interpreter lock while holding the interpreter's thread
    # list, and the parts' threads, taking the lock back from their stage,
    # made that deadlock (a worker hung once in some 30 runs without this).
    enabled = gc.isenabled()
    gc.disable()
    try:
        with ThreadPoolExecutor(len(items)) as pool:
            return list(pool.map(function, items))
    finally:
        if enabled:
            gc.enable()


def _statistics_of(results, counts):
    """(largest, counts) of a band from its parts' (largest, counts, ...)."""
    largest = max(result[0] for result in results)
    if counts is None:
        return largest, None
    if isinstance(counts, str):
        return largest, sum(result[1] for result in results)
    return largest, [sum(result[1][i] for result in results) for i in range(len(counts))]


def statistics_task(src, parts, stage, counts, keep):
    """(largest, counts) of the band's parts together; with `keep`,
    ((largest, counts), the parts' gradients) for the later stages."""
    results = _each(lambda part: _bands.statistics(src, *part, counts=counts, keep=keep, **stage),
                    parts)
    if not keep:
        return _statistics_of(results, counts)
    return _statistics_of(results, counts), [result[2] for result in results]


def kept_statistics_task(kept, parts, counts):
    """statistics_task's second round from the gradients its first kept."""
    results = _each(lambda item: _bands.statistics_of(item[1], *item[0], counts=counts),
                    list(zip(parts, kept[1])))
    return _statistics_of(results, counts)


def summarise_task(src, parts, levels, stage):
    """(the summary of each part, the runs each part's map is painted from)."""
    results = _each(lambda part: _bands.summarise(src, *part, levels, keep=True, **stage), parts)
    return [summary for summary, _ in results], [runs for _, runs in results]


def kept_summarise_task(kept, parts, levels, searched):
    """summarise_task from the gradients the statistics kept."""
    results = _each(lambda item: _bands.summarise_of(item[1], *item[0], levels,
                                                     searched=searched, keep=True),
                    list(zip(parts, kept[1])))
    return [summary for summary, _ in results], [runs for _, runs in results]


def first_of(kept):
    """What a stage's task returns to the client; the rest stays on its worker."""
    return kept[0]


def write_task(kept, reaches, temporary, offset):
    # No O_CREAT: once the run has given up and removed the file, a late
    # task fails instead of leaving a new one.
    fd = os.open(temporary, os.O_WRONLY | os.O_CLOEXEC)
    try:
        _each(lambda item: _bands.write_of(item[0], item[1], fd, offset),
              list(zip(kept[1], reaches)))
    finally:
        os.close(fd)
    return sum(runs[3] for runs in kept[1])


def reason_of(error, path):
    """The reason of a failure, without the file name the caller prints."""
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    text = str(error)
    for name in (path, repr(path)):
        if text.startswith(name + ": "):
            text = text[len(name) + 2:]
    return text if text else type(error).__name__


# Formats that the stages read from the start for every band (fine for a
# few bands in one process, not for many tasks), by their first bytes.
_READ_FROM_THE_START = [(b"\x89PNG", "PNG"), (b"\xff\xd8", "JPEG")]


def refusal(path):
    """None when `path` splits into bands, else why not (the formats that do)."""
    try:
        with open(path, "rb") as stream:
            start = stream.read(8)
    except OSError as error:
        return error.strerror or str(error)
    for magic, name in _READ_FROM_THE_START:
        if start.startswith(magic):
            return "%s is not read by offset; only %s files split into bands" % (name,
                                                                                  SPLIT_FORMATS)
    try:
        _bands.frame(path)
    except ValueError as error:
        reason = reason_of(error, path)
        if " is not read " not in reason:
            return reason  # broken, or over a limit
        reason = re.sub(r" \([^()]* are\)$", "", reason)
        return "%s; only %s files split into bands" % (reason, SPLIT_FORMATS)
    return None


def create_temporary(target):
    """(name, fd) of a new temporary file beside `target`, locked."""
    directory = os.path.dirname(target) or "."
    for _ in range(100):
        suffix = ".tmp-" + "".join(random.choice(_ALPHABET) for _ in range(6))
        name = target + suffix
        try:
            fd = os.open(name, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        except OSError as error:
            if error.errno == errno.ENAMETOOLONG:
                name = os.path.join(directory, ".grayedge" + suffix)
                try:
                    fd = os.open(name, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
                except FileExistsError:
                    continue
            elif error.errno == errno.EEXIST:
                continue
            else:
                raise
        # A remover of dead writers' files may have taken it before it was
        # locked: then it is gone, or going, and another name is tried.
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            taken = False
        except BlockingIOError:
            taken = True
        except OSError:
            taken = False  # a file system without locks has no remover either
        if taken or os.fstat(fd).st_nlink == 0:
            os.close(fd)
            continue
        return name, fd
    raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), target)


class SignalsHeld:
    """Holds SIGINT, SIGTERM and SIGHUP from its making to `release`: a
    signal meanwhile is noted, and given to the handler it was meant for on
    release. Where a handler ends the run (raises), the temporary file is
    then inside the block whose end removes it, not made and left behind.
    Handlers belong to the main thread: elsewhere nothing is held."""

    NUMBERS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def __init__(self):
        self.noted = []
        self.handlers = {}
        if threading.current_thread() is threading.main_thread():
            for number in self.NUMBERS:
                self.handlers[number] = signal.signal(number, self._note)

    def _note(self, number, frame):
        self.noted.append(number)

    def release(self):
        handlers, self.handlers = self.handlers, {}
        noted, self.noted = self.noted, []
        for number, handler in handlers.items():
            signal.signal(number, handler)
        for number in noted:
            handler = handlers[number]
            if callable(handler):
                handler(number, None)
            elif handler == signal.SIG_DFL:
                signal.raise_signal(number)


def keep_owner_and_mode(fd, target):
    """A replaced file's owner, group and mode for the new one."""
    try:
        old = os.stat(target)
    except OSError:
        return
    made = os.fstat(fd)
    if (made.st_uid, made.st_gid) != (old.st_uid, old.st_gid):
        try:
            os.fchown(fd, old.st_uid, old.st_gid)
        except OSError:
            try:
                os.fchown(fd, -1, old.st_gid)
            except OSError:
                pass
    os.fchmod(fd, old.st_mode & 0o7777)


def _sent_bytes(call):
    """A task's arguments as pickled, a future standing for its key."""
    from distributed import Future

    return len(pickle.dumps([arg.key if isinstance(arg, Future) else arg for arg in call],
                            protocol=5))


def _release(futures):
    """Lets the scheduler drop the futures' data once nothing waits on it."""
    for future in futures:
        future.release()


def _stage(client, function, calls, progress, reporting, keep=False):
    """Runs one task per band; their results in the bands' order.

    With `keep`, a task returns (result, kept): the result alone comes to
    the client, kept stays on the task's worker, and the futures that hold
    it are returned too, for the next stage's tasks on the same workers
    (where Dask runs a task that needs them). The caller releases them;
    a worker lost before then takes its kept data along, and Dask computes
    it again from these tasks.

    reporting: (report, failed). `failed(index, error)` gives the exception
    for band `index`'s failure; `report`, a list or None, receives (name,
    seconds, bytes to the tasks, bytes from them, bytes kept on the
    workers) of the stage, the bytes as pickled (what the scheduler
    carries, near enough)."""
    from distributed import as_completed

    report, failed = reporting
    start = time.perf_counter()
    # One message to the scheduler for every band's task (submit sends one
    # a task, a millisecond or more each).
    kept = client.map(function, *zip(*calls), pure=False, retries=1)
    if keep:
        futures = {future: index for index, future in
                   enumerate(client.map(first_of, kept, pure=False, retries=1))}
    else:
        futures = {future: index for index, future in enumerate(kept)}
    results = [None] * len(calls)
    try:
        # Each result is fetched as its task ends, side by side with the
        # others' (one after the other, they cost a round trip each); one
        # held by a worker lost since is fetched once it is computed again.
        for future, result in as_completed(list(futures), with_results=True,
                                           raise_errors=False):
            if future.status == "error":  # the task's failure
                raise failed(futures[future], future.exception())
            if isinstance(result, BaseException):  # cancelled
                raise failed(futures[future], result)
            results[futures[future]] = result
            if progress:
                progress.advance()
    except BaseException:
        client.cancel(kept)  # and what waits on them
        raise
    finally:
        client.cancel(list(futures))
    if report is not None:
        sent = sum(_sent_bytes(call) for call in calls)
        received = sum(len(pickle.dumps(result, protocol=5)) for result in results)
        held = sum(client.nbytes(keys=[f.key for f in kept]).values()) if keep else 0
        name = function.__name__[:-len("_task")]
        report.append((name[len("kept_"):] if name.startswith("kept_") else name,
                       time.perf_counter() - start, sent, received, held))
    if not keep:
        return results
    return results, kept


def stage_count(thresholds, max_magnitude):
    """The stages of a run: quantile thresholds count twice; absolute ones,
    and relative ones with a given max_magnitude, need no statistics."""
    if thresholds == "quantile":
        return 4
    if thresholds == "absolute" or max_magnitude is not None:
        return 2
    return 3


def levels_of(client, src, parts, stage, thresholds, high, low, max_magnitude, pixels, keep,
              progress, reporting):
    """Stage (a): (the frame's levels from every band's statistics, the
    futures of the gradients the bands kept, or None)."""
    if stage_count(thresholds, max_magnitude) == 2:
        # Levels that the frame's largest magnitude plays no part in (the
        # later stages never read it): no statistics needed.
        return _bands.levels(0.0, high=high, low=low, thresholds=thresholds,
                             max_magnitude=max_magnitude), None
    quantile = thresholds == "quantile"
    counts = "upper" if quantile else None
    first_round = _stage(client, statistics_task, [(src, p, stage, counts, keep) for p in parts],
                         progress, reporting, keep)
    first_round, kept = first_round if keep else (first_round, None)
    try:
        largest = max(largest for largest, _ in first_round)
        if progress:
            progress.next_stage()
        if not quantile:
            return _bands.levels(largest, high=high, low=low, thresholds=thresholds,
                                 max_magnitude=max_magnitude), kept
        upper = sum(counts for _, counts in first_round)
        buckets = _bands.quantile_buckets(upper, pixels, high=high, low=low)
        if keep:
            second = _stage(client, kept_statistics_task,
                            [(k, p, buckets) for k, p in zip(kept, parts)], progress, reporting)
        else:
            second = _stage(client, statistics_task,
                            [(src, p, stage, buckets, False) for p in parts], progress, reporting)
        if progress:
            progress.next_stage()
        lower = [sum(counts[i] for _, counts in second) for i in range(len(buckets))]
        return _bands.levels(largest, high=high, low=low, thresholds=thresholds, pixels=pixels,
                             upper=upper, lower=lower), kept
    except BaseException:
        if kept:
            _release(kept)
        raise


# What a band's kept gradients take on its worker: a float and a class a
# pixel, of its rows and one more on either side.
_KEPT_BYTES_A_PIXEL = 5


def gradients_fit(client, bands, width):
    """Whether the workers' memory holds every band's gradients from the
    statistics to the summaries (a quarter of what Dask lets them use, so
    that they never spill): then the summaries do not compute them again.
    Workers without a memory limit say nothing of what they have: no."""
    limits = [info.get("memory_limit") or 0
              for info in client.scheduler_info()["workers"].values()]
    if not limits or min(limits) <= 0:
        return False
    band = max(rows for _, rows in bands) + 2
    total = sum(rows + 2 for _, rows in bands)
    return (_KEPT_BYTES_A_PIXEL * width * band * 4 <= min(limits) and
            _KEPT_BYTES_A_PIXEL * width * total * 4 <= sum(limits))


BORDERS = ("zero", "reflect", "replicate")


def canny_bands(client, src, dst, band_rows, sigma=1.0, low=0.1, high=0.2, searched=False,
                thresholds="relative", max_magnitude=None, weights="lcone", progress=None,
                report=None, threads=None, keep_gradients=None, border="zero"):
    """The edge map of the frame in `src`, detected in bands of `band_rows`
    rows on the cluster of `client`, written to `dst` as a PGM: the bytes of
    grayedge.canny on the whole frame. `src` and `dst` are paths every
    worker sees. `dst` is whole or untouched: on a failure the temporary
    file goes and BandFailed (a band's task failed), ValueError (src does
    not split) or OSError (dst cannot be written) is raised.

    threads: the threads of each band's task (its band cut into as many
    parts); None: two parts for each thread of the cluster (1 when there
    are twice as many bands as threads). keep_gradients:
    whether each band's worker keeps the gradients of the statistics for
    its summary (True) or computes them again (False); None: when the
    workers' memory holds them (gradients_fit). The runs a band's map is
    painted from are always kept, from its summary to its map. progress: a
    _progress.StageProgress told of each band done. report: a list that
    receives (stage, seconds, bytes sent to its tasks, bytes they returned,
    bytes they kept on the workers) of every stage (the statistics twice
    for quantile thresholds). border: what the kernels read beyond the
    frame, "zero", "reflect" or "replicate", as canny's border.
    Returns the number of bands.
    """
    if isinstance(band_rows, bool) or not isinstance(band_rows, int) or band_rows < 1:
        raise ValueError("band_rows must be a number of rows above 0")
    if border not in BORDERS:
        # Said here, not by every band's task.
        raise ValueError("border must be 'zero', 'reflect' or 'replicate', not %r" % (border,))
    src = os.path.abspath(src)
    target = os.path.realpath(dst)
    why = refusal(src)
    if why:
        raise ValueError("%s: %s" % (src, why))
    height, width, _ = _bands.frame(src, weights=weights)
    if os.path.isdir(target):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), dst)
    stage = dict(sigma=sigma, searched=searched, weights=weights, border=border)
    bands = [(f, min(band_rows, height - f)) for f in range(0, height, band_rows)]
    if threads is None:
        # Two parts for each thread of the cluster, so that the stage waits
        # at most about half a part for parts that a loaded machine runs
        # late or two to a core (20 parts of 10 bands on 15 threads may run
        # in two rounds of whole parts).
        threads = -(-2 * sum(client.nthreads().values()) // len(bands))
    parts = [parts_of(f, n, threads) for f, n in bands]
    if keep_gradients is None:
        keep_gradients = gradients_fit(client, bands, width)

    def failed(index, error):
        first, rows = bands[index]
        return BandFailed(index, len(bands), first, rows, reason_of(error, src))

    # Made first, so that an OUT that cannot be written fails before any task.
    held = SignalsHeld()
    try:
        temporary, fd = create_temporary(target)
    except BaseException:
        held.release()
        raise
    runs = None
    try:
        held.release()
        levels, gradients = levels_of(client, src, parts, stage, thresholds, high, low,
                                      max_magnitude, height * width, keep_gradients, progress,
                                      (report, failed))
        if gradients:
            calls = [(g, p, levels, searched) for g, p in zip(gradients, parts)]
            try:
                summaries, runs = _stage(client, kept_summarise_task, calls, progress,
                                         (report, failed), keep=True)
            finally:
                # Released, not cancelled (which would cancel the runs made
                # from them): Dask computes them again should a worker
                # holding runs be lost.
                _release(gradients)
        else:
            summaries, runs = _stage(client, summarise_task,
                                     [(src, p, levels, stage) for p in parts], progress,
                                     (report, failed), keep=True)
        start = time.perf_counter()
        reach = iter(_bands.resolve([s for band in summaries for s in band], height))
        reaches = [[next(reach) for _ in band] for band in summaries]
        del summaries
        if report is not None:
            report.append(("join", time.perf_counter() - start, 0, 0, 0))

        header = _bands.pgm_header(height, width)
        _bands.reserve(fd, len(header) + height * width)
        os.pwrite(fd, header, 0)
        os.ftruncate(fd, len(header) + height * width)
        if progress:
            progress.next_stage()
        _stage(client, write_task,
               [(r, reach, temporary, len(header)) for r, reach in zip(runs, reaches)],
               progress, (report, failed))
        keep_owner_and_mode(fd, target)
        # As every writer's file takes its place: a rename over a large file
        # would have the file system start its writeback before it returns.
        _bands.place(temporary, target, os.dup(fd))
        temporary = None
    finally:
        if temporary is not None:
            try:
                os.unlink(temporary)
            except OSError:
                pass
        os.close(fd)
        if runs:
            _release(runs)
    return len(bands)
