"""Fault tests on the built executable: a file that shrinks while it is read,
a read error in mid-scan, a file that may not be read, a file over 4 GiB,
standard output that cannot be written, and the help screen's key wait under
a pseudo-terminal: on its own, with standard output elsewhere, stopped and
continued, and under an interactive bash with job control.

Read faults come from a read() shim (tests/faults/read_shim.cpp) preloaded
into the program; it is found in the build tree named by SEQWARD2_BUILD_DIR.
SEQWARD2_SKIP_LARGE=1 skips the file over 4 GiB (a sparse file, but its scan
reads 4 GiB of zeros).
"""
import fcntl
import os
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

import harness
from harness import CLEAN, ED_LINE, E2ETestCase, cant_open, cant_read, header, main, summary

ED = b"\x1b[2J"
REASSIGNMENT = b"\x1b[65;66p"
REASSIGNMENT_LINES = b"!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n"
UNKNOWN_LINE = b"*** - Unknown escape sequence detected!\n"

PROMPT = harness.PROMPT
END = b"\x1b[0m\n"  # the end of a row /V writes

# Generous bounds that only keep a broken program from hanging the suite.
HANG_GUARD = 60
MODE_GUARD = 10  # for the terminal to leave echo mode once the prompt shows


def shim_library():
    build = os.environ.get("SEQWARD2_BUILD_DIR")
    if not build:
        return None
    return os.path.join(build, "tests", "faults", "libseqward2_read_shim.so")


def shim_environment(path, mode, after):
    """The environment that has the shim act on path."""
    env = dict(os.environ)
    env["LD_PRELOAD"] = shim_library()
    env["SEQWARD2_SHIM_FILE"] = path
    env["SEQWARD2_SHIM_MODE"] = mode
    env["SEQWARD2_SHIM_AFTER"] = str(after)
    # In a sanitizer build the preloaded shim stands before the sanitizer's
    # runtime, which that runtime would otherwise refuse.
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return env


class ShimTestCase(E2ETestCase):
    """A test whose program runs with the read shim."""

    def setUp(self):
        super().setUp()
        if harness.RUNNER:
            self.skipTest("the read shim works on the native build only")
        library = shim_library()
        if library is None:
            self.skipTest("SEQWARD2_BUILD_DIR is not set: the read shim cannot be found")
        self.assertTrue(os.path.exists(library), "read shim not built: " + library)


