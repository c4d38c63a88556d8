"""grayedge.chains against its goals, and the program's --chains files, read
with Python's own parsers, against it."""
import csv
import json
import os
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import grayedge


def disk(height, width, cx, cy, radius, sub=16):
    """Anti-aliased: 50 + 150 times the share of each pixel inside, rounded."""
    offsets = (np.arange(sub) + 0.5) / sub - 0.5
    ys = np.arange(height)[:, None, None, None] + offsets[None, None, :, None]
    xs = np.arange(width)[None, :, None, None] + offsets[None, None, None, :]
    inside = (((xs - cx) ** 2 + (ys - cy) ** 2) <= radius * radius).mean(axis=(2, 3))
    return np.floor(50 + 150 * inside + 0.5).astype(np.uint8)


DISK = (100.37, 90.61, 40.3)


@pytest.fixture(scope="module")
def disk_image():
    cx, cy, radius = DISK
    return disk(180, 200, cx, cy, radius)


def test_a_disk_is_one_closed_chain_on_its_circle(disk_image):
    cx, cy, radius = DISK
    chains = grayedge.chains(disk_image)
    assert len(chains) == 1
    points = chains[0]
    assert points.dtype == np.float64 and points.shape[1] == 2
    assert (points[0] == points[-1]).all()
    off = np.abs(np.hypot(points[:, 0] - cx, points[:, 1] - cy) - radius)
    assert off.mean() <= 0.05 and off.max() <= 0.2
    # One point an edge pixel, within 0.75 of it.
    edges = grayedge.canny(disk_image)
    assert len(points) - 1 == np.count_nonzero(edges)
    rows, columns = np.nonzero(edges)
    nearest = np.hypot(points[:-1, None, 0] - columns[None], points[:-1, None, 1] - rows[None])
    assert nearest.min(axis=1).max() <= 0.75


def test_attributes_and_threads(disk_image):
    cx, cy, _ = DISK
    one = grayedge.chains(disk_image, threads=1, attributes=True)
    many = grayedge.chains(disk_image, threads=0, attributes=True)
    points, magnitudes, angles = one
    assert len(points) == len(magnitudes) == len(angles) == 1
    assert magnitudes[0].shape == angles[0].shape == (len(points[0]),)
    assert 0.1 < magnitudes[0].min() and magnitudes[0].max() <= 1
    # Bright inside: the gradient points at the centre.
    inwards = np.arctan2(cy - points[0][:, 1], cx - points[0][:, 0])
    assert np.abs(np.angle(np.exp(1j * (angles[0] - inwards)))).max() < 0.1
    for a, b in zip(one, many):
        assert all(np.array_equal(x, y) for x, y in zip(a, b))
    assert all(np.array_equal(x, y) for x, y in zip(grayedge.chains(disk_image), points))


def test_arguments_as_canny_takes_them(disk_image):
    wide = disk_image.astype(np.uint16) * 257
    assert len(grayedge.chains(wide)) == 1
    assert grayedge.chains(np.zeros((5, 7), np.uint8)) == []
    with pytest.raises(ValueError):
        grayedge.chains(disk_image, threads=-1)
    with pytest.raises(TypeError):
        grayedge.chains(disk_image.astype(np.float32))
    absolute = grayedge.chains(disk_image, thresholds="absolute", low=5, high=10, attributes=True)
    assert absolute[1][0].min() > 5


def run_program(tmp_path, image, ending):
    path = tmp_path / "in.pgm"
    grayedge.write(str(path), image)
    out = tmp_path / ("chains" + ending)
    subprocess.run([os.environ["GRAYEDGE_CLI"], "edges", "-q", str(path), str(tmp_path / "map.pgm"),
                    "--chains", str(out)], check=True)
    return out


@pytest.fixture(scope="module")
def scene():
    rng = np.random.default_rng(4)
    image = np.full((90, 120), 60, np.uint8)
    image[20:70, 30:90] = 180
    image[40:50, :] = 120
    image += rng.integers(0, 12, image.shape, dtype=np.uint8)
    return image


def test_the_four_files_hold_the_same_points_as_python(tmp_path, scene):
    points, magnitudes, angles = grayedge.chains(scene, attributes=True)
    assert len(points) > 3
    with open(run_program(tmp_path, scene, ".json")) as f:
        data = json.load(f)
    assert (data["width"], data["height"]) == (120, 90)
    assert len(data["chains"]) == len(points)
    for chain, expected in zip(data["chains"], points):
        assert np.array_equal(np.array(chain), expected)

    with open(run_program(tmp_path, scene, ".geojson")) as f:
        features = json.load(f)["features"]
    for feature, expected in zip(features, points):
        geometry = feature["geometry"]
        coordinates = np.array(geometry["coordinates"]).reshape(-1, 2)
        assert geometry["type"] == ("Point" if len(expected) == 1 else "LineString")
        assert np.array_equal(coordinates, expected)

    with open(run_program(tmp_path, scene, ".csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    flat = np.concatenate(points)
    assert len(rows) == len(flat)
    assert [float(r["x"]) for r in rows] == list(flat[:, 0])
    assert [float(r["magnitude"]) for r in rows] == list(np.concatenate(magnitudes))
    assert [float(r["angle"]) for r in rows] == list(np.concatenate(angles))
    assert [(int(r["chain"]), int(r["point"])) for r in rows] == [
        (k, i) for k, chain in enumerate(points) for i in range(len(chain))]

    svg = run_program(tmp_path, scene, ".svg")
    root = ElementTree.parse(svg).getroot()
    assert (root.get("width"), root.get("height")) == ("120", "90")
    shapes = [e for e in root.iter() if e.tag.endswith("polyline") or e.tag.endswith("circle")]
    for shape, expected in zip(shapes, points):
        if shape.tag.endswith("circle"):
            found = [[float(shape.get("cx")), float(shape.get("cy"))]]
        else:
            found = [[float(v) for v in pair.split(",")] for pair in shape.get("points").split()]
        assert np.array_equal(np.array(found), expected)
    assert len(shapes) == len(points)
    render = shutil.which("rsvg-convert")
    assert render, "rsvg-convert (librsvg2-bin) renders the SVG"
    png = tmp_path / "chains.png"
    subprocess.run([render, "-o", str(png), str(svg)], check=True)
    drawn = grayedge.read(str(png))
    assert drawn.shape[:2] == (90, 120)


def test_the_program_refuses_other_endings_and_batches(tmp_path, scene):
    path = tmp_path / "in.pgm"
    grayedge.write(str(path), scene)
    for args in (["--chains", str(tmp_path / "c.txt")],
                 ["--chains", str(tmp_path / "c.json"), "--out-dir", str(tmp_path / "d")]):
        run = subprocess.run([os.environ["GRAYEDGE_CLI"], "edges", str(path), str(tmp_path / "m.pgm")]
                             + args, capture_output=True, text=True)
        assert run.returncode == 2, run.stderr
        assert "--chains" in run.stderr
    assert not (tmp_path / "c.txt").exists()
