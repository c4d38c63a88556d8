"""Exif orientation in read() and decode(): as shown by default, as stored
with orient=False, the same as the program reads it."""
import os
import struct
import subprocess
import warnings

import numpy as np
import pytest

import grayedge

from conftest import read_netpbm

# Shown from stored, as each orientation says, in numpy's own terms.
SHOWN = {
    1: lambda a: a,
    2: lambda a: a[:, ::-1],
    3: lambda a: a[::-1, ::-1],
    4: lambda a: a[::-1],
    5: lambda a: a.swapaxes(0, 1),
    6: lambda a: np.rot90(a, -1),
    7: lambda a: np.rot90(a, -1)[::-1],
    8: lambda a: np.rot90(a, 1),
}


def exif_block(orientation, big=False):
    order = ">" if big else "<"
    block = (b"MM" if big else b"II") + struct.pack(order + "HI", 42, 8) + struct.pack(order + "H", 1)
    block += struct.pack(order + "HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(order + "I", 0)
    return block


def with_jpeg_exif(jpeg, block):
    body = b"Exif\0\0" + block
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + jpeg[2:]


@pytest.fixture(scope="module")
def jpeg():
    y, x = np.mgrid[0:5, 0:7]
    rgb = np.stack([30 * x + 10, 50 * y + 5, (37 * x + 91 * y) % 256], axis=-1).astype(np.uint8)
    return grayedge.encode(rgb, "jpeg", quality=95)


@pytest.mark.parametrize("orientation", range(1, 9))
def test_read_turns_as_the_tag_says(tmp_path, jpeg, orientation):
    data = with_jpeg_exif(jpeg, exif_block(orientation, big=orientation % 2 == 0))
    path = tmp_path / "f.jpg"
    path.write_bytes(data)
    stored = grayedge.read(path, orient=False)
    shown = grayedge.read(path)
    assert shown.shape == SHOWN[orientation](stored).shape
    assert np.array_equal(shown, SHOWN[orientation](stored))
    assert np.array_equal(grayedge.decode(data), shown)
    assert np.array_equal(grayedge.decode(data, orient=False), stored)
    # As the program reads it.
    program = os.environ.get("GRAYEDGE_CLI")
    if program:
        subprocess.run([program, "gray", str(path), str(tmp_path / "g.pgm")], check=True)
        assert np.array_equal(read_netpbm(tmp_path / "g.pgm"), grayedge.read(path, gray=True))


def test_a_broken_block_warns_and_reads_as_stored(jpeg):
    data = with_jpeg_exif(jpeg, exif_block(6)[:12])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        image = grayedge.decode(data)
    assert np.array_equal(image, grayedge.decode(jpeg))
    assert any("its Exif block is ignored (its first directory is cut short)" in str(w.message)
               for w in caught)