class ReadFaults(ShimTestCase):
    """The shim cuts the file or fails its reads after a number of bytes."""

    def check(self, cases, mode):
        for label, content, after, redefinitions_only, status, lines, tail in cases:
            with self.subTest(label):
                path = self.write("shim.ans", content)
                args = ["shim.ans"] + (["/r"] if redefinitions_only else [])
                self.assertRun(args, status, header(b"SHIM.ANS", redefinitions_only) + lines + tail,
                               env=shim_environment(path, mode, after))

    def test_file_shrinks_after_it_was_measured(self):
        # Every byte that is gone counts as 0xFF: neither ESC nor a letter.
        # The scan still ends after the measured length.
        cut_sequence = CLEAN + REASSIGNMENT + CLEAN
        long_tail = REASSIGNMENT + b"." * 300000
        cases = [
            ("cut before a sequence", CLEAN + ED, len(CLEAN), False, 0, b"",
             summary(0, 0, len(CLEAN) + len(ED))),
            ("cut to nothing", ED + REASSIGNMENT, 0, False, 0, b"",
             summary(0, 0, len(ED) + len(REASSIGNMENT))),
            # ESC [ 6 5 is left; the sequence then runs through the missing
            # bytes to the measured end, and its last byte is 0xFF.
            ("cut inside a sequence", cut_sequence, len(CLEAN) + 4, False, 3, UNKNOWN_LINE,
             summary(1, 0, len(cut_sequence))),
            ("cut after a reassignment, past the first block", long_tail, len(REASSIGNMENT), False, 4,
             REASSIGNMENT_LINES, summary(1, 1, len(long_tail))),
            ("cut after a reassignment, /R", long_tail, len(REASSIGNMENT) + 1000, True, 4,
             REASSIGNMENT_LINES, summary(1, 1, len(long_tail))),
        ]
        self.check(cases, "shrink")

    def test_read_error_in_mid_scan(self):
        # The summary for what was read, then the read error; status 4 when a
        # key reassignment was read before the error, 2 otherwise.
        found_first = ED + REASSIGNMENT + CLEAN
        found_later = ED + CLEAN + REASSIGNMENT
        past_block = CLEAN * 5000 + REASSIGNMENT  # 140,008 bytes: more than one read block
        cases = [
            ("error on the first read", found_first, 0, False, 2, b"",
             summary(0, 0, 0) + cant_read(b"SHIM.ANS")),
            ("error after a reassignment", found_first, len(ED) + len(REASSIGNMENT), False, 4,
             ED_LINE + REASSIGNMENT_LINES,
             summary(2, 1, len(ED) + len(REASSIGNMENT)) + cant_read(b"SHIM.ANS")),
            ("error after a reassignment, /R", found_first, len(ED) + len(REASSIGNMENT), True, 4,
             REASSIGNMENT_LINES,
             summary(2, 1, len(ED) + len(REASSIGNMENT)) + cant_read(b"SHIM.ANS")),
            ("error before the reassignment", found_later, len(ED) + len(CLEAN), False, 2, ED_LINE,
             summary(1, 0, len(ED) + len(CLEAN)) + cant_read(b"SHIM.ANS")),
            ("error past the first block", past_block, 140000, False, 2, b"",
             summary(0, 0, 140000) + cant_read(b"SHIM.ANS")),
        ]
        self.check(cases, "error")

    def test_read_error_inside_a_sequence(self):
        # The cut sequence is counted (its introducer was read) but not
        # reported: what was read of it is not what the file holds. Read up
        # to the error, the quoted one below would end in "p", a reassignment
        # to '"x;"'.
        quoted = CLEAN + b'\x1b[0;68;"xp";13p'
        quoted_cut = len(CLEAN) + len(b'\x1b[0;68;"xp')
        after_reassignment = REASSIGNMENT + ED
        cases = [
            ("inside a quoted reassignment", quoted, quoted_cut, False, 2, b"",
             summary(1, 0, quoted_cut) + cant_read(b"SHIM.ANS")),
            ("inside a quoted reassignment, /R", quoted, quoted_cut, True, 2, b"",
             summary(1, 0, quoted_cut) + cant_read(b"SHIM.ANS")),
            ("right after the introducer", CLEAN + ED, len(CLEAN) + 2, False, 2, b"",
             summary(1, 0, len(CLEAN) + 2) + cant_read(b"SHIM.ANS")),
            ("after a reassignment", after_reassignment, len(REASSIGNMENT) + 3, False, 4, REASSIGNMENT_LINES,
             summary(2, 1, len(REASSIGNMENT) + 3) + cant_read(b"SHIM.ANS")),
        ]
        self.check(cases, "error")

    def test_read_error_with_json(self):
        # The findings read before the error, then an "end" object that says
        # the input was not read whole, why, and the status; no text at all.
        # A sequence the error cuts short is counted, not reported.
        content = REASSIGNMENT + b"\n" + ED
        path = self.write("shim.ans", content)
        for switch, readings in (("/J", ""), ("/JA", ',"terminal_sequences":0,"terminal_harmful":0')):
            with self.subTest(switch):
                status, output = harness.run(["shim.ans", switch], cwd=self.dir,
                                             env=shim_environment(path, "error", len(REASSIGNMENT) + 3))
                readings_list = '"classic","vt500","console"' if switch == "/JA" else '"classic"'
                expected = (
                    '{"type":"begin","data":{"path":{"text":"shim.ans"},"readings":[%s]}}\n'
                    '{"type":"finding","data":{"reading":"classic","offset":0,"length":8,"line":1,"column":1,'
                    '"mnemonic":"!!!","name":"Keyboard Key Reassignment","severity":"harmful","parameters":[],'
                    '"details":["\'A\' redefinition to \'B\'"],"sequence":{"text":"\\u001b[65;66p"},'
                    '"key":{"name":"\'A\'","codes":[65]},"types":{"text":"B"}}}\n'
                    '{"type":"end","data":{"path":{"text":"shim.ans"},"bytes_checked":11,"sequences":2,'
                    '"harmful":1%s,"complete":false,"error":"Can\'t read infile","reason":"%s","status":4}}\n'
                    % (readings_list, readings, harness.reason("read").decode()))
                self.assertEqual(output.decode(), expected)
                self.assertEqual(status, 4)


    def test_read_error_inside_a_clipboard_write(self):
        # /A: the text decoded before the error is shown, then why it ends
        # there; the status is the read error's, 4 with the harmful write.
        content = b"\x1b]52;c;" + b"aGkh" * 20 + b"\x07"
        path = self.write("shim.ans", content)
        note = b'+NOTE: "/A" option chosen: lines marked "+" tell what today\'s terminals would do\n'
        rule = harness.RULE
        expected = (rule + b'Checking file "SHIM.ANS"\n' + note + rule + harness.START_MARK + rule + b"\n"
                    + b"+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n"
                    + b'+      selection "c"\n+      text "' + b"hi!" * 13 + b'"\n'
                    + b"+      (cut short by the read error: what was read before it is shown)\n"
                    + summary(0, 0, 59)
                    + b"+1 sequences today's terminals act on detected\n+1 of them potentially harmful\n"
                    + cant_read(b"SHIM.ANS"))
        self.assertRun(["shim.ans", "/A"], 4, expected, env=shim_environment(path, "error", 59))


