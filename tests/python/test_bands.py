"""The band stages from Python: the map of canny on the whole frame, band by
band from a file, for every band height and threshold mode."""
import os

import numpy as np
import pytest

import grayedge
from grayedge import _bands


def scene(height, width, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = ((x // 9 + y // 7) % 2) * 120 + 40
    disk = (np.hypot(y - height / 2, x - width / 3) < min(height, width) / 4) * 60
    return np.clip(base + disk + rng.integers(0, 30, (height, width)), 0, 255).astype(np.uint8)


@pytest.fixture
def frames(tmp_path):
    gray = scene(53, 71, 1)
    colour = np.stack([scene(47, 38, s) for s in (2, 3, 4)], axis=2)
    deep = (scene(41, 29, 5).astype(np.uint16) * 16 + 7)
    paths = {}
    for name, image, maxval in (("gray.pgm", gray, None), ("colour.ppm", colour, None),
                                ("deep.pgm", deep, 4095)):
        path = tmp_path / name
        grayedge.write(str(path), image, maxval=maxval)
        paths[name] = (path, image)
    return paths


SETTINGS = [
    dict(),
    dict(sigma=2.0, searched=True),
    dict(low=0.3, high=0.15),
    dict(thresholds="absolute", low=20.0, high=70.0),
    dict(thresholds="quantile", low=0.75, high=0.9),
    dict(max_magnitude=150.0),
    dict(border="reflect", sigma=2.0),
    dict(border="replicate", thresholds="quantile", low=0.75, high=0.9, searched=True),
]


@pytest.mark.filterwarnings("ignore:low .* is above high")
@pytest.mark.parametrize("settings", SETTINGS)
def test_bands_give_the_whole_frame_map(frames, tmp_path, settings):
    for name, (path, image) in frames.items():
        gray = grayedge.to_gray(image) if image.ndim == 3 else image
        expected = grayedge.canny(gray, **settings)
        # keep: each stage from what the band's previous stage kept.
        for rows, keep in ((1, False), (2, False), (3, False), (10, False), (1000, False),
                           (1, True), (2, True), (3, True), (10, True), (1000, True)):
            out = tmp_path / "map.pgm"
            _bands.edges_by_bands(str(path), str(out), rows, keep=keep, **settings)
            assert np.array_equal(grayedge.read(str(out)), expected), (name, rows, keep)


def test_stages_in_any_order_and_their_refusals(frames, tmp_path):
    path, image = frames["gray.pgm"]
    height, width, deep = _bands.frame(str(path))
    assert (height, width, deep) == image.shape + (False,)
    assert _bands.by_offset(str(path))
    png = tmp_path / "x.png"
    grayedge.write(str(png), image)
    assert not _bands.by_offset(str(png))
    bands = [(f, min(7, height - f)) for f in range(0, height, 7)]
    largest = max(_bands.statistics(str(path), f, n)[0] for f, n in bands)
    assert largest == grayedge.largest_magnitude(image)
    lv = _bands.levels(largest)
    summaries = [_bands.summarise(str(path), f, n, lv) for f, n in bands]
    reach = _bands.resolve(summaries, height)
    backwards = _bands.resolve(summaries[::-1], height)
    assert all(np.array_equal(a, b) for a, b in zip(reach, backwards[::-1]))
    out = tmp_path / "map.pgm"
    header = _bands.pgm_header(height, width)
    with open(out, "wb") as f:
        f.write(header)
        f.truncate(len(header) + height * width)
    fd = os.open(out, os.O_WRONLY)
    try:
        for (f, n), r in reversed(list(zip(bands, reach))):
            _bands.write(str(path), f, n, lv, r, fd, len(header))
        with pytest.raises(ValueError):  # another band's reach
            _bands.write(str(path), bands[0][0], bands[0][1], lv, reach[1][:0], fd, len(header))
    finally:
        os.close(fd)
    assert np.array_equal(grayedge.read(str(out)), grayedge.canny(image))
    # Kept results stand for their own band only.
    kept = _bands.statistics(str(path), 7, 7, keep=True)[2]
    summary, runs = _bands.summarise_of(kept, 7, 7, lv, keep=True)
    assert summary[0:2] == (7, 7) and len(runs[6]) > 0
    with pytest.raises(ValueError, match="do not cover the band"):
        _bands.summarise_of(kept, 14, 7, lv)
    wide = runs[:6] + (runs[6].copy(),)
    wide[6][0, 1] = width + 1
    fd = os.open(out, os.O_WRONLY)
    try:
        for broken in (wide, runs[:4] + (runs[4] + 1,) + runs[5:]):  # past the frame; a reach too few
            with pytest.raises(ValueError):
                _bands.write_of(broken, reach[1], fd, len(header))
    finally:
        os.close(fd)
    assert np.array_equal(grayedge.read(str(out)), grayedge.canny(image))
    with pytest.raises(ValueError):
        _bands.resolve(summaries[1:], height)  # a gap
    with pytest.raises(ValueError):
        _bands.statistics(str(path), height - 2, 5)  # beyond the frame
    webp = tmp_path / "x.webp"
    grayedge.write(str(webp), image)
    with pytest.raises(ValueError, match="WebP is not read in bands"):
        _bands.frame(str(webp))
    with pytest.raises(FileNotFoundError):
        _bands.frame(str(tmp_path / "missing.pgm"))
    for stage in (lambda: _bands.statistics(str(path), 0, 7, border="mirror"),
                  lambda: _bands.summarise(str(path), 0, 7, lv, border="mirror")):
        with pytest.raises(ValueError, match="border must be 'zero', 'reflect' or 'replicate', "
                                             "not 'mirror'"):
            stage()


def test_files_in_bands_are_the_files_in_memory(frames, tmp_path):
    for name, (path, image) in frames.items():
        for call, kwargs in ((grayedge.edges_file, dict()),
                             (grayedge.edges_file, dict(sigma=2.0, thresholds="quantile",
                                                        low=0.6, high=0.9)),
                             (grayedge.edges_file, dict(sigma=2.0, border="reflect")),
                             (grayedge.edges_file, dict(border="replicate")),
                             (grayedge.gray_file, dict()), (grayedge.gray_file, dict(depth=8))):
            whole, banded = tmp_path / "whole.pgm", tmp_path / "banded.pgm"
            call(str(path), str(whole), **kwargs)
            call(str(path), str(banded), max_memory=4096, **kwargs)
            assert whole.read_bytes() == banded.read_bytes(), (name, call, kwargs)
            if "border" in kwargs:
                expected = grayedge.canny(grayedge.read(str(path), gray="lcone"), **kwargs)
                assert np.array_equal(grayedge.read(str(banded)), expected), (name, kwargs)
        gray = grayedge.to_gray(image) if image.ndim == 3 else image
        assert np.array_equal(grayedge.read(str(whole)),
                              gray if gray.dtype == np.uint8 else (gray.astype(np.uint32) * 255 + 2047) // 4095)
    path = frames["gray.pgm"][0]
    with pytest.raises(ValueError, match="PGM, PNG and TIFF are written in bands"):
        grayedge.edges_file(str(path), str(tmp_path / "x.jpg"), max_memory=4096)
    assert not (tmp_path / "x.jpg").exists()
    grayedge.edges_file(str(path), str(tmp_path / "x.jpg"))  # in memory: any format
    for ending in ("png", "tif"):
        whole, banded = tmp_path / ("whole." + ending), tmp_path / ("banded." + ending)
        grayedge.edges_file(str(path), str(whole))
        grayedge.edges_file(str(path), str(banded), max_memory=4096)
        assert np.array_equal(grayedge.read(str(whole)), grayedge.read(str(banded))), ending


def test_max_memory_takes_bytes_as_an_int(frames, tmp_path):
    path, out = str(frames["gray.pgm"][0]), str(tmp_path / "out.pgm")
    for call in (grayedge.edges_file, grayedge.gray_file):
        for slip in (4096.0, "4M", True, np.float64(4096)):
            with pytest.raises(TypeError, match="max_memory must be an int of bytes"):
                call(path, out, max_memory=slip)
        for below in (0, -1, -2**70):
            with pytest.raises(ValueError, match="above 0"):
                call(path, out, max_memory=below)
        assert not os.path.exists(out)
        # More than any machine holds is no limit: the run in memory.
        call(path, out, max_memory=2**70)
        call(path, str(tmp_path / "small.pgm"), max_memory=np.int64(4096))
        assert open(out, "rb").read() == open(tmp_path / "small.pgm", "rb").read()
        os.remove(out)
