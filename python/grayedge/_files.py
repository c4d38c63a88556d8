"""File to file, for frames too large to hold as arrays."""
from ._core import _edges_file_in_bands, _gray_file_in_bands, _over_budget, canny, read, write


def edges_file(src, dst, *, sigma=1.0, low=0.1, high=0.2, searched=False, threads=0,
               thresholds="relative", max_magnitude=None, weights="lcone", depth=None,
               max_memory=None, border="zero"):
    """edges_file(src: str | bytes | os.PathLike, dst: str | bytes | os.PathLike, *, sigma: float = 1.0, low: float = 0.1, high: float = 0.2, searched: bool = False, threads: int = 0, thresholds: str = "relative", max_magnitude: float = None, weights: str | tuple = "lcone", depth: int | None = None, max_memory: int | None = None, border: str = "zero") -> None

The Canny edge map of the image file `src`, written to `dst`.

    The same map as canny(read(src, gray=weights)) with these options, and
    the map of `grayedge edges` (a PGM its bytes; the program's PNG or TIFF
    also records its settings as text, which this one does not). A frame whose run in memory would
    take more than max_memory bytes (default: what the machine has
    available), or more pixels than an array here may hold, runs band by
    band from the file instead, never held whole: src must then be a raw
    PGM, PPM or PAM, a PNG (not interlaced), a baseline JPEG or a TIFF of
    gray or RGB samples, and dst a PGM, PNG or TIFF (ValueError otherwise). dst is written
    whole or not at all. depth=8 scales a deeper file to 8 bits first.
    border: what the kernels read beyond the frame, as canny's border.
    """
    if _over_budget(src, True, max_memory, depth)[0]:
        _edges_file_in_bands(src, dst, sigma, low, high, searched, thresholds, max_magnitude,
                             threads, max_memory, depth, weights, border)
        return
    image = read(src, depth=depth, gray=weights)
    write(dst, canny(image, sigma=sigma, low=low, high=high, searched=searched, threads=threads,
                     thresholds=thresholds, max_magnitude=max_magnitude, border=border))


def gray_file(src, dst, *, weights="lcone", depth=None, max_memory=None):
    """gray_file(src: str | bytes | os.PathLike, dst: str | bytes | os.PathLike, *, weights: str | tuple = "lcone", depth: int | None = None, max_memory: int | None = None) -> None

The image file `src` in gray, written to `dst`, as `grayedge gray` writes it.

    A frame over max_memory runs band by band, as edges_file does; a deeper
    file keeps its depth and maximum value unless depth=8.
    """
    over, maxval = _over_budget(src, False, max_memory, depth)
    if over:
        _gray_file_in_bands(src, dst, max_memory, depth, weights)
        return
    image = read(src, depth=depth, gray=weights)
    write(dst, image, maxval=maxval if image.dtype.itemsize == 2 else None)
