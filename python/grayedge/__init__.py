"""Exact colour-to-gray conversion and Canny edges on numpy arrays.

Images are numpy arrays of uint8: (height, width) for gray,
(height, width, 3) red, green, blue for colour; any strides, views included.
Results are the C++ library's to the bit. The functions release the
interpreter lock while they compute, so threads run them side by side.

    import grayedge
    gray = grayedge.to_gray(grayedge.read("photo.png"))
    edges = grayedge.canny(gray, sigma=2.0)
    grayedge.write("edges.png", edges)
"""
from ._core import (__version__, canny, draw_plus, draw_square, largest_magnitude, read,
                    to_gray, write)

__all__ = ["canny", "draw_plus", "draw_square", "largest_magnitude", "read", "to_gray", "write"]
