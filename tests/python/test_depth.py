"""16-bit samples through the package: read keeps them, to_gray, canny,
write and the markers take uint16, all to the C++ library's bits."""
import subprocess
import warnings

import numpy as np
import pytest

import grayedge
from conftest import read_netpbm
from test_exactness import views_of


def reference_gray(rgb):
    """Round(0.3811 R + 0.5783 G + 0.0402 B), summed in that order in double,
    an exact half rounding down."""
    r, g, b = (rgb[..., k].astype(np.float64) for k in range(3))
    s = r * 0.3811
    s = s + g * 0.5783
    s = s + b * 0.0402
    whole = np.floor(s)
    return (whole + (s - whole > 0.5)).astype(np.uint16)


def test_read_keeps_16_bits_and_depth_8_scales(oracle):
    deep = grayedge.read(oracle / "deep.ppm")
    assert deep.dtype == np.uint16 and deep.shape == (97, 233, 3)
    assert np.array_equal(deep, read_netpbm(oracle / "deep.ppm"))
    eight = grayedge.read(oracle / "deep.ppm", depth=8)
    expected = ((deep.astype(np.uint64) * 255 + 32767) // 65535).astype(np.uint8)
    assert eight.dtype == np.uint8 and np.array_equal(eight, expected)
    # A file of 8 bits is uint8 either way.
    assert grayedge.read(oracle / "scene.ppm").dtype == np.uint8
    for depth in (16, 0, "8", 8.0):
        with pytest.raises(ValueError, match="depth must be None"):
            grayedge.read(oracle / "deep.ppm", depth=depth)


def test_to_gray_at_16_bits_matches_the_library_and_the_formula(oracle):
    deep = grayedge.read(oracle / "deep.ppm")
    expected = read_netpbm(oracle / "deep.gray.pgm")
    assert np.array_equal(reference_gray(deep), expected)
    for layout, view in views_of(deep):
        gray = grayedge.to_gray(view)
        assert gray.dtype == np.uint16, layout
        assert np.array_equal(gray, expected), layout
    extremes = np.array([[[65535, 65535, 65535], [65535, 0, 0], [0, 0, 65535], [1, 2, 3]]],
                        np.uint16)
    assert np.array_equal(grayedge.to_gray(extremes), reference_gray(extremes))


def test_canny_on_uint16_matches_the_library(oracle, manifest16):
    for source, expected_name, options in manifest16:
        gray = read_netpbm(oracle / source)
        assert gray.dtype == np.uint16
        expected = read_netpbm(oracle / expected_name)
        # Samples at odd addresses, which the detector does not read in place.
        block = np.zeros(gray.size * 2 + 1, np.uint8)
        unaligned = np.frombuffer(block, np.uint16, gray.size, 1).reshape(gray.shape)
        unaligned.setflags(write=True)
        unaligned[...] = gray
        assert not unaligned.flags.aligned
        for layout, view in [*views_of(gray), ("unaligned", unaligned)]:
            edges = grayedge.canny(view, threads=3, **options)
            assert edges.dtype == np.uint8, layout
            assert np.array_equal(edges, expected), (expected_name, layout)


def test_write_reads_back_at_16_bits(tmp_path, oracle):
    deep = grayedge.read(oracle / "deep.ppm")
    gray = grayedge.to_gray(deep)
    for name, image in (("g.pgm", gray), ("c.ppm", deep), ("c_strided.ppm", deep[::2, ::-3])):
        grayedge.write(tmp_path / name, image)
        assert np.array_equal(grayedge.read(tmp_path / name), image), name
    # A colour array written as PGM is its 16-bit gray.
    grayedge.write(tmp_path / "as_gray.pgm", deep)
    assert np.array_equal(grayedge.read(tmp_path / "as_gray.pgm"), gray)


def test_markers_on_uint16_match_the_library(oracle):
    deep = grayedge.read(oracle / "deep.ppm")
    gray = read_netpbm(oracle / "deep.gray.pgm")
    grayedge.draw_square(deep, 30, 40, (60000, 2000, 1000))
    assert np.array_equal(deep, read_netpbm(oracle / "deep.marked.ppm"))
    grayedge.draw_square(gray, 10, 7)
    grayedge.draw_plus(gray, 20, 9, 40000)
    assert np.array_equal(gray, read_netpbm(oracle / "deep.gray.marked.pgm"))
    assert gray[5, 8] == 65535  # white at 16 bits
    small = np.zeros((5, 5), np.uint16)
    grayedge.draw_plus(small, 2, 2)
    assert small[2, 0] == 65535
    with pytest.raises(ValueError, match="0 .. 65535"):
        grayedge.draw_plus(small, 2, 2, 65536)
    with pytest.raises(ValueError, match="0 .. 255"):
        grayedge.draw_plus(np.zeros((5, 5), np.uint8), 2, 2, 256)


def test_byte_swapped_uint16_is_read_as_its_values(oracle, tmp_path):
    # '>u2' on this machine: the same numbers in the other byte order give
    # the same results as the native array.
    deep = grayedge.read(oracle / "deep.ppm")
    gray = grayedge.to_gray(deep)
    swapped, swapped_gray = deep.astype(">u2"), gray.astype(">u2")
    assert not swapped.dtype.isnative
    for view, native in ((swapped, deep), (swapped[::2, ::-3], deep[::2, ::-3]),
                         (swapped_gray, gray), (swapped_gray.T, gray.T)):
        assert np.array_equal(grayedge.to_gray(view), grayedge.to_gray(native))
        assert grayedge.encode(view, "ppm") == grayedge.encode(native, "ppm")
        grayedge.write(tmp_path / "swapped.png", view)
        assert np.array_equal(grayedge.read(tmp_path / "swapped.png"), native)
    assert np.array_equal(grayedge.to_gray(np.full((4, 4, 3), 1000, ">u2")),
                          np.full((4, 4), 1000, np.uint16))
    edges = grayedge.canny(swapped_gray, sigma=2.0, planes=True)
    for got, want in zip(edges, grayedge.canny(gray, sigma=2.0, planes=True)):
        assert np.array_equal(got, want)
    assert np.array_equal(grayedge.canny(swapped_gray), grayedge.canny(gray))
    assert grayedge.largest_magnitude(swapped_gray) == grayedge.largest_magnitude(gray)
    # The markers draw the values asked for, in the array's own byte order.
    grayedge.draw_square(swapped, 30, 40, (60000, 2000, 1000))
    grayedge.draw_square(deep, 30, 40, (60000, 2000, 1000))
    grayedge.draw_plus(swapped_gray, 20, 9, 40000)
    grayedge.draw_plus(gray, 20, 9, 40000)
    assert np.array_equal(swapped, deep) and np.array_equal(swapped_gray, gray)


@pytest.mark.parametrize("dtype", [np.int16, np.uint32, np.float32, np.int8])
def test_other_dtypes_are_a_type_error_naming_the_accepted_ones(dtype):
    for call in (lambda a: grayedge.canny(a), lambda a: grayedge.draw_plus(a, 2, 2)):
        with pytest.raises(TypeError, match="must have dtype uint8 or uint16"):
            call(np.zeros((5, 5), dtype))
    with pytest.raises(TypeError, match="must have dtype uint8 or uint16"):
        grayedge.to_gray(np.zeros((5, 5, 3), dtype))


def test_read_with_alpha_gives_it_as_the_last_channel(tmp_path, oracle):
    gray_alpha = np.array([[[65535, 7], [300, 0]], [[1, 65535], [2, 3]]], np.uint16)
    (tmp_path / "ga.pam").write_bytes(
        b"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" +
        gray_alpha.astype(">u2").tobytes())
    image = grayedge.read(tmp_path / "ga.pam", alpha=True)
    assert image.dtype == np.uint16 and np.array_equal(image, gray_alpha)
    eight = grayedge.read(tmp_path / "ga.pam", alpha=True, depth=8)
    expected = ((gray_alpha.astype(np.uint64) * 255 + 32767) // 65535).astype(np.uint8)
    assert eight.dtype == np.uint8 and np.array_equal(eight, expected)
    # Without the flag the alpha is dropped, as before.
    assert np.array_equal(grayedge.read(tmp_path / "ga.pam"), gray_alpha[..., 0])
    # A file without alpha gets an opaque channel.
    deep = grayedge.read(oracle / "deep.ppm", alpha=True)
    assert deep.shape == (97, 233, 4) and (deep[..., 3] == 65535).all()
    assert np.array_equal(deep[..., :3], grayedge.read(oracle / "deep.ppm"))
    scene = grayedge.read(oracle / "scene.ppm", alpha=True)
    assert scene.dtype == np.uint8 and (scene[..., 3] == 255).all()


def test_write_states_maxval_so_a_12_bit_file_comes_back_as_it_was(tmp_path):
    samples = np.array([[0, 1, 255], [256, 4094, 4095]], np.uint16)
    (tmp_path / "in.pgm").write_bytes(b"P5\n3 2\n4095\n" + samples.astype(">u2").tobytes())
    image = grayedge.read(tmp_path / "in.pgm")
    assert np.array_equal(image, samples)
    grayedge.write(tmp_path / "out.pgm", image, maxval=4095)
    assert b"\n4095\n" in (tmp_path / "out.pgm").read_bytes()
    assert np.array_equal(grayedge.read(tmp_path / "out.pgm"), samples)
    assert grayedge.encode(image, "pgm", maxval=4095) == (tmp_path / "out.pgm").read_bytes()
    # PNG holds 0..65535: the samples are scaled onto it.
    grayedge.write(tmp_path / "out.png", image, maxval=4095)
    expected = (samples.astype(np.uint64) * 65535 + 2047) // 4095
    assert np.array_equal(grayedge.read(tmp_path / "out.png"), expected)
    with pytest.raises(ValueError, match="above the maximum value 1000"):
        grayedge.write(tmp_path / "never.pgm", image, maxval=1000)
    assert not (tmp_path / "never.pgm").exists()
    for wrong in (0, 65536):
        with pytest.raises(ValueError, match="1 .. 65535"):
            grayedge.write(tmp_path / "never.pgm", image, maxval=wrong)
    with pytest.raises(ValueError, match="uint16"):
        grayedge.encode(samples.astype(np.uint8), "pgm", maxval=200)


def test_writing_12_bit_samples_without_maxval_warns(tmp_path):
    # Without maxval= the file says 65535: the picture 16 times darker.
    samples = np.array([[0, 1, 255], [256, 4094, 4095]], np.uint16)
    for call in (lambda image: grayedge.write(tmp_path / "dark.pgm", image),
                 lambda image: grayedge.encode(image, "png")):
        for image in (samples, np.dstack([samples] * 3)):
            with pytest.warns(UserWarning, match="at most 4095: it is written with maxval 65535"):
                call(image)
    assert b"\n65535\n" in (tmp_path / "dark.pgm").read_bytes()
    # Said neither when maxval is given, nor for 16-bit or black images.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        grayedge.write(tmp_path / "meant.pgm", samples, maxval=65535)
        grayedge.encode(samples, "pgm", maxval=4095)
        grayedge.encode(samples + np.uint16(1), "pgm")  # 4096: beyond 12 bits
        grayedge.encode(np.zeros((3, 3), np.uint16), "png")
        grayedge.encode(samples.astype(np.uint8), "pgm")


def test_read_keeps_tiff_and_webp_alpha(tmp_path):
    # Files of other writers (installed by .ci/run): ImageMagick's TIFF at 8
    # and 16 bits, cwebp's lossless WebP with the colour under alpha 0 kept.
    rng = np.random.default_rng(5)
    for name, image in [("a8", rng.integers(0, 256, (7, 9, 4), np.uint8)),
                        ("a16", rng.integers(0, 65536, (7, 9, 4), np.uint16))]:
        image[0, 0, 3], image[1, 1, 3] = 0, image.max()
        (tmp_path / (name + ".pam")).write_bytes(
            b"P7\nWIDTH 9\nHEIGHT 7\nDEPTH 4\nMAXVAL %d\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
            % np.iinfo(image.dtype).max + image.astype(image.dtype.newbyteorder(">")).tobytes())
        files = [name + ".tif"]
        subprocess.run(["convert", name + ".pam", name + ".tif"], cwd=tmp_path, check=True)
        if image.dtype == np.uint8:
            subprocess.run("convert a8.pam a8.png && cwebp -quiet -lossless -exact a8.png -o a8.webp",
                           shell=True, cwd=tmp_path, check=True)
            files.append(name + ".webp")
        for file in files:
            read = grayedge.read(tmp_path / file, alpha=True)
            assert read.dtype == image.dtype and np.array_equal(read, image), file
            assert np.array_equal(grayedge.read(tmp_path / file), image[..., :3]), file
