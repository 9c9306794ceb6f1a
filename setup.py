"""The build of the wheel (pyproject.toml): the package seqward2 is the
module python/seqward2.py as its __init__.py, python/package/ (__main__.py,
py.typed), and the shared library libseqward2.so.2 and the seqward2
executable, which the build step makes with this tree's CMake build in the
build's temporary folder and copies in beside the module. The module loads
the library beside its own file first; `python -m seqward2` runs the
executable. The version is the one CMakeLists.txt gives project().
"""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))
LIBRARY = "libseqward2.so.2"
PROGRAM = "seqward2"


def project_version():
    """The VERSION of project() in CMakeLists.txt."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as handle:
        found = re.search(r"^project\(seqward2 VERSION ([0-9.]+)\b", handle.read(), re.MULTILINE)
    if found is None:
        raise SystemExit("setup.py: no project(seqward2 VERSION ...) in CMakeLists.txt")
    return found.group(1)


class BuildWithLibrary(build_py):
    """build_py, then the module as the package's __init__.py (with the
    project's version), and the library and the executable from CMake."""

    def run(self):
        super().run()
        package = os.path.join(self.build_lib, "seqward2")
        self.mkpath(package)
        with open(os.path.join(SOURCE_DIR, "python", "seqward2.py"), encoding="utf-8") as handle:
            module = handle.read()
        module, count = re.subn(r'^__version__ = "[^"]*"$', '__version__ = "%s"' % project_version(), module,
                                count=1, flags=re.MULTILINE)
        if count != 1:
            raise SystemExit("setup.py: python/seqward2.py has no __version__ line to set")
        with open(os.path.join(package, "__init__.py"), "w", encoding="utf-8") as handle:
            handle.write(module)
        built = self.cmake_build()
        for name, mode in ((LIBRARY, 0o644), (PROGRAM, 0o755)):
            # The file itself, not a link: a wheel holds no symbolic links.
            target = os.path.join(package, name)
            shutil.copyfile(os.path.realpath(os.path.join(built, name)), target)
            os.chmod(target, mode)

    def cmake_build(self):
        """Configures and builds the library and the executable (no tests) in
        the build's temporary folder; gives the folder they are in."""
        cmake = shutil.which("cmake")
        if cmake is None:
            raise SystemExit("setup.py: cmake not found: the library is built with CMake (Debian: cmake, g++)")
        folder = os.path.join(os.path.abspath(self.get_finalized_command("build").build_temp), "cmake")
        for command in (
            [cmake, "-S", SOURCE_DIR, "-B", folder, "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release"],
            [cmake, "--build", folder, "--target", "seqward2shared", "seqward2", "-j", str(os.cpu_count() or 1)],
        ):
            self.announce(" ".join(command), level=2)
            sys.stdout.flush()
            subprocess.check_call(command)
        return folder


class BinaryDistribution(Distribution):
    """The package holds machine code: it is installed where platform files
    go (platlib), and its wheel is one for this platform."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    """A wheel for this platform and any Python 3: the module loads the
    library with ctypes, there is no extension module tied to one Python."""

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


# setup.cfg puts the metadata the build writes (egg_info) in build/python,
# which must be there before the commands run.
os.makedirs(os.path.join(SOURCE_DIR, "build", "python"), exist_ok=True)

setup(
    version=project_version(),
    packages=["seqward2"],
    package_dir={"seqward2": "python/package"},
    package_data={"seqward2": ["py.typed"]},
    distclass=BinaryDistribution,
    cmdclass={"build_py": BuildWithLibrary, "bdist_wheel": PlatformWheel},
    zip_safe=False,
)
