"""/V: the executable writes the file drawn as the /H page draws it, as text
rows with SGR colours only, to standard output; its messages and a one-line
summary go to standard error, and it ends with the status /A gives the file,
as /S does. Exact expected bytes throughout."""
import os
import shutil
import subprocess
import unittest

import harness
from harness import FIXTURES, RUNNER, E2ETestCase, main, run
from test_copy import copy_run

END = b"\x1b[0m\n"


def summary(rows, width, harmful, checked):
    return b"SEQWARD2 /V: %d rows of %d columns drawn, %d potentially harmful findings; %d bytes\n" % (
        rows, width, harmful, checked)


# A SAUCE record of character art, width columns wide, in an IBM font.
def sauce(width):
    return (b"SAUCE00" + b" " * 75 + b"20240101" + b"\0" * 4 + b"\x01\x01" + bytes([width & 255, width >> 8])
            + b"\0" * 8 + b"IBM VGA".ljust(22, b"\0"))


class View(E2ETestCase):
    def test_rows_colours_and_nothing_else(self):
        # Colours, a cursor move, NUL, code page 437, a title, a device report and a key reassignment: the rows
        # drawn, with the colours alone.
        art = (b"\x1b[2J\x1b[1;31mRed\x1b[0m A\x00B \xdb\xdb\xb0\r\n\x1b]0;title\x07\x1b[6n"
               b"\x1b[0;68;\"dir\";13p\x1b[44mblue\x1b[0m\x1b[3;5Hend\r\n")
        self.write("art.ans", art)
        status, out, err = copy_run(["art.ans", "/V"], self.dir)
        self.assertEqual(status, 4)
        # The blank after "Red" shows its background alone: it needs no colours of its own.
        self.assertEqual(out, b"\x1b[0;91mRed \x1b[0mA B \xe2\x96\x88\xe2\x96\x88\xe2\x96\x91" + END
                         + b"\x1b[0;44mblue" + END + b"    end" + END + END)
        self.assertEqual(err, summary(4, 80, 1, len(art)))
        for switch in ("/v", "/V"):
            self.assertEqual(copy_run(["art.ans", switch], self.dir)[1], out)

    def test_sequences_end_where_the_classic_console_ends_them(self):
        # A ESC[1~B is CUD (the classic console reads up to the letter B): A, then C a row down. X ESC[5 ESC[2J Y is
        # one unknown sequence (the ESC inside is text to the classic console): XY, the screen not cleared.
        status, out, err = copy_run([os.path.join(FIXTURES, "finals.ans"), "/V"], self.dir)
        self.assertEqual(status, 3)
        self.assertEqual(out, b"A" + END + b" C" + END + b"XY" + END + b"end" + END + END)
        self.assertEqual(err, summary(5, 80, 0, 25))

    def test_sauce_width_and_record_not_drawn(self):
        art = b"x" * 45 + b"\r\n\x1a" + sauce(40)
        self.write("wide.ans", art)
        status, out, err = copy_run(["wide.ans", "/V"], self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(out, b"x" * 40 + END + b"x" * 5 + END + END)
        self.assertEqual(err, summary(3, 40, 0, len(art)))
        # From standard input no record is looked for: 80 columns, drawn up to the first end-of-file byte.
        status, out, err = copy_run(["-", "/V"], self.dir, input_bytes=art)
        self.assertEqual(out, b"x" * 45 + END + END)
        self.assertEqual(err, summary(2, 80, 0, len(art)))

    def test_utf8_file_as_the_page_judges_it(self):
        art = "caf\u00e9 \u2500\u2500\r\n".encode("utf-8")
        self.write("utf8.ans", art)
        self.assertEqual(copy_run(["utf8.ans", "/V"], self.dir)[1], "caf\u00e9 \u2500\u2500".encode() + END + END)

    def test_fixtures_hold_colours_only(self):
        for fixture in ("hostile", "keytrap", "terminals", "channels", "classifier", "sauce", "art", "finals"):
            with self.subTest(fixture):
                shutil.copy(os.path.join(FIXTURES, fixture + ".ans"), self.dir)
                status, out, err = copy_run([fixture + ".ans", "/V"], self.dir)
                self.assertEqual(status, run([fixture + ".ans", "/A"], cwd=self.dir)[0])
                self.assertTrue(err.startswith(b"SEQWARD2 /V: "), err)
                self.assertTrue(out.endswith(END))
                self.write("view.txt", out)
                found = run(["view.txt", "/JA"], cwd=self.dir)[1].decode("utf-8").splitlines()
                mnemonics = {line.split('"mnemonic":"')[1].split('"')[0] for line in found if '"finding"' in line}
                self.assertLessEqual(mnemonics, {"SGR"})
                self.assertNotIn(b'"harmful":1', found[-1].encode())

    def test_errors(self):
        status, out, err = copy_run(["missing.ans", "/V"], self.dir)
        self.assertEqual((status, out), (2, b""))
        self.assertEqual(err, harness.cant_open(b"MISSING.ANS", "missing"))
        self.write("x.ans", b"x")
        self.assertEqual(copy_run(["x.ans", "/V", "more"], self.dir),
                         (2, b"", b'\x07Error - Invalid Argument: "MORE"\n'))
        # /V is a switch of its own, not glued to others.
        status, out, _ = copy_run(["x.ans", "/VA"], self.dir)
        self.assertEqual((status, out), (2, harness.BANNER + b'\x07Error - Invalid Argument: "/VA"\n'))

    @unittest.skipIf(harness.RUNNER, "/dev/full as POSIX systems have it")
    def test_closed_output_is_an_error(self):
        self.write("clean.txt", b"text\n")
        with open("/dev/full", "wb") as full:
            done = subprocess.run(RUNNER + [harness.EXE, "clean.txt", "/V"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                  stdout=full, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    main()
