"""The wheel's build: CMake makes the module with the library linked in
(static), and installs the package's files (component python) where
scikit-build collects them."""
import re
import sys
from pathlib import Path

from skbuild import setup


def project_version():
    text = (Path(__file__).parent / "CMakeLists.txt").read_text()
    return re.search(r"project\(grayedge VERSION ([0-9.]+)", text).group(1)


setup(
    version=project_version(),
    packages=["grayedge"],
    package_dir={"grayedge": "python/grayedge"},
    package_data={"grayedge": ["py.typed", "*.pyi"]},
    cmake_args=[
        "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_SHARED_LIBS=OFF",
        "-DGRAYEDGE_PYTHON=ON",
        # For the interpreter that builds the wheel, whose tag it gets.
        f"-DPython3_EXECUTABLE={sys.executable}",
        "-DGRAYEDGE_TESTS=OFF",
        "-DGRAYEDGE_BENCH=OFF",
        "-DGRAYEDGE_PYTHON_INSTALL_DIR=python",
    ],
    cmake_install_target="install_python",
)
