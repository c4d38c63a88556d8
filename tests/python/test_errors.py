"""Every wrong argument and failed file is a Python exception: never a crash,
a print or the end of the interpreter."""
import errno
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import grayedge

GRAY = np.zeros((8, 9), np.uint8)
RGB = np.zeros((8, 9, 3), np.uint8)


@pytest.mark.parametrize("call, error, words", [
    (lambda: grayedge.to_gray([[[0, 0, 0]]]), TypeError, "numpy array"),
    (lambda: grayedge.to_gray(RGB.astype(np.float32)), TypeError, "uint8"),
    (lambda: grayedge.to_gray(RGB.astype(np.int8)), TypeError, "uint8"),
    (lambda: grayedge.to_gray(GRAY), ValueError, "(height, width, 3)"),
    (lambda: grayedge.to_gray(np.zeros((8, 9, 4), np.uint8)), ValueError, "(8, 9, 4)"),
    (lambda: grayedge.canny(GRAY.astype(bool)), TypeError, "uint8"),
    (lambda: grayedge.canny(GRAY.astype(np.uint16)), TypeError, "uint8"),
    (lambda: grayedge.canny(RGB), ValueError, "(height, width)"),
    (lambda: grayedge.canny(np.zeros(9, np.uint8)), ValueError, "(9,)"),
    (lambda: grayedge.canny(GRAY, threads=-1), ValueError, "threads"),
    (lambda: grayedge.canny(GRAY, sigma=64.5), ValueError, "sigma"),
    (lambda: grayedge.canny(GRAY, sigma=-1e300), ValueError, "sigma must lie within -64 .. 64"),
    (lambda: grayedge.canny(GRAY, sigma=float("nan")), ValueError, "sigma"),
    (lambda: grayedge.canny(GRAY, low=float("inf")), ValueError, "low"),
    (lambda: grayedge.canny(GRAY, high=1e39), ValueError, "high"),
    (lambda: grayedge.write("never-written.pgm", np.zeros((8, 9, 2), np.uint8)), ValueError,
     "(height, width, 3)"),
    (lambda: grayedge.write("never-written.pgm", GRAY.astype(np.int32)), TypeError, "uint8"),
    (lambda: grayedge.write(3.5, GRAY), TypeError, ""),
    (lambda: grayedge.draw_square(GRAY.astype(np.float64), 4, 4), TypeError, "uint8"),
    (lambda: grayedge.draw_plus(RGB.copy(), 4, 4), ValueError, "gray"),
    (lambda: grayedge.draw_plus(GRAY.copy(), 4, 4, 256), ValueError, "value"),
    (lambda: grayedge.draw_plus(GRAY.copy(), 4, 4, -1), ValueError, "value"),
    (lambda: grayedge.draw_square(GRAY.copy(), 4, 4, (1, 2, 3)), ValueError, "colour"),
    (lambda: grayedge.draw_square(RGB.copy(), 4, 4, (1, 2)), ValueError, "three"),
    (lambda: grayedge.draw_square(RGB.copy(), 4, 4, (1, 2, 300)), ValueError, "colour"),
    (lambda: grayedge.draw_square(RGB.copy(), 4, 4, (1, 2, 3.5)), TypeError, ""),
    (lambda: grayedge.draw_square(RGB.copy(), 4, 4, "abc"), TypeError, "colour"),
])
def test_wrong_arguments_raise(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)
    assert not os.path.exists("never-written.pgm")


def test_markers_refuse_read_only_arrays():
    frozen = GRAY.copy()
    frozen.flags.writeable = False
    for call in (lambda: grayedge.draw_square(frozen, 4, 4),
                 lambda: grayedge.draw_plus(frozen, 4, 4)):
        with pytest.raises(ValueError, match="read-only"):
            call()
    assert not frozen.any()


def test_read_of_a_missing_file_is_file_not_found(tmp_path):
    missing = tmp_path / "missing.pgm"
    with pytest.raises(FileNotFoundError) as raised:
        grayedge.read(missing)
    assert raised.value.errno == errno.ENOENT and raised.value.filename == missing


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads and writes files whatever their mode")
def test_files_the_system_refuses_are_permission_errors(tmp_path):
    locked = tmp_path / "locked.pgm"
    grayedge.write(locked, GRAY)
    locked.chmod(0)
    with pytest.raises(PermissionError):
        grayedge.read(locked)
    closed = tmp_path / "closed"
    closed.mkdir(mode=0o500)
    with pytest.raises(PermissionError):
        grayedge.write(closed / "out.pgm", GRAY)


