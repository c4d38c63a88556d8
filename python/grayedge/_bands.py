"""The band stages of one frame read from a file (private).

A frame too large for one process, or spread over many, is detected in
bands of rows; each stage reads its band's rows, and a halo of the kernel's
reach around them, from the file itself (raw PGM, PPM or PAM, 8 or 16 bit,
read by offset; PNG and baseline JPEG, decoded from the start for every
call, which suits a few large bands only; colour converted as ``to_gray``
converts), so nothing of the frame's size passes between the stages. The map is the bytes of ``canny`` on the whole
frame, whatever the bands.

    height, width, deep = frame(src)
    bands = [(first, min(rows, height - first)) for first in range(0, height, rows)]
    # 1. each band's largest magnitude, reduced
    largest = max(statistics(src, f, n, sigma=s)[0] for f, n in bands)
    lv = levels(largest, high=0.2, low=0.1)            # relative or absolute
    # 2. each band's seam summary, joined across seams
    summaries = [summarise(src, f, n, lv, sigma=s) for f, n in bands]
    reach = resolve(summaries, height)                 # one array per band, same order
    # 3. each band's rows of the map, at its offset in one output file
    header = pgm_header(height, width)
    with open(tmp, "wb") as out:
        out.write(header)
        out.truncate(len(header) + height * width)
    fd = os.open(tmp, os.O_WRONLY)
    for (f, n), r in zip(bands, reach):
        write(src, f, n, lv, r, fd, len(header), sigma=s)

Quantile thresholds take one more round of statistics: the upper counts
(``counts="upper"``) of every band summed, then ``quantile_buckets`` gives the
(one or two) buckets whose lower counts every band counts next
(``counts=buckets``), summed per bucket, and ``levels(..., pixels=height *
width, upper=..., lower=[...])`` picks the thresholds.

Every stage takes sigma, searched, border ("zero", "reflect" or "replicate"),
depth (None keeps 16-bit samples, 8 scales them) and weights (a pixmap's
gray) as ``canny`` and ``read`` take them; the stages of one detection must
all get the same. The stages from kept gradients or runs take none of them:
the border is in the gradients already. The values passed between
stages are plain tuples and numpy arrays, so they pickle:

- levels: (normaliser, high, low, largest), floats;
- a summary: (first, rows, top, bottom, strong): the seam runs of the band's
  first and last rows as int32 arrays of (begin, end, label) rows (columns
  begin .. end - 1), and per label whether its component holds a strong
  pixel (uint8);
- a reach: uint8 per label of the band's summary, whether its component,
  joined across every seam, holds a strong pixel;
- kept gradients (statistics with keep=True): (height, first, magnitude,
  classes), float32 and uint8 arrays of rows x width, the band's rows and
  one more on either side;
- kept runs (summarise with keep=True): (height, width, first, rows, seams,
  row_start, runs), row_start uint32 of rows + 1 and runs int32 (begin,
  end, seam) rows, seam -1 for a component that holds a strong pixel
  itself.

A runner that keeps each band's results where its task ran hands them on:

    largest, _, kept = statistics(src, f, n, keep=True, sigma=s)
    summary, runs = summarise_of(kept, f, n, lv, keep=True)
    write_of(runs, reach, fd, len(header))      # after resolve

Errors: OSError for a file that cannot be read or written, ValueError for a
file that is not read by rows, rows outside the frame, or values that do not
belong together (a reach of another band).
"""
import os

from ._core import (_band_by_offset, _band_frame, _band_levels, _band_pgm_header, _band_quantile_buckets,
                    _band_resolve, _band_statistics, _band_statistics_of, _band_summarise,
                    _band_summarise_of, _band_write, _band_write_of, _band_place,
                    _band_reserve, _band_wait_for_placed)


def frame(path, *, depth=None, weights="lcone"):
    """(height, width, deep) of the frame in `path`; deep: 16-bit samples."""
    return _band_frame(path, depth, weights)


def by_offset(path):
    """Whether the file's bands are read by offset (raw Netpbm, TIFF): any band
    costs its own rows. PNG and JPEG are decoded from the start for every
    call, so a band far down costs the rows above it too."""
    return _band_by_offset(path)


def statistics(path, first, rows, *, sigma=1.0, searched=False, depth=None, weights="lcone",
               counts=None, keep=False, border="zero"):
    """Stage 1 for rows first .. first + rows - 1: (largest, counts).

    largest: the band's largest gradient magnitude (float). counts: None; or
    with counts="upper" a uint64 array of 65536, how many of the band's
    magnitudes have each value of their float's upper 16 bits; or with
    counts=[bucket, ...] a list of such arrays, one per bucket, counting the
    lower 16 bits of the magnitudes whose upper bits are that bucket.

    keep=True: (largest, counts, gradients), where gradients are what
    stage 2 would compute again (5 bytes a pixel of the band and of a row
    on either side), for statistics_of and summarise_of.
    """
    return _band_statistics(path, first, rows, sigma, searched, depth, weights, counts, keep,
                            border)


def statistics_of(gradients, first, rows, *, counts=None):
    """statistics() of the band from the gradients it kept."""
    return _band_statistics_of(gradients, first, rows, counts)


