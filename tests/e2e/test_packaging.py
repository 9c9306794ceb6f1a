"""End-to-end tests of the Python package (pyproject.toml, setup.py): a
clean clone of this repository's HEAD (git clone), installed with Debian's
python3 into a fresh venv by `pip install --no-build-isolation --no-index`
(nothing downloaded: setuptools is the venv's, wheel Debian's wheel file),
gives a module that loads the library shipped in its package, with no
LD_LIBRARY_PATH, no PYTHONPATH and no libseqward2 the dynamic loader finds;
its safe copy, its version and its type hints (mypy, through py.typed) hold;
`python -m seqward2` gives the command's output, standard error and status;
and the module's tests (tests/e2e/test_library.py, its test_python_*) pass
against it. The same install into a venv made with --system-site-packages
(Debian's setuptools and wheel) works too, and `python3 -m build --wheel
--no-isolation` makes a wheel for this platform that holds the library, the
executable, py.typed and the module, whose own install works; the source
distribution (MANIFEST.in) builds the same package.

What is tested is the clone, that is what is committed (HEAD), not changes
not yet committed. The command the package's output is held to is the one
under test (its build from this tree). Debian's python3 is /usr/bin/python3
(SEQWARD2_PACKAGING_PYTHON names another); it must have venv, setuptools,
wheel, build and mypy (`bash .ci/install-deps.sh tests` installs them): a
missing one fails the test. Not for Windows builds, which build no shared
library.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import harness

SOURCE_DIR = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
PYTHON = os.environ.get("SEQWARD2_PACKAGING_PYTHON", "/usr/bin/python3")
# What Debian's python3 must hold, and the Debian package of each.
NEEDED = (("venv", "python3-venv"), ("ensurepip", "python3-venv"), ("setuptools", "python3-setuptools"),
          ("wheel", "python3-wheel"), ("build", "python3-build"), ("mypy", "python3-mypy"))
WHEEL_FILES = "/usr/share/python-wheels/wheel-*.whl"  # Debian's python3-wheel-whl
# What python -m seqward2 is run with: fixtures and switches, and a missing file and no argument.
RUNS = (("keytrap", ()), ("keytrap", ("/A",)), ("hostile", ("/J",)), ("hostile", ("/S",)), ("terminals", ("/A",)),
        ("terminals", ("/JAR",)), ("art", ("/S",)), ("channels", ("/T",)), ("classifier", ("/R",)))
EXPORTS = harness.LIBRARY_EXPORTS
# Variables that would let the module find a library or modules other than its own.
LEAKS = ("LD_LIBRARY_PATH", "LD_PRELOAD", "PYTHONPATH", "PYTHONHOME", "PYTHONSTARTUP", "PYTHONUSERBASE",
         "VIRTUAL_ENV", "PIP_INDEX_URL", "PIP_EXTRA_INDEX_URL", "PIP_FIND_LINKS", "PIP_CONFIG_FILE")

# Typed uses of the module: mypy --strict takes the first, and finds in the
# second each error its comment names (a str given back for a str, bytes for
# bytes, findings as dicts).
TYPED_GOOD = '''import seqward2
text: str = seqward2.safe_copy("a")
data: bytes = seqward2.safe_copy(b"a")
plain: str = seqward2.plain_text("a")
raw: bytes = seqward2.plain_text(bytearray(b"a"))
shown: str = seqward2.render_safe(memoryview(b"a"))
found: list[dict[str, object]] = seqward2.scan("a", readings="all", harmful_only=True)
with seqward2.Scanner(["classic", "vt500", "console"]) as scanner:
    more: list[dict[str, object]] = scanner.feed(b"a") + scanner.findings()
    end: dict[str, int] = scanner.finish()
with seqward2.Copier() as copier:
    piece: bytes = copier.feed("a") + copier.finish()
version: str = seqward2.__version__
'''
TYPED_BAD = '''import seqward2
wrong_text: bytes = seqward2.safe_copy("a")  # 2
wrong_data: str = seqward2.plain_text(b"a")  # 3
number = seqward2.scan(100)  # 4
flag: int = seqward2.render_safe(b"a")  # 5
'''
TYPED_BAD_LINES = [2, 3, 4, 5]


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as handle:
        return re.search(r"^project\(seqward2 VERSION ([0-9.]+)\b", handle.read(), re.MULTILINE).group(1)


def clean_env(home, **extra):
    """This process's environment without what points at libraries or modules, with HOME of its own."""
    env = {k: v for k, v in os.environ.items() if k not in LEAKS and not k.startswith("SEQWARD2_")}
    env.update(HOME=home, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", **extra)
    return env


def run(command, env, cwd, timeout=600):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, cwd=cwd, timeout=timeout, start_new_session=True)
    return done.returncode, done.stdout, done.stderr


