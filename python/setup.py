"""The lumora package: its Python files, and the extension module built by
the project's CMake from the library's own sources (../imagelib), with the
library's own flags."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    """The version of the project's CMakeLists.txt, the one the library reports."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(Lumora VERSION ([0-9.]+)", text)
    if not match:
        raise RuntimeError(f"no project version in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeBuild(build_ext):
    """Builds lumora._lumora with CMake (target _lumora, Release) for the
    interpreter running this build. LUMORA_BUILD_JOBS sets the parallel jobs
    (default: 2 at most)."""

    def build_extension(self, ext: Extension) -> None:
        if not (ROOT / "imagelib" / "CMakeLists.txt").exists():
            raise RuntimeError(
                f"the library's sources are not at {ROOT / 'imagelib'}: build from the "
                "project's source tree (pip install ./python)"
            )
        build_dir = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("LUMORA_BUILD_JOBS", str(min(2, os.cpu_count() or 1)))
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=Release", "-DLUMORA_BUILD_APP=ON",
             "-DLUMORA_BUILD_TESTS=OFF", "-DLUMORA_BUILD_BENCH=OFF",
             "-DLUMORA_BUILD_PYTHON=ON", f"-DLUMORA_PYTHON={sys.executable}"],
            check=True,
        )  # fmt: skip
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "_lumora", "-j", jobs], check=True
        )
        built = sorted((build_dir / "python" / "lumora").glob("_lumora*.so"))
        if not built:
            raise RuntimeError(
                "CMake built no extension module: are python3-dev and pybind11-dev installed?"
            )
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="lumora",
    version=project_version(),
    description="WSQ fingerprint and NIST Type-8 images for Python, on Lumora's image library",
    packages=["lumora"],
    package_data={"lumora": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("lumora._lumora", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"pillow": ["Pillow"]},
    zip_safe=False,
)
