import os
from typing import BinaryIO, Dict, List, Literal, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Image = npt.NDArray[np.uint8]
_Samples = Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16]]

__all__ = ["canny", "chains", "decode", "draw_plus", "draw_square", "edges_file", "encode", "gray_file",
           "largest_magnitude", "read", "to_gray", "write"]
__version__: str

def to_gray(
    rgb: _Samples,
    weights: Union[Literal["lcone", "bt601", "bt709"], Sequence[float]] = "lcone",
) -> _Samples:
    """(height, width, 3) -> (height, width) of the same dtype (uint8 or uint16),
    Round(r R + g G + b B) with the L-cone weights 0.3811, 0.5783, 0.0402 by default,
    or BT.601's, BT.709's or your own. (height, width, 4) drops the alpha;
    (height, width), (h, w, 1) and (h, w, 2) are gray already."""

_Thresholds = Literal["relative", "absolute", "quantile", "otsu"]

@overload
def canny(
    gray: _Samples,
    sigma: float = 1.0,
    low: float = 0.1,
    high: float = 0.2,
    searched: bool = False,
    threads: int = 0,
    thresholds: _Thresholds = "relative",
    max_magnitude: Optional[float] = None,
    planes: Literal[False] = False,
    ratio: float = 0.5,
    mask: Optional[npt.ArrayLike] = None,
    border: Literal["zero", "reflect", "replicate"] = "zero",
    levels: Optional[Dict[str, float]] = None,
) -> _Image:
    """New (height, width) edge map of 0 and 255. Thresholds are fractions of the
    largest gradient magnitude (or of max_magnitude), magnitudes themselves
    ("absolute"), fractions of the pixels ("quantile") or chosen by Otsu's method
    ("otsu": high (t + 1) / 256, low ratio * high); mask (nonzero inside) keeps
    edges inside and takes the levels there; border "zero", "reflect" (OpenCV's
    BORDER_REFLECT_101) or "replicate" says what lies beyond the image; sigma (|sigma| <= 64) is
    the Gaussian's deviation in pixels; threads=0 uses every core."""

@overload
def canny(
    gray: _Samples,
    sigma: float = 1.0,
    low: float = 0.1,
    high: float = 0.2,
    searched: bool = False,
    threads: int = 0,
    thresholds: _Thresholds = "relative",
    max_magnitude: Optional[float] = None,
    *,
    planes: Literal[True],
    ratio: float = 0.5,
    mask: Optional[npt.ArrayLike] = None,
    border: Literal["zero", "reflect", "replicate"] = "zero",
    levels: Optional[Dict[str, float]] = None,
) -> Tuple[_Image, npt.NDArray[np.float32], _Image]:
    """(edges, normalised magnitude float32, direction classes 1..4 uint8)."""

@overload
def chains(
    gray: _Samples,
    sigma: float = 1.0,
    low: float = 0.1,
    high: float = 0.2,
    searched: bool = False,
    threads: int = 0,
    thresholds: _Thresholds = "relative",
    max_magnitude: Optional[float] = None,
    attributes: Literal[False] = False,
    ratio: float = 0.5,
    mask: Optional[npt.ArrayLike] = None,
    border: Literal["zero", "reflect", "replicate"] = "zero",
) -> List[npt.NDArray[np.float64]]:
    """The edges of canny() as chains: float64 (n, 2) arrays of subpixel (x, y),
    a closed chain's first point repeated at its end."""

@overload
def chains(
    gray: _Samples,
    sigma: float = 1.0,
    low: float = 0.1,
    high: float = 0.2,
    searched: bool = False,
    threads: int = 0,
    thresholds: _Thresholds = "relative",
    max_magnitude: Optional[float] = None,
    *,
    attributes: Literal[True],
    ratio: float = 0.5,
    mask: Optional[npt.ArrayLike] = None,
    border: Literal["zero", "reflect", "replicate"] = "zero",
) -> Tuple[List[npt.NDArray[np.float64]], List[npt.NDArray[np.float64]],
           List[npt.NDArray[np.float64]]]:
    """(chains, magnitudes, angles): (n,) float64 magnitudes as the thresholds
    compare them and gradient angles in radians (0 right, pi/2 down)."""