class DrawnInputFaults(ShimTestCase):
    """Standard input drawn (/V, /H) is read in whole blocks until its
    characters are told. A failure or the end met after some bytes of such a
    block ends the input there, even where the stream would give more at the
    next read."""

    BEFORE = b"hello\r\n"
    AFTER = b"\x1b[31mworld\r\n"

    def drawn(self, switch, mode):
        """(status, standard output, standard error) of a run on standard
        input, a pipe, whose reads the shim fails after the bytes BEFORE:
        for good ("error"), or once ("once"; the next read goes on with the
        bytes AFTER). In the program /proc/self/fd/0 names the pipe."""
        done = subprocess.run([harness.EXE, "-", switch], cwd=self.dir, input=self.BEFORE + self.AFTER,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=HANG_GUARD,
                              start_new_session=True,
                              env=shim_environment("/proc/self/fd/0", mode, len(self.BEFORE)))
        return done.returncode, done.stdout, done.stderr

    def test_failure_that_does_not_stay(self):
        view_summary = b"SEQWARD2 /V: 2 rows of 80 columns drawn, 0 potentially harmful findings; %d bytes\n"
        for mode in ("error", "once"):
            with self.subTest(mode):
                self.assertEqual(self.drawn("/V", mode),
                                 (2, b"hello" + END + END, view_summary % len(self.BEFORE) + cant_read(b"-")))
        # The page: the same as where the failure stays, what came after it not drawn.
        status, page, errors = self.drawn("/H", "error")
        self.assertEqual((status, errors), (2, b""))
        self.assertIn(b"hello", page)
        self.assertNotIn(b"world", page)
        self.assertEqual(self.drawn("/H", "once"), (status, page, errors))


class Unreadable(E2ETestCase):
    def test_file_without_read_permission(self):
        if harness.RUNNER:
            self.skipTest("permissions as POSIX systems have them")
        path = self.write("locked.ans", REASSIGNMENT)
        os.chmod(path, 0)
        self.assertRunUnprivileged(["locked.ans"], 2, cant_open(b"LOCKED.ANS", "denied"))
        # Not there as typed (a file stands where a folder would be): cut at
        # the switch, and the file opened is what fails, with its reason.
        self.assertRunUnprivileged(["locked.ans/r"], 2, cant_open(b"LOCKED.ANS", "denied"))


