"""Threshold modes, a normaliser of the caller's, the planes and the
warnings of grayedge.canny, against the C++ library's results."""
import warnings

import numpy as np
import pytest

import grayedge
from conftest import read_netpbm


@pytest.fixture(scope="session")
def controls(oracle):
    """(input, expected, keyword arguments) for each run of the oracle's list."""
    runs = []
    for line in (oracle / "controls").read_text().splitlines():
        source, expected, mode, maximum, low, high = line.split()
        arguments = dict(thresholds=mode, low=float(low), high=float(high))
        if float(maximum) > 0:
            arguments["max_magnitude"] = float(maximum)
        runs.append((source, expected, arguments))
    return runs


def test_each_mode_gives_the_librarys_edges(oracle, controls):
    modes = set()
    for source, expected, arguments in controls:
        gray = read_netpbm(oracle / source)
        edges = grayedge.canny(gray, **arguments)
        assert np.array_equal(edges, read_netpbm(oracle / expected)), (source, arguments)
        modes.add(arguments["thresholds"])
    assert modes == {"relative", "absolute", "quantile"}


def test_planes_and_largest_magnitude_are_the_librarys(oracle, controls):
    for source in sorted({run[0] for run in controls}):
        gray = read_netpbm(oracle / source)
        name = source[:-len(".pgm")]
        edges, magnitude, direction = grayedge.canny(gray, planes=True)
        assert np.array_equal(edges, grayedge.canny(gray))
        assert magnitude.dtype == np.float32 and direction.dtype == np.uint8
        assert magnitude.shape == gray.shape and direction.shape == gray.shape
        expected = np.fromfile(oracle / (name + ".magnitude.f32"), np.float32).reshape(gray.shape)
        assert np.array_equal(magnitude.view(np.uint32), expected.view(np.uint32)), source
        classes = np.fromfile(oracle / (name + ".direction.u8"), np.uint8).reshape(gray.shape)
        assert np.array_equal(direction, classes), source
        largest = float((oracle / (name + ".largest")).read_text())
        assert np.float32(grayedge.largest_magnitude(gray)) == np.float32(largest)


def test_levels_are_what_each_mode_resolved():
    yy, xx = np.mgrid[0:40, 0:50]
    gray = np.where(np.hypot(yy - 20, xx - 24) <= 11, 180, 60).astype(np.uint8)
    largest = np.float32(grayedge.largest_magnitude(gray))
    for arguments, normaliser in [(dict(), largest), (dict(max_magnitude=500.0), 500),
                                  (dict(thresholds="absolute", low=20, high=40), 1),
                                  (dict(thresholds="quantile", low=0.8, high=0.9), 1)]:
        for image in (gray, gray.astype(np.uint16) * 257, gray[:, ::-1]):  # both depths, a copy
            levels = {}
            edges = grayedge.canny(image, levels=levels, **arguments)
            assert np.array_equal(edges, grayedge.canny(image, **arguments))
            scale = 257 if image.dtype == np.uint16 else 1
            assert levels["largest_magnitude"] == np.float32(largest * scale), arguments
            assert levels["normaliser"] == np.float32(normaliser * (scale if not arguments else 1))
            if arguments.get("thresholds") == "quantile":
                assert 0 < levels["low"] <= levels["high"] <= levels["largest_magnitude"]
            else:
                assert levels["high"] == np.float32(arguments.get("high", 0.2)), arguments
    with pytest.raises(TypeError):
        grayedge.canny(gray, levels=[])

def test_the_first_frames_largest_keeps_a_still_scene_steady():
    still = np.full((60, 120), 100, np.uint8)
    yy, xx = np.mgrid[0:60, 0:120]
    still[np.hypot(yy - 30, xx - 25) <= 14] = 140
    still[10:50, 45:52] = 125
    frames = [still.copy() for _ in range(8)]
    for index, frame in enumerate(frames[2:], start=2):
        left = 64 + 4 * (index - 2)
        frame[28:32, left:left + 4] = 255
    scale = grayedge.largest_magnitude(frames[0])
    first = grayedge.canny(frames[0], high=0.25)
    for frame in frames[1:]:
        steady = grayedge.canny(frame, high=0.25, max_magnitude=scale)
        assert np.array_equal(steady[:, :59], first[:, :59])
    own = grayedge.canny(frames[5], high=0.25)
    assert not np.array_equal(own[:, :59], first[:, :59])


