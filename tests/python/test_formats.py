"""Every format by name, in memory and through file objects."""
import io
import os
import subprocess
import threading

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


def layouts(image):
    """The image in the layouts write reads in place and those it copies."""
    flipped = np.ascontiguousarray(image[::-1])
    frozen = image.copy()
    frozen.setflags(write=False)
    odd = np.frombuffer(b"\0" + image.tobytes(), image.dtype, image.size, 1).reshape(image.shape)
    yield "contiguous", image
    yield "every other row", np.repeat(image, 2, axis=0)[::2]
    yield "rows reversed", flipped[::-1]
    yield "columns reversed", np.ascontiguousarray(image[:, ::-1])[:, ::-1]
    yield "transposed", np.ascontiguousarray(np.swapaxes(image, 0, 1)).swapaxes(0, 1)
    yield "read-only", frozen
    if image.itemsize == 2:
        yield "other byte order", image.astype(image.dtype.newbyteorder())
    else:
        yield "unaligned", odd
    if image.ndim == 3:
        yield "channels reversed", np.ascontiguousarray(image[..., ::-1])[..., ::-1]


@pytest.mark.parametrize("ending", ["pgm", "ppm", "pam", "png", "tif"])
def test_every_layout_writes_the_same_bytes(tmp_path, ending):
    rgb, gray = scene()
    for image in [rgb, gray, rgb.astype(np.uint16) * 257, gray.astype(np.uint16) * 250]:
        want = grayedge.encode(image, ending)
        for name, view in layouts(image):
            kept = view.copy()
            path = tmp_path / f"x.{ending}"
            grayedge.write(path, view)
            assert path.read_bytes() == want, (name, image.shape, image.dtype)
            assert grayedge.encode(view, ending) == want, name
            assert np.array_equal(view, kept) and view.dtype == kept.dtype, name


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


class Trickle:
    """A file object whose write() takes at most `most` bytes a call, or
    answers `answer` (as a full non-blocking pipe or a broken writer does)."""

    def __init__(self, most=1000, answer=None, name=None):
        self.most, self.answer, self.data, self.calls = most, answer, b"", 0
        if name:
            self.name = name

    def write(self, data):
        self.calls += 1
        if self.most == 0:
            return self.answer
        taken = bytes(data[:self.most])
        self.data += taken
        return len(taken)


def test_file_objects_that_take_part_of_each_write():
    rgb, _ = scene()
    big = np.tile(rgb, (8, 8, 1))  # 184 x 296 x 3: 163 KB as PPM
    expected_bytes = grayedge.encode(big, "ppm")
    trickle = Trickle(most=1000, name="out.ppm")
    grayedge.write(trickle, big)
    assert trickle.data == expected_bytes
    assert trickle.calls == -(-len(expected_bytes) // 1000)
    for answer in [0, None, -1, "all"]:
        with pytest.raises(OSError, match="took none"):
            grayedge.write(Trickle(most=0, answer=answer), big, format="ppm")
    with pytest.raises(OSError, match="more than it was given"):
        grayedge.write(Trickle(most=0, answer=10**9), big, format="ppm")


def test_a_full_non_blocking_pipe_is_an_os_error():
    # A raw pipe without a reader takes what fits (64 KiB on Linux), then
    # answers None: that is a failure, not success.
    rgb, _ = scene()
    big = np.tile(rgb, (12, 12, 1))  # 367 KB as PPM
    read_end, write_end = os.pipe()
    try:
        os.set_blocking(write_end, False)
        with open(write_end, "wb", buffering=0, closefd=False) as pipe:
            with pytest.raises(OSError, match="returned None"):
                grayedge.write(pipe, big, format="ppm")
        # With a reader at the other end a blocking one gets every byte.
        os.set_blocking(write_end, True)
        received = []
        reader = threading.Thread(target=lambda: received.append(read_all(read_end)))
        drain_pipe(read_end)
        reader.start()
        with open(write_end, "wb", buffering=0) as pipe:
            grayedge.write(pipe, big, format="ppm")
        write_end = None
        reader.join()
        assert received[0] == grayedge.encode(big, "ppm")
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)


def drain_pipe(fd):
    """Reads what a pipe holds now, without waiting for more."""
    os.set_blocking(fd, False)
    try:
        while os.read(fd, 1 << 16):
            pass
    except BlockingIOError:
        pass
    os.set_blocking(fd, True)


def read_all(fd):
    chunks = []
    while chunk := os.read(fd, 1 << 16):
        chunks.append(chunk)
    return b"".join(chunks)


def test_decoding_garbage_is_a_value_error():
    for data in [b"", b"GIF89a....", b"RIFF\x10\0\0\0WEBPVP8L", b"II*\0\x08\0\0\0"]:
        with pytest.raises(ValueError):
            grayedge.decode(data)