def levels(largest, *, high=0.2, low=0.1, thresholds="relative", max_magnitude=None, pixels=0,
           upper=None, lower=None):
    """The levels of the detection from the reduced statistics.

    largest: the largest of every band's. For thresholds="quantile" also
    pixels (height * width), upper (the summed upper counts) and lower (the
    summed lower counts of each bucket quantile_buckets gave, in its order).
    """
    return _band_levels(largest, high, low, thresholds, max_magnitude, pixels, upper, lower)


def quantile_buckets(upper, pixels, *, high=0.2, low=0.1):
    """The buckets whose lower counts quantile thresholds need next."""
    return _band_quantile_buckets(high, low, pixels, upper)


def summarise(path, first, rows, levels, *, sigma=1.0, searched=False, depth=None,
              weights="lcone", keep=False, border="zero"):
    """Stage 2 for rows first .. first + rows - 1: the band's summary.

    keep=True: (summary, runs), runs being the band's runs that stage 3
    paints (those of components that hold a strong pixel or meet a seam),
    for write_of.
    """
    return _band_summarise(path, first, rows, levels, sigma, searched, depth, weights, keep,
                           border)


def summarise_of(gradients, first, rows, levels, *, searched=False, keep=False):
    """summarise() of the band from the gradients statistics() kept."""
    return _band_summarise_of(gradients, first, rows, levels, searched, keep)


def resolve(summaries, height):
    """Joins every band's seam components: one reach per summary, in order.

    The summaries may come in any order; together they must cover rows 0 ..
    height - 1 once, without gaps.
    """
    return _band_resolve(summaries, height)


def write(path, first, rows, levels, reach, fd, offset, *, sigma=1.0, searched=False, depth=None,
          weights="lcone", border="zero"):
    """Stage 3: the band's rows of the map written to descriptor `fd`.

    Row y of the map goes to byte offset + y * width (offset: the length of
    the output's header), with pwrite, so bands may write one file in any
    order, from any process that has it open.
    """
    _band_write(path, first, rows, levels, reach, fd, offset, sigma, searched, depth, weights,
                border)


def write_of(runs, reach, fd, offset):
    """write() of the band from the runs summarise() kept: no gradients."""
    _band_write_of(runs, reach, fd, offset)


def reserve(fd, size):
    """Makes room for a file of `size` bytes open as `fd` before it is
    written, where the file system can, without changing its size (ext4
    then skips its bookkeeping of delayed allocation for every page)."""
    _band_reserve(fd, size)


def place(temporary, target, fd):
    """Puts the finished temporary file at target's name as every writer of
    the library does (a large file's writeback started on a thread of its
    own); takes `fd`, a descriptor of the temporary file that holds its
    lock, and closes it once the file has its name."""
    _band_place(temporary, target, fd)


def wait_for_placed():
    """Waits for what place() left to a thread of its own, as the process's
    exit would (for a process that ends by os._exit)."""
    _band_wait_for_placed()


def pgm_header(height, width):
    """The header of the raw PGM that a banded map is written into."""
    return _band_pgm_header(height, width)


def edges_by_bands(src, dst, band_rows, *, sigma=1.0, low=0.1, high=0.2, searched=False,
                   thresholds="relative", max_magnitude=None, depth=None, weights="lcone",
                   keep=False, border="zero"):
    """Every stage in turn in this process: the map of `src` as a PGM `dst`.

    The model of a runner that spreads the stages; dst is written in place
    (not whole-or-untouched). keep=True hands each band's gradients and
    runs from stage to stage, as a runner whose bands stay where they ran.
    """
    height, width, _ = frame(src, depth=depth, weights=weights)
    stage = dict(sigma=sigma, searched=searched, depth=depth, weights=weights, border=border)
    bands = [(f, min(band_rows, height - f)) for f in range(0, height, band_rows)]
    quantile = thresholds == "quantile"
    first_round = [statistics(src, f, n, counts="upper" if quantile else None, keep=keep,
                              **stage) for f, n in bands]
    kept = [s[2] if keep else None for s in first_round]
    largest = max(s[0] for s in first_round)
    if quantile:
        upper = sum(s[1] for s in first_round)
        buckets = quantile_buckets(upper, height * width, high=high, low=low)
        second = [statistics_of(g, f, n, counts=buckets)[1] if keep else
                  statistics(src, f, n, counts=buckets, **stage)[1]
                  for (f, n), g in zip(bands, kept)]
        lower = [sum(c[i] for c in second) for i in range(len(buckets))]
        lv = levels(largest, high=high, low=low, thresholds=thresholds, pixels=height * width,
                    upper=upper, lower=lower)
    else:
        lv = levels(largest, high=high, low=low, thresholds=thresholds,
                    max_magnitude=max_magnitude)
    if keep:
        labelled = [summarise_of(g, f, n, lv, searched=searched, keep=True)
                    for (f, n), g in zip(bands, kept)]
        summaries = [summary for summary, _ in labelled]
    else:
        summaries = [summarise(src, f, n, lv, **stage) for f, n in bands]
    del kept
    reach = resolve(summaries, height)
    header = pgm_header(height, width)
    with open(dst, "wb") as out:
        out.write(header)
        out.truncate(len(header) + height * width)
    fd = os.open(dst, os.O_WRONLY)
    try:
        for index, ((f, n), r) in enumerate(zip(bands, reach)):
            if keep:
                write_of(labelled[index][1], r, fd, len(header))
            else:
                write(src, f, n, lv, r, fd, len(header), **stage)
    finally:
        os.close(fd)
