"""Shared helpers for the end-to-end tests: run the built seqward2 executable
and compare its whole output byte for byte.

The executable's path is the first command-line argument of a test script, or
SEQWARD2 in the environment. SEQWARD2_RUNNER, when set, is a command put in
front of it (for example "wine" for the Windows build).
"""
import errno
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
EXPECTED = os.path.join(HERE, "expected")
SAMPLES = os.path.join(HERE, "..", "..", "samples")

EXE = os.path.abspath(os.environ.get("SEQWARD2", "build/seqward2"))
RUNNER = shlex.split(os.environ.get("SEQWARD2_RUNNER", ""))
WINE = bool(RUNNER) and os.path.basename(RUNNER[0]).startswith("wine")
# The Windows build, on Windows or under wine.
WINDOWS = os.name == "nt" or WINE

# The shared library's interface: the only names it exports.
LIBRARY_EXPORTS = sorted([
    "seqward2_render_safe", "seqward2_render_safe_bound", "seqward2_scanner_feed", "seqward2_scanner_finish",
    "seqward2_scanner_free", "seqward2_scanner_new", "seqward2_scanner_reset", "seqward2_scanner_set_repeats",
    "seqward2_copier_feed",
    "seqward2_copier_finish", "seqward2_copier_free", "seqward2_copier_new", "seqward2_copier_reset",
    "seqward2_text_copier_new", "seqward2_drawer_feed", "seqward2_drawer_finish", "seqward2_drawer_free",
    "seqward2_drawer_new", "seqward2_drawer_reset"])

BANNER = (
    b"\nSEQWARD2 version 2.0 for OS/2 or DOS - ANSI escape sequence inspector\n"
    b"Lists the screen and keyboard escape sequences in a file before it is shown.\n"
    b"Made and shared freely by the seqward2 project.\n\n"
)

RULE = b"-" * 78 + b"\n"

PROMPT = b"   - - - - - Strike any key - - - - -"
NOTICE = (
    b"SEQWARD2 is free to use, copy and share, unchanged or changed.\n"
    b"Questions and reports go to the seqward2 project's issue tracker.\n"
)
# The help screen after the banner: the text, every switch and form before
# the prompt, the prompt, and what follows the key (or comes at once when
# there is no key to wait for).
HELP = (
    b"Syntax:  SEQWARD2  filespec  [/r]\n\n"
    b'  Where "filespec" is a complete filename which may contain drive and path.\n'
    b"  [/r] (optional) Report keyboard redefinitions only (don't enter the brackets)\n"
    b"  [/a] (optional) Also report what today's terminals would do with the file\n"
    b"       (clipboard, title reports, user-defined keys, 8-bit controls), on\n"
    b'       lines marked "+"; "/ar" or "/ra" reports the harmful only.\n'
    b"  [/j] (optional) Write the findings as JSON Lines for programs, with their\n"
    b"       byte offsets, lines and columns, in place of the report (no banner);\n"
    b'       with the others in any order: "/jr", "/ja", "/jar".\n'
    b"  [/h] (optional) Write an HTML page that draws the file as a console would,\n"
    b'       every finding marked where it stands, in place of the report: "/ha"\n'
    b'       with /a\'s findings, "/hr" the harmful only (not with /j).\n'
    b"  [/s] (optional) Write a copy of the file that is safe to show to stdout:\n"
    b"       colours, cursor moves and text kept, all else removed; messages and\n"
    b"       a one-line summary go to stderr, the exit code is the one /a gives.\n"
    b"  [/t] (optional) Write the plain text of the file to stdout, as /s does\n"
    b"       but with every sequence removed, colours too; text, TAB, LF and CR\n"
    b"       kept; the summary and the exit code are those of /s.\n"
    b"  [/v] (optional) Write the file drawn as /h draws it to stdout, as text rows\n"
    b"       with colours only (no cursor move), for any terminal or pager;\n"
    b"       messages and summary go to stderr as with /s, the exit code too.\n"
    b'  "-" in place of filespec: check standard input (a pipe, say) to its end.\n'
    b'  "--version" alone: show the banner with the version only (exit code 0).\n'
    b"  Long options, each the same as its switch, before or after filespec:\n"
    b"       --terminals (/a), --harmful (/r), --json (/j), --html (/h),\n"
    b"       --safe (/s), --text (/t), --view (/v);\n"
    b'       "--" ends the options: what follows is filespec and [/r].\n\n'
    b'SEQWARD2 will check text or other display files which can be "typed" on\n'
    b"your computer screen for the presence of ANSI escape sequences which may\n"
    b"re-map any of your keyboard keys.\n\n"
    b"Exit Codes: 0 = File checks out ok.\n"
    b"            1 = No filename specified (this help screen presented).\n"
    b"            2 = Filename could not be opened or checked (empty).\n"
    b"            3 = ANSI escape sequence(s) were detected.\n"
    b"            4 = ANSI escape sequence(s) to re-map keys were detected.\n\n"
    b"All output is written to stdout (console); is redirectible to a file or device.\n\n"
    + PROMPT
    + b"\n\n"
    + NOTICE
)

