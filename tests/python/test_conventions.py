"""What numpy users expect of the package: one-channel and alpha arrays,
markers on arrays of any size and a warning when one is not drawn, and short
TypeErrors for wrong keywords and types."""
import warnings

import numpy as np
import pytest

import grayedge

RNG = np.random.default_rng(11)
GRAY = RNG.integers(0, 256, (20, 30), np.uint8)
RGB = RNG.integers(0, 256, (20, 30, 3), np.uint8)


def test_one_channel_arrays_are_gray_everywhere(tmp_path):
    column = GRAY[:, :, np.newaxis]
    assert column.shape == (20, 30, 1)
    assert np.array_equal(grayedge.canny(column, sigma=1.5), grayedge.canny(GRAY, sigma=1.5))
    assert np.array_equal(grayedge.to_gray(column), GRAY)
    grayedge.write(tmp_path / "column.pgm", column)
    assert np.array_equal(grayedge.read(tmp_path / "column.pgm"), GRAY)
    # The markers draw into the array itself, through its one channel.
    marked, expected = column.copy(), GRAY.copy()
    grayedge.draw_square(marked, 5, 6)
    grayedge.draw_plus(marked, 12, 9, 7)
    grayedge.draw_square(expected, 5, 6)
    grayedge.draw_plus(expected, 12, 9, 7)
    assert np.array_equal(marked[:, :, 0], expected)


def test_to_gray_drops_alpha_and_takes_gray_as_it_is():
    alpha = RNG.integers(0, 256, (20, 30, 1), np.uint8)
    expected = grayedge.to_gray(RGB)
    assert np.array_equal(grayedge.to_gray(np.concatenate([RGB, alpha], axis=2)), expected)
    assert np.array_equal(grayedge.to_gray(np.dstack([GRAY, alpha])), GRAY)
    assert np.array_equal(grayedge.to_gray(GRAY), GRAY)
    assert grayedge.to_gray(GRAY) is not GRAY
    with pytest.raises(ValueError, match=r"\(20, 30, 5\)"):
        grayedge.to_gray(np.zeros((20, 30, 5), np.uint8))


def test_markers_reach_arrays_with_a_side_beyond_int():
    # Every row of this (2**31 + 5, 5) view is the same five bytes, so a
    # marker drawn near the far end shows in them (its column x at least).
    rows = 2**31 + 5
    for draw, value in [
        (lambda image, y: grayedge.draw_square(image, 2, y), 255),
        (lambda image, y: grayedge.draw_plus(image, 2, y, 7), 7),
    ]:
        line = np.zeros(5, np.uint8)
        tall = np.lib.stride_tricks.as_strided(line, (rows, 5), (0, 1))
        draw(tall, rows - 3)  # the last row where the box fits
        assert line[2] == value
        line[:] = 0
        with pytest.warns(UserWarning, match="leaves the 5x2147483653 image"):
            draw(tall, rows - 2)
        assert not line.any()
    wide_line = np.zeros(2**31 + 5, np.uint8)[np.newaxis, :]
    wide = np.lib.stride_tricks.as_strided(wide_line, (5, 2**31 + 5), (0, 1))
    grayedge.draw_square(wide, 2**31 + 2, 2)
    assert list(wide_line[0, -8:]) == [0, 0, 0] + [255] * 5


def test_a_marker_that_does_not_fit_warns_as_the_programs_do():
    image = np.zeros((6, 8), np.uint8)
    with pytest.warns(UserWarning) as caught:
        grayedge.draw_square(image, 1, 1)
        grayedge.draw_plus(image, 2, 4)
    assert [str(w.message) for w in caught] == [
        "draw_square(x=1, y=1): the marker's 5x5 box leaves the 8x6 image; nothing drawn",
        "draw_plus(x=2, y=4): the marker's 5x5 box leaves the 8x6 image; nothing drawn",
    ]
    assert all(w.filename == __file__ for w in caught)  # the caller's line is named
    assert not image.any()
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # one that fits says nothing
        grayedge.draw_square(image, 2, 2)
        with pytest.raises(UserWarning):  # and a warning turned error is raised
            grayedge.draw_plus(image, 0, 0)


BIG = np.zeros((400, 500), np.uint8)


@pytest.mark.parametrize("call, words", [
    (lambda: grayedge.canny(BIG, sgima=2.0),
     ["unexpected keyword argument 'sgima'", "did you mean sigma?",
      "gray, sigma, low, high, searched, threads"]),
    (lambda: grayedge.draw_square(BIG, 4, 4, color=(1, 2, 3)),
     ["'color'", "did you mean colour?", "image, x, y, colour"]),
    (lambda: grayedge.write(BIG), ["missing required argument 'image'"]),
    (lambda: grayedge.to_gray(BIG, "lcone", BIG), ["takes at most 2 arguments (3 given)"]),
    (lambda: grayedge.canny(BIG, 1.0, sigma=2.0), ["multiple values for argument 'sigma'"]),
    (lambda: grayedge.canny(BIG, sigma="2"), ["wrong type", "sigma: str", "sigma: float"]),
    (lambda: grayedge.draw_plus(BIG, 1.5, 2), ["wrong type", "x: float", "x: int"]),
])
def test_wrong_keywords_and_types_get_a_short_type_error(call, words):
    with pytest.raises(TypeError) as raised:
        call()
    text = str(raised.value)
    for word in words:
        assert word in text, text
    assert "\n" not in text and "array(" not in text and len(text) < 300, text
    assert raised.value.__cause__ is None and raised.value.__suppress_context__


@pytest.mark.parametrize("name", grayedge.__all__)
def test_every_function_names_what_it_takes_for_a_wrong_keyword(name):
    with pytest.raises(TypeError, match=r"unexpected keyword argument 'bogus'; %s\(\) takes "
                       % name):
        getattr(grayedge, name)(BIG, bogus=1)