def test_write_failures_are_os_errors_with_errno(tmp_path):
    with pytest.raises(FileNotFoundError):
        grayedge.write(tmp_path / "no" / "such" / "dir.pgm", GRAY)
    with pytest.raises(IsADirectoryError) as raised:
        grayedge.write(tmp_path, GRAY)
    assert raised.value.filename == tmp_path


def test_a_failed_write_leaves_the_old_file(tmp_path):
    # A file size limit makes the write fail midway (EFBIG), in a process of
    # its own so that the limit touches nothing else.
    target = tmp_path / "kept.pgm"
    target.write_bytes(b"the old contents")
    script = (
        "import errno, resource, signal, sys, numpy, grayedge\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))\n"
        "try:\n"
        "    grayedge.write(sys.argv[1], numpy.zeros((300, 300), numpy.uint8))\n"
        "except OSError as error:\n"
        "    sys.exit(0 if error.errno == errno.EFBIG else 1)\n"
        "sys.exit(2)\n")
    result = subprocess.run([sys.executable, "-c", script, str(target)])
    assert result.returncode == 0
    assert target.read_bytes() == b"the old contents"


def test_a_rejected_file_is_value_error_with_the_reason_and_leaves_nothing_printed(tmp_path, capfd):
    garbage = tmp_path / "garbage.pgm"
    garbage.write_bytes(b"this is no image\n")
    with pytest.raises(ValueError) as raised:
        grayedge.read(garbage)
    assert str(raised.value).startswith(str(garbage) + ": ") and len(str(raised.value)) > len(
        str(garbage)) + 2
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_failures_print_nothing(tmp_path, capfd):
    for call in (lambda: grayedge.read(tmp_path / "missing.pgm"),
                 lambda: grayedge.canny(GRAY, threads=-1),
                 lambda: grayedge.write(tmp_path / "no" / "dir.pgm", GRAY)):
        with pytest.raises(Exception):
            call()
    assert capfd.readouterr() == ("", "")


def test_empty_and_degenerate_images():
    for shape in [(0, 0), (0, 5), (5, 0), (1, 1), (2, 7)]:
        gray = np.zeros(shape, np.uint8)
        edges = grayedge.canny(gray)
        assert edges.shape == shape and not edges.any()
    assert grayedge.to_gray(np.zeros((0, 4, 3), np.uint8)).shape == (0, 4)
    # Far beyond any machine's memory: refused before anything is allocated.
    endless = np.broadcast_to(np.uint8(1), (2**31 - 1, 2**31 - 1))
    for call in (lambda: grayedge.canny(endless), lambda: grayedge.write("never-written.pgm", endless),
                 lambda: grayedge.to_gray(np.broadcast_to(np.uint8(1), (2**30, 2**30, 3)))):
        with pytest.raises(MemoryError):
            call()
    # The colour copy alone (3 bytes a pixel) would fit in the machine's
    # memory, but not with the gray raster and the result beside it (5).
    memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    side = math.isqrt(memory // 4)
    with pytest.raises(MemoryError, match="more than the machine's memory"):
        grayedge.to_gray(np.broadcast_to(np.uint8(1), (side, side, 3)))
    with pytest.raises(ValueError, match="too large"):
        grayedge.canny(np.broadcast_to(np.uint8(1), (2**31, 1)))
    tiny = np.zeros((4, 4), np.uint8)
    grayedge.draw_square(tiny, 2, 2)  # the box would leave the image
    grayedge.draw_plus(tiny, -5, 2**31 - 1)
    assert not tiny.any()


def test_the_stub_declares_what_the_module_has():
    import ast
    import pathlib

    stub = pathlib.Path(grayedge.__file__).with_name("__init__.pyi")
    declared = {node.name: [a.arg for a in node.args.args]
                for node in ast.parse(stub.read_text()).body if isinstance(node, ast.FunctionDef)}
    assert sorted(declared) == sorted(grayedge.__all__)
    assert grayedge.__version__.count(".") == 2
    for name, parameters in declared.items():
        signature = getattr(grayedge, name).__doc__.splitlines()[0]
        assert signature.startswith(f"{name}(" + ", ".join(parameters[:1])), signature
        for parameter in parameters:
            assert f"{parameter}:" in signature, (name, parameter)