class LargeFile(E2ETestCase):
    def test_reassignment_past_4_gib(self):
        if os.environ.get("SEQWARD2_SKIP_LARGE") == "1":
            self.skipTest("SEQWARD2_SKIP_LARGE=1")
        # Measured in 32 bits this file would be 108 bytes long.
        offset = (1 << 32) + 100
        path = os.path.join(self.dir, "large.ans")
        with open(path, "wb") as handle:
            handle.write(ED)
            handle.seek(offset)
            handle.write(REASSIGNMENT)
        try:
            if os.stat(path).st_blocks * 512 > 64 << 20:
                self.skipTest("this file system does not keep sparse files")
            length = offset + len(REASSIGNMENT)
            self.assertRun(["large.ans", "/r"], 4,
                           header(b"LARGE.ANS", True) + REASSIGNMENT_LINES + summary(2, 1, length),
                           timeout=600)
        finally:
            os.unlink(path)


class UnwritableOutput(E2ETestCase):
    """Standard output closed or on a full device. The report cannot be
    written, so a status that would say "checked out ok" (0) or "help shown"
    (1) becomes 2; 3 and 4 describe the file itself and stay."""

    def run_without_output(self, args, how):
        kwargs = {}
        if how == "closed":
            kwargs["preexec_fn"] = lambda: os.close(1)
            kwargs["stderr"] = subprocess.PIPE
        elif how == "all closed":
            kwargs["preexec_fn"] = lambda: [os.close(fd) for fd in (0, 1, 2)]
        else:
            kwargs["stdout"] = open("/dev/full", "wb")
            kwargs["stderr"] = subprocess.PIPE
        try:
            done = subprocess.run([harness.EXE] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                  start_new_session=True, timeout=HANG_GUARD, **kwargs)
        finally:
            if "stdout" in kwargs:
                kwargs["stdout"].close()
        return done.returncode, done.stderr

    def test_statuses(self):
        if harness.RUNNER:
            self.skipTest("descriptors are set up for the native build only")
        many = ED * 30000  # a report of over 1 MB: the output buffer fills many times
        files = {
            "clean.ans": CLEAN,
            "sequence.ans": CLEAN + ED,
            "trap.ans": ED + REASSIGNMENT,
            "many.ans": many,
            "empty.ans": b"",
        }
        for name, content in files.items():
            self.write(name, content)
        cases = [
            # args, status with a working standard output, status without one
            ([], 1, 2),
            (["clean.ans"], 0, 2),
            (["clean.ans", "/r"], 0, 2),
            (["sequence.ans"], 3, 3),
            (["trap.ans"], 4, 4),
            (["trap.ans", "/r"], 4, 4),
            (["many.ans"], 3, 3),
            (["empty.ans"], 2, 2),
            (["missing.ans"], 2, 2),
            (["clean.ans", "/x"], 2, 2),
        ]
        for args, status, unwritable_status in cases:
            got, _ = harness.run(args, cwd=self.dir)
            self.assertEqual(got, status, "baseline for %r" % args)
            for how in ("closed", "all closed", "/dev/full"):
                with self.subTest(args=args, stdout=how):
                    got, errors = self.run_without_output(args, how)
                    self.assertEqual(got, unwritable_status)
                    if errors is not None:
                        self.assertEqual(errors, b"")
                    # The report never lands in the inspected file.
                    for name, content in files.items():
                        self.assertEqual(harness.read_file(os.path.join(self.dir, name)), content)


def on_terminal(text):
    """text as a terminal shows it: each line end is sent as CR LF."""
    return text.replace(b"\n", b"\r\n")


