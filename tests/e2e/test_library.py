"""End-to-end tests of the library libseqward2 as it is installed: `cmake
--install` into a temporary prefix, then a C program (tests/library/
api_check.c) built against it through pkg-config, with the shared library
and with the static one (and the header compiled as C++ too), and the Python
module seqward2 loaded from the prefix. On every fixture, in pieces of one
byte, of growing sizes and whole, with each set of readings, both give the
findings of the installed command's /J report, field by field, and its
counts and status; the C program's values agree with the objects; the error
codes and the safe rendering hold. Every piece, from C and from Python, is
fed from a buffer of its own, overwritten (and from C freed) once the call
has returned. The Python module's own rules are checked too: its lock (one
Scanner or Copier shared by threads), render_safe() giving a str for any
bytes, a str taken as its UTF-8 encoding (and a str given back for it), and
a TypeError for what is neither a str nor bytes-like.

With SEQWARD2_PYTHON_MODULE=installed the Python tests (test_python_*) check
the module that the interpreter running them imports, the one pip installed
from the wheel (tests/e2e/test_packaging.py runs them so in a venv), in place
of the one cmake --install puts in the prefix; no C program is built then.

The build directory is SEQWARD2_BUILD_DIR (ctest sets it), else the
directory of the executable under test. Not for Windows builds, which build
no shared library. In a sanitized build (SEQWARD2_SANITIZE_FLAGS, set by
ctest) the C program is built with the same sanitizers, and the test runs
again with the address sanitizer's runtime preloaded, which a Python process
must load first to load the sanitized library.
"""
import base64
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
from test_browser import art_files

SOURCE_DIR = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
CHECK_SOURCE = os.path.join(SOURCE_DIR, "tests", "library", "api_check.c")
FIXTURE_NAMES = ("classifier", "keytrap", "hostile", "terminals", "channels")
COPY_FIXTURES = FIXTURE_NAMES + ("art", "sauce", "lines")
# Each JSON switch, and the readings and harmful_only it stands for.
SWITCHES = (("/J", "classic", False), ("/JR", "classic", True), ("/JA", "all", False), ("/JAR", "all", True))
PIECES = ("1", "0", "1048576")  # one byte, growing sizes (1, 2, 3 ...), whole
SANITIZE_FLAGS = os.environ.get("SEQWARD2_SANITIZE_FLAGS", "").split()
# The module under test: "prefix" (cmake --install's) or "installed" (the one import finds: pip's).
MODULE = os.environ.get("SEQWARD2_PYTHON_MODULE", "prefix")
if MODULE not in ("prefix", "installed"):
    raise SystemExit("test_library: SEQWARD2_PYTHON_MODULE must be prefix or installed, not %r" % MODULE)


def build_dir():
    return os.environ.get("SEQWARD2_BUILD_DIR") or os.path.dirname(harness.EXE)


def run(command, env=None, cwd=None):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, cwd=cwd)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def bytes_of(value):
    """The bytes a {"text": ...} or {"bytes": ...} value stands for."""
    if "text" in value:
        return value["text"].encode("utf-8")
    return base64.b64decode(value["bytes"], validate=True)


def text_of(data):
    """The str of UTF-8 bytes with U+FFFD for each byte that is not part of a well-formed character."""
    out, at = [], 0
    while at < len(data):
        for length in (1, 2, 3, 4):
            try:
                out.append(data[at:at + length].decode("utf-8"))
                at += length
                break
            except UnicodeDecodeError:
                continue
        else:
            out.append("\ufffd")
            at += 1
    return "".join(out)


def feed_freed(fed, piece):
    """Feeds piece to a Scanner or Copier from a bytearray of its own (handed to the library in place), overwritten
    and dropped once the call has returned, as a caller that reuses its buffer does; gives what feed() gave."""
    own = bytearray(piece)
    given = fed.feed(own)
    own[:] = b"\xa5" * len(own)
    return given


def exact(value):
    """A value with its type and, for a dict, its keys' order made part of it: equal only when the two are the
    same keys in the same order, the same values of the same types (True is no 1)."""
    if isinstance(value, dict):
        return ("dict", tuple((key, exact(item)) for key, item in value.items()))
    if isinstance(value, list):
        return ("list", tuple(exact(item) for item in value))
    return (type(value).__name__, value)


