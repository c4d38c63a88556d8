"""Fixtures for the tests of the grayedge Python package.

ctest runs them with PYTHONPATH set to the build tree's package and
GRAYEDGE_ORACLE naming the C++ program whose outputs are the expected
results (tests/python/oracle.cpp)."""
import os
import subprocess

import numpy as np
import pytest


def read_netpbm(path):
    """A raw PGM or PPM as the library writes it, parsed here independently."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1  # the one white-space byte before the raster
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    channels = {b"P5": 1, b"P6": 3}[magic]
    # Two bytes a sample, most significant first, above 255: returned as uint16.
    dtype = np.dtype(">u2") if maxval > 255 else np.uint8
    samples = np.frombuffer(data, dtype, width * height * channels, pos)
    shape = (height, width) if channels == 1 else (height, width, 3)
    return samples.reshape(shape).astype(np.uint16 if maxval > 255 else np.uint8)


@pytest.fixture(scope="session")
def oracle(tmp_path_factory):
    """The directory of the C++ library's results."""
    directory = tmp_path_factory.mktemp("oracle")
    subprocess.run([os.environ["GRAYEDGE_ORACLE"], str(directory)], check=True)
    return directory


@pytest.fixture(scope="session")
def manifest(oracle):
    """(input, expected, keyword arguments) for each detector run of the oracle."""
    return runs_of(oracle / "manifest")


@pytest.fixture(scope="session")
def manifest16(oracle):
    """The same for the oracle's 16-bit inputs."""
    return runs_of(oracle / "manifest16")


def runs_of(path):
    runs = []
    for line in path.read_text().splitlines():
        source, expected, sigma, low, high, searched = line.split()
        runs.append((source, expected, dict(sigma=float(sigma), low=float(low), high=float(high),
                                            searched=searched == "1")))
    return runs
