"""The package gives the C++ library's results to the bit."""
import numpy as np
import pytest

import grayedge
from conftest import read_netpbm


def views_of(image):
    """The same samples as differently laid out arrays, each with its own name."""
    height, width = image.shape[:2]
    padded = np.zeros((height + 3, 2 * width + 5) + image.shape[2:], image.dtype)
    padded[1:height + 1, 3:3 + 2 * width:2] = image
    flipped = np.ascontiguousarray(image[::-1])
    yield "contiguous", image
    yield "fortran order", np.asfortranarray(image)
    yield "strided window", padded[1:height + 1, 3:3 + 2 * width:2]
    yield "negative steps", flipped[::-1]


def test_canny_matches_the_library_on_shapes_and_scenes(oracle, manifest):
    mismatches = []
    for source, expected_name, options in manifest:
        gray = read_netpbm(oracle / source)
        expected = read_netpbm(oracle / expected_name)
        edges = grayedge.canny(gray, **options)
        if edges.dtype != np.uint8 or not np.array_equal(edges, expected):
            mismatches.append(expected_name)
    assert not mismatches, f"{len(mismatches)} of {len(manifest)} runs differ: {mismatches[:8]}"


@pytest.mark.parametrize("threads", [1, 3, 0])
def test_canny_is_the_same_on_views_and_any_thread_count(oracle, manifest, threads):
    runs = [run for run in manifest if run[0].startswith("wide")]
    for source, expected_name, options in runs[::3]:
        gray = read_netpbm(oracle / source)
        expected = read_netpbm(oracle / expected_name)
        for layout, view in views_of(gray):
            before = view.copy()
            edges = grayedge.canny(view, threads=threads, **options)
            assert np.array_equal(edges, expected), (expected_name, layout)
            assert np.array_equal(view, before), "the argument was changed"
            assert edges.flags.c_contiguous and edges.flags.owndata


def test_to_gray_matches_the_library(oracle):
    rgb = read_netpbm(oracle / "scene.ppm")
    expected = read_netpbm(oracle / "scene.gray.pgm")
    for layout, view in views_of(rgb):
        assert np.array_equal(grayedge.to_gray(view), expected), layout
    # Channels reversed twice: a view with a negative channel step.
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    assert np.array_equal(grayedge.to_gray(bgr[..., ::-1]), expected)


def test_markers_match_the_library(oracle):
    rgb = read_netpbm(oracle / "scene.ppm")
    for layout, view in views_of(rgb.copy()):
        grayedge.draw_square(view, 30, 40, colour=(10, 20, 30))
        grayedge.draw_square(view, 2, 2, (10, 20, 30))
        with pytest.warns(UserWarning, match="nothing drawn"):
            grayedge.draw_square(view, 1, 50, (10, 20, 30))
        assert np.array_equal(view, read_netpbm(oracle / "scene.marked.ppm")), layout

    gray = read_netpbm(oracle / "scene.gray.pgm")
    height, width = gray.shape
    for layout, view in views_of(gray.copy()):
        grayedge.draw_square(view, 10, 7)
        grayedge.draw_plus(view, 20, 9, 77)
        grayedge.draw_plus(view, width - 3, height - 3, value=5)
        with pytest.warns(UserWarning, match="nothing drawn"):
            grayedge.draw_square(view, width - 2, 20)
            grayedge.draw_plus(view, 40, 1, 9)
        assert np.array_equal(view, read_netpbm(oracle / "scene.gray.marked.pgm")), layout


def test_a_marker_on_a_view_changes_only_the_viewed_samples():
    base = np.full((40, 60), 7, np.uint8)
    view = base[5:35:2, 10:50:3]  # 15 x 14, every second row and third column
    grayedge.draw_square(view, 6, 6)
    expected = np.full((40, 60), 7, np.uint8)
    box = expected[5:35:2, 10:50:3]
    box[4:9, 4:9] = 255
    box[5:8, 5:8] = 7
    assert np.array_equal(base, expected)


def test_read_gives_the_library_rasters(oracle):
    assert np.array_equal(grayedge.read(oracle / "scene.ppm"), read_netpbm(oracle / "scene.ppm"))
    assert np.array_equal(grayedge.read(str(oracle / "scene.gray.pgm")),
                          read_netpbm(oracle / "scene.gray.pgm"))


def test_write_then_read_round_trips(oracle, tmp_path):
    rgb = read_netpbm(oracle / "scene.ppm")
    gray = read_netpbm(oracle / "scene.gray.pgm")
    view = rgb[::2, ::-3]
    grayedge.write(tmp_path / "colour.ppm", view)
    assert np.array_equal(grayedge.read(tmp_path / "colour.ppm"), view)
    grayedge.write(tmp_path / "gray", gray.T)  # no known ending: a gray array writes a PGM
    assert np.array_equal(read_netpbm(tmp_path / "gray"), gray.T)
    # A colour array named .pgm is converted as to_gray converts.
    grayedge.write(str(tmp_path / "converted.pgm").encode(), rgb)
    assert np.array_equal(read_netpbm(tmp_path / "converted.pgm"), gray)


def test_a_gray_array_written_as_ppm_repeats_its_samples(oracle, tmp_path):
    gray = read_netpbm(oracle / "scene.gray.pgm")
    grayedge.write(tmp_path / "repeated.ppm", gray)
    assert np.array_equal(grayedge.read(tmp_path / "repeated.ppm"), np.dstack([gray] * 3))


def test_png_round_trips(oracle, tmp_path):
    rgb = read_netpbm(oracle / "scene.ppm")
    gray = read_netpbm(oracle / "scene.gray.pgm")
    grayedge.write(tmp_path / "colour.PNG", rgb[:, ::-1])
    grayedge.write(tmp_path / "gray.png", gray)
    assert np.array_equal(grayedge.read(tmp_path / "colour.PNG"), rgb[:, ::-1])
    assert np.array_equal(grayedge.read(tmp_path / "gray.png"), gray)
