#!/usr/bin/env python3
"""Peak memory of `grayedge edges` in bytes a pixel, for every input format.

usage: bench/peak_memory.py [BUILD_DIR] [--base OTHER_BUILD_DIR] [--sizes 4K,8K]
                            [--threads N] [--sigma S] [--border MODE] [--mask]
                            [--thresholds MODE]
                            [--formats PGM,PPM,...]

Makes a colour frame of each size (make_sample), writes it as raw PPM, PAM,
PNG, JPEG, TIFF (uncompressed and LZW), WebP (lossless and lossy) and at 16
bits as PPM, PNG and TIFF, and in the layouts a decoder holds whole
(interlaced PNG, progressive JPEG, TIFF planes apart; ImageMagick, cjpeg,
cwebp, tiffcp), and a PGM for
comparison, then reports each whole process's peak resident memory (the
maximum RSS that /usr/bin/time gives) divided by the frame's pixels, for one
file, for a batch of four (`--out-dir`, per frame), for the file sent
through a pipe (IN '-'), and for the Python module
(`canny(read(f, gray=True))` and `canny(to_gray(read(f)))`, less the
interpreter's own peak after `import grayedge, numpy`). With --base, the same runs
of another build (an older commit, say) are put beside. Every output is
compared with the base's, when given: the bits must not change.

Each thread that joins a detection holds a band of samples and rows of
values (about 1 MB at 4K, 3 MB at 8K and sigma 2), so on every core the
figures move with how many threads the machine's load lets join: --threads
fixes the count (`grayedge edges --threads N`; 0, the default, is every
core), and the title gives it with the load average."""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

SIZES = {"4K": (3840, 2160), "8K": (7680, 4320)}
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# name, file, command line that makes it from frame.ppm (in the work folder)
FORMATS = [
    ("PGM", "frame.pgm", "convert frame.ppm -colorspace Gray -depth 8 frame.pgm"),
    ("PPM", "frame.ppm", None),
    ("PAM", "frame.pam", "convert frame.ppm frame.pam"),
    ("PNG", "frame.png", "convert frame.ppm frame.png"),
    ("JPEG", "frame.jpg", "cjpeg -quality 92 frame.ppm > frame.jpg"),
    ("TIFF", "frame.tif", "convert frame.ppm -compress none frame.tif"),
    ("TIFF LZW", "lzw.tif", "convert frame.ppm -compress lzw lzw.tif"),
    ("PNG interlaced", "interlaced.png", "convert frame.ppm -interlace PNG interlaced.png"),
    ("JPEG progressive", "progressive.jpg", "cjpeg -progressive -quality 92 frame.ppm > progressive.jpg"),
    ("TIFF planes apart", "planes.tif", "tiffcp -p separate frame.tif planes.tif"),
    ("WebP lossless", "frame.webp", "cwebp -quiet -lossless -z 1 frame.ppm -o frame.webp"),
    ("WebP lossy", "lossy.webp", "cwebp -quiet -q 80 frame.ppm -o lossy.webp"),
    ("PPM 16-bit", "deep.ppm", "convert frame.ppm -depth 16 deep.ppm"),
    ("PNG 16-bit", "deep.png", "convert frame.ppm -depth 16 PNG48:deep.png"),
    ("TIFF 16-bit", "deep.tif", "convert frame.ppm -depth 16 -compress none deep.tif"),
]


def peak_kib(command, cwd):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=cwd,
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: {result.stderr.strip()}")
    return int(result.stderr.strip().splitlines()[-1])


def per_pixel(kib, pixels):
    return kib * 1024 / pixels


