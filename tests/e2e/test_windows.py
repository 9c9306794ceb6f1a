"""End-to-end tests of what the Windows console build does its own way: paths
with "\\" or "/" and a drive letter, device names, and the key wait on the
console. The binary-reading checks run on every build.

The Windows-only cases run when the tests run on Windows, or under wine
(SEQWARD2_RUNNER), which maps the drive Z: to the root of the file system.
"""
import os
import select
import shutil
import tempfile
import time
import unittest

try:
    import pty
except ImportError:  # Windows
    pty = None

import harness
from harness import E2ETestCase, cant_open, header, summary

RUNNER_IS_WINE = harness.WINE
WINDOWS = harness.WINDOWS

TRAP = b'\x1b[0;68;"dir";13p'
TRAP_LINES = b"!!! - Keyboard Key Reassignment\n" b'      <F10> redefinition to "dir<CR>"\n'


def windows_path(path):
    """The Windows name of an absolute path of this machine."""
    if os.name == "nt":
        return path
    return "Z:" + path.replace("/", "\\")


class BinaryReading(E2ETestCase):
    """Every byte is read as stored: no CR LF translation, and 0x1A (end of a
    text file on old systems) does not end the file."""

    def test_bytes_are_read_as_stored(self):
        cases = [
            ("ctrl-z before a sequence", b"text\x1a" + TRAP, TRAP_LINES, 1, 1, 4),
            ("cr lf lines", b"one\r\ntwo\r\n\x1b[2J\r\n", b"ED  - Erase in Display (clear the screen)\n", 1, 0, 3),
            ("every byte value", bytes(range(256)) * 4, b"", 0, 0, 0),
        ]
        for name, content, lines, total, harmful, status in cases:
            with self.subTest(name):
                self.write("in.bin", content)
                self.assertRun(["in.bin"], status, header(b"IN.BIN") + lines + summary(total, harmful, len(content)))


class NonLatinNames(E2ETestCase):
    """Names in Cyrillic, in CJK and with a character beyond 16 bits (a
    surrogate pair in UTF-16) are found and checked; on Windows outside any
    ANSI code page. The report shows them in UTF-8, upcased: upcasing touches
    a-z only, so every other byte stays."""

    def test_names_are_found_and_checked(self):
        folder = "данные"
        name = "отчёт-報告-\U00020000.ans"
        os.mkdir(os.path.join(self.dir, folder))
        self.write(name, TRAP)
        self.write(os.path.join(folder, "report.ans"), TRAP)
        report = TRAP_LINES + summary(1, 1, len(TRAP))
        shown = name.encode().upper()
        in_folder = (folder + "/report.ans").encode().upper()
        cases = [
            ("name", [name], 4, header(shown) + report),
            ("name and /r", [name, "/r"], 4, header(shown, True) + report),
            ("glued switch", [name + "/r"], 4, header(shown, True) + report),
            # Holds "/R" once upcased, but exists as typed: taken whole.
            ("folder", [folder + "/report.ans"], 4, header(in_folder) + report),
            ("missing", ["нет-" + name], 2, cant_open(("нет-" + name).encode().upper(), "missing")),
        ]
        if WINDOWS:
            absolute = windows_path(os.path.join(self.dir, folder, "report.ans"))
            cases.append(("drive and backslashes", [absolute], 4, header(absolute.encode().upper()) + report))
        # Wine takes the command line of a Linux process as UTF-8 only in a
        # UTF-8 locale.
        env = dict(os.environ, LC_ALL="C.UTF-8")
        for label, args, status, output in cases:
            with self.subTest(label):
                self.assertRun(args, status, output, env=env)


