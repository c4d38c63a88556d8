import os
from typing import BinaryIO, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Image = npt.NDArray[np.uint8]

__all__ = ["canny", "decode", "draw_plus", "draw_square", "encode", "read", "to_gray", "write"]
__version__: str

def to_gray(rgb: _Image) -> _Image:
    """(height, width, 3) uint8 -> (height, width) uint8, Round(0.3811 R + 0.5783 G + 0.0402 B)."""

def canny(
    gray: _Image,
    sigma: float = 1.0,
    low: float = 0.1,
    high: float = 0.2,
    searched: bool = False,
    threads: int = 0,
) -> _Image:
    """New (height, width) edge map of 0 and 255. Thresholds are fractions of the
    largest gradient magnitude; sigma (|sigma| <= 64) is the Gaussian's deviation in
    pixels; threads=0 uses every core."""

def read(path: Union[_Path, BinaryIO]) -> _Image:
    """(height, width) or (height, width, 3) uint8 from a PNG, JPEG, TIFF, WebP or Netpbm
    file, or a binary file object. OSError, or ValueError for a rejected file."""

def write(
    path: Union[_Path, BinaryIO],
    image: _Image,
    *,
    quality: Optional[int] = None,
    format: Optional[str] = None,
) -> None:
    """The format of the name's ending (.pgm .ppm .pnm .pam .png .jpg .jpeg .tif .tiff .webp;
    none: PGM for gray, PPM for colour), or format=; quality 1..100 for JPEG (default 95)
    and lossy WebP (default lossless). ValueError for an unknown ending."""

def decode(data: Union[bytes, bytearray, memoryview]) -> _Image:
    """An image from the bytes of its file, as read() reads the file."""

def encode(image: _Image, format: str, *, quality: Optional[int] = None) -> bytes:
    """The bytes of the image's file in `format` ("png", "jpeg", "tiff", "webp", ...)."""

def draw_square(
    image: _Image, x: int, y: int, colour: Optional[Sequence[int]] = None
) -> None:
    """In place: a 5 x 5 outline centred on column x, row y; 255 on gray, colour on RGB."""

def draw_plus(image: _Image, x: int, y: int, value: int = 255) -> None:
    """In place on a gray image: a plus sign 5 pixels across centred on column x, row y."""