@unittest.skipIf(harness.WINDOWS, "Windows builds build no shared library")
class PackagingTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        missing = []
        if not os.access(PYTHON, os.X_OK):
            missing.append("python3")
        else:
            for module, package in NEEDED:
                if subprocess.run([PYTHON, "-c", "import " + module], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode != 0:
                    missing.append(package)
        if not glob.glob(WHEEL_FILES):
            missing.append("python3-wheel-whl")
        for tool in ("git", "cmake"):
            if shutil.which(tool) is None:
                missing.append(tool)
        if missing:
            raise AssertionError("the Python package's test needs the Debian packages %s for %s: "
                                 "`bash .ci/install-deps.sh tests` installs them"
                                 % (" ".join(sorted(set(missing))), PYTHON))
        cls._tmp = tempfile.TemporaryDirectory(prefix="seqward2-packaging-")
        cls.tmp = cls._tmp.name
        cls.home = os.path.join(cls.tmp, "home")
        os.mkdir(cls.home)
        cls.env = clean_env(cls.home)
        cls.clone = cls.git_clone("clone")
        cls.venv = cls.make_venv("venv", cls.clone)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    @classmethod
    def check(cls, command, cwd=None, env=None):
        status, out, err = run(command, env or cls.env, cwd or cls.tmp)
        if status != 0:
            raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), status, out.decode("utf-8", "replace"),
                                                              err.decode("utf-8", "replace")))
        return out

    @classmethod
    def git_clone(cls, name):
        path = os.path.join(cls.tmp, name)
        cls.check(["git", "clone", "--quiet", "--no-hardlinks", SOURCE_DIR, path])
        return path

    @classmethod
    def make_venv(cls, name, source, system_site=False):
        """A fresh venv of Debian's python3 with the package pip built from source installed; gives its python."""
        path = os.path.join(cls.tmp, name)
        cls.check([PYTHON, "-m", "venv"] + (["--system-site-packages"] if system_site else []) + [path])
        python = os.path.join(path, "bin", "python")
        if not system_site:
            # A fresh venv has pip and setuptools; wheel comes from Debian's wheel file.
            cls.check([python, "-m", "pip", "install", "--no-index", "--no-deps", sorted(glob.glob(WHEEL_FILES))[-1]])
        cls.check([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", source])
        return python

    def probe(self, python):
        """What the module, imported by python in the clean environment from an empty folder, says of itself."""
        script = (
            # Before the module loads its own: the dynamic loader finds a loaded library by its soname.
            "import ctypes, json\n"
            "try:\n"
            "    ctypes.CDLL('libseqward2.so.2'); system = True\n"
            "except OSError:\n"
            "    system = False\n"
            "import seqward2\n"
            "print(json.dumps({'file': seqward2.__file__, 'library': seqward2._lib._name, 'system': system,\n"
            "    'version': seqward2.__version__, 'copy': seqward2.safe_copy('a\\x1b]2;x\\x07b'),\n"
            "    'bytes': seqward2.safe_copy(b'a\\x1b]2;x\\x07b').decode(),\n"
            "    'found': [f['mnemonic'] for f in seqward2.scan('\\x1b[0;68;\"dir\";13p', readings='all')]}))\n")
        folder = tempfile.mkdtemp(dir=self.tmp)
        return json.loads(self.check([python, "-c", script], cwd=folder))

    def assertWheelModule(self, python):
        venv = os.path.dirname(os.path.dirname(python))
        got = self.probe(python)
        package = os.path.dirname(got["file"])
        self.assertEqual(os.path.commonpath([package, venv]), venv, got)
        self.assertEqual(os.path.basename(package), "seqward2")
        self.assertEqual(got["library"], os.path.join(package, "libseqward2.so.2"))
        self.assertFalse(got["system"], "a libseqward2.so.2 the dynamic loader finds is installed: the test "
                                        "cannot show that the package needs none")
        self.assertEqual(got["version"], project_version())
        self.assertEqual((got["copy"], got["bytes"]), ("ab", "ab"))
        self.assertEqual(got["found"], ["!!!"])
        return package

    def test_the_venv_module_is_the_wheels_with_its_own_library(self):
        package = self.assertWheelModule(self.venv)
        self.assertEqual(sorted(n for n in os.listdir(package) if n != "__pycache__"),
                         ["__init__.py", "__main__.py", "libseqward2.so.2", "py.typed", "seqward2"])

    def test_a_venv_with_the_system_site_packages_takes_debians_setuptools_and_wheel(self):
        self.assertWheelModule(self.make_venv("venv-system", self.git_clone("clone-system"), system_site=True))

    def test_the_module_version_is_the_projects(self):
        # The line the cmake --install'd module keeps; the wheel's build writes the project's there.
        with open(os.path.join(SOURCE_DIR, "python", "seqward2.py"), encoding="utf-8") as handle:
            self.assertEqual(re.findall(r'^__version__ = "([^"]*)"$', handle.read(), re.MULTILINE),
                             [project_version()])
        out = self.check([self.venv, "-m", "pip", "show", "seqward2"])
        self.assertIn(b"\nVersion: %s\n" % project_version().encode(), out)

    def test_python_m_seqward2_gives_the_commands_output_and_status(self):
        folder = tempfile.mkdtemp(dir=self.tmp)
        cases = [(os.path.join(harness.FIXTURES, name + ".ans"),) + switches for name, switches in RUNS]
        cases += [(), ("missing.ans",), (os.path.join(harness.FIXTURES, "keytrap.ans"), "/X")]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                want = run([harness.EXE, *arguments], self.env, folder)
                got = run([self.venv, "-m", "seqward2", *arguments], self.env, folder)
                self.assertEqual((got[0], harness.mask(got[1]), got[2]), (want[0], harness.mask(want[1]), want[2]))
        # Not a report that could not be told from another: the key trap's, status 4.
        status, out, _ = run([self.venv, "-m", "seqward2", os.path.join(harness.FIXTURES, "keytrap.ans")], self.env,
                             folder)
        self.assertEqual(status, 4)
        self.assertTrue(out.startswith(harness.BANNER), out[:200])
        # Standard input is passed through.
        done = subprocess.run([self.venv, "-m", "seqward2", "-", "/S"], input=b"x\x1b]0;t\x07y\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, cwd=folder, timeout=60)
        self.assertEqual((done.returncode, done.stdout), (3, b"xy\n"))

    def test_type_hints_reach_mypy_through_py_typed(self):
        folder = tempfile.mkdtemp(dir=self.tmp)
        for name, text in (("good.py", TYPED_GOOD), ("bad.py", TYPED_BAD)):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as handle:
                handle.write(text)
        mypy = [PYTHON, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                "--python-executable", self.venv]
        status, out, err = run(mypy + ["good.py"], self.env, folder)
        self.assertEqual((status, err), (0, b""), out.decode("utf-8", "replace"))
        status, out, _ = run(mypy + ["bad.py"], self.env, folder)
        text = out.decode("utf-8", "replace")
        self.assertEqual(status, 1, text)
        self.assertNotIn("py.typed", text)
        self.assertEqual(sorted({int(n) for n in re.findall(r"^bad\.py:(\d+): error:", text, re.MULTILINE)}),
                         TYPED_BAD_LINES, text)

    def test_the_module_tests_pass_against_the_installed_package(self):
        # The clone's own tests (those of the module it installed), with the command under test.
        script = os.path.join(self.clone, "tests", "e2e", "test_library.py")
        env = dict(self.env, SEQWARD2_PYTHON_MODULE="installed",
                   SEQWARD2_BUILD_DIR=os.environ.get("SEQWARD2_BUILD_DIR") or os.path.dirname(harness.EXE))
        status, out, err = run([self.venv, script, harness.EXE, "-v", "-k", "test_python"], env,
                               tempfile.mkdtemp(dir=self.tmp))
        text = err.decode("utf-8", "replace")
        self.assertEqual(status, 0, text)
        results = re.findall(r"^(test_python_\w+) \(.*\) \.\.\. (.*)$", text, re.MULTILINE)
        passed = [name for name, result in results if result == "ok"]
        # Only the check of the sanitized library is left out (the wheel's is not sanitized).
        self.assertEqual([name for name, result in results if result != "ok"],
                         ["test_python_runs_the_sanitized_library_under_the_sanitizer"], text)
        self.assertGreaterEqual(len(passed), 10, text)
        self.assertIn("test_python_takes_a_str_as_its_utf8_and_gives_a_str_back", passed)

    def test_build_makes_a_platform_wheel_that_holds_the_library(self):
        clone = self.git_clone("clone-build")
        dist = os.path.join(self.tmp, "dist")
        self.check([PYTHON, "-m", "build", "--wheel", "--no-isolation", "--outdir", dist, clone], cwd=clone)
        wheels = os.listdir(dist)
        machine = os.uname().machine
        self.assertEqual(wheels, ["seqward2-%s-py3-none-linux_%s.whl" % (project_version(), machine)])
        wheel = os.path.join(dist, wheels[0])
        with zipfile.ZipFile(wheel) as archive:
            names = sorted(archive.namelist())
            info = {n: archive.getinfo(n) for n in names}
            package = {n: archive.read(n) for n in names if n.startswith("seqward2/")}
            metadata = archive.read("seqward2-%s.dist-info/WHEEL" % project_version()).decode()
        self.assertEqual(sorted(package), ["seqward2/__init__.py", "seqward2/__main__.py", "seqward2/libseqward2.so.2",
                                           "seqward2/py.typed", "seqward2/seqward2"])
        self.assertIn("Root-Is-Purelib: false\n", metadata)
        self.assertIn('\n__version__ = "%s"\n' % project_version(), package["seqward2/__init__.py"].decode())
        # The module as it is (its version line already the project's).
        with open(os.path.join(clone, "python", "seqward2.py"), "rb") as handle:
            self.assertEqual(package["seqward2/__init__.py"], handle.read())
        self.assertEqual(info["seqward2/seqward2"].external_attr >> 16 & 0o777, 0o755)
        # The library: ELF, its soname, the C interface alone exported.
        library = os.path.join(self.tmp, "libseqward2.so.2")
        with open(library, "wb") as handle:
            handle.write(package["seqward2/libseqward2.so.2"])
        self.assertTrue(package["seqward2/libseqward2.so.2"].startswith(b"\x7fELF"))
        self.assertIn(b"SONAME               libseqward2.so.2", self.check(["objdump", "-p", library]))
        out = self.check(["nm", "-D", "--defined-only", library])
        self.assertEqual(sorted(line.split()[-1].decode() for line in out.splitlines()), EXPORTS)
        # The wheel installs as it is, and works.
        venv = os.path.join(self.tmp, "venv-wheel")
        self.check([PYTHON, "-m", "venv", venv])
        python = os.path.join(venv, "bin", "python")
        self.check([python, "-m", "pip", "install", "--no-index", wheel])
        self.assertWheelModule(python)
        status, out, _ = run([python, "-m", "seqward2", os.path.join(harness.FIXTURES, "hostile.ans"), "/J"],
                             self.env, self.tmp)
        self.assertEqual((status, out), run([harness.EXE, os.path.join(harness.FIXTURES, "hostile.ans"), "/J"],
                                            self.env, self.tmp)[:2])

    def test_the_source_distribution_builds_the_package(self):
        # python3 -m build with neither --wheel nor --sdist builds the wheel from the source distribution.
        clone = self.git_clone("clone-sdist")
        dist = os.path.join(self.tmp, "dist-sdist")
        self.check([PYTHON, "-m", "build", "--no-isolation", "--outdir", dist, clone], cwd=clone)
        version = project_version()
        self.assertEqual(sorted(os.listdir(dist)), ["seqward2-%s-py3-none-linux_%s.whl" % (version, os.uname().machine),
                                                    "seqward2-%s.tar.gz" % version])
        with zipfile.ZipFile(os.path.join(dist, sorted(os.listdir(dist))[0])) as archive:
            self.assertEqual(sorted(n for n in archive.namelist() if n.startswith("seqward2/")),
                             ["seqward2/__init__.py", "seqward2/__main__.py", "seqward2/libseqward2.so.2",
                              "seqward2/py.typed", "seqward2/seqward2"])


if __name__ == "__main__":
    harness.main()