@pytest.mark.parametrize("ending", ["ppm", "pam", "png", "tif", "webp", "jpg"])
def test_read_gray_is_to_gray_of_the_colour_read(tmp_path, ending):
    rng = np.random.default_rng(7)
    rgb = rng.integers(0, 256, (67, 301, 3), dtype=np.uint8)
    path = tmp_path / f"x.{ending}"
    grayedge.write(path, rgb)
    colour = grayedge.read(path)
    for weights in ["lcone", "bt601", (0.5, 0.25, 0.25)]:
        want = grayedge.to_gray(colour, weights)
        gray = True if weights == "lcone" else weights
        assert np.array_equal(grayedge.read(path, gray=gray), want)
        assert np.array_equal(grayedge.decode(path.read_bytes(), gray=gray), want)
        with open(path, "rb") as f:
            assert np.array_equal(grayedge.read(f, gray=gray), want)
    assert np.array_equal(grayedge.read(path, gray=False), colour)


def test_read_gray_keeps_depth_and_alpha_and_refuses_bad_weights(tmp_path):
    rgba = np.zeros((5, 7, 4), dtype=np.uint16)
    rgba[..., 0] = 40000
    rgba[..., 1] = np.arange(7) * 9000
    rgba[..., 3] = 1234
    header = b"P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    (tmp_path / "a.pam").write_bytes(header + rgba.astype(">u2").tobytes())
    deep = grayedge.read(tmp_path / "a.pam", alpha=True, gray=True)
    assert deep.dtype == np.uint16 and deep.shape == (5, 7, 2)
    colour = grayedge.read(tmp_path / "a.pam", alpha=True)
    assert np.array_equal(deep[..., 0], grayedge.to_gray(colour[..., :3]))
    assert np.array_equal(deep[..., 1], colour[..., 3])
    with pytest.raises(ValueError, match="weights"):
        grayedge.read(tmp_path / "a.pam", gray="sepia")
    # A gray file is read as it is.
    grayedge.write(tmp_path / "g.pgm", deep[..., 0])
    assert np.array_equal(grayedge.read(tmp_path / "g.pgm", gray=True), deep[..., 0])


def test_text_goes_into_each_format_that_holds_it(tmp_path):
    gray = scene()[1]
    text = {"Software": "grayedge test", "Description": "edges sigma=2 input=a.ppm"}
    for ending in ["png", "tif", "jpg", "webp", "pgm"]:
        plain = grayedge.encode(gray, ending)
        made = grayedge.encode(gray, ending, text=text)
        if ending == "pgm":
            assert made == plain  # Netpbm leaves the text out
            continue
        assert made != plain and all(value.encode() in made for value in text.values()), ending
        assert made == grayedge.encode(gray, ending, text=dict(text)), ending
        path = tmp_path / ("out." + ending)
        grayedge.write(str(path), gray, text=text)
        assert path.read_bytes() == made, ending
        assert np.array_equal(grayedge.decode(made), grayedge.decode(plain)), ending
    # Entries in the dict's order.
    order = grayedge.encode(gray, "png", text={"B": "2", "A": "1"})
    assert order.index(b"tEXtB") < order.index(b"tEXtA")


def test_text_a_format_cannot_hold_is_refused_before_writing(tmp_path):
    gray = scene()[1]
    path = tmp_path / "out.tif"
    with pytest.raises(ValueError):
        grayedge.write(str(path), gray, text={"Author": "me"})  # TIFF: Software, Description
    assert not path.exists()
    with pytest.raises(ValueError):
        grayedge.encode(gray, "png", text={" bad": "x"})
    for wrong in [[("Software", "x")], {"Software": 1}, {1: "x"}]:
        with pytest.raises(TypeError):
            grayedge.encode(gray, "png", text=wrong)


def test_arrays_read_into_reused_memory_keep_their_samples(tmp_path):
    # Large enough (over 1 MB) that read() and canny() hand out blocks kept
    # from dead arrays: a live array's block must never be handed out again.
    rng = np.random.default_rng(5)
    images = [rng.integers(0, 256, (1100, 1000), dtype=np.uint8) for _ in range(3)]
    paths = []
    for i, image in enumerate(images):
        paths.append(tmp_path / f"{i}.pgm")
        grayedge.write(paths[-1], image)
    held = []
    for round_ in range(4):
        for path, image in zip(paths, images):
            array = grayedge.read(path)
            grayedge.canny(array)
            assert array.flags.writeable and array.flags.c_contiguous
            held.append((array, image))
        held = held[round_ % 2::2]  # some die, some stay
        for array, image in held:
            assert np.array_equal(array, image)