BEFORE_KEY = harness.BANNER + harness.HELP[: harness.HELP.index(PROMPT) + len(PROMPT)]
AFTER_KEY = b"\n\n" + harness.NOTICE


class Terminal:
    """Helpers for a test on a pseudo-terminal: self.master is the end the
    test reads and types into, self.slave the terminal itself."""

    def open_terminal(self):
        try:
            master, slave = os.openpty()
        except OSError as error:
            self.skipTest("no pseudo-terminal: %s" % error)
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        return master, slave

    def read_until(self, master, wanted, guard=HANG_GUARD):
        """What the terminal shows from here up to the end of wanted; what
        came after it is kept for the next call."""
        if not hasattr(self, "unread"):
            self.unread = {}
        output = self.unread.pop(master, b"")
        deadline = time.monotonic() + guard
        while wanted not in output:
            ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
            self.assertTrue(ready, "%r never showed; output so far: %r" % (wanted, output))
            output += os.read(master, 4096)
        end = output.index(wanted) + len(wanted)
        if end < len(output):
            self.unread[master] = output[end:]
        return output[:end]

    def wait_for_echo(self, slave, on):
        """Waits until the terminal's echo is on (or off)."""
        deadline = time.monotonic() + MODE_GUARD
        while bool(termios.tcgetattr(slave)[3] & termios.ECHO) != on:
            self.assertLess(time.monotonic(), deadline, "echo never turned %s" % ("on" if on else "off"))
            time.sleep(0.01)

    def assertNothingLeft(self, master, slave):
        """Nothing of the key is left for the next reader of the terminal: a
        line typed now is read back exactly."""
        os.write(master, b"probe\n")
        ready, _, _ = select.select([slave], [], [], HANG_GUARD)
        self.assertTrue(ready)
        self.assertEqual(os.read(slave, 4096), b"probe\n")