def python_peak(build, code, cwd):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    result = subprocess.run(["/usr/bin/time", "-f", "%M", PYTHON, "-c", code], cwd=cwd, env=env,
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None
    return int(result.stderr.strip().splitlines()[-1])


def run_build(build, work, pixels, out_name, settings, formats):
    """{format: (one file, batch of 4 per frame)} in bytes a pixel."""
    grayedge = os.path.join(build, "grayedge")
    edges = [grayedge, "edges", "-q", *settings]
    rows = {}
    for name, file, _ in formats:
        one = peak_kib([*edges, file, f"{out_name}-{file}.pgm"], work)
        batch_dir = os.path.join(work, f"{out_name}-batch")
        shutil.rmtree(batch_dir, ignore_errors=True)
        stem, ending = os.path.splitext(file)
        copies = []
        for i in range(4):
            copy = f"copy{i}-{stem}{ending}"
            if not os.path.exists(os.path.join(work, copy)):
                os.symlink(file, os.path.join(work, copy))
            copies.append(copy)
        batch = peak_kib([*edges, "--out-dir", batch_dir, *copies], work)
        # The shell waits for both; its children's peak is the larger one's.
        piped = peak_kib(["sh", "-c", f"cat {file} | {' '.join(edges)} - {out_name}-pipe.pgm"],
                         work)
        rows[name] = (per_pixel(one, pixels), per_pixel(batch, 4 * pixels),
                      per_pixel(piped, pixels))
    return rows


def run_python(build, work, pixels):
    bare = python_peak(build, "import grayedge, numpy", work)
    if bare is None:
        return None
    found = {}
    for name, file in [("PPM", "frame.ppm"), ("PNG", "frame.png"), ("JPEG", "frame.jpg"),
                       ("WebP lossless", "frame.webp")]:
        streamed = python_peak(build, f"import grayedge\n"
                               f"e = grayedge.canny(grayedge.read('{file}', gray=True))", work)
        converted = python_peak(build, f"import grayedge\n"
                                f"e = grayedge.canny(grayedge.to_gray(grayedge.read('{file}')))",
                                work)
        found[name] = tuple(None if v is None else per_pixel(v - bare, pixels)
                            for v in (streamed, converted))
    return found


def write_disk_mask(path, width, height):
    """A graymap of 255 inside the disk touching the shorter side, 0 outside."""
    r2 = (min(width, height) / 2) ** 2
    cy, cx = height / 2, width / 2
    with open(path, "wb") as out:
        out.write(f"P5\n{width} {height}\n255\n".encode())
        for y in range(height):
            dy2 = (y + 0.5 - cy) ** 2
            half = (r2 - dy2) ** 0.5 if dy2 <= r2 else -1.0
            row = bytearray(width)
            if half >= 0:
                x0 = max(0, int(cx - half + 0.5))
                x1 = min(width, int(cx + half + 0.5))
                row[x0:x1] = b"\xff" * (x1 - x0)
            out.write(row)


def cell(value):
    return "-" if value is None else f"{value:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--base", help="another build directory to measure beside")
    parser.add_argument("--sizes", default="4K,8K")
    parser.add_argument("--threads", type=int, default=0,
                        help="threads of every grayedge run (0: every core)")
    parser.add_argument("--sigma", default="1", help="the detector's sigma")
    parser.add_argument("--border", default="zero", help="the detector's border mode")
    parser.add_argument("--mask", action="store_true",
                        help="detect inside a mask (a disk in the frame's middle, mask.pgm)")
    parser.add_argument("--formats", help="the inputs measured, by name (default: all)")
    parser.add_argument("--thresholds", default="relative",
                        help="the thresholds' mode (quantile at 0.9 and 0.7)")
    args = parser.parse_args()
    settings = ["--threads", str(args.threads), "--sigma", args.sigma, "--border", args.border,
                "--thresholds", args.thresholds]
    if args.thresholds == "quantile":
        settings += ["--high", "0.9", "--low", "0.7"]
    if args.mask:
        settings += ["--mask", "mask.pgm"]
    formats = FORMATS
    if args.formats:
        wanted = args.formats.split(",")
        unknown = [w for w in wanted if w not in [name for name, _, _ in FORMATS]]
        if unknown:
            sys.exit(f"unknown formats: {', '.join(unknown)} (known: "
                     f"{', '.join(name for name, _, _ in FORMATS)})")
        formats = [f for f in FORMATS if f[0] in wanted]
    build = os.path.abspath(args.build)
    base = os.path.abspath(args.base) if args.base else None
    for tool in ("convert", "cjpeg", "cwebp", "tiffcp"):
        if not shutil.which(tool):
            sys.exit(f"needs {tool} (apt-get install imagemagick libjpeg-turbo-progs webp "
                     "libtiff-tools)")
    with tempfile.TemporaryDirectory() as work:
        for size in args.sizes.split(","):
            width, height = SIZES[size]
            pixels = width * height
            subprocess.run([os.path.join(build, "make_sample"), "frame.ppm", str(width),
                            str(height)], cwd=work, check=True)
            if args.mask:
                write_disk_mask(os.path.join(work, "mask.pgm"), width, height)
            for _, _, command in FORMATS:
                if command:
                    subprocess.run(command, shell=True, cwd=work, check=True)
            now = run_build(build, work, pixels, "now", settings, formats)
            before = run_build(base, work, pixels, "base", settings, formats) if base else None
            if base:
                for _, file, _ in formats:
                    if not filecmp.cmp(os.path.join(work, f"now-{file}.pgm"),
                                       os.path.join(work, f"base-{file}.pgm"), shallow=False):
                        print(f"{size} {file}: the output differs from the base build's")
            threads = "every core" if args.threads == 0 else f"{args.threads} thread(s)"
            print(f"\n{size} ({width}x{height}), peak bytes a pixel of `grayedge edges IN OUT`"
                  f" (maximum RSS / pixels), sigma {args.sigma}, border {args.border}, thresholds"
                  f" {args.thresholds}"
                  f"{', a mask' if args.mask else ''}, {threads}, load average "
                  f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
            columns = ["one file", "batch of 4, per frame", "from a pipe"]
            if base:
                columns = [f"{c}{suffix}" for c in columns for suffix in (", base", "")]
            print("| input | " + " | ".join(columns) + " |")
            print("|---|" + "---:|" * len(columns))
            for name, _, _ in formats:
                values = now[name]
                if base:
                    values = [v for pair in zip(before[name], now[name]) for v in pair]
                print(f"| {name} | " + " | ".join(cell(v) for v in values) + " |")
            python = run_python(build, work, pixels) if not args.formats else None
            if python:
                print(f"\n{size}, Python module, peak bytes a pixel above `import grayedge, numpy`")
                print("| input | canny(read(f, gray=True)) | canny(to_gray(read(f))) |")
                print("|---|---:|---:|")
                for name, (streamed, converted) in python.items():
                    print(f"| {name} | {cell(streamed)} | {cell(converted)} |")


if __name__ == "__main__":
    main()