@unittest.skipUnless(WINDOWS, "Windows paths and devices: Windows or wine only")
class WindowsNames(E2ETestCase):
    def setUp(self):
        super().setUp()
        os.mkdir(os.path.join(self.dir, "reports"))
        self.write(os.path.join("reports", "trap.ans"), TRAP)
        self.report = TRAP_LINES + summary(1, 1, len(TRAP))

    def test_separators_and_drive_letters(self):
        absolute = windows_path(os.path.join(self.dir, "reports", "trap.ans"))
        cases = [
            ("backslash", "reports\\trap.ans"),
            ("slash", "reports/trap.ans"),
            ("dot and backslash", ".\\reports\\trap.ans"),
            ("drive and backslashes", absolute),
            ("drive and slashes", absolute.replace("\\", "/")),
        ]
        for name, path in cases:
            with self.subTest(name):
                # Every one of these holds "/R" or "\R" once upcased; the
                # file exists as typed, so the name is taken whole.
                shown = path.upper().encode()
                self.assertRun([path], 4, header(shown) + self.report)
                self.assertRun([path, "/r"], 4, header(shown, True) + self.report)

    def test_names_that_are_not_files(self):
        cases = [
            # A glued switch on a name that does not exist cuts it.
            ("glued switch", ["reports\\trap.ans/r"], 4, header(b"REPORTS\\TRAP.ANS", True) + self.report),
            ("directory", ["reports"], 2, cant_open(b"REPORTS", "directory")),
            ("directory with a separator", ["reports\\"], 2, cant_open(b"REPORTS\\", "directory")),
            ("missing", ["reports\\none.ans"], 2, cant_open(b"REPORTS\\NONE.ANS", "missing")),
            ("missing folder", ["none\\x.ans"], 2, cant_open(b"NONE\\X.ANS", "no path")),
            # NUL is a character device: read as a stream, it gives nothing.
            ("device", ["NUL"], 2, b'File "NUL" is empty!\n\n'),
        ]
        for name, args, status, output in cases:
            with self.subTest(name):
                self.assertRun(args, status, output)

    def test_wildcards_are_not_expanded(self):
        # The name is taken as typed: "*.ans" is no file, not a list of files.
        self.write("a.ans", TRAP)
        self.write("b.ans", TRAP)
        self.assertRun(["*.ans"], 2, cant_open(b"*.ANS", "bad name"))


@unittest.skipUnless(RUNNER_IS_WINE and pty is not None, "the console key wait under wine")
class ConsoleKeyWait(unittest.TestCase):
    """Under wine, a program started on a terminal gets a console: the help
    screen waits for one key on it and ends with status 1."""

    PROMPT = b"- - - - - Strike any key - - - - -"
    NOTICE = b"SEQWARD2 is free to use"

    def read_until(self, fd, wanted, deadline):
        """What the terminal shows until wanted has shown or the deadline has
        passed (with wanted None: until the deadline)."""
        output = b""
        while (wanted is None or wanted not in output) and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                output += chunk
        return output

    def test_one_key_ends_the_wait(self):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execvp(harness.RUNNER[0], harness.RUNNER + [harness.EXE])
            finally:
                os._exit(127)
        try:
            # Generous bounds for wine's start; the test never passes on time alone.
            before = self.read_until(fd, self.PROMPT, time.monotonic() + 120)
            self.assertIn(self.PROMPT, before)
            waiting = self.read_until(fd, self.NOTICE, time.monotonic() + 0.5)
            self.assertNotIn(self.NOTICE, waiting)
            self.assertEqual(os.waitpid(pid, os.WNOHANG), (0, 0))
            os.write(fd, b"q")
            after = self.read_until(fd, self.NOTICE, time.monotonic() + 60)
            self.assertIn(self.NOTICE, after)
            self.assertNotIn(b"q", (waiting + after)[: (waiting + after).index(self.NOTICE)])
            _, status = os.waitpid(pid, 0)
            pid = 0
            self.assertEqual(os.waitstatus_to_exitcode(status), 1)
        finally:
            if pid:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            os.close(fd)

    def test_no_wait_when_the_output_is_a_file(self):
        # The prompt goes to the file, not to the console whose keys would
        # be read: the help screen ends at once.
        path = os.path.join(tempfile.mkdtemp(prefix="seqward2-e2e-"), "help.txt")
        self.addCleanup(shutil.rmtree, os.path.dirname(path))
        pid, fd = pty.fork()
        if pid == 0:
            try:
                output = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
                os.dup2(output, 1)
                os.execvp(harness.RUNNER[0], harness.RUNNER + [harness.EXE])
            finally:
                os._exit(127)
        try:
            # Generous for wine's start; a program that waits never ends.
            deadline = time.monotonic() + 120
            status = None
            while status is None and time.monotonic() < deadline:
                self.read_until(fd, None, time.monotonic() + 0.1)  # keeps the terminal drained
                done, status_word = os.waitpid(pid, os.WNOHANG)
                if done:
                    status = os.waitstatus_to_exitcode(status_word)
            self.assertIsNotNone(status, "the program waited for a key")
            pid = 0
            self.assertEqual(status, 1)
            self.assertEqual(harness.read_file(path), harness.BANNER + harness.HELP)
        finally:
            if pid:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            os.close(fd)


if __name__ == "__main__":
    harness.main()