class KeyWait(Terminal, unittest.TestCase):
    """The help screen waits for one key on the controlling terminal when
    standard output is that terminal: a pseudo-terminal here, which the
    program takes as its controlling terminal in a session of its own, with
    standard input /dev/null."""

    def setUp(self):
        if harness.RUNNER:
            self.skipTest("the terminal is set up for the native build only")

    def start(self, slave, stdout=None):
        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        process = subprocess.Popen([harness.EXE], stdin=subprocess.DEVNULL,
                                   stdout=slave if stdout is None else stdout, stderr=subprocess.PIPE,
                                   start_new_session=True, preexec_fn=take_terminal)

        def end():
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stderr.close()

        self.addCleanup(end)
        return process

    def start_waiting(self, master, slave):
        """Starts the program on the terminal; returns it once the prompt
        shows and the wait has turned echo off (a key typed before that
        would be echoed by the terminal itself)."""
        process = self.start(slave)
        self.assertEqual(self.read_until(master, on_terminal(PROMPT)), on_terminal(BEFORE_KEY))
        self.wait_for_echo(slave, False)
        return process

    def finish(self, process):
        try:
            process.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")
        # Ended by the key, not by a signal the key would send.
        self.assertEqual(process.returncode, 1)
        self.assertEqual(process.stderr.read(), b"")

    def assertKeyEndsTheWait(self, process, master, slave, key, before):
        os.write(master, key)
        # Exactly what follows the key: the key itself was not echoed.
        self.assertEqual(self.read_until(master, on_terminal(harness.NOTICE)), on_terminal(AFTER_KEY))
        self.finish(process)
        self.assertEqual(termios.tcgetattr(slave), before)
        self.assertNothingLeft(master, slave)

    def test_one_key_ends_the_wait(self):
        cases = [
            ("letter", b"x"),
            ("arrow key", b"\x1b[A"),
            ("function key", b"\x1bOP"),
            ("Ctrl-C", b"\x03"),
            ("Ctrl-\\", b"\x1c"),
            ("Ctrl-Z", b"\x1a"),
            ("Ctrl-D", b"\x04"),
        ]
        for label, key in cases:
            with self.subTest(label):
                master, slave = self.open_terminal()
                before = termios.tcgetattr(slave)
                process = self.start_waiting(master, slave)
                time.sleep(0.5)
                self.assertIsNone(process.poll(), "the program did not wait for a key")
                self.assertKeyEndsTheWait(process, master, slave, key, before)

    def test_no_wait_when_the_output_goes_elsewhere(self):
        # The prompt is not on the terminal whose keys would be read: the
        # help screen ends at once, as without a terminal.
        for target in ("pipe", "file", "another terminal"):
            with self.subTest(target):
                master, slave = self.open_terminal()
                before = termios.tcgetattr(slave)
                if target == "pipe":
                    process = self.start(slave, subprocess.PIPE)
                elif target == "file":
                    path = os.path.join(self.tmp(), "help.txt")
                    with open(path, "wb") as output:
                        process = self.start(slave, output)
                else:
                    other_master, other_slave = self.open_terminal()
                    process = self.start(slave, other_slave)
                try:
                    process.wait(timeout=MODE_GUARD)
                except subprocess.TimeoutExpired:
                    self.fail("the program waited for a key")
                self.assertEqual(process.returncode, 1)
                if target == "pipe":
                    output = process.stdout.read()
                    process.stdout.close()
                elif target == "file":
                    output = harness.read_file(path)
                else:
                    output = self.read_until(other_master, on_terminal(harness.NOTICE)).replace(b"\r\n", b"\n")
                self.assertEqual(output, harness.BANNER + harness.HELP)
                self.assertEqual(termios.tcgetattr(slave), before)
                self.assertNothingLeft(master, slave)

    def tmp(self):
        directory = tempfile.TemporaryDirectory(prefix="seqward2-e2e-")
        self.addCleanup(directory.cleanup)
        return directory.name

    def test_mode_put_back_after_a_stop(self):
        # Stopped, the program cannot keep the terminal: here the test puts
        # the terminal's settings back, as a shell does for a stopped job.
        # Once continued, the wait turns echo off again and one key ends it.
        master, slave = self.open_terminal()
        before = termios.tcgetattr(slave)
        process = self.start_waiting(master, slave)
        process.send_signal(signal.SIGSTOP)
        _, status = os.waitpid(process.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(status))
        termios.tcsetattr(slave, termios.TCSANOW, before)
        process.send_signal(signal.SIGCONT)
        self.wait_for_echo(slave, False)
        self.assertKeyEndsTheWait(process, master, slave, b"x", before)

    def test_terminal_restored_when_ended_by_a_signal(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signal_number).name):
                master, slave = self.open_terminal()
                before = termios.tcgetattr(slave)
                process = self.start_waiting(master, slave)
                process.send_signal(signal_number)
                try:
                    process.wait(timeout=HANG_GUARD)
                except subprocess.TimeoutExpired:
                    self.fail("the program did not end")
                self.assertEqual(process.returncode, -signal_number)
                self.assertEqual(termios.tcgetattr(slave), before)


class TerminalEnd(Terminal, unittest.TestCase):
    """Standard input drawn from a terminal: an end of input (Ctrl-D) after
    a line ends it, although the terminal would give the lines typed after
    it to a next read."""

    def setUp(self):
        if harness.RUNNER:
            self.skipTest("the terminal is set up for the native build only")

    def test_one_end_of_input_ends_the_drawing(self):
        line = b"hello\n"
        for switch in ("/V", "/H"):
            with self.subTest(switch):
                master, slave = self.open_terminal()
                # Typed at once: a line, the end, a line after it and two
                # more ends; a program that read past the first end would
                # draw the second line.
                os.write(master, line + b"\x04more\n\x04\x04")
                done = subprocess.run([harness.EXE, "-", switch], stdin=slave, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=HANG_GUARD, start_new_session=True)
                # The same as the line alone from a pipe.
                piped = subprocess.run([harness.EXE, "-", switch], input=line, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, timeout=HANG_GUARD, start_new_session=True)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (piped.returncode, piped.stdout, piped.stderr))
                self.assertEqual(done.returncode, 0)
                self.assertNotIn(b"more", done.stdout)
                if switch == "/V":
                    self.assertEqual(done.stdout, b"hello" + END + END)