# The one line that carries the current date and time; tests check its form
# and replace it with a fixed mark.
START_LINE = re.compile(
    rb"^Program started under OS/2 on "
    rb"(Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday), "
    rb"(January|February|March|April|May|June|July|August|September|October|November|December) "
    rb"[ 123][0-9], [0-9]{4} at [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{2}\n",
    re.MULTILINE,
)
START_MARK = b"Program started under OS/2 on <date and time>\n"


CLEAN = b"Plain text, nothing to see.\n"
ED_LINE = b"ED  - Erase in Display (clear the screen)\n"


# The system's words for each kind of failure the tests meet, as the program
# shows them on the detail line under its message: strerror's on POSIX
# systems (the program runs in the C locale's words, as Python's strerror
# gives them), FormatMessage's on Windows without the closing full stop
# (wine has words of its own). Windows tells a missing file from a missing
# folder on the way and from a name no file can have; POSIX says ENOENT for
# all three.
POSIX_ERRORS = {
    "missing": errno.ENOENT, "no path": errno.ENOENT, "bad name": errno.ENOENT, "directory": errno.EISDIR,
    "denied": errno.EACCES, "read": errno.EIO, "closed": errno.EBADF, "loop": errno.ELOOP,
    "too long": errno.ENAMETOOLONG,
}
WINDOWS_ERRORS = {"missing": 2, "no path": 3, "bad name": 123, "directory": 336, "denied": 5}
WINE_WORDS = {2: "File not found", 3: "Path not found", 123: "Invalid name",
              336: "An operation is not supported on a directory", 5: "Access denied"}


def reason(kind):
    """The detail line's words for a kind of failure on the system under test."""
    if not WINDOWS:
        return os.strerror(POSIX_ERRORS[kind]).encode()
    code = WINDOWS_ERRORS[kind]
    if WINE:
        return WINE_WORDS[code].encode()
    import ctypes
    return ctypes.FormatError(code).strip().rstrip(".").encode("utf-8")


def detail(kind):
    return b"      (" + reason(kind) + b")\n"


def cant_open(name, kind):
    """The message for a file that could not be opened, for that kind of failure."""
    return b'Error - Can\'t open infile "' + name + b'"\n' + detail(kind) + b"\n"


def cant_read(name, kind="read"):
    """The message after the summary when a read failed."""
    return b'Error - Can\'t read infile "' + name + b'"\n' + detail(kind) + b"\n"


def utf8_character_length(data, at):
    """The length of the well-formed UTF-8 character from U+00A0 up that
    begins at data[at], or 0. Python's decoder follows Unicode's table of
    well-formed sequences (no overlong forms, no surrogates, nothing past
    U+10FFFF)."""
    for length in (2, 3, 4):
        try:
            character = data[at:at + length].decode("utf-8")
        except UnicodeDecodeError:
            continue
        return length if len(character) == 1 and ord(character) >= 0xA0 else 0
    return 0


# The format characters that reorder or hide text (bidi embeddings,
# overrides and isolates, zero-width characters, line and paragraph
# separators, the byte order mark): the report names them, never copies them.
FORMAT_CHARACTERS = frozenset(list(range(0x200B, 0x2010)) + list(range(0x2028, 0x202F))
                              + list(range(0x2060, 0x2065)) + list(range(0x2066, 0x206A)) + [0xFEFF])


def raw_control_bytes(data):
    """The sorted set of what in data a terminal would act on, or a reader
    would misread: the bytes 0x00-0x1F but the line end, 0x7F, and 0x80-0x9F
    outside well-formed characters, and the code points of the format
    characters (FORMAT_CHARACTERS)."""
    found = set()
    at = 0
    while at < len(data):
        byte = data[at]
        if byte >= 0xC2:
            length = utf8_character_length(data, at)
            if length:
                point = ord(data[at:at + length].decode("utf-8"))
                if point in FORMAT_CHARACTERS:
                    found.add(point)
                at += length
                continue
        if (byte < 0x20 and byte != 0x0A) or 0x7F <= byte <= 0x9F:
            found.add(byte)
        at += 1
    return sorted(found)