@pytest.mark.parametrize("arguments, says", [
    (dict(low=0.5, high=0.2), "low (0.5) is above high (0.2)"),
    (dict(high=2.0), "high (2) finds no edge"),
    (dict(sigma=0.1), "sigma (0.1) gives a kernel of a single element"),
    (dict(thresholds="quantile", low=-0.5), "lies outside 0 .. 1"),
    (dict(thresholds="absolute", high=50, low=20, max_magnitude=10.0),
     "max_magnitude (10) changes no edge"),
])
def test_settings_that_cannot_work_warn_and_change_nothing(arguments, says):
    gray = np.zeros((20, 30), np.uint8)
    gray[:, 15:] = 200
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        edges = grayedge.canny(gray, **arguments)
    assert [w.category for w in caught] == [UserWarning]
    assert says in str(caught[0].message)
    assert caught[0].filename == __file__  # points at the caller
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert np.array_equal(edges, grayedge.canny(gray, **arguments))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            grayedge.canny(gray, **arguments)


def test_sound_settings_say_nothing():
    gray = np.zeros((20, 30), np.uint8)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        grayedge.canny(gray)
        grayedge.canny(gray, thresholds="quantile", low=0.7, high=0.9)
        grayedge.canny(gray, thresholds="absolute", low=30, high=80)
        grayedge.canny(gray, high=1.5, max_magnitude=20.0)


@pytest.mark.parametrize("arguments", [
    dict(thresholds="fraction"), dict(max_magnitude=0.0), dict(max_magnitude=-1.0),
    dict(max_magnitude=float("nan")), dict(max_magnitude=float("inf")),
])
def test_values_that_cannot_be_taken_are_value_errors(arguments):
    with pytest.raises(ValueError):
        grayedge.canny(np.zeros((5, 5), np.uint8), **arguments)


def double_sum_gray(rgb, weights):
    """The conversion spelled out in numpy: products and sums in double, red
    first, then Round with a half going down."""
    r, g, b = (rgb[..., k].astype(np.float64) for k in range(3))
    s = r * weights[0]
    s = s + g * weights[1]
    s = s + b * weights[2]
    whole = np.floor(s)
    return (whole + (s - whole > 0.5)).astype(np.uint8)


@pytest.mark.parametrize("weights, values", [
    ("lcone", (0.3811, 0.5783, 0.0402)),
    ("bt601", (0.299, 0.587, 0.114)),
    ("bt709", (0.2126, 0.7152, 0.0722)),
    ((0.25, 0.5, 0.25), (0.25, 0.5, 0.25)),
    ([1, 0, 0], (1.0, 0.0, 0.0)),
])
def test_to_gray_weights_are_the_double_sum(weights, values):
    rng = np.random.default_rng(5)
    rgb = rng.integers(0, 256, (64, 97, 3), dtype=np.uint8)
    rgb[0, :8] = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255),
                  (0, 80, 180), (0, 0, 250), (0, 150, 100)]  # black, white, primaries, halves
    assert np.array_equal(grayedge.to_gray(rgb, weights=weights), double_sum_gray(rgb, values))
    assert np.array_equal(grayedge.to_gray(rgb[:, ::-1], weights=weights),
                          double_sum_gray(rgb[:, ::-1], values))


def test_the_default_weights_are_lcone_and_differ_from_bt601():
    rng = np.random.default_rng(6)
    rgb = rng.integers(0, 256, (40, 50, 3), dtype=np.uint8)
    assert np.array_equal(grayedge.to_gray(rgb), grayedge.to_gray(rgb, weights="lcone"))
    difference = np.abs(grayedge.to_gray(rgb).astype(int) - grayedge.to_gray(rgb, "bt601"))
    assert difference.max() > 5


@pytest.mark.parametrize("weights, error", [
    ("bt2020", ValueError), ((0.5, 0.5, 0.1), ValueError), ((-0.1, 0.6, 0.5), ValueError),
    ((0.3, 0.3), ValueError), ((float("nan"), 0, 0), ValueError), (0.3, TypeError),
])
def test_weights_that_cannot_be_used_are_refused(weights, error):
    with pytest.raises(error):
        grayedge.to_gray(np.zeros((2, 2, 3), np.uint8), weights=weights)
