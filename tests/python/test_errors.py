"""Every wrong argument and failed file is a Python exception: never a crash,
a print or the end of the interpreter."""
import errno
import io
import math
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import grayedge

GRAY = np.zeros((8, 9), np.uint8)
RGB = np.zeros((8, 9, 3), np.uint8)


@pytest.mark.parametrize("call, error, words", [
    (lambda: grayedge.to_gray([[[0, 0, 0]]]), TypeError, "numpy array"),
    (lambda: grayedge.to_gray(RGB.astype(np.float32)), TypeError, "uint8"),
    (lambda: grayedge.to_gray(RGB.astype(np.int8)), TypeError, "uint8"),
    (lambda: grayedge.to_gray(np.zeros((8, 9, 5), np.uint8)), ValueError, "(8, 9, 5)"),
    (lambda: grayedge.to_gray(np.zeros((8, 9, 0), np.uint8)), ValueError, "C from 1 to 4"),
    (lambda: grayedge.canny(GRAY.astype(bool)), TypeError, "uint8"),
    (lambda: grayedge.canny(GRAY.astype(np.uint32)), TypeError, "uint8 or uint16"),
    (lambda: grayedge.canny(RGB), ValueError, "(height, width)"),
    (lambda: grayedge.canny(np.zeros(9, np.uint8)), ValueError, "(9,)"),
    (lambda: grayedge.canny(GRAY, threads=-1), ValueError, "threads"),
    (lambda: grayedge.canny(GRAY, sigma=64.5), ValueError, "sigma"),
    (lambda: grayedge.canny(GRAY, sigma=-1e300), ValueError, "sigma must lie within -64 .. 64"),
    (lambda: grayedge.canny(GRAY, sigma=float("nan")), ValueError, "sigma"),
    (lambda: grayedge.canny(GRAY, low=float("inf")), ValueError, "low"),
    (lambda: grayedge.canny(GRAY, high=1e39), ValueError, "high (1e+39) overflows float32"),
    (lambda: grayedge.canny(GRAY, low=-1e308), ValueError, "low (-1e+308) overflows float32"),
    (lambda: grayedge.canny(GRAY, max_magnitude=1e300), ValueError, "max_magnitude (1e+300) overflows"),
    (lambda: grayedge.canny(GRAY, low=float("nan")), ValueError, "low must be a finite number, not nan"),
    (lambda: grayedge.decode(12), TypeError, "bytes-like object, not int"),
    (lambda: grayedge.decode("P5 1 1 255 x"), TypeError, "bytes-like object, not str"),
    (lambda: grayedge.decode(None), TypeError, "bytes-like object, not NoneType"),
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
def test_wrong_arguments_raise(call, error, words, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # where never-written.pgm would land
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


def as_unprivileged_user(give, body):
    """Runs body() in a forked child and returns what it returned: "" when its
    checks held, else what failed. When this process is root, as where CI
    runs (root may read and write any file), the child first becomes the user
    "nobody", to whom the paths in `give` are handed."""
    root = os.geteuid() == 0
    if root:
        nobody = pwd.getpwnam("nobody")
        for path in give:
            os.lchown(path, nobody.pw_uid, nobody.pw_gid)
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            if root:
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
            answer = body() or "ok"
        except BaseException as error:  # the child never returns into pytest
            answer = "raised %r" % error
        os.write(write_end, answer.encode())
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as stream:
        answer = stream.read().decode()
    os.waitpid(pid, 0)
    return "" if answer == "ok" else answer or "the child ended without an answer"


def test_files_the_system_refuses_are_permission_errors():
    base = tempfile.mkdtemp(prefix="grayedge-")  # in /tmp, where nobody may go
    closed = os.path.join(base, "closed")
    try:
        locked, kept = os.path.join(base, "locked.pgm"), os.path.join(base, "kept.pgm")
        inside = os.path.join(closed, "writable.pgm")
        os.mkdir(closed)
        for path in (locked, kept, inside):
            grayedge.write(path, GRAY)
        before = open(kept, "rb").read()
        os.chmod(locked, 0)
        os.chmod(kept, 0o444)
        os.chmod(inside, 0o666)
        os.chmod(closed, 0o500)

        def body():
            problems = []
            cases = [(lambda: grayedge.read(locked), locked, "Permission denied"),
                     (lambda: grayedge.write(kept, RGB), kept, "Permission denied"),
                     (lambda: grayedge.write(os.path.join(closed, "new.pgm"), GRAY),
                      os.path.join(closed, "new.pgm"), "Permission denied"),
                     # Writable itself, but the new file cannot be made beside it.
                     (lambda: grayedge.write(inside, RGB), inside,
                      "cannot be replaced whole: no new file may be made in its directory")]
            for call, path, words in cases:
                try:
                    call()
                    problems.append(path + ": no error")
                except PermissionError as error:
                    if error.filename != path or words not in error.strerror:
                        problems.append("%s: %r" % (path, error))
            return "\n".join(problems)

        assert as_unprivileged_user([base, locked, kept, closed, inside], body) == ""
        assert open(kept, "rb").read() == before
        assert open(inside, "rb").read() == before
        assert sorted(os.listdir(closed)) == ["writable.pgm"]
    finally:
        os.chmod(closed, 0o700)
        shutil.rmtree(base)


@pytest.mark.parametrize("call", [lambda name: grayedge.write(name, GRAY),
                                  lambda name: grayedge.read(name)])
def test_a_name_with_a_nul_byte_is_refused_as_open_refuses_it(tmp_path, call):
    (tmp_path / "w.pgm").write_bytes(b"old")
    for name in (str(tmp_path / "w.pgm") + "\0.png", os.fsencode(tmp_path / "w.pgm") + b"\0.png"):
        with pytest.raises(ValueError, match="embedded null byte"):
            open(name, "rb")
        with pytest.raises(ValueError, match="embedded null byte"):
            call(name)
    assert os.listdir(tmp_path) == ["w.pgm"]
    assert (tmp_path / "w.pgm").read_bytes() == b"old"


def test_a_descriptor_is_written_through(tmp_path):
    grayedge.write(tmp_path / "plain.pgm", GRAY)
    image = (tmp_path / "plain.pgm").read_bytes()
    log = tmp_path / "log"
    log.write_bytes(b"header\n")
    with open(log, "ab") as stream:
        grayedge.write("/dev/fd/%d" % stream.fileno(), GRAY)
    assert log.read_bytes() == b"header\n" + image
    # Standard output as a pipe.
    script = ("import numpy, grayedge\n"
              "grayedge.write('/dev/stdout', numpy.zeros((8, 9), numpy.uint8))\n")
    result = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE, check=True)
    assert result.stdout == image
    assert sorted(os.listdir(tmp_path)) == ["log", "plain.pgm"]


def test_write_failures_are_os_errors_with_errno(tmp_path):
    with pytest.raises(FileNotFoundError):
        grayedge.write(tmp_path / "no" / "such" / "dir.pgm", GRAY)
    with pytest.raises(IsADirectoryError) as raised:
        grayedge.write(tmp_path, GRAY)
    assert raised.value.filename == tmp_path


# A file size limit makes the write fail (EFBIG), in a process of its own so
# that the limit touches nothing else: midway, or only when the last buffered
# bytes are flushed.
@pytest.mark.parametrize("side, limit", [(300, 4096), (40, 512)])
def test_a_failed_write_leaves_the_old_file(tmp_path, side, limit):
    target = tmp_path / "kept.pgm"
    target.write_bytes(b"the old contents")
    script = (
        "import errno, resource, signal, sys, numpy, grayedge\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d))\n"
        "try:\n"
        "    grayedge.write(sys.argv[1], numpy.zeros((%d, %d), numpy.uint8))\n"
        "except OSError as error:\n"
        "    sys.exit(0 if error.errno == errno.EFBIG else 1)\n"
        "sys.exit(2)\n") % (limit, limit, side, side)
    result = subprocess.run([sys.executable, "-c", script, str(target)])
    assert result.returncode == 0
    assert target.read_bytes() == b"the old contents"
    assert os.listdir(tmp_path) == ["kept.pgm"]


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


def test_empty_and_degenerate_images(tmp_path):
    for shape in [(0, 0), (0, 5), (5, 0), (1, 1), (2, 7)]:
        gray = np.zeros(shape, np.uint8)
        edges = grayedge.canny(gray)
        assert edges.shape == shape and not edges.any()
    assert grayedge.to_gray(np.zeros((0, 4, 3), np.uint8)).shape == (0, 4)
    # Far beyond any machine's memory: refused before anything is allocated.
    endless = np.broadcast_to(np.uint8(1), (2**31 - 1, 2**31 - 1))
    for call in (lambda: grayedge.canny(endless),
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
    with pytest.warns(UserWarning, match="nothing drawn"):
        grayedge.draw_square(tiny, 2, 2)  # the box would leave the image
        grayedge.draw_plus(tiny, -5, 2**31 - 1)
    assert not tiny.any()


def test_images_too_large_to_read_back_are_not_written(tmp_path):
    # A one-byte view of 100000 x 100000 (and others over the pixel limit
    # that read() keeps) is refused before any copy: no 10 GB raster, no file.
    one = np.zeros(1, np.uint8)
    huge = [np.lib.stride_tricks.as_strided(one, (100000, 100000), (0, 0)),
            np.broadcast_to(np.uint16(7), (2**15, 2**15 + 1, 3)),
            np.broadcast_to(np.uint8(1), (2**31 - 1, 2**31 - 1)),
            np.broadcast_to(np.uint8(1), (0, 2**16 + 1))]
    for image in huge:
        for call in (lambda: grayedge.encode(image, "png"),
                     lambda: grayedge.write(tmp_path / "never-written.pgm", image),
                     lambda: grayedge.write(io.BytesIO(), image, format="pgm")):
            with pytest.raises(ValueError, match="read\\(\\) takes"):
                call()
    assert os.listdir(tmp_path) == []
    # At the limit, the size alone is no reason to refuse.
    line = np.broadcast_to(np.uint8(0), (1, 2**16))
    assert grayedge.decode(grayedge.encode(line, "pgm")).shape == (1, 2**16)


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
