"""/S: the executable writes a copy of the file that is safe to show to
standard output, its messages and a one-line summary to standard error, and
ends with the status /A gives the file. Exact expected bytes throughout."""
import os
import re
import shutil
import subprocess
import unittest

import harness
from harness import FIXTURES, RUNNER, E2ETestCase, main, read_file, run

ESC = b"\x1b"
FFFD = "\ufffd".encode()


def summary(kept, removed, harmful, checked, cut=0, switch=b"/S"):
    cut_words = b" (%d cut at a line end)" % cut if cut else b""
    return b"SEQWARD2 %s: %d sequences kept, %d removed%s, %d of them potentially harmful; %d bytes\n" % (
        switch, kept, removed, cut_words, harmful, checked)


# The kept sequences in their canonical form.
CANONICAL = re.compile(rb"\x1b\[(?:[?=]7[hl]|[0-9;]*[ABCDJKHfsu]|[0-9;:]*m)")


def unsafe_bytes(copy):
    """What in a copy is not a kept byte: a control but TAB, LF, CR and BS
    (an ESC outside a canonical kept sequence included), DEL, anything that
    is not well-formed UTF-8, and the 8-bit controls U+0080-U+009F."""
    text = CANONICAL.sub(b"", copy)
    found = [b for b in text if (b < 0x20 and b not in b"\t\n\r\b") or b == 0x7F]
    try:
        found += [c for c in text.decode("utf-8") if 0x80 <= ord(c) <= 0x9F]
    except UnicodeDecodeError as error:
        found.append(str(error))
    return found


WINE_NOISE = harness.WINE_NOISE


def program_stderr(err):
    """Standard error as the program wrote it (under wine, without wine's own lines)."""
    return WINE_NOISE.sub(b"", err) if harness.WINE else err


def copy_run(args, cwd, input_bytes=None):
    """Runs seqward2 with args; gives (status, standard output, standard error)."""
    done = harness.run_exe(args, cwd=cwd, input=input_bytes,
                           stdin=None if input_bytes is not None else subprocess.DEVNULL,
                           timeout=120, start_new_session=True)
    return done.returncode, done.stdout, program_stderr(done.stderr)


# A file with a little of everything: colours and moves that are kept (one
# written again canonically), and a clipboard write, a title set and its
# report, a classic key reassignment, an 8-bit CSI, a device report, a bell
# and a Latin-1 byte, which are not.
HOSTILE = (b"Hello " + ESC + b"[01;31mred" + ESC + b"[0m" + ESC + b"[2;5H!"
           + ESC + b"]52;c;ZWNobyBoaQ==\x07" + ESC + b"]2;rm -rf ~\x07" + ESC + b"[21t"
           + ESC + b'[0;68;"dir";13p' + b"\x9b" + b"31mX\x07" + ESC + b"[6n caf\xe9\n")
HOSTILE_COPY = (b"Hello " + ESC + b"[1;31mred" + ESC + b"[0m" + ESC + b"[2;5H!X caf" + FFFD + b"\n")
# Its plain text: the colours and the move go too.
HOSTILE_TEXT = b"Hello red!X caf" + FFFD + b"\n"


