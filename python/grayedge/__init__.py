"""Exact colour-to-gray conversion and Canny edges on numpy arrays.

Images are numpy arrays of uint8 or uint16: (height, width) or (height, width, 1) for
gray, (height, width, 3) red, green, blue for colour (to_gray also takes
alpha, and drops it); any strides, views included.
Results are the C++ library's to the bit. The functions release the
interpreter lock while they compute, so threads run them side by side.

    import grayedge
    gray = grayedge.to_gray(grayedge.read("photo.png"))
    edges = grayedge.canny(gray, sigma=2.0)
    grayedge.write("edges.png", edges)

Files are PNG, JPEG, TIFF, WebP or Netpbm, written in the format their
name's ending says; decode() and encode() do the same in memory.
"""
import sys as _sys

try:
    import numpy as _numpy  # the compiled module imports it as it loads
except ImportError:
    # One line, not a traceback, from `python -m grayedge.dask` too: runpy
    # prints an ImportError of the package's own name and exits 1.
    raise ImportError("grayedge needs numpy, which %s does not have: run it with the interpreter "
                      "that has Debian's python3-numpy (/usr/bin/python3)" % _sys.executable,
                      name=__name__) from None

from ._arguments import short_type_errors as _short_type_errors
from ._core import (__version__, canny, chains, decode, draw_plus, draw_square, encode,
                    largest_magnitude, read, to_gray, write)
from ._files import edges_file, gray_file

__all__ = ["canny", "chains", "decode", "draw_plus", "draw_square", "edges_file", "encode",
           "gray_file", "largest_magnitude", "read", "to_gray", "write"]

# A wrong keyword or type gets one short line, not pybind11's listing of
# every argument (a whole image among them).
for _name in __all__:
    globals()[_name] = _short_type_errors(globals()[_name])
del _name, _numpy, _sys