def random_inputs(count, start):
    """Inputs of escape sequences of every kind the readings report, mixed with text and stray bytes: ESC [ with
    parameters (key reassignments among them), OSC strings (titles, clipboard writes, copies), DCS strings (user
    keys, requests), 8-bit controls raw and as UTF-8, well-formed and broken UTF-8, random bytes."""
    import random
    rng = random.Random(start)
    ends = [b"\x07", b"\x1b\\", b"\x9c", b"\xc2\x9c", b"\x18", b"\x1a", b"\x1b", b""]
    texts = [b"title", b"caf\xc3\xa9", b"\xe2\x80\xae evil", b"\xff\xfe", b"a\tb", b"\xe6\x97\xa5\xe6\x9c\xac",
             b"x" * 40, b"\xc3", b"rm -rf ~\r", b"\x7f\x01", b"%" * 3]

    def number():
        return b"%d" % rng.choice([0, 1, 2, 5, 13, 31, 38, 59, 68, 255, 4096, 70000, 2 ** 31, 10 ** 20])

    def parameters():
        return b";".join(number() if rng.random() < 0.8 else b"" for _ in range(rng.randrange(0, 20)))

    def piece():
        roll = rng.randrange(20)
        if roll == 0:
            return b"\x1b[" + parameters() + rng.choice([b"m", b"H", b"J", b"K", b"n", b"c", b"t", b"h", b"l", b"q"])
        if roll == 1:  # a key reassignment, decodable or not
            key = rng.choice([b"0;68", b"0;59", b"65", b"0;133", b"27", b"\"q\"", b"0;"])
            typed = rng.choice([b'"dir"', b'"rm -rf ~";13', b"13", b'"a";"b"', b"", b'"' + b"y" * 700 + b'"'])
            return b"\x1b[" + key + b";" + typed + b"p"
        if roll == 2:
            return b"\x1b]" + rng.choice([b"0;", b"2;", b"1;", b"8;;", b"7;", b"133;"]) + rng.choice(texts) + rng.choice(ends)
        if roll == 3:  # clipboard writes and reads
            text = base64.b64encode(rng.choice(texts) * rng.randrange(1, 60))
            return b"\x1b]52;" + rng.choice([b"c", b"p", b"", b"cps"]) + b";" + rng.choice([text, b"?", text[:5] + b"!"]) + rng.choice(ends)
        if roll == 4:  # user-defined keys and other device control strings
            keys = b";".join(b"%d/%s" % (rng.choice([17, 18, 23, 99, 5]), rng.choice(texts).hex().encode())
                             for _ in range(rng.choice([0, 1, 5, 39, 600])))
            head = rng.choice([b"0;1|", b"1;0|", b"|", b"$q", b"+q", b"1$r", b"q"])
            return rng.choice([b"\x1bP", b"\x90", b"\xc2\x90"]) + head + rng.choice([keys, b"m", rng.choice(texts)]) + rng.choice(ends)
        if roll == 5:  # 8-bit introducers, raw and as UTF-8
            return rng.choice([b"\x9b", b"\xc2\x9b", b"\x9d", b"\xc2\x9d", b"\x9e", b"\x9f", b"\x98"]) + rng.choice(
                [parameters() + b"m", b"0;" + rng.choice(texts) + rng.choice(ends), b"21t", b"6n"])
        if roll == 6:  # reports that type back what the file set
            return rng.choice([b"\x1b[21t", b"\x1b[20t", b"\x1b]l\x1b\\", b"\x1b[6n", b"\x1bZ", b"\x1b[>c", b"\x1b]0;t\x07\x1b[21t"])
        if roll == 7:
            return rng.choice([b"\x1b", b"\x1b(0", b"\x1b#8", b"\x1bc", b"\x1b7", b"\x1b[?1049h", b"\x1b_apc\x1b\\",
                               b"\x1b^pm\x07", b"\x1bX sos \x1b\\", b"\x1b[?2026$p"])
        if roll == 8:
            return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 12)))
        if roll == 9:
            return rng.choice(texts) + rng.choice([b"\n", b"\r\n", b" "])
        return rng.choice([b"plain text ", b"\n", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xed\xa0\x80", b"\xc0\xaf", b"\t"])

    return [b"".join(piece() for _ in range(rng.randrange(1, 40))) for _ in range(count)]


def command_report(program, fixture, switch):
    """The findings and the "end" object of the installed command's JSON report."""
    status, out, _ = run([program, fixture, switch])
    objects = [json.loads(line) for line in out.splitlines()]
    assert objects[0]["type"] == "begin" and objects[-1]["type"] == "end"
    assert objects[-1]["data"]["status"] == status
    return [o["data"] for o in objects if o["type"] == "finding"], objects[-1]["data"]


@unittest.skipIf(harness.WINDOWS, "Windows builds build no shared library")
class LibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory(prefix="seqward2-library-")
        tmp = cls._tmp.name
        cls.prefix = os.path.join(tmp, "prefix")
        status, out, err = run(["cmake", "--install", build_dir(), "--prefix", cls.prefix])
        if status != 0:
            raise AssertionError("cmake --install failed: %s%s" % (out.decode("utf-8", "replace"), err))
        cls.program = os.path.join(cls.prefix, "bin", "seqward2")
        if MODULE == "installed":
            import seqward2
            # The module and its library are the package's, not this tree's nor the prefix's.
            here = os.path.dirname(os.path.abspath(seqward2.__file__))
            for tree in (SOURCE_DIR, build_dir(), cls.prefix):
                if os.path.commonpath([here, os.path.abspath(tree)]) == os.path.abspath(tree):
                    raise AssertionError("the module imported is %s, in %s" % (seqward2.__file__, tree))
            if seqward2._lib._name != os.path.join(here, "libseqward2.so.2"):
                raise AssertionError("the installed module loaded %s" % seqward2._lib._name)
            cls.module = seqward2
            return
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(cls.prefix, "share", "pkgconfig"))
        env.pop("PKG_CONFIG_LIBDIR", None)
        cls.env = env

        def pkg_config(*arguments):
            status, out, err = run(["pkg-config", *arguments, "seqward2"], env=env)
            if status != 0:
                raise AssertionError("pkg-config %s seqward2 failed: %s" % (" ".join(arguments), err))
            return out.decode("utf-8").split()

        cls.cflags = pkg_config("--cflags")
        libs = pkg_config("--libs")
        static_libs = ["-l:libseqward2.a" if flag == "-lseqward2" else flag for flag in pkg_config("--static", "--libs")]
        cc = shutil.which("cc")
        cxx = shutil.which("c++")
        if cc is None or cxx is None:
            raise AssertionError("cc and c++ are needed to build the C program against the library")
        cls.shared = os.path.join(tmp, "api_check")
        cls.static = os.path.join(tmp, "api_check_static")
        cls.as_cxx = os.path.join(tmp, "api_check_cxx")
        for command in (
            [cc, "-std=c99", "-Wall", "-Wextra", "-Werror", *SANITIZE_FLAGS, *cls.cflags, CHECK_SOURCE, "-o",
             cls.shared, *libs],
            [cc, "-std=c99", *SANITIZE_FLAGS, *cls.cflags, CHECK_SOURCE, "-o", cls.static, *static_libs],
            [cxx, "-x", "c++", "-Wall", "-Wextra", "-Werror", *SANITIZE_FLAGS, *cls.cflags, CHECK_SOURCE, "-x",
             "none", "-o", cls.as_cxx, *libs],
        ):
            status, out, err = run(command, env=env)
            if status != 0:
                raise AssertionError("%s failed: %s" % (" ".join(command), err))
        # The shared library is found where it is installed, not in the build tree.
        cls.run_env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(cls.prefix, "lib"))
        found = importlib.util.spec_from_file_location(
            "seqward2", os.path.join(cls.prefix, "lib", "python3", "dist-packages", "seqward2.py"))
        cls.module = importlib.util.module_from_spec(found)
        found.loader.exec_module(cls.module)

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    @unittest.skipUnless(SANITIZE_FLAGS, "a build without the sanitizers")
    def test_python_runs_the_sanitized_library_under_the_sanitizer(self):
        # The module's tests here check the sanitized library: the address
        # sanitizer's runtime is in the process, and the library loaded from
        # the prefix needs it.
        import ctypes
        self.assertEqual(os.environ.get("SEQWARD2_SANITIZER_PRELOADED"), "1")
        self.assertTrue(hasattr(ctypes.CDLL(None), "__asan_init"))
        _, out, _ = run(["nm", "-D", "--undefined-only", os.path.join(self.prefix, "lib", "libseqward2.so.2")])
        self.assertIn(b"__asan_init", out)

    def test_pkg_config_points_into_the_prefix(self):
        self.assertEqual(self.cflags, ["-I" + os.path.join(self.prefix, "share", "pkgconfig", "..", "..", "include")])
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, "include", "seqward2.h")))

    def test_shared_library_has_its_soname_and_exports_only_the_interface(self):
        library = os.path.join(self.prefix, "lib", "libseqward2.so.2")
        self.assertTrue(os.path.islink(os.path.join(self.prefix, "lib", "libseqward2.so")))
        _, out, _ = run(["objdump", "-p", library])
        self.assertIn(b"SONAME               libseqward2.so.2", out)
        _, out, _ = run(["nm", "-D", "--defined-only", library])
        names = sorted(line.split()[-1].decode() for line in out.splitlines())
        self.assertEqual(names, harness.LIBRARY_EXPORTS)

    def test_error_codes_and_safe_rendering_from_c(self):
        for program in (self.shared, self.static, self.as_cxx):
            with self.subTest(program=os.path.basename(program)):
                status, out, _ = run([program, "errors"], env=self.run_env)
                self.assertEqual((status, out), (0, b"errors: all hold\n"))

    def check_values(self, values, finding):
        """The C program's values of a finding agree with its object."""
        for name in ("reading", "severity", "offset", "length", "line", "column", "mnemonic", "name"):
            self.assertEqual(values[name], finding[name], name)
        self.assertEqual(values["form"], finding.get("form"))
        # A clipboard write's parameters are text, which only its object carries.
        parameters = finding.get("parameters")
        self.assertEqual(values["parameters"], parameters if isinstance(parameters, list) else None)
        self.assertEqual(values["parameters_cut"], finding.get("parameters_cut", False))
        self.assertEqual(bytes.fromhex(values["sequence"]["hex"]), bytes_of(finding["sequence"]))
        self.assertEqual(values["sequence"]["total"], finding["length"])
        self.assertEqual(values["reassignment"], "key" in finding or "undecodable" in finding)
        self.assertEqual(values["undecodable"], finding.get("undecodable", False))
        if "key" in finding:
            self.assertEqual((values["key_name"], values["key_codes"]), (finding["key"]["name"], finding["key"]["codes"]))
            self.assertEqual(bytes.fromhex(values["types"]["hex"]), bytes_of(finding["types"]))
            self.assertEqual(values["types"]["total"], finding.get("types_total", len(bytes_of(finding["types"]))))
        else:
            self.assertEqual((values["key_name"], values["types"]["hex"]), (None, None))
        if "text" in finding and "keys" not in finding:
            self.assertEqual(bytes.fromhex(values["text"]["hex"]), bytes_of(finding["text"]))
            self.assertEqual(values["text"]["total"], finding.get("text_total", len(bytes_of(finding["text"]))))
        else:
            self.assertIsNone(values["text"]["hex"])
        if "selection" in finding:
            self.assertEqual(bytes.fromhex(values["selection"]["hex"]), bytes_of(finding["selection"]))
        else:
            self.assertIsNone(values["selection"]["hex"])
        self.assertEqual(values["label"], finding.get("label"))
        self.assertEqual(values["ended"], finding.get("ended"))

    def test_c_program_gives_the_commands_findings(self):
        for name in FIXTURE_NAMES:
            fixture = os.path.join(harness.FIXTURES, name + ".ans")
            for switch, readings, harmful in SWITCHES:
                want, end = command_report(self.program, fixture, switch)
                arguments = (["terminals"] if readings == "all" else []) + (["harmful"] if harmful else [])
                for program in (self.shared, self.static):
                    for piece in PIECES:
                        with self.subTest(fixture=name, switch=switch, program=os.path.basename(program),
                                          piece=piece):
                            status, out, err = run([program, fixture, piece, *arguments], env=self.run_env)
                            self.assertEqual(status, 0, err)
                            lines = out.splitlines()
                            self.assertEqual(
                                lines[-1].decode().split(),
                                ["end", str(end["bytes_checked"]), str(end["sequences"]), str(end["harmful"]),
                                 str(end.get("terminal_sequences", 0)), str(end.get("terminal_harmful", 0)),
                                 str(end["status"]), str(len(want))])
                            pairs = lines[:-1]
                            found = [json.loads(line)["data"] for line in pairs[1::2]]
                            self.assertEqual(found, want)
                            for values, finding in zip(pairs[0::2], found):
                                self.check_values(json.loads(values), finding)

    def test_python_binding_gives_the_commands_findings(self):
        seqward2 = self.module
        for name in FIXTURE_NAMES:
            fixture = os.path.join(harness.FIXTURES, name + ".ans")
            data = harness.read_file(fixture)
            for switch, readings, harmful in SWITCHES:
                want, end = command_report(self.program, fixture, switch)
                with self.subTest(fixture=name, switch=switch):
                    self.assertEqual(seqward2.scan(data, readings=readings, harmful_only=harmful), want)
                    # The readings as the "begin" object names them.
                    listed = ["classic"] if readings == "classic" else ["classic", "vt500", "console"]
                    self.assertEqual(seqward2.scan(data, readings=listed, harmful_only=harmful), want)
                for size in (1, 5, 4096):
                    with self.subTest(fixture=name, switch=switch, piece=size):
                        with seqward2.Scanner(readings, harmful) as scanner:
                            found = []
                            for at in range(0, len(data), size):
                                found += feed_freed(scanner, data[at:at + size])
                            counts = scanner.finish()
                            found += scanner.findings()
                        self.assertEqual(found, want)
                        self.assertEqual(counts, {k: v for k, v in end.items()
                                                  if k not in ("path", "complete", "error")})

    def test_python_dicts_made_from_the_values_are_the_json_objects(self):
        # The module makes each finding's dict from the values of the
        # library's seqward2_finding, and the library writes no JSON for it.
        # Here a scanner that writes it, the reference, hands each finding
        # both ways: the dict made from its values is json.loads of its
        # object's "data", key for key in the same order, value for value of
        # the same type; and the module's own Scanner (which keeps what
        # repeated short sequences have in common) gives the same dicts, in
        # pieces of every size, each from a buffer overwritten once fed.
        import ctypes
        seqward2 = self.module
        inputs = [(name, harness.read_file(os.path.join(harness.FIXTURES, name + ".ans")))
                  for name in sorted(n[:-4] for n in os.listdir(harness.FIXTURES) if n.endswith(".ans"))]
        inputs += [("random %d" % i, data) for i, data in enumerate(random_inputs(300, 20270103))]
        seen = set()
        for readings, harmful in ((r, h) for _, r, h in SWITCHES):
            options = (1 if readings == "all" else 0) | (2 if harmful else 0)
            pairs = []

            def on_finding(_context, address):
                finding = seqward2._Finding.from_address(address)
                line = ctypes.string_at(finding.json, finding.json_length)
                pairs.append((seqward2._finding(finding), json.loads(line)["data"], finding.kind))

            call = seqward2._FOUND(on_finding)
            handle = ctypes.c_void_p()
            self.assertEqual(seqward2._lib.seqward2_scanner_new(options, call, None, ctypes.byref(handle)), 0)
            scanner = seqward2.Scanner(readings, harmful)
            try:
                for name, data in inputs:
                    del pairs[:]
                    own = bytearray(data)
                    self.assertEqual(seqward2._lib.seqward2_scanner_feed(
                        handle, (ctypes.c_char * len(own)).from_buffer(own) if own else b"", len(own)), 0)
                    own[:] = b"\xa5" * len(own)
                    self.assertEqual(seqward2._lib.seqward2_scanner_finish(handle, None), 0)
                    self.assertEqual(seqward2._lib.seqward2_scanner_reset(handle), 0)
                    want = [reference for _, reference, _ in pairs]
                    with self.subTest(input=name, readings=readings, harmful_only=harmful):
                        for made, reference, kind in pairs:
                            self.assertEqual(exact(made), exact(reference))
                            seen.add((reference["reading"], kind, "cut" in reference, "text_total" in reference,
                                      "keys_total" in reference, "details_cut" in reference,
                                      "typed_back" in reference))
                        for size in (len(data) or 1, 1, 7):
                            scanner.reset()
                            found = []
                            for at in range(0, len(data), size):
                                found += feed_freed(scanner, data[at:at + size])
                            scanner.finish()
                            found += scanner.findings()
                            self.assertEqual(exact(found), exact(want))
            finally:
                seqward2._lib.seqward2_scanner_free(handle)
                scanner.close()
        # Every kind of finding was among them, from each reading.
        self.assertEqual({kind for reading, kind, *_ in seen if reading != "classic"}, set(range(8)))
        self.assertEqual({reading for reading, *_ in seen}, {"classic", "vt500", "console"})
        for flag, field in enumerate(("cut", "text_total", "keys_total", "details_cut", "typed_back"), 2):
            self.assertTrue(any(entry[flag] for entry in seen), "no finding with " + field)

    def command_copy(self, fixture, switch="/S"):
        """The installed command's safe copy (/S) of a fixture, or with "/T" its plain text."""
        status, out, err = run([self.program, fixture, switch])
        self.assertIn(status, (0, 3, 4), err)
        return out

    def test_c_program_gives_the_commands_plain_text(self):
        for name in COPY_FIXTURES:
            fixture = os.path.join(harness.FIXTURES, name + ".ans")
            want = self.command_copy(fixture, "/T")
            self.assertNotIn(b"\x1b", want)
            size = len(harness.read_file(fixture))
            for program in (self.shared, self.static):
                for piece in PIECES:
                    with self.subTest(fixture=name, program=os.path.basename(program), piece=piece):
                        status, out, err = run([program, "text", fixture, piece], env=self.run_env)
                        self.assertEqual(status, 0, err)
                        self.assertEqual(out, want)
                        self.assertRegex(err, r"^copy 0 \d+ \d+ %d\n$" % size)

    def test_python_plain_text_is_the_commands(self):
        seqward2 = self.module
        for name in COPY_FIXTURES:
            fixture = os.path.join(harness.FIXTURES, name + ".ans")
            data = harness.read_file(fixture)
            with self.subTest(fixture=name):
                self.assertEqual(seqward2.plain_text(data), self.command_copy(fixture, "/T"))
                self.assertEqual(seqward2.plain_text(bytearray(data)), self.command_copy(fixture, "/T"))
        line = b"build \x1b[32mok\x1b[0m\x1bkEVIL\x1b\\\x1b]0;pwned\x07 \xe2\x80\xae!\x1b[0;68;\"rm -rf ~\";13p\n"
        self.assertEqual(seqward2.plain_text(line), b"build ok <U+202E>!\n")
        self.assertEqual(seqward2.plain_text(b""), b"")
        for wrong in (100, 2.5, None, [b"text"]):
            with self.subTest(argument=wrong):
                with self.assertRaises(TypeError):
                    seqward2.plain_text(wrong)

    def test_c_program_gives_the_commands_safe_copy(self):
        for name in COPY_FIXTURES:
            fixture = os.path.join(harness.FIXTURES, name + ".ans")
            want = self.command_copy(fixture)
            size = len(harness.read_file(fixture))
            for program in (self.shared, self.static):
                for piece in PIECES:
                    with self.subTest(fixture=name, program=os.path.basename(program), piece=piece):
                        status, out, err = run([program, "copy", fixture, piece], env=self.run_env)
                        self.assertEqual(status, 0, err)
                        self.assertEqual(out, want)
                        self.assertRegex(err, r"^copy \d+ \d+ \d+ %d\n$" % size)

    def test_python_safe_copy_is_the_commands(self):
        seqward2 = self.module
        for name in COPY_FIXTURES:
            fixture = os.path.join(harness.FIXTURES, name + ".ans")
            data = harness.read_file(fixture)
            want = self.command_copy(fixture)
            with self.subTest(fixture=name):
                self.assertEqual(seqward2.safe_copy(data), want)
            for size in (1, 7, 4096):
                with self.subTest(fixture=name, piece=size):
                    with seqward2.Copier() as copier:
                        out = b"".join(feed_freed(copier, data[at:at + size]) for at in range(0, len(data), size))
                        out += copier.finish()
                        self.assertEqual(out, want)
                        self.assertEqual(copier.counts["bytes"], len(data))
        # A logger's line: colours kept, the title and the key reassignment gone.
        line = b"build \x1b[32mok\x1b[0m\x1b]0;pwned\x07\x1b[0;68;\"rm -rf ~\";13p\n"
        self.assertEqual(seqward2.safe_copy(line), b"build \x1b[32mok\x1b[0m\n")

    def drawn_files(self):
        """The files the drawn copy is checked on: the fixtures and Debian's ansilove examples."""
        files = [os.path.join(harness.FIXTURES, name + ".ans") for name in COPY_FIXTURES]
        files += art_files(os.environ.get("SEQWARD2_BUILD_DIR", self._tmp.name))
        return files

    def command_view(self, path):
        """The installed command's drawn copy (/V) of a file, and its summary's rows and width."""
        status, out, err = run([self.program, path, "/V"])
        self.assertIn(status, (0, 3, 4), err)
        rows, width = re.match(r"SEQWARD2 /V: (\d+) rows of (\d+) columns drawn", err).groups()
        return out, int(rows), int(width)

    def test_c_program_gives_the_commands_drawn_copy(self):
        for path in self.drawn_files():
            want, rows, width = self.command_view(path)
            size = len(harness.read_file(path))
            for program in (self.shared, self.static):
                for piece in PIECES:
                    with self.subTest(file=os.path.basename(path), program=os.path.basename(program), piece=piece):
                        status, out, err = run([program, "draw", path, piece], env=self.run_env)
                        self.assertEqual(status, 0, err)
                        self.assertEqual(out, want)
                        self.assertEqual(err, "draw %d %d %d\n" % (rows, width, size))

    def test_python_draw_is_the_commands(self):
        seqward2 = self.module
        for path in self.drawn_files():
            want, _, _ = self.command_view(path)
            with self.subTest(file=os.path.basename(path)):
                self.assertEqual(seqward2.draw(harness.read_file(path)), want.decode("utf-8"))
        self.assertEqual(seqward2.draw(b"A\x00B \x1b[1;31mred\x1b]0;t\x07\r\n"),
                         "A B \x1b[0;91mred\x1b[0m\n\x1b[0m\n")

    def test_python_streaming_object_reads_on_across_pieces_and_resets(self):
        seqward2 = self.module
        with seqward2.Scanner("classic") as scanner:
            self.assertEqual(feed_freed(scanner, b"ok \x1b[0;68;"), [])
            found = feed_freed(scanner, b'"dir";13p tail')
            self.assertEqual([(f["offset"], f["key"]["name"], bytes_of(f["types"])) for f in found],
                             [(3, "<F10>", b"dir\r")])
            self.assertEqual(scanner.finish()["status"], 4)
            with self.assertRaises(seqward2.Error) as raised:
                scanner.feed(b"x")
            self.assertEqual(raised.exception.code, -3)
            scanner.reset()
            self.assertEqual(scanner.feed(b"plain\n"), [])
            self.assertEqual(scanner.finish(), {"bytes_checked": 6, "sequences": 0, "harmful": 0, "status": 0})
        with self.assertRaises(ValueError):
            seqward2.Scanner(readings="vt500")

    def test_python_safe_rendering_is_the_commands(self):
        seqward2 = self.module
        text = b"a\x1b]0;t\x07\xe2\x80\xae\xc3\xa9\x9b\r\n"
        status, out, _ = run([self.program, "--render-safe", text.decode("utf-8", "surrogateescape")])
        self.assertEqual(status, 0)
        self.assertEqual(seqward2.render_safe(text), out[:-1].decode("utf-8"))
        self.assertEqual(seqward2.render_safe(text), "a<ESC>]0;t<Ctrl-G><U+202E>\u00e9<0x9B><CR><Ctrl-J>")
        # A long text, rendered in the library's pieces, is the rendering of the whole.
        long_text = ("\u00e9" * 200 + "\u202e").encode("utf-8") * 3
        self.assertEqual(seqward2.render_safe(long_text), ("\u00e9" * 200 + "<U+202E>") * 3)

    def test_python_render_safe_gives_a_str_for_any_bytes(self):
        seqward2 = self.module
        # The command's rendering, and the str: each byte it leaves as it is
        # that is not part of a well-formed UTF-8 character is one U+FFFD.
        cases = (
            (b"\xff", b"\xff", "\ufffd"),
            # The README's example: C2 stays, 9B is shown by value.
            (b"\x1b[65;\"\xc2\x9b2J\"p", b"<ESC>[65;\"\xc2<0x9B>2J\"p", "<ESC>[65;\"\ufffd<0x9B>2J\"p"),
            (b"a\xe9b", b"a\xe9b", "a\ufffdb"),
            (b"\xe2\x80A", b"\xe2<0x80>A", "\ufffd<0x80>A"),
            (b"\xf0\x9f\x98", b"\xf0<0x9F><0x98>", "\ufffd<0x9F><0x98>"),
            (b"\xe4\xb8 \xe4\xb8\xad", b"\xe4\xb8 \xe4\xb8\xad", "\ufffd\ufffd \u4e2d"),
            (b"\xc3\xa9\xe2\x80\xae\x1b", b"\xc3\xa9<U+202E><ESC>", "\u00e9<U+202E><ESC>"),
        )
        for data, rendered, want in cases:
            with self.subTest(data=data):
                status, out, _ = run([self.program, "--render-safe", data.decode("utf-8", "surrogateescape")])
                self.assertEqual((status, out), (0, rendered + b"\n"))
                self.assertEqual(seqward2.render_safe(data), want)
                self.assertEqual(seqward2.render_safe(bytearray(data)), want)

    def test_python_rejects_what_is_neither_str_nor_bytes(self):
        seqward2 = self.module
        calls = (
            ("scan", seqward2.scan),
            ("safe_copy", seqward2.safe_copy),
            ("plain_text", seqward2.plain_text),
            ("render_safe", seqward2.render_safe),
            ("Scanner.feed", lambda data: seqward2.Scanner().feed(data)),
            ("Copier.feed", lambda data: seqward2.Copier().feed(data)),
        )
        for name, call in calls:
            for value in (100000000, 0, -1, 3.5, None, True, ["\x1b"], ("\x1b",), object()):
                with self.subTest(call=name, value=value):
                    with self.assertRaises(TypeError):
                        call(value)
        # Every bytes-like object is taken, as its bytes.
        import array
        sgr = b"\x1b[1m"
        want = seqward2.scan(sgr)
        self.assertEqual(len(want), 1)
        for value in (bytearray(sgr), memoryview(sgr), array.array("B", sgr), memoryview(b"xx" + sgr)[2:]):
            with self.subTest(value=type(value).__name__):
                self.assertEqual(seqward2.scan(value), want)
                self.assertEqual(seqward2.safe_copy(value), sgr)

    def test_python_takes_a_str_as_its_utf8_and_gives_a_str_back(self):
        seqward2 = self.module
        # Each case: the str, and the bytes it stands for. A lone surrogate
        # U+DC80-U+DCFF stands for the byte that surrogateescape decoded it from.
        cases = (
            ("a\x1b]2;x\x07b", b"a\x1b]2;x\x07b"),
            ("log \x1b[1;31mr\u00e9d\x1b[0m \x1b[0;68;\"dir\";13p \u202e end\n",
             "log \x1b[1;31mr\u00e9d\x1b[0m \x1b[0;68;\"dir\";13p \u202e end\n".encode("utf-8")),
            ("\u4e2d\x1b]52;c;YWJj\x07\U0001f600\x9b2J", "\u4e2d\x1b]52;c;YWJj\x07\U0001f600\x9b2J".encode("utf-8")),
            ("a\udcff\udc9bb\x1b]0;t\x07", b"a\xff\x9bb\x1b]0;t\x07"),
            ("", b""),
        )
        for text, data in cases:
            with self.subTest(text=text):
                self.assertEqual(seqward2.scan(text, readings="all"), seqward2.scan(data, readings="all"))
                with seqward2.Scanner("all") as scanner:
                    found = scanner.feed(text)
                    scanner.finish()
                    found += scanner.findings()
                self.assertEqual(found, seqward2.scan(data, readings="all"))
                with seqward2.Copier() as copier:
                    self.assertEqual(copier.feed(text) + copier.finish(), seqward2.safe_copy(data))
                for call in (seqward2.safe_copy, seqward2.plain_text):
                    # A str for a str: the bytes' copy, each byte not part of a well-formed character U+FFFD.
                    got = call(text)
                    self.assertIs(type(got), str)
                    self.assertIs(type(call(data)), bytes)
                    self.assertEqual(got, text_of(call(data)))
                self.assertEqual(seqward2.render_safe(text), seqward2.render_safe(data))
        self.assertEqual(seqward2.safe_copy("a\x1b]2;x\x07b"), "ab")
        self.assertEqual(seqward2.plain_text("\x1b[1mr\u00e9d\x1b[0m\x1bkEVIL\x1b\\ \u202e!\n"), "r\u00e9d <U+202E>!\n")
        self.assertEqual(seqward2.safe_copy("\x1b[32mok\x1b[0m\x1b]0;pwned\x07\n"), "\x1b[32mok\x1b[0m\n")
        self.assertEqual(seqward2.safe_copy("a\udcffb"), "a\ufffdb")
        # The offsets count the bytes of the encoding.
        self.assertEqual([(f["offset"], f["column"]) for f in seqward2.scan("\u00e9\u00e9\x1b[2J")], [(4, 3)])
        # A lone surrogate that stands for no byte has no UTF-8 encoding.
        for call in (seqward2.scan, seqward2.safe_copy, seqward2.plain_text, seqward2.render_safe):
            with self.subTest(call=call.__name__):
                with self.assertRaises(UnicodeEncodeError):
                    call("a\ud800b")

    def test_python_m_seqward2_runs_the_command_beside_the_module(self):
        seqward2 = self.module
        here = os.path.dirname(os.path.abspath(seqward2.__file__))
        if MODULE == "prefix":
            # cmake --install's module runs the prefix's command, found from the module's place.
            self.assertEqual(seqward2._program(), self.program)
            env = dict(os.environ, PYTHONPATH=here)
        else:
            self.assertEqual(seqward2._program(), os.path.join(here, "seqward2"))
            env = dict(os.environ)
        for name, switch in (("keytrap", "/A"), ("hostile", "/J"), ("terminals", "/S")):
            fixture = os.path.join(harness.FIXTURES, name + ".ans")
            with self.subTest(fixture=name, switch=switch):
                want = run([self.program, fixture, switch])
                got = run([sys.executable, "-m", "seqward2", fixture, switch], env=env, cwd=tempfile.gettempdir())
                self.assertEqual((got[0], harness.mask(got[1]), got[2]), (want[0], harness.mask(want[1]), want[2]))
                self.assertNotEqual(got[0], 0)

    def test_python_findings_at_the_end_keep_nothing_of_the_pieces(self):
        # Each piece is a bytearray, handed to the library in place, and
        # overwritten and dropped once feed() has returned: what finish()
        # hands over of the findings that end with the input is the input's.
        seqward2 = self.module
        for readings, pieces, want in (
            ("classic", (b"\x1b[1",), (b"\x1b[1", 1, 1, None)),
            ("classic", (b"ok\n \x1b[0;68;", b'"dir'), (b'\x1b[0;68;"dir', 2, 2, None)),
            ("all", (b"ok\n \x1b]0;", b"ti", b"tle"), (b"\x1b]0;title", 2, 2, "title")),
            ("all", (b"ab\ncd \x1b]0;title",), (b"\x1b]0;title", 2, 4, "title")),
            ("all", (b"a\x1b]52;c;", b"YWJj"), (b"\x1b]52;c;YWJj", 1, 2, "abc")),
        ):
            with self.subTest(pieces=pieces):
                with seqward2.Scanner(readings) as scanner:
                    for piece in pieces:
                        self.assertEqual(feed_freed(scanner, piece), [])
                    scanner.finish()
                    found = scanner.findings()
                self.assertEqual(len(found), 1)
                sequence, line, column, text = want
                self.assertEqual(bytes_of(found[0]["sequence"]), sequence)
                self.assertEqual((found[0]["line"], found[0]["column"]), (line, column))
                if text is not None:
                    self.assertEqual(found[0]["text"], {"text": text})

    def test_python_long_input_gives_the_commands_findings_and_leaves_the_collector_as_it_was(self):
        # A long input's findings are moved on to the collector's oldest
        # generation at the call's end: they are the command's findings, the
        # collector runs after the call, nothing stays frozen, whatever the
        # caller froze stays so (and is not moved on), the caller's young
        # garbage from before the call is collected, and a cycle through a
        # finding is collected once dropped.
        import gc
        import weakref
        seqward2 = self.module
        data = b"".join(harness.read_file(os.path.join(harness.FIXTURES, name + ".ans")) for name in FIXTURE_NAMES)
        data *= seqward2._MOVE_ON_FROM // len(data) + 1
        self.assertGreaterEqual(len(data), seqward2._MOVE_ON_FROM)

        class Box:
            pass

        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "long.ans")
            with open(path, "wb") as handle:
                handle.write(data)
            for switch, readings, harmful in SWITCHES:
                want, _ = command_report(self.program, path, switch)
                with self.subTest(switch=switch):
                    self.assertTrue(gc.isenabled())
                    garbage = Box()
                    garbage.me = garbage
                    dropped = weakref.ref(garbage)
                    del garbage
                    found = seqward2.scan(data, readings=readings, harmful_only=harmful)
                    self.assertIsNone(dropped(), "the young garbage from before the call is collected")
                    self.assertTrue(gc.isenabled())
                    self.assertEqual(gc.get_freeze_count(), 0)
                    self.assertEqual(found, want)
                    self.assertGreater(len(found), 0)
                    box = Box()
                    box.found = found
                    found[-1]["box"] = box
                    gone = weakref.ref(box)
                    del box, found
                    gc.collect()
                    self.assertIsNone(gone(), "a cycle through a finding is collected")
            # What the caller froze stays frozen (no finding is moved on then, and they stay the same).
            frozen = [Box() for _ in range(10)]
            seqward2.scan(b"")  # the scanner kept is one for the classic reading, used again below
            gc.freeze()
            try:
                count = gc.get_freeze_count()
                self.assertGreaterEqual(count, 10)
                self.assertEqual(seqward2.scan(data), command_report(self.program, path, "/J")[0])
                self.assertEqual(gc.get_freeze_count(), count)
            finally:
                gc.unfreeze()
            del frozen
            # Moved on or not, the findings are the same.
            kept = seqward2._MOVE_ON
            try:
                seqward2._MOVE_ON = False
                self.assertEqual(exact(seqward2.scan(data, readings="all")),
                                 exact(command_report(self.program, path, "/JA")[0]))
            finally:
                seqward2._MOVE_ON = kept

    def test_python_scan_reuses_its_scanner_and_keeps_nothing_of_the_last_input(self):
        # scan() keeps the scanner it used, readied for a new input, for the
        # next call with the same readings: each call's findings are its
        # input's alone, on one thread or on many at once.
        import threading
        seqward2 = self.module
        inputs = random_inputs(40, 20270104) + [b"\x1b[1", b"x\n\x1b[0;68;", b"\x1b]0;open", b""]
        want = {(data, readings, harmful): None for data in inputs for _, readings, harmful in SWITCHES}
        kept = seqward2._KEEP_SCANNER
        try:
            seqward2._KEEP_SCANNER = False
            for key in want:
                want[key] = seqward2.scan(key[0], readings=key[1], harmful_only=key[2])
            self.assertEqual(seqward2._idle, [])
        finally:
            seqward2._KEEP_SCANNER = kept
        self.assertEqual(want[(b"\x1b[1", "classic", False)][0]["sequence"], {"text": "\x1b[1"})
        for key, findings in want.items():
            with self.subTest(data=key[0][:40], readings=key[1], harmful_only=key[2]):
                self.assertEqual(exact(seqward2.scan(key[0], readings=key[1], harmful_only=key[2])), exact(findings))
                self.assertEqual(len(seqward2._idle), 1)
        seqward2.scan(b"\x1b[0m")
        first = seqward2._idle[0]
        seqward2.scan(b"\x1b[0m")
        self.assertIs(seqward2._idle[0], first)
        seqward2.scan(b"\x1b[0m", readings="all")
        self.assertIsNot(seqward2._idle[0], first)
        self.assertTrue(seqward2._idle[0]._repeated)
        # Without repeats (a scanner of its own, every finding handed whole), the same findings.
        repeated = seqward2._KEEP_SHORT
        seqward2.scan(b"\x1b[0m")  # a scanner with repeats kept, for the classic reading: not used next
        try:
            seqward2._KEEP_SHORT = False
            self.assertEqual(seqward2.scan(b"\x1b[0m")[0]["parameters"], [0])
            self.assertFalse(seqward2._idle[0]._repeated)
            for key in list(want)[::5]:
                for _ in range(2):
                    self.assertEqual(exact(seqward2.scan(key[0], readings=key[1], harmful_only=key[2])),
                                     exact(want[key]))
                    self.assertFalse(seqward2._idle[0]._repeated)
        finally:
            seqward2._KEEP_SHORT = repeated
        with self.assertRaises(TypeError):
            seqward2.scan(12)
        self.assertEqual(seqward2.scan(b"a\n\x1b[0m")[0]["line"], 2)
        failures = []

        def scan_all(order):
            for key in order:
                if exact(seqward2.scan(key[0], readings=key[1], harmful_only=key[2])) != exact(want[key]):
                    failures.append(key)

        keys = list(want)
        threads = [threading.Thread(target=scan_all, args=(keys[i:] + keys[:i],)) for i in range(0, 40, 10)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        self.assertEqual(len(seqward2._idle), 1)

    def test_python_scanner_and_copier_shared_by_threads(self):
        import threading
        seqward2 = self.module
        line = b"log \x1b[1;31mred\x1b[0m \x1b[0;68;\"dir\";13p \x1b]0;title\x07 \x1b]52;c;ZGly\x1b\\ end\n"
        alone = seqward2.scan(line, readings="all")
        copied = seqward2.safe_copy(line)
        threads_count, rounds = 8, 40
        with seqward2.Scanner("all") as scanner, seqward2.Copier() as copier:
            found = [[] for _ in range(threads_count)]
            copies = [[] for _ in range(threads_count)]

            def work(i):
                for _ in range(rounds):
                    found[i].append(scanner.feed(line))
                    copies[i].append(copier.feed(line))

            threads = [threading.Thread(target=work, args=(i,)) for i in range(threads_count)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            end = scanner.finish()
            rest = copier.finish()
        # Each feed of a whole line gives that line's findings and copy,
        # whatever the other threads do (offsets and lines follow the input as fed).
        shape = [(f["reading"], f["mnemonic"], f["column"], f["length"]) for f in alone]
        for i in range(threads_count):
            for pieces in found[i]:
                self.assertEqual([(f["reading"], f["mnemonic"], f["column"], f["length"]) for f in pieces], shape)
        # The copy of whole lines is the same whatever the pieces: every line's copy, one after another.
        self.assertEqual(b"".join(b"".join(c) for c in copies) + rest, copied * (threads_count * rounds))
        self.assertEqual(end["bytes_checked"], threads_count * rounds * len(line))
        self.assertEqual(end["harmful"], threads_count * rounds)
        offsets = sorted(f["offset"] for pieces in found for each in pieces for f in each if f["reading"] == "classic"
                         and f["mnemonic"] == "!!!")
        self.assertEqual(offsets, [n * len(line) + line.index(b"\x1b[0;68") for n in range(threads_count * rounds)])
        self.assertEqual(copier.counts["bytes"], threads_count * rounds * len(line))

    def test_python_a_second_thread_waits_for_the_call_in_hand(self):
        import threading
        seqward2 = self.module
        for make, piece in ((seqward2.Scanner, b"\x1b[2J"), (seqward2.Copier, b"\x1b]0;t\x07x")):
            with make() as shared:
                done = threading.Event()
                result = []

                def other():
                    result.append(shared.feed(piece))
                    done.set()

                # A call in hand holds the object's lock: the other thread's
                # call cannot end before it is let go.
                with shared._lock:
                    thread = threading.Thread(target=other)
                    thread.start()
                    self.assertFalse(done.wait(0.2))
                thread.join()
                self.assertTrue(done.is_set())
                self.assertEqual(len(result), 1)
                if isinstance(shared, seqward2.Scanner):
                    self.assertEqual([f["mnemonic"] for f in result[0]], ["ED"])
                else:
                    self.assertEqual(result[0] + shared.finish(), b"x")


def preload_sanitizer():
    """In a sanitized build, runs this script again with the address
    sanitizer's runtime preloaded (Python itself is not sanitized, and its
    leaks are not the library's)."""
    if not SANITIZE_FLAGS or os.environ.get("SEQWARD2_SANITIZER_PRELOADED"):
        return
    status, out, err = run(["cc", "-print-file-name=libasan.so"])
    runtime = out.decode().strip()
    if status != 0 or not os.path.isabs(runtime):
        raise SystemExit("test_library: the address sanitizer's runtime is not found: %s" % err)
    env = dict(os.environ, LD_PRELOAD=runtime, SEQWARD2_SANITIZER_PRELOADED="1")
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


if __name__ == "__main__":
    preload_sanitizer()
    harness.main()
