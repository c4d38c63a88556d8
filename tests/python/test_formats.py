"""Every format by name, in memory and through file objects."""
import io

import numpy as np
import pytest

import grayedge

ENDINGS = ["pgm", "ppm", "pnm", "pam", "png", "tif", "tiff", "webp", "jpg", "jpeg"]
LOSSY = {"jpg", "jpeg"}


def scene():
    y, x = np.mgrid[0:23, 0:37]
    rgb = np.stack([x * 7, y * 11, (x + y) * 3], axis=-1).astype(np.uint8)
    return rgb, grayedge.to_gray(rgb)


def expected(image, ending):
    """What a file of this ending holds of the image."""
    if ending == "pgm" and image.ndim == 3:
        return grayedge.to_gray(image)
    if (ending == "ppm" or ending == "webp") and image.ndim == 2:
        return np.repeat(image[:, :, None], 3, axis=2)
    return image


@pytest.mark.parametrize("ending", ENDINGS)
def test_write_by_name_then_read_back(tmp_path, ending):
    for image in scene():
        path = tmp_path / f"x.{ending.upper() if ending == 'png' else ending}"
        grayedge.write(path, image)
        back = grayedge.read(path)
        want = expected(image, ending)
        assert back.shape == want.shape
        if ending in LOSSY:
            assert np.abs(back.astype(int) - want).mean() < 3
        else:
            assert np.array_equal(back, want)
        # The same bytes from encode, and decode reads them alike.
        data = grayedge.encode(image, ending)
        assert data == path.read_bytes()
        assert np.array_equal(grayedge.decode(data), back)
        assert np.array_equal(grayedge.decode(bytearray(data)), back)
        assert np.array_equal(grayedge.decode(memoryview(data)), back)


def test_an_unknown_ending_is_refused_and_writes_nothing(tmp_path):
    rgb, gray = scene()
    # The way out named as Python takes it, not as the program's option.
    with pytest.raises(ValueError, match=r"'\.gif' names no format.*\.webp.*; format= chooses one"):
        grayedge.write(tmp_path / "x.gif", gray)
    assert not (tmp_path / "x.gif").exists()
    grayedge.write(tmp_path / "x.gif", gray, format="png")
    assert (tmp_path / "x.gif").read_bytes()[:4] == b"\x89PNG"
    grayedge.write(tmp_path / "plain", rgb)  # no ending: Netpbm
    assert (tmp_path / "plain").read_bytes()[:2] == b"P6"
    with pytest.raises(ValueError, match="format 'gif' is not one of"):
        grayedge.encode(gray, "gif")


def test_quality(tmp_path):
    rgb, _ = scene()
    assert len(grayedge.encode(rgb, "jpeg", quality=20)) < len(grayedge.encode(rgb, "jpeg"))
    assert b"VP8L" in grayedge.encode(rgb, "webp")
    assert b"VP8 " in grayedge.encode(rgb, "webp", quality=80)
    for wrong, error in [(0, ValueError), (101, ValueError), (9.5, TypeError), (True, TypeError)]:
        with pytest.raises(error, match="quality"):
            grayedge.write(tmp_path / "q.jpg", rgb, quality=wrong)
    assert not (tmp_path / "q.jpg").exists()


def test_file_objects(tmp_path):
    rgb, gray = scene()
    buffer = io.BytesIO()
    grayedge.write(buffer, rgb, format="tiff")
    assert buffer.getvalue()[:2] in (b"II", b"MM")
    buffer.seek(0)
    assert np.array_equal(grayedge.read(buffer), rgb)
    with pytest.raises(ValueError, match="format= is needed"):
        grayedge.write(io.BytesIO(), gray)
    # An open file has a name, which gives the format.
    with open(tmp_path / "f.png", "wb") as f:
        grayedge.write(f, gray)
    with open(tmp_path / "f.png", "rb") as f:
        assert np.array_equal(grayedge.read(f), gray)
    (tmp_path / "plain.pgm").write_text("P2\n1 1\n255\n7\n")
    with open(tmp_path / "plain.pgm", "r") as f:
        with pytest.raises(TypeError, match="binary mode"):
            grayedge.read(f)


def test_decoding_garbage_is_a_value_error():
    for data in [b"", b"GIF89a....", b"RIFF\x10\0\0\0WEBPVP8L", b"II*\0\x08\0\0\0"]:
        with pytest.raises(ValueError):
            grayedge.decode(data)
