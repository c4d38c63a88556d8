"""Otsu thresholds: relative thresholds at Otsu's bin of the magnitude plane
(found here with numpy), the same from the program, held under --steady."""
import os
import subprocess

import numpy as np
import pytest

import grayedge

from conftest import read_netpbm

PHOTO = os.path.join(os.path.dirname(__file__), "..", "..", "data", "mobil000.ppm")


def otsu_bin(normalised):
    bins = np.minimum(np.floor(256.0 * normalised.astype(np.float64)), 255).astype(np.int64)
    histogram = np.bincount(bins.ravel(), minlength=256)
    n0 = np.cumsum(histogram)[:255]
    s0 = np.cumsum(histogram * np.arange(256))[:255]
    n1, s1 = n0[-1] + histogram[255] - n0, (histogram * np.arange(256)).sum() - s0
    split = (n0 > 0) & (n1 > 0)
    d = s0.astype(np.float64) * n1.astype(np.float64) - s1.astype(np.float64) * n0.astype(np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        variance = np.where(split, d * d / (n0.astype(np.float64) * n1.astype(np.float64)), -1.0)
    return int(np.argmax(variance)) if split.any() else 255


def relative_at_otsu(gray, ratio=0.5, **kwargs):
    _, magnitude, _ = grayedge.canny(gray, planes=True, **kwargs)
    high = np.float32(otsu_bin(magnitude) + 1) / np.float32(256)
    return grayedge.canny(gray, high=float(high), low=float(np.float32(ratio) * high), **kwargs)


@pytest.fixture(scope="module")
def photo():
    return grayedge.to_gray(grayedge.read(PHOTO))


@pytest.mark.parametrize("sigma, ratio, searched", [(1.0, 0.5, False), (2.0, 0.3, True)])
def test_otsu_is_relative_at_the_bin_of_the_magnitudes(photo, sigma, ratio, searched):
    otsu = grayedge.canny(photo, sigma=sigma, searched=searched, thresholds="otsu", ratio=ratio)
    assert np.array_equal(otsu, relative_at_otsu(photo, ratio, sigma=sigma, searched=searched))
    assert 0 < otsu.mean() < 255


def test_the_program_gives_the_same_map_and_holds_it_steady(tmp_path, photo):
    program = os.environ.get("GRAYEDGE_CLI")
    if not program:
        pytest.skip("GRAYEDGE_CLI names no program")
    subprocess.run([program, "edges", "-q", "--thresholds", "otsu", "--ratio", "0.4", PHOTO,
                    str(tmp_path / "e.pgm")], check=True)
    assert np.array_equal(read_netpbm(tmp_path / "e.pgm"),
                          grayedge.canny(photo, thresholds="otsu", ratio=0.4))
    # Two frames: the second, darker, under the first one's levels.
    second = (photo // 3).astype(np.uint8)
    frames = grayedge.encode(photo, "pgm") + grayedge.encode(second, "pgm")
    out = subprocess.run([program, "edges", "-q", "--thresholds", "otsu", "--steady", "-", "-"],
                         input=frames, stdout=subprocess.PIPE, check=True).stdout
    first_map = grayedge.decode(out[:len(out) // 2])
    second_map = grayedge.decode(out[len(out) // 2:])
    _, magnitude, _ = grayedge.canny(photo, planes=True)
    high = np.float32(otsu_bin(magnitude) + 1) / np.float32(256)
    held = grayedge.canny(second, high=float(high), low=float(np.float32(0.5) * high),
                          max_magnitude=grayedge.largest_magnitude(photo))
    assert np.array_equal(first_map, grayedge.canny(photo, thresholds="otsu"))
    assert np.array_equal(second_map, held)
    assert not np.array_equal(second_map, grayedge.canny(second, thresholds="otsu"))


def test_a_mask_from_python_and_the_program_gives_the_same_map(tmp_path, photo):
    height, width = photo.shape
    y, x = np.mgrid[0:height, 0:width]
    mask = ((x - width / 3) ** 2 + (y - height / 2) ** 2 < (height / 3) ** 2) | (x > 0.8 * width)
    for thresholds in ["relative", "quantile", "otsu"]:
        masked = grayedge.canny(photo, thresholds=thresholds, mask=mask,
                                **({"high": 0.9, "low": 0.7} if thresholds == "quantile" else {}))
        assert not masked[~mask].any()
        assert masked.any()
        # The same map from a mask of other nonzero values.
        assert np.array_equal(masked, grayedge.canny(
            photo, thresholds=thresholds, mask=mask.astype(np.uint8) * 7,
            **({"high": 0.9, "low": 0.7} if thresholds == "quantile" else {})))
    with pytest.raises(ValueError, match="mask must have the image's shape"):
        grayedge.canny(photo, mask=mask[1:])
    program = os.environ.get("GRAYEDGE_CLI")
    if not program:
        pytest.skip("GRAYEDGE_CLI names no program")
    grayedge.write(tmp_path / "mask.png", (mask * 255).astype(np.uint8))
    subprocess.run([program, "edges", "-q", "--thresholds", "otsu", "--mask", str(tmp_path / "mask.png"),
                    PHOTO, str(tmp_path / "m.pgm")], check=True)
    assert np.array_equal(read_netpbm(tmp_path / "m.pgm"),
                          grayedge.canny(photo, thresholds="otsu", mask=mask))
    grayedge.write(tmp_path / "small.png", (mask[1:] * 255).astype(np.uint8))
    wrong = subprocess.run([program, "edges", "-q", "--mask", str(tmp_path / "small.png"),
                            PHOTO, str(tmp_path / "n.pgm")], stderr=subprocess.PIPE)
    assert wrong.returncode == 1
    assert b"is %d by %d, the image %d by %d" % (width, height - 1, width, height) in wrong.stderr
