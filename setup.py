"""Builds the extension module garch11 with the project's CMake (its target
garch11 alone: no tests, no benchmarks) for the interpreter running pip, and
hands the built module to setuptools.  The flags are the project's own
(-ffp-contract=off, never -ffast-math; -march=native unless GARCH_ARCH says
otherwise in the environment, e.g. GARCH_ARCH=x86-64-v3)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja",
                     "-DCMAKE_BUILD_TYPE=Release", "-DGARCH_BUILD_TESTS=OFF",
                     "-DGARCH_BUILD_BENCHMARKS=OFF", f"-DGARCH_PYTHON_EXECUTABLE={sys.executable}"]
        if os.environ.get("GARCH_ARCH"):
            configure.append(f"-DGARCH_ARCH={os.environ['GARCH_ARCH']}")
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "garch11", "-j",
                        str(min(4, os.cpu_count() or 1))], check=True)
        built = sorted((build / "python").glob("garch11*.so"))
        if not built:
            sys.exit("garch11: CMake did not build the module (its configure step says why)")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[Extension("garch11", sources=[])], cmdclass={"build_ext": CMakeBuild})
