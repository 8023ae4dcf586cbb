"""The Python module zolva for pip and python3 -m build, built by CMake.

The module is the CMake target zolva_python, built with the codec and its
kernels as every other build of the project makes them, in a build tree of
setuptools' own (build/temp.<platform>-<python>/cmake, apart from the
presets' build/<preset>), for the Python that runs this, as the extension
zolva._zolva with its stub beside the package's Python parts
(python/zolva). The sdist (MANIFEST.in) carries the sources and CMake
files that this build needs.
"""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project():
    """(version, description) as project() in CMakeLists.txt gives them."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        found = re.search(r'project\(zolva\s+VERSION\s+([0-9.]+)\s+DESCRIPTION\s+"([^"]*)"', f.read())
    if found is None:
        sys.exit("setup.py: no project(zolva VERSION ... DESCRIPTION ...) in CMakeLists.txt")
    return found.group(1), found.group(2)


class cmake_build_ext(build_ext):
    def build_extension(self, ext):
        tree = os.path.join(os.path.abspath(self.build_temp), "cmake")
        cmake = os.environ.get("CMAKE", "cmake")
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run([cmake, "-S", ROOT, "-B", tree, *generator, "-DCMAKE_BUILD_TYPE=Release",
                        "-DPython3_EXECUTABLE=" + sys.executable, "-DZOLVA_BUILD_TESTS=OFF",
                        "-DZOLVA_BUILD_BENCH=OFF", "-DZOLVA_INSTALL=OFF"], check=True)
        subprocess.run([cmake, "--build", tree, "--target", "zolva_python"], check=True)
        built = os.path.join(tree, "python", "zolva")
        target = self.get_ext_fullpath(ext.name)
        module = os.path.join(built, os.path.basename(target))
        if not os.path.isfile(module):
            sys.exit("setup.py: CMake built no %s for %s (its Python: %s/CMakeCache.txt)"
                     % (module, sys.executable, tree))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        for name in (module, os.path.join(built, "_zolva.pyi")):
            shutil.copyfile(name, os.path.join(os.path.dirname(target), os.path.basename(name)))


version, description = project()
setup(
    version=version,
    description=description,
    packages=["zolva"],
    package_dir={"zolva": "python/zolva"},
    package_data={"zolva": ["py.typed"]},
    ext_modules=[Extension("zolva._zolva", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
)