def pam_bytes(image, maxval):
    """A PAM of a (height, width, C) or (height, width) array, as stored."""
    channels = 1 if image.ndim == 2 else image.shape[2]
    kind = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}[channels]
    header = (f"P7\nWIDTH {image.shape[1]}\nHEIGHT {image.shape[0]}\nDEPTH {channels}\n"
              f"MAXVAL {maxval}\nTUPLTYPE {kind}\nENDHDR\n").encode()
    return header + image.astype(">u2" if maxval > 255 else np.uint8).tobytes()


# Every kind of array read() fills: gray, gray and alpha, colour, colour and
# alpha; 8 and 16 bits; small, and over a megabyte (the kept blocks).
READ_KINDS = [("pgm", 1, np.uint8), ("pgm", 1, np.uint16), ("ppm", 3, np.uint16),
              ("png", 1, np.uint8), ("png", 3, np.uint8), ("png", 1, np.uint16),
              ("tif", 3, np.uint16), ("webp", 3, np.uint8), ("pam", 2, np.uint8),
              ("pam", 2, np.uint16), ("pam", 4, np.uint8)]


@pytest.mark.parametrize("ending,channels,dtype", READ_KINDS)
@pytest.mark.parametrize("height,width", [(5, 7), (1030, 1020)])
def test_read_fills_arrays_of_every_kind(tmp_path, ending, channels, dtype, height, width):
    if height > 5 and (dtype == np.uint16) != (channels == 3):
        pytest.skip("a large one of each depth and of colour and gray is enough")
    rng = np.random.default_rng(channels * 10 + height)
    top = np.iinfo(dtype).max
    shape = (height, width) if channels == 1 else (height, width, channels)
    image = rng.integers(0, top + 1, shape, dtype=dtype)
    path = tmp_path / f"x.{ending}"
    if ending == "pam":
        path.write_bytes(pam_bytes(image, top))
    else:
        grayedge.write(path, image)
    colour = image if channels != 2 and channels != 4 else image[..., :-1]
    colour = colour[..., 0] if colour.ndim == 3 and colour.shape[2] == 1 else colour
    opaque = np.full((height, width, 1), top, dtype)
    with_alpha = image if channels in (2, 4) else np.concatenate(
        [colour.reshape(height, width, -1), opaque], axis=2)
    for read in (lambda **o: grayedge.read(path, **o),
                 lambda **o: grayedge.read(io.BytesIO(path.read_bytes()), **o),
                 lambda **o: grayedge.decode(path.read_bytes(), **o)):
        back = read()
        assert back.dtype == dtype and back.flags.c_contiguous and back.flags.writeable
        assert np.array_equal(back, colour)
        assert np.array_equal(read(alpha=True), with_alpha)
        if dtype == np.uint16:
            eight = ((colour.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)
            assert np.array_equal(read(depth=8), eight)
        if colour.ndim == 3:
            assert np.array_equal(read(gray=True), grayedge.to_gray(colour))
        back[...] = 0  # the array is the caller's own: the next read is whole again
        assert np.array_equal(read(), colour)


@pytest.mark.parametrize("name", ["gray.pgm", "rgb.png", "rgb.jpg", "rgb.tif", "rgb.webp"])
def test_a_damaged_file_gives_no_array_and_the_programs_message(tmp_path, name):
    rng = np.random.default_rng(3)
    image = rng.integers(0, 256, (300, 200) if name.startswith("gray") else (300, 200, 3),
                         dtype=np.uint8)
    good = tmp_path / name
    grayedge.write(good, image)
    whole = good.read_bytes()
    for cut, data in (("cut-", whole[:len(whole) * 2 // 3]),
                      ("bad-", whole[:len(whole) // 2] + bytes(64) + whole[len(whole) // 2 + 64:])):
        path = tmp_path / (cut + name)
        path.write_bytes(data)
        program = subprocess.run([os.environ["GRAYEDGE_CLI"], "gray", str(path),
                                  str(tmp_path / "out.pgm")], capture_output=True, text=True)
        if program.returncode == 0:  # the bytes broken were ones the decoder forgives
            assert np.array_equal(grayedge.read(path, gray=True), grayedge.read(tmp_path / "out.pgm"))
            continue
        said = program.stderr.strip().removeprefix("grayedge: ")
        held = grayedge.read(good)
        for read, shown in ((lambda: grayedge.read(path), str(path)),
                            (lambda: grayedge.decode(data), "<bytes>")):
            with pytest.raises(ValueError) as caught:
                read()
            assert str(caught.value) == said.replace(str(path), shown)
        assert np.array_equal(held, grayedge.read(good))
