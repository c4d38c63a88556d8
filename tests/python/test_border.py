"""Border modes from Python and from the program: the same maps."""
import os
import subprocess

import numpy as np
import pytest

import grayedge

from conftest import read_netpbm

PHOTO = os.path.join(os.path.dirname(__file__), "..", "..", "data", "mobil000.ppm")


@pytest.mark.parametrize("border", ["zero", "reflect", "replicate"])
def test_border_modes_give_the_programs_maps(tmp_path, border):
    photo = grayedge.to_gray(grayedge.read(PHOTO))
    edges = grayedge.canny(photo, sigma=2.0, border=border)
    if border != "zero":
        assert not np.array_equal(edges, grayedge.canny(photo, sigma=2.0))
        flat = np.full((20, 30), 77, np.uint8)
        assert not grayedge.canny(flat, sigma=2.0, border=border).any()
    program = os.environ.get("GRAYEDGE_CLI")
    if not program:
        pytest.skip("GRAYEDGE_CLI names no program")
    subprocess.run([program, "edges", "-q", "--sigma", "2", "--border", border, PHOTO,
                    str(tmp_path / "e.pgm")], check=True)
    assert np.array_equal(read_netpbm(tmp_path / "e.pgm"), edges)


def test_an_unknown_border_is_a_value_error():
    with pytest.raises(ValueError, match="border must be 'zero', 'reflect' or 'replicate'"):
        grayedge.canny(np.zeros((5, 5), np.uint8), border="wrap")


def test_largest_magnitude_takes_the_mask_and_the_border():
    photo = grayedge.to_gray(grayedge.read(PHOTO))
    mask = np.zeros(photo.shape, bool)
    mask[100:300, 200:400] = True
    for border in ["zero", "reflect"]:
        largest = grayedge.largest_magnitude(photo, border=border, mask=mask)
        _, magnitude, _ = grayedge.canny(photo, planes=True, border=border, mask=mask,
                                         max_magnitude=largest)
        assert magnitude[mask].max() == 1
    assert grayedge.largest_magnitude(photo, mask=mask) < grayedge.largest_magnitude(photo)


def test_chains_take_the_settings_canny_takes():
    photo = grayedge.to_gray(grayedge.read(PHOTO))
    mask = np.zeros(photo.shape, bool)
    mask[50:400, 100:600] = True
    for kwargs in [{"thresholds": "otsu", "ratio": 0.3}, {"border": "reflect", "mask": mask}]:
        edges = grayedge.canny(photo, **kwargs)
        points = np.concatenate(grayedge.chains(photo, **kwargs))
        # Every edge pixel is a point of one chain (closed chains repeat one).
        pixels = {tuple(p) for p in np.round(points).astype(int)}
        assert pixels == {(x, y) for y, x in zip(*np.nonzero(edges))}