def mask(output):
    """The output with its "Program started" line replaced by START_MARK."""
    return START_LINE.sub(START_MARK, output, count=1)


def header(shown_name, redefinitions_only=False):
    """The run header as the program prints it, date line masked."""
    lines = RULE + b'Checking file "' + shown_name + b'"\n'
    if redefinitions_only:
        lines += b'NOTE: "/R" option chosen: only redefinitions will be shown (won\'t affect ttls)\n'
    return lines + RULE + START_MARK + RULE + b"\n"


def summary(total, harmful, checked):
    """The summary block, from its leading empty line to the byte count."""
    text = b"\n" + RULE + b"\n"
    if total:
        text += b"%d total escape sequences detected\n" % total
        text += b"%d potentially harmful escape sequences detected\n" % harmful
    else:
        text += b"No escape sequences detected\n"
    return text + b"\ntotal bytes checked=%d\n" % checked


# What wine itself writes to standard error, around the program's own lines.
WINE_NOISE = re.compile(rb"^(?:[0-9a-f]{4}:(?:err|fixme|warn):.*|it looks like wine32 is missing.*|"
                        rb"multiarch needs to be enabled.*|execute \"dpkg --add-architecture.*|"
                        rb"apt-get install wine32.*)\n", re.MULTILINE)


def run_exe(args, **kwargs):
    """Runs the executable with args (through the runner, if one is set)
    with subprocess.run's keywords, its output captured; gives what
    subprocess.run gives. Under wine, a run that wine failed to start
    (status 1 with nothing on standard output and nothing on standard error
    but wine's own lines: the program never ends so, its status 1 is the
    help screen's) is started again, at most twice: wine under load has been
    seen to fail so, once in a few thousand runs."""
    for _ in range(3):
        done = subprocess.run(RUNNER + [EXE] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
        if not (WINE and done.returncode == 1 and not done.stdout and not WINE_NOISE.sub(b"", done.stderr)):
            break
    return done


def run(args, cwd=None, stdin=subprocess.DEVNULL, input_bytes=None, timeout=120, **kwargs):
    """Runs seqward2 with args in a new session (so it has no controlling
    terminal and never waits for a key). Returns (status, output)."""
    if input_bytes is not None:
        kwargs["input"] = input_bytes
    else:
        kwargs["stdin"] = stdin
    done = run_exe(args, cwd=cwd, timeout=timeout, start_new_session=True, **kwargs)
    return done.returncode, done.stdout


def read_file(path):
    with open(path, "rb") as handle:
        return handle.read()


class E2ETestCase(unittest.TestCase):
    """A test case with a fresh temporary directory in self.dir."""

    maxDiff = None

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="seqward2-e2e-")
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as handle:
            handle.write(content)
        return path

    def assertNoRawControlBytes(self, output):
        """No byte a terminal would act on after the banner: none of 0x00-0x1F
        but the line end (and the BEL that leads the invalid-argument
        message), no 0x7F, no 0x80-0x9F outside a well-formed UTF-8
        character, and no format character that reorders or hides text."""
        body = output[len(BANNER):] if output.startswith(BANNER) else output
        if body.startswith(b"\x07Error - Invalid Argument: "):
            body = body[1:]
        self.assertEqual(raw_control_bytes(body), [], "raw control bytes in the report")

    def assertRun(self, args, status, output, **kwargs):
        """Runs seqward2 in self.dir and checks its status and whole output
        (banner included, date line masked)."""
        kwargs.setdefault("cwd", self.dir)
        got_status, got_output = run(args, **kwargs)
        self.assertEqual(mask(got_output), BANNER + output)
        self.assertEqual(got_status, status)
        self.assertNoRawControlBytes(got_output)
        return got_output

    def assertRunUnprivileged(self, args, status, output):
        """assertRun by a user whom permissions bind: this one, or when the
        tests run as root the user nobody (through setpriv), running a copy
        of the program in self.dir, which is opened to every user."""
        if os.geteuid() != 0:
            return self.assertRun(args, status, output)
        setpriv = shutil.which("setpriv")
        if setpriv is None:
            self.skipTest("running as root, and setpriv (util-linux) is missing to run as nobody")
        os.chmod(self.dir, 0o755)
        copy = os.path.join(self.dir, ".seqward2-as-nobody")
        shutil.copy(EXE, copy)
        os.chmod(copy, 0o755)
        done = subprocess.run([setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", copy] + list(args),
                              cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, start_new_session=True)
        self.assertEqual(done.stderr, b"")
        self.assertEqual(mask(done.stdout), BANNER + output)
        self.assertEqual(done.returncode, status)
        return done.stdout


def main():
    global EXE
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__", verbosity=1)
