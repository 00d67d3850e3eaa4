"""Builds the extension lxapputils._lxapputils with the project's CMake build.

CMake builds the libraries and the extension (LX_BUILD_PYTHON), then this
copies the extension, the libraries and the media backend that the manifest
python-package-files.txt names into the package, side by side: each finds the
others through RPATH $ORIGIN. LXAPPUTILS_CMAKE_ARGS adds arguments to the
configure step (scripts/test.sh passes -DLX_WERROR=ON).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(LxAppUtils VERSION ([0-9.]+)", text)
    if match is None:
        raise RuntimeError("CMakeLists.txt names no project version")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DLX_BUILD_PYTHON=ON", "-DLX_BUILD_TESTS=OFF", "-DLX_BUILD_TOOLS=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        configure += shlex.split(os.environ.get("LXAPPUTILS_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_lxapputils", "-j", jobs], check=True)

        destination = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        destination.mkdir(parents=True, exist_ok=True)
        manifest = (build_dir / "python-package-files.txt").read_text().split()
        for name in manifest:
            source = Path(name)
            # The extension under the name setuptools expects, the libraries
            # under their SONAME (the file behind the link).
            target = Path(self.get_ext_fullpath(ext.name)) if source.name.startswith("_lxapputils") else destination / source.name
            shutil.copyfile(source, target)
            shutil.copymode(source, target)


setup(
    version=project_version(),
    package_dir={"": "Bindings/Python"},
    packages=["lxapputils"],
    package_data={"lxapputils": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("lxapputils._lxapputils")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