class SafeCopy(E2ETestCase):
    def test_hostile_file(self):
        self.write("hostile.ans", HOSTILE)
        for switch in ("/S", "/s"):
            with self.subTest(switch=switch):
                status, out, err = copy_run(["hostile.ans", switch], self.dir)
                self.assertEqual(out, HOSTILE_COPY)
                self.assertEqual(err, summary(3, 6, 3, len(HOSTILE)))
                self.assertEqual(status, 4)
        # The file itself is never changed.
        self.assertEqual(read_file(os.path.join(self.dir, "hostile.ans")), HOSTILE)

    def test_filter(self):
        status, out, err = copy_run(["-", "/S"], self.dir, input_bytes=HOSTILE)
        self.assertEqual((status, out, err), (4, HOSTILE_COPY, summary(3, 6, 3, len(HOSTILE))))

    def test_filter_in_small_writes(self):
        # A pipe fed a few bytes at a time: the copy is the same.
        process = subprocess.Popen(RUNNER + [harness.EXE, "-", "/S"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        for at in range(0, len(HOSTILE), 3):
            process.stdin.write(HOSTILE[at:at + 3])
            process.stdin.flush()
        out, err = process.communicate(timeout=120)
        err = program_stderr(err)
        self.assertEqual(process.returncode, 4)
        self.assertEqual((out, err), (HOSTILE_COPY, summary(3, 6, 3, len(HOSTILE))))

    def test_clean_text_and_kept_sequences_unchanged(self):
        cases = [
            ("clean.txt", b"plain text\twith a tab\r\nand \xc3\xa9\xe2\x96\x88 UTF-8\n", 0, 0),
            ("colours.ans", ESC + b"[1;38;5;208mwarm" + ESC + b"[m " + ESC + b"[38:2::1:2:3mdeep" + ESC + b"[0m\n",
             3, 4),
            ("moves.ans", ESC + b"[2J" + ESC + b"[H" + ESC + b"[3;7Hx" + ESC + b"[2A" + ESC + b"[s" + ESC + b"[K"
             + ESC + b"[u" + ESC + b"[=7h" + ESC + b"[?7l\n", 3, 9),
        ]
        for name, content, status, kept in cases:
            with self.subTest(name):
                self.write(name, content)
                self.assertEqual(copy_run([name, "/S"], self.dir), (status, content, summary(kept, 0, 0, len(content))))

    def test_status_is_the_one_a_gives(self):
        cases = [
            ("clipboard.ans", b"\x1b]52;c;aGk=\x07", b"", 4),
            ("title.ans", b"\x1b]2;a title\x07", b"", 3),
            ("request.ans", b"\x1b[c", b"", 3),
            ("reassignment.ans", b'\x1b[0;"ir";13pok', b"ok", 4),
            ("mode.ans", b"\x1b[?25lx", b"x", 3),
        ]
        for name, content, copy, status in cases:
            with self.subTest(name):
                self.write(name, content)
                got_status, out, _ = copy_run([name, "/S"], self.dir)
                self.assertEqual((got_status, out), (status, copy))
                self.assertEqual(run([name, "/A"], cwd=self.dir)[0], status)

    def test_fixtures(self):
        # Every copy of the hostile fixtures holds nothing but kept bytes,
        # is its own copy, and /A finds nothing in it.
        for fixture in ("hostile", "keytrap", "terminals", "channels", "classifier", "lines"):
            with self.subTest(fixture):
                shutil.copy(os.path.join(FIXTURES, fixture + ".ans"), self.dir)
                _, copy, err = copy_run([fixture + ".ans", "/S"], self.dir)
                self.assertTrue(err.startswith(b"SEQWARD2 /S: "), err)
                self.assertEqual(unsafe_bytes(copy), [])
                self.write("copy.ans", copy)
                status, again, err = copy_run(["copy.ans", "/S"], self.dir)
                self.assertEqual(again, copy)
                self.assertIn(b" 0 removed, 0 of them potentially harmful; ", err)
                if copy:
                    self.assertIn(run(["copy.ans", "/A"], cwd=self.dir)[0], (0, 3))
                    self.assertIn(b"\n+0 sequences today's terminals act on detected\n",
                                  run(["copy.ans", "/A"], cwd=self.dir)[1])

    def test_open_quote_hides_no_later_line(self):
        # The five bytes ESC [ 0 ; " open a quote that the classic readings
        # would read to the end of the input: the copy drops them as far as
        # today's terminals take them (up to the "t", the LF inside run
        # before it), and the lines after them stay, colours too.
        log = (b"build: ok\nhostile " + ESC + b'[0;"' + b"\ntests: 12 passed\n" + ESC + b"[31merror: x" + ESC
               + b"[m\r\ndone\n")
        copy = (b"build: ok\nhostile \nests: 12 passed\n" + ESC + b"[31merror: x" + ESC + b"[m\r\ndone\n")
        self.write("log.txt", log)
        for args, given in ((["log.txt", "/S"], None), (["-", "/S"], log)):
            with self.subTest(args=args):
                self.assertEqual(copy_run(args, self.dir, input_bytes=given),
                                 (3, copy, summary(2, 1, 0, len(log), cut=1)))
        # A quote that closes on its line is dropped whole, as it always was: no cut.
        self.write("closed.txt", b"a" + ESC + b'[0;"ir";13pb\nc\n')
        self.assertEqual(copy_run(["closed.txt", "/S"], self.dir), (4, b"ab\nc\n", summary(0, 1, 1, 17)))

    def test_scrollback_erase_dropped(self):
        content = b"a" + ESC + b"[3J" + ESC + b"[2J" + ESC + b"[1;3Jb\n"
        self.write("erase.ans", content)
        self.assertEqual(copy_run(["erase.ans", "/S"], self.dir), (3, b"a" + ESC + b"[2Jb\n", summary(1, 2, 0, len(content))))

    def test_controls_inside_a_kept_sequence_come_first(self):
        content = b"a" + ESC + b"[3\n1mb" + ESC + b"[2\r\tC\n"
        self.write("inside.ans", content)
        self.assertEqual(copy_run(["inside.ans", "/S"], self.dir),
                         (3, b"a\n" + ESC + b"[31mb\r\t" + ESC + b"[2C\n", summary(2, 0, 0, len(content))))

    def test_title_and_bidi_controls(self):
        # A screen-style title goes whole; bidi controls and the separators
        # are written by name and counted among the replaced (not in the
        # summary); the marks right-to-left text needs stay.
        content = (b"a" + ESC + b"kEVIL TITLE" + ESC + b"\\b " + b"x\xe2\x80\xaey \xe2\x81\xa6z\xe2\x80\xa8"
                   + b"\xe2\x80\x8f\xd7\x90\n")
        copy = b"ab x<U+202E>y <U+2066>z<U+2028>\xe2\x80\x8f\xd7\x90\n"
        self.write("shown.txt", content)
        for switch in (b"/S", b"/T"):
            with self.subTest(switch=switch):
                self.assertEqual(copy_run(["shown.txt", switch.decode()], self.dir),
                                 (3, copy, summary(0, 1, 0, len(content), switch=switch)))

    def test_plain_text(self):
        self.write("hostile.ans", HOSTILE)
        for switch in ("/T", "/t"):
            with self.subTest(switch=switch):
                self.assertEqual(copy_run(["hostile.ans", switch], self.dir),
                                 (4, HOSTILE_TEXT, summary(0, 9, 3, len(HOSTILE), switch=b"/T")))
        self.assertEqual(copy_run(["-", "/T"], self.dir, input_bytes=HOSTILE),
                         (4, HOSTILE_TEXT, summary(0, 9, 3, len(HOSTILE), switch=b"/T")))
        # Text, TAB, LF and CR stay; BS goes, and the moves inside a sequence stay.
        content = b"plain\ttext\r\nwith \xc3\xa9\b" + ESC + b"[3\n1m!\n"
        self.write("text.txt", content)
        self.assertEqual(copy_run(["text.txt", "/T"], self.dir),
                         (3, b"plain\ttext\r\nwith \xc3\xa9\n!\n", summary(0, 1, 0, len(content), switch=b"/T")))
        # A clean file is its own text, status 0.
        self.write("clean.txt", b"just text\n")
        self.assertEqual(copy_run(["clean.txt", "/T"], self.dir), (0, b"just text\n", summary(0, 0, 0, 10, switch=b"/T")))

    def test_plain_text_of_the_fixtures_leaves_nothing_that_acts(self):
        # /A on the plain text of every hostile fixture finds nothing at all.
        for fixture in ("hostile", "keytrap", "terminals", "channels", "classifier", "lines", "art", "sauce"):
            with self.subTest(fixture):
                shutil.copy(os.path.join(FIXTURES, fixture + ".ans"), self.dir)
                _, text, err = copy_run([fixture + ".ans", "/T"], self.dir)
                self.assertTrue(err.startswith(b"SEQWARD2 /T: 0 sequences kept, "), err)
                self.assertEqual(unsafe_bytes(text), [])
                self.assertNotIn(ESC, text)
                self.assertNotIn(b"\b", text)
                self.write("text.txt", text)
                self.assertEqual(copy_run(["text.txt", "/T"], self.dir)[1], text)
                if text:
                    status, report = run(["text.txt", "/A"], cwd=self.dir)[:2]
                    self.assertEqual(status, 0, report)
                    self.assertIn(b"\nNo escape sequences detected\n", report)
                    self.assertIn(b"\n+0 sequences today's terminals act on detected\n", report)

    def test_errors(self):
        status, out, err = copy_run(["missing.ans", "/S"], self.dir)
        self.assertEqual((status, out), (2, b""))
        self.assertEqual(err, harness.cant_open(b"MISSING.ANS", "missing"))
        self.write("empty.ans", b"")
        self.assertEqual(copy_run(["empty.ans", "/S"], self.dir), (2, b"", b'File "EMPTY.ANS" is empty!\n\n'))
        self.write("x.ans", b"x")
        self.assertEqual(copy_run(["x.ans", "/S", "more"], self.dir),
                         (2, b"", b'\x07Error - Invalid Argument: "MORE"\n'))
        # /S and /T are switches of their own, not glued to others.
        for bad in ("/SA", "/TA", "/ST"):
            status, out, _ = copy_run(["x.ans", bad], self.dir)
            self.assertEqual(status, 2)
            self.assertEqual(out, harness.BANNER + b'\x07Error - Invalid Argument: "%s"\n' % bad.encode())
        self.assertEqual(copy_run(["empty.ans", "/T"], self.dir), (2, b"", b'File "EMPTY.ANS" is empty!\n\n'))

    @unittest.skipIf(harness.RUNNER, "/dev/full as POSIX systems have it")
    def test_closed_output_is_an_error(self):
        # The copy not written is status 2, whatever the file holds, with the
        # system's reason under the summary.
        self.write("clean.txt", b"text\n")
        self.write("hostile.ans", HOSTILE)
        for name, switch, counts in (("clean.txt", "/S", (0, 0, 0, 5)), ("hostile.ans", "/S", (3, 6, 3, len(HOSTILE))),
                                     ("hostile.ans", "/T", (0, 9, 3, len(HOSTILE)))):
            with self.subTest(name=name, switch=switch), open("/dev/full", "wb") as full:
                done = subprocess.run(RUNNER + [harness.EXE, name, switch], cwd=self.dir, stdin=subprocess.DEVNULL,
                                      stdout=full, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr, summary(*counts, switch=switch.encode())
                                 + b"Error - Can't write the copy to standard output\n"
                                 b"      (No space left on device)\n\n")


if __name__ == "__main__":
    main()