def largest_magnitude(
    gray: _Samples,
    sigma: float = 1.0,
    searched: bool = False,
    threads: int = 0,
    mask: Optional[npt.ArrayLike] = None,
    border: Literal["zero", "reflect", "replicate"] = "zero",
) -> float:
    """The largest gradient magnitude, what relative thresholds divide by."""

_Weights = Union[Literal["lcone", "bt601", "bt709"], Sequence[float]]

def read(
    path: Union[_Path, BinaryIO],
    depth: Optional[int] = None,
    alpha: bool = False,
    *,
    gray: Union[bool, _Weights] = False,
    orient: bool = True,
) -> _Samples:
    """(height, width) or (height, width, 3) from a PNG, JPEG, TIFF, WebP or Netpbm file,
    or a binary file object; uint16 for files deeper than 8 bits unless depth=8, else
    uint8; alpha=True adds the alpha (opaque where the file has none) as the last
    channel; gray=True (or to_gray's weights) gives to_gray(read(path)), converted
    row by row as the file decodes; turned as its Exif orientation says unless
    orient=False. OSError, or ValueError for a rejected file."""

def write(
    path: Union[_Path, BinaryIO],
    image: _Samples,
    *,
    quality: Optional[int] = None,
    format: Optional[str] = None,
    maxval: Optional[int] = None,
    text: Optional[Dict[str, str]] = None,
) -> None:
    """The format of the name's ending (.pgm .ppm .pnm .pam .png .jpg .jpeg .tif .tiff .webp;
    none: PGM for gray, PPM for colour), or format=; quality 1..100 for JPEG (default 95)
    and lossy WebP (default lossless). maxval: a uint16 array's maximum value, 65535 when
    not given, whatever the samples (a 12-bit image read() gave wants maxval=4095; a
    UserWarning says so). ValueError for an unknown ending."""

def edges_file(
    src: _Path,
    dst: _Path,
    *,
    sigma: float = 1.0,
    low: float = 0.1,
    high: float = 0.2,
    searched: bool = False,
    threads: int = 0,
    thresholds: _Thresholds = "relative",
    max_magnitude: Optional[float] = None,
    weights: _Weights = "lcone",
    depth: Optional[int] = None,
    max_memory: Optional[int] = None,
    border: Literal["zero", "reflect", "replicate"] = "zero",
) -> None:
    """canny(read(src, gray=weights), border=border) written to dst, as `grayedge edges`
    writes it; a frame whose run in memory would pass max_memory bytes (default: what the
    machine has available) runs band by band from a raw Netpbm src into a PGM dst, never
    held whole."""

def gray_file(
    src: _Path,
    dst: _Path,
    *,
    weights: _Weights = "lcone",
    depth: Optional[int] = None,
    max_memory: Optional[int] = None,
) -> None:
    """read(src, gray=weights) written to dst, as `grayedge gray` writes it; in bands as
    edges_file when over max_memory."""

def decode(
    data: Union[bytes, bytearray, memoryview],
    depth: Optional[int] = None,
    alpha: bool = False,
    *,
    gray: Union[bool, _Weights] = False,
    orient: bool = True,
) -> _Samples:
    """An image from the bytes of its file, as read() reads the file."""

def encode(
    image: _Samples,
    format: str,
    *,
    quality: Optional[int] = None,
    maxval: Optional[int] = None,
    text: Optional[Dict[str, str]] = None,
) -> bytes:
    """The bytes of the image's file in `format` ("png", "jpeg", "tiff", "webp", ...);
    maxval: a uint16 array's maximum value (default 65535, with a UserWarning when every
    sample is at most 4095)."""

def draw_square(
    image: _Samples, x: int, y: int, colour: Optional[Sequence[int]] = None
) -> None:
    """In place: a 5 x 5 outline centred on column x, row y; 255 on gray, colour on RGB."""

def draw_plus(image: _Samples, x: int, y: int, value: Optional[int] = None) -> None:
    """In place on a gray image: a plus sign 5 pixels across centred on column x, row y."""