class JobControl(Terminal, unittest.TestCase):
    """The program run from an interactive shell with job control on a
    pseudo-terminal, as a user would: in the background, and stopped and
    continued during the wait."""

    SHELL_PROMPT = b"shell$ "

    def setUp(self):
        if harness.RUNNER:
            self.skipTest("the terminal is set up for the native build only")
        shell = shutil.which("bash")
        self.assertIsNotNone(shell, "bash is needed for the job-control tests")
        self.master, self.slave = self.open_terminal()
        slave = self.slave

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        env = dict(os.environ, PS1=self.SHELL_PROMPT.decode(), TERM="dumb", HISTFILE="")
        self.shell = subprocess.Popen([shell, "--norc", "--noprofile", "--noediting", "-i"], stdin=slave,
                                      stdout=slave, stderr=slave, start_new_session=True,
                                      preexec_fn=take_terminal, env=env)
        self.job = None
        self.addCleanup(self.end_shell)
        self.read_until(self.master, self.SHELL_PROMPT)

    def end_shell(self):
        for group in (self.job, self.shell.pid):
            if group is not None:
                try:
                    os.killpg(group, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.shell.wait()

    def type(self, line):
        os.write(self.master, line + b"\n")

    def command_line(self, suffix=b""):
        return shlex.quote(harness.EXE).encode() + suffix

    def last_status(self):
        self.type(b'echo "status=$?"')
        return self.read_until(self.master, self.SHELL_PROMPT)

    def test_started_in_the_background(self):
        # No wait and no stop ("Stopped (tty output)"): the help screen and
        # status 1, while the terminal stays the shell's.
        before = termios.tcgetattr(self.slave)
        self.type(self.command_line(b' & wait "$!"; echo "status=$?"'))
        output = self.read_until(self.master, b"status=")
        output += self.read_until(self.master, self.SHELL_PROMPT)
        self.assertIn(on_terminal(harness.BANNER + harness.HELP), output)
        self.assertIn(b"status=1\r\n", output)
        self.assertNotIn(b"Stopped", output)
        self.assertEqual(termios.tcgetattr(self.slave), before)

    def test_stopped_and_continued(self):
        for signal_number in (signal.SIGTSTP, signal.SIGSTOP):
            with self.subTest(signal.Signals(signal_number).name):
                before = termios.tcgetattr(self.slave)
                self.type(self.command_line())
                self.assertIn(on_terminal(BEFORE_KEY), self.read_until(self.master, on_terminal(PROMPT)))
                self.wait_for_echo(self.slave, False)
                self.job = os.tcgetpgrp(self.master)
                self.assertNotEqual(self.job, self.shell.pid)
                os.killpg(self.job, signal_number)
                stopped = self.read_until(self.master, b"Stopped")
                stopped += self.read_until(self.master, self.SHELL_PROMPT)
                # Stopped, the terminal is the shell's again, with echo.
                self.assertEqual(termios.tcgetattr(self.slave), before)
                self.type(b"fg")
                # Continued, the wait turns echo off again ...
                self.wait_for_echo(self.slave, False)
                self.read_until(self.master, self.command_line() + b"\r\n")
                # ... and one key, not echoed, ends it.
                os.write(self.master, b"x")
                after = self.read_until(self.master, self.SHELL_PROMPT)
                self.assertEqual(after, on_terminal(AFTER_KEY) + self.SHELL_PROMPT)
                self.assertIn(b"status=1\r\n", self.last_status())
                self.assertEqual(termios.tcgetattr(self.slave), before)
                self.job = None


if __name__ == "__main__":
    main()
