"""Fault tests on the built executable: a file that shrinks while it is read,
a read error in mid-scan, a file that may not be read, a file over 4 GiB,
standard output that cannot be written, and the help screen's key wait under
a pseudo-terminal.

Read faults come from a read() shim (tests/faults/read_shim.cpp) preloaded
into the program; it is found in the build tree named by SEQWARD2_BUILD_DIR.
SEQWARD2_SKIP_LARGE=1 skips the file over 4 GiB (a sparse file, but its scan
reads 4 GiB of zeros).
"""
import fcntl
import os
import select
import signal
import subprocess
import termios
import time
import unittest

import harness
from harness import CLEAN, ED_LINE, E2ETestCase, cant_open, cant_read, header, main, summary

ED = b"\x1b[2J"
REASSIGNMENT = b"\x1b[65;66p"
REASSIGNMENT_LINES = b"!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n"
UNKNOWN_LINE = b"*** - Unknown escape sequence detected!\n"

PROMPT = b"   - - - - - Strike any key - - - - -"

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


class ReadFaults(E2ETestCase):
    """The shim cuts the file or fails its reads after a number of bytes."""

    def setUp(self):
        super().setUp()
        if harness.RUNNER:
            self.skipTest("the read shim works on the native build only")
        library = shim_library()
        if library is None:
            self.skipTest("SEQWARD2_BUILD_DIR is not set: the read shim cannot be found")
        self.assertTrue(os.path.exists(library), "read shim not built: " + library)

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


class Unreadable(E2ETestCase):
    def test_file_without_read_permission(self):
        if os.geteuid() == 0:
            self.skipTest("permissions do not bite for root")
        path = self.write("locked.ans", REASSIGNMENT)
        os.chmod(path, 0)
        self.assertRun(["locked.ans"], 2, cant_open(b"LOCKED.ANS"))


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


class KeyWait(unittest.TestCase):
    """The help screen waits for one key on the controlling terminal: a
    pseudo-terminal here, while standard input is /dev/null and standard
    output a pipe."""

    def setUp(self):
        if harness.RUNNER:
            self.skipTest("the terminal is set up for the native build only")

    def open_terminal(self):
        try:
            self.master, self.slave = os.openpty()
        except OSError as error:
            self.skipTest("no pseudo-terminal: %s" % error)
        self.before = termios.tcgetattr(self.slave)
        self.process = None

    def close_terminal(self):
        if self.process is not None:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()
            self.process.stderr.close()
        os.close(self.master)
        os.close(self.slave)

    def start(self):
        slave = self.slave

        def take_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([harness.EXE], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True,
                                        preexec_fn=take_terminal)
        # The prompt is flushed before the wait begins ...
        output = b""
        deadline = time.monotonic() + HANG_GUARD
        while not output.endswith(PROMPT):
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, deadline - time.monotonic()))
            self.assertTrue(ready, "no prompt; output so far: %r" % output)
            chunk = os.read(self.process.stdout.fileno(), 4096)
            self.assertTrue(chunk, "output ended before the prompt: %r" % output)
            output += chunk
        # ... and the wait turns echo off; a key typed before that would be
        # echoed by the terminal itself.
        deadline = time.monotonic() + MODE_GUARD
        while termios.tcgetattr(self.slave)[3] & termios.ECHO:
            self.assertLess(time.monotonic(), deadline, "the terminal never left echo mode")
            time.sleep(0.01)
        return output

    def finish(self):
        try:
            self.process.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")
        return self.process.stdout.read()

    def assertNothingEchoed(self):
        os.set_blocking(self.master, False)
        try:
            echoed = os.read(self.master, 4096)
        except BlockingIOError:
            echoed = b""
        finally:
            os.set_blocking(self.master, True)
        self.assertEqual(echoed, b"", "the terminal showed the key")

    def assertNothingLeft(self):
        """Nothing of the key is left for the next reader of the terminal: a
        line typed now is read back exactly."""
        os.write(self.master, b"probe\n")
        ready, _, _ = select.select([self.slave], [], [], HANG_GUARD)
        self.assertTrue(ready)
        self.assertEqual(os.read(self.slave, 4096), b"probe\n")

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
                self.open_terminal()
                try:
                    self.check_key(key)
                finally:
                    self.close_terminal()

    def check_key(self, key):
        before_key = self.start()
        self.assertTrue(before_key.startswith(harness.BANNER + b"Syntax:"))
        time.sleep(0.5)
        self.assertIsNone(self.process.poll(), "the program did not wait for a key")
        os.write(self.master, key)
        after_key = self.finish()
        # Ended by the key, not by a signal the key would send.
        self.assertEqual(self.process.returncode, 1)
        self.assertEqual(self.process.stderr.read(), b"")
        self.assertTrue(after_key.startswith(b"\n\n"), after_key)
        self.assertNotIn(PROMPT, after_key)
        self.assertNothingEchoed()
        self.assertEqual(termios.tcgetattr(self.slave), self.before)
        self.assertNothingLeft()

    def test_terminal_restored_when_ended_by_a_signal(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(signal_number).name):
                self.open_terminal()
                try:
                    self.start()
                    self.process.send_signal(signal_number)
                    self.finish()
                    self.assertEqual(self.process.returncode, -signal_number)
                    self.assertEqual(termios.tcgetattr(self.slave), self.before)
                finally:
                    self.close_terminal()


if __name__ == "__main__":
    main()
