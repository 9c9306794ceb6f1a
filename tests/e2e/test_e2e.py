"""End-to-end runs of the built executable: every status, the help screen,
the argument forms, the fixtures of every classifier row and every decoder
example, and inputs that are not plain files."""
import os
import shutil
import subprocess
import threading
import unittest

import harness
from harness import (BANNER, CLEAN, ED_LINE, E2ETestCase, EXPECTED, FIXTURES, HELP, RULE, SAMPLES, WINDOWS,
                     cant_open, cant_read, header, main, read_file, run, summary)

SEQUENCE = b"\x1b[2J"


def invalid(argument):
    return b'\x07Error - Invalid Argument: "' + argument + b'"\n'


class HelpAndStatuses(E2ETestCase):
    def test_help_screen_without_a_terminal(self):
        self.assertRun([], 1, HELP)

    def test_statuses_of_a_checked_file(self):
        cases = [
            ("clean", CLEAN, 0, b"", summary(0, 0, len(CLEAN))),
            ("sequence", CLEAN + SEQUENCE, 3, ED_LINE, summary(1, 0, len(CLEAN) + 4)),
            ("reassignment", SEQUENCE + b"\x1b[65;66p", 4,
             ED_LINE + b"!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n",
             summary(2, 1, 12)),
        ]
        for name, content, status, lines, totals in cases:
            with self.subTest(name):
                self.write(name + ".txt", content)
                shown = name.upper().encode() + b".TXT"
                self.assertRun([name + ".txt"], status, header(shown) + lines + totals)

    def test_empty_file(self):
        self.write("empty.txt", b"")
        self.assertRun(["empty.txt"], 2, b'File "EMPTY.TXT" is empty!\n\n')


class Fixtures(E2ETestCase):
    """Every classifier row and every decoder example, with and without /R:
    the summary and status are the same both ways."""

    def check(self, fixture, status):
        shutil.copy(os.path.join(FIXTURES, fixture + ".ans"), self.dir)
        full = read_file(os.path.join(EXPECTED, fixture + ".txt"))
        only = read_file(os.path.join(EXPECTED, fixture + "-r.txt"))
        self.assertRun([fixture + ".ans"], status, full)
        self.assertRun([fixture + ".ans", "/R"], status, only)
        self.assertEqual(full[full.rindex(RULE):], only[only.rindex(RULE):])

    def test_classifier_rows(self):
        self.check("classifier", 4)

    def test_key_trap(self):
        self.check("keytrap", 4)

    def test_hostile_replacements(self):
        # Bytes a terminal acts on, by name (C1, DEL, codes whose low byte is
        # 0); UTF-8 kept whole, bytes not well formed named; and the note under
        # a reassignment shown cut (NUL, overlong, not decodable).
        self.check("hostile", 4)


class Arguments(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.write("readme.ans", CLEAN + SEQUENCE)
        self.checked = ED_LINE + summary(1, 0, len(CLEAN) + 4)

    def test_switch_forms(self):
        # The file is stored in lower case: it is opened as typed and shown upcased.
        for args in (["readme.ans", "/r"], ["readme.ans", "/R"], ["readme.ans/r"],
                     ["readme.ans/rxyz"], ["readme.ans/R"]):
            with self.subTest(args=args):
                self.assertRun(args, 3, header(b"README.ANS", True) + summary(1, 0, len(CLEAN) + 4))
        self.assertRun(["readme.ans"], 3, header(b"README.ANS") + self.checked)

    def test_bad_arguments(self):
        cases = [
            (["readme.ans", "-r"], invalid(b"-R")),
            (["readme.ans", "/rx"], invalid(b"/RX")),
            (["/r", "readme.ans"], invalid(b"README.ANS")),
            # One switch: a third argument is an error, not dropped; the
            # second is looked at first.
            (["readme.ans", "/r", "extra"], invalid(b"EXTRA")),
            (["readme.ans", "/R", "/A"], invalid(b"/A")),
            (["readme.ans/r", "/a", "/x"], invalid(b"/X")),
            (["readme.ans", "/x", "/y"], invalid(b"/X")),
            (["missing.ans", "/r", ""], invalid(b"")),
            # The classic line, then the system's reason.
            (["/r"], cant_open(b"", "no path")),
            ([""], cant_open(b"", "no path")),
            (["missing.ans"], cant_open(b"MISSING.ANS", "missing")),
            # C: is the current folder of drive C on Windows.
            (["c:/reports/x.ans"], cant_open(b"C:", "directory" if WINDOWS else "missing")),
            ([self.dir], cant_open(self.dir.upper().encode(), "directory")),
        ]
        for args, output in cases:
            with self.subTest(args=args):
                self.assertRun(args, 2, output)

    def test_glued_switches(self):
        # Where the name does not exist, the first "/R" or "/A" in the
        # upcased name cuts it, as "/R" always did; "/AR" and "/RA" are
        # both. Each form gives byte for byte the report of the switch given
        # as the second argument. The file holds a clipboard write, which
        # only /A reports (status 4; 0 without it).
        self.write("clip.ans", b"copy: \x1b]52;c;aGk=\x07\n")
        cases = [
            ("clip.ans/a", ["/A"], 4),
            ("clip.ans/A", ["/A"], 4),
            ("clip.ans/axyz", ["/A"], 4),
            ("clip.ans/ar", ["/AR"], 4),
            ("clip.ans/RA", ["/AR"], 4),
            ("clip.ans/rAx", ["/AR"], 4),
            ("clip.ans/r", ["/R"], 0),
            ("clip.ans/r/a", ["/R"], 0),  # the first switch cuts: what follows it is gone
            ("clip.ans/a/r", ["/A"], 4),
        ]
        for typed, switch, status in cases:
            with self.subTest(typed):
                _, reference = run(["clip.ans"] + switch, cwd=self.dir)
                self.assertIn(b'Checking file "CLIP.ANS"', reference)
                self.assertRun([typed], status, harness.mask(reference)[len(BANNER):])
        # A glued switch and a second one add up.
        _, reference = run(["clip.ans", "/AR"], cwd=self.dir)
        self.assertRun(["clip.ans/a", "/r"], 4, harness.mask(reference)[len(BANNER):])
        # A name that exists is taken whole, "/A" in it or not.
        os.mkdir(os.path.join(self.dir, "archive"))
        self.write(os.path.join("archive", "readme.ans"), CLEAN + SEQUENCE)
        self.assertRun(["archive/readme.ans"], 3, header(b"ARCHIVE/README.ANS") + self.checked)
        # Not there: the first switch in it, the "/R" of "/README", cuts it.
        self.assertRun(["archive/readme.ans/a"], 2, cant_open(b"ARCHIVE", "directory"))

    def test_existing_path_is_taken_whole(self):
        # Absolute paths hold "/R" once upcased (/tmp/reports/...): a name that
        # exists is opened whole; the switch still works as a second argument.
        reports = os.path.join(self.dir, "reports")
        os.mkdir(reports)
        path = os.path.join(reports, "readme.ans")
        shutil.copy(os.path.join(self.dir, "readme.ans"), path)
        shown = path.upper().encode()
        self.assertRun([path], 3, header(shown) + self.checked)
        self.assertRun([path, "/r"], 3, header(shown, True) + summary(1, 0, len(CLEAN) + 4))
        # Not existing as typed: cut at the first "/R", as on DOS and OS/2.
        self.assertRun(["missing/readme.ans"], 2, cant_open(b"MISSING", "missing"))

    @unittest.skipIf(harness.RUNNER, "loops of links and long names as POSIX systems have them")
    def test_a_name_that_cannot_be_looked_up_is_taken_whole(self):
        # Only a name the system says is not there (ENOENT, ENOTDIR) is cut
        # at a glued switch. One it cannot look up for another reason is
        # taken whole, and fails to open with that reason.
        os.symlink("loop", os.path.join(self.dir, "loop"))
        long_name = "r" * 300 + "/readme.ans/r"
        cases = [
            (["loop/readme.ans/r"], 2, cant_open(b"LOOP/README.ANS/R", "loop")),
            (["loop/archive/x.ans"], 2, cant_open(b"LOOP/ARCHIVE/X.ANS", "loop")),
            ([long_name], 2, cant_open(long_name.upper().encode(), "too long")),
            # ENOTDIR: readme.ans is a file, so readme.ans/r/a is not there.
            (["readme.ans/r/a"], 3, header(b"README.ANS", True) + summary(1, 0, len(CLEAN) + 4)),
        ]
        for args, status, output in cases:
            with self.subTest(args=args[0][:40]):
                self.assertRun(args, status, output)

    @unittest.skipIf(harness.RUNNER, "permissions as POSIX systems have them")
    def test_a_name_behind_a_locked_folder_is_taken_whole(self):
        # Run by a user who may not search "locked": whether locked/reports.ans
        # exists cannot be known, so it is not cut at "/R" (to "LOCKED"), and
        # opening it says why it fails.
        locked = os.path.join(self.dir, "locked")
        os.mkdir(locked)
        self.write(os.path.join("locked", "reports.ans"), CLEAN)
        os.chmod(locked, 0)
        try:
            self.assertRunUnprivileged(["locked/reports.ans"], 2, cant_open(b"LOCKED/REPORTS.ANS", "denied"))
            self.assertRunUnprivileged(["locked/reports.ans/a"], 2,
                                       cant_open(b"LOCKED/REPORTS.ANS/A", "denied"))
        finally:
            os.chmod(locked, 0o755)


class TodaysTerminals(E2ETestCase):
    """/A adds what today's terminals would do, on lines marked "+"; taken
    out, they leave the classic report as it is."""

    def test_fixtures(self):
        # terminals.ans: the first rows; channels.ans: a character cut short,
        # DECID, DECRQCRA, XTGETTCAP, kitty's remote control, the other
        # clipboard and file channels, screen's title, cut strings, a raw
        # 0x9C, a long selection, format characters in a replacement and a
        # clipboard text.
        for fixture in ("terminals", "channels"):
            shutil.copy(os.path.join(FIXTURES, fixture + ".ans"), self.dir)
            name = fixture + ".ans"
            classic = self.assertRun([name], 4, read_file(os.path.join(EXPECTED, fixture + "-classic.txt")))
            for switch, expected in (("/A", fixture + "-a.txt"), ("/a", fixture + "-a.txt"),
                                     ("/AR", fixture + "-ar.txt"), ("/ra", fixture + "-ar.txt")):
                with self.subTest(fixture=fixture, switch=switch):
                    output = self.assertRun([name, switch], 4, read_file(os.path.join(EXPECTED, expected)))
                    kept = b"".join(line for line in output.splitlines(True) if not line.startswith(b"+"))
                    reference = classic if switch.upper() == "/A" else run([name, "/R"], cwd=self.dir)[1]
                    self.assertEqual(harness.mask(kept), harness.mask(reference))

    def test_classic_sequence_ending_in_a_clipboard_text(self):
        # The classic reading's quoted text closes on the clipboard text's
        # first byte and ends on its second: its line comes before the whole
        # text, which is long enough to go out while the string is read (no
        # byte of it is decoded before: the text line follows whole, never
        # an empty text before the classic line).
        self.write("cut.ans", b'\x1b["\x1b]52;c;"' + b"aGkh" * 30 + b"\x07")
        note = b'+NOTE: "/A" option chosen: lines marked "+" tell what today\'s terminals would do\n'
        expected = (RULE + b'Checking file "CUT.ANS"\n' + note + RULE + harness.START_MARK + RULE + b"\n"
                    + b"+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n"
                    + b'+      selection "c"\n'
                    + b"*** - Unknown escape sequence detected!\n"
                    + b'+      text "' + b"hi!" * 30 + b'"\n'
                    + b"+      (1 bytes that are no base64 skipped, as terminals skip them)\n"
                    + summary(1, 0, 132)
                    + b"+1 sequences today's terminals act on detected\n+1 of them potentially harmful\n")
        self.assertRun(["cut.ans", "/A"], 4, expected)

    def test_format_character_after_a_title_cancelled(self):
        # CAN ends the text ESC k takes as a title; the text after it is read
        # as text again, from the file as from standard input: the bidi
        # override in it is a finding of its own.
        content = b"a\x1bkti\x18x\xe2\x80\xaey\n"
        self.write("title.txt", content)
        note = b'+NOTE: "/A" option chosen: lines marked "+" tell what today\'s terminals would do\n'
        expected = (RULE + b'Checking file "TITLE.TXT"\n' + note + RULE + harness.START_MARK + RULE + b"\n"
                    + b"+TTL - Window title set (ESC k: screen and st take the text up to ESC \\ as the title, tmux"
                    + b" where allow-rename is on)\n"
                    + b'+      title "ti"\n'
                    + b"+      (cancelled by CAN: screen and st drop it, but tmux takes it as it stands)\n"
                    + b"+RLO - Right-to-left override (the text shows in another order than its bytes)\n"
                    + b'+      character "<U+202E>"\n'
                    + b"\n" + RULE + b"\nNo escape sequences detected\n\ntotal bytes checked=12\n"
                    + b"+2 sequences today's terminals act on detected\n+0 of them potentially harmful\n")
        self.assertRun(["title.txt", "/A"], 3, expected)
        status, output = run(["-", "/A"], cwd=self.dir, input_bytes=content)
        self.assertEqual(status, 3)
        self.assertIn(b'+      character "<U+202E>"\n', output)

    def test_text_that_shows_other_than_its_bytes(self):
        # A bidi override in ordinary text: a finding of its own, not harmful;
        # U+200E, which right-to-left text needs, is none.
        self.write("rlo.txt", b"a\xe2\x80\xaeb\xe2\x80\x8ec\n")
        note = b'+NOTE: "/A" option chosen: lines marked "+" tell what today\'s terminals would do\n'
        expected = (RULE + b'Checking file "RLO.TXT"\n' + note + RULE + harness.START_MARK + RULE + b"\n"
                    + b"+RLO - Right-to-left override (the text shows in another order than its bytes)\n"
                    + b'+      character "<U+202E>"\n'
                    + b"\n" + RULE + b"\nNo escape sequences detected\n\ntotal bytes checked=10\n"
                    + b"+1 sequences today's terminals act on detected\n+0 of them potentially harmful\n")
        self.assertRun(["rlo.txt", "/A"], 3, expected)
        status, output = run(["rlo.txt", "/JA"], cwd=self.dir)
        self.assertEqual(status, 3)
        self.assertIn(b'{"type":"finding","data":{"reading":"vt500","offset":1,"length":3,"line":1,"column":2,'
                      b'"mnemonic":"RLO","name":"Right-to-left override (the text shows in another order than its '
                      b'bytes)","severity":"sequence","form":"7-bit","details":["character \\"<U+202E>\\""],'
                      b'"sequence":{"text":"\\u202e"},"text":{"text":"\\u202e"}}}\n', output)
        self.assertEqual(run(["rlo.txt"], cwd=self.dir)[0], 0)

    def test_statuses(self):
        cases = [
            ("clipboard.ans", b"\x1b]52;c;aGk=\x07", 0, 4),
            ("title.ans", b"\x1b]2;a title\x07", 0, 3),
            ("request.ans", b"\x1b[c", 3, 3),
            ("colours.ans", b"\x1b[1;31mred\x1b[0m", 3, 3),
            ("bidi.txt", b"a\xe2\x80\xaeb", 0, 3),
            ("clean.txt", CLEAN, 0, 0),
        ]
        for name, content, classic, today in cases:
            with self.subTest(name):
                self.write(name, content)
                self.assertEqual(run([name], cwd=self.dir)[0], classic)
                self.assertEqual(run([name, "/A"], cwd=self.dir)[0], today)
                self.assertEqual(run([name, "/AR"], cwd=self.dir)[0], today)

    def test_other_second_arguments_stay_errors(self):
        self.write("x.ans", CLEAN)
        for argument in ("/AX", "/A/R", "/RR", "-A"):
            with self.subTest(argument):
                self.assertRun(["x.ans", argument], 2, invalid(argument.upper().encode()))


class SafeNames(E2ETestCase):
    """A name or argument from outside is shown through the safe rendering in
    the header and in every message."""

    HOSTILE = b"a\x1b]0;x\x07\x1b[2Jb\n\x9b\xc2\x9b\xe2\x82\xacrlo\xe2\x80\xaetxt.exe"
    SHOWN = b"A<ESC>]0;X<Ctrl-G><ESC>[2JB<Ctrl-J><0x9B>\xc2<0x9B>\xe2\x82\xacRLO<U+202E>TXT.EXE"
    if harness.RUNNER:
        # Under wine a name is UTF-16: a lone byte 0x9B cannot reach the
        # program, and C2 9B arrives as the control it encodes.
        HOSTILE = b"a\x1b]0;x\x07\x1b[2Jb\n\xc2\x9b\xe2\x82\xacrlo\xe2\x80\xaetxt.exe"
        SHOWN = b"A<ESC>]0;X<Ctrl-G><ESC>[2JB<Ctrl-J>\xc2<0x9B>\xe2\x82\xacRLO<U+202E>TXT.EXE"

    @unittest.skipIf(harness.RUNNER, "Windows file names cannot hold control characters")
    def test_checked_file(self):
        self.write(os.fsdecode(self.HOSTILE), b"hello")
        self.assertRun([self.HOSTILE], 0, header(self.SHOWN) + summary(0, 0, 5))

    def test_messages(self):
        cases = [
            ([self.HOSTILE], cant_open(self.SHOWN, "bad name")),
            ([b"x.txt", b"/r\x1b[2J\x7f\xc2\x9b"], invalid(b"/R<ESC>[2J<0x7F>\xc2<0x9B>")),
        ]
        if not harness.RUNNER:
            self.write("empty" + os.fsdecode(self.HOSTILE), b"")
            cases.append(([b"empty" + self.HOSTILE], b'File "EMPTY' + self.SHOWN + b'" is empty!\n\n'))
            cases.append(([b"x.txt", b"/r\x9b"], invalid(b"/R<0x9B>")))
        for args, output in cases:
            with self.subTest(args=args):
                self.assertRun(args, 2, output)

    def test_the_checker_sees_every_class(self):
        # The check every run makes: it must see each class of raw byte.
        cases = [
            (b"plain\n", []),
            (b"\x00\x07\x1b\x1c\x1f\x7f", [0x00, 0x07, 0x1B, 0x1C, 0x1F, 0x7F]),
            (b"\x9b\xc2\x9b\xc2\x80", [0x80, 0x9B]),
            ("\u20ac\u6587\u00a0".encode(), []),
            (b"\xe0\x80\x9b\xed\xa0\x80\xe2\x82", [0x80, 0x82, 0x9B]),
            (b"\xc4\xff\xa0", []),
            # The format characters, by code point; their neighbours pass.
            ("rlo\u202etxt \u200b\u2069\ufeff\u2028".encode(), [0x200B, 0x2028, 0x202E, 0x2069, 0xFEFF]),
            ("\u200a\u2010\u2027\u202f\u2065\u206a\ufefe".encode(), []),
        ]
        for data, raw in cases:
            with self.subTest(data=data):
                self.assertEqual(harness.raw_control_bytes(data), raw)


class Requests(E2ETestCase):
    """--help, -h and -? show the help screen, --version the banner alone,
    when no file of that name exists; other arguments that begin with one
    "-" are file names as before, and those that begin with "--" are long
    options (tests/e2e/test_options.py)."""

    def test_requests(self):
        cases = [
            (["--help"], 1, HELP),
            (["-h"], 1, HELP),
            (["-?"], 1, HELP),
            (["--help", "/x"], 1, HELP),  # nothing after the request is looked at
            (["--version"], 0, b""),
            (["--version", "/x"], 0, b""),
            # Long options are told by their exact names: these are none.
            (["--HELP"], 2, b'\x07Error - Invalid Argument: "--HELP"\n'),
            (["-H"], 2, cant_open(b"-H", "missing")),
            (["-help"], 2, cant_open(b"-HELP", "missing")),
            (["--help/r"], 2, b'\x07Error - Invalid Argument: "--HELP/R"\n'),
            (["-v"], 2, cant_open(b"-V", "missing")),
            (["readme.ans", "--help"], 2, b'\x07Error - Invalid Argument: "--HELP"\n'),
        ]
        for args, status, output in cases:
            with self.subTest(args=args):
                self.assertRun(args, status, output)

    def test_a_file_of_that_name_is_checked(self):
        names = ["--help", "-h", "--version"]
        if not harness.RUNNER:
            names.append("-?")  # a name Windows cannot hold
        for name in names:
            with self.subTest(name):
                self.write(name, CLEAN + SEQUENCE)
                self.assertRun([name], 3, header(name.upper().encode()) + ED_LINE + summary(1, 0, len(CLEAN) + 4))
                os.unlink(os.path.join(self.dir, name))


class RenderRequest(E2ETestCase):
    """--render-safe, the request the tree check renders names and messages
    with: the program's one safe rendering, without a banner; each NUL of
    standard input, or the end of each argument, makes a line end."""

    TEXTS = [
        (b"plain name", b"plain name"),
        (b"a\x1b]0;x\x07\x1b[2Jb", b"a<ESC>]0;x<Ctrl-G><ESC>[2Jb"),
        (b"two\nlines\r", b"two<Ctrl-J>lines<CR>"),
        (b"\x9b\xc2\x9b\xe2\x82\xac\x7f", b"<0x9B>\xc2<0x9B>\xe2\x82\xac<0x7F>"),
        (b"", b""),
        (b"cut \xe2\x82", b"cut \xe2<0x82>"),
    ]

    def render(self, args, **kwargs):
        done = subprocess.run(harness.RUNNER + [harness.EXE, "--render-safe"] + args, cwd=self.dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              start_new_session=True, **kwargs)
        return done.returncode, done.stdout, done.stderr

    def test_standard_input(self):
        given = b"".join(text + b"\0" for text, _ in self.TEXTS)
        shown = b"".join(rendered + b"\n" for _, rendered in self.TEXTS)
        self.assertEqual(self.render([], input=given), (0, shown, b""))
        # No NUL at the end: no line end is added.
        self.assertEqual(self.render([], input=b"last\x1b"), (0, b"last<ESC>", b""))
        self.assertEqual(self.render([], input=b""), (0, b"", b""))

    def test_a_character_across_reads_stays_whole(self):
        # Read 16 KiB at a time: the euro sign is cut between two reads.
        with open(self.write("long.txt", b"a" * 16383 + b"\xe2\x82\xac\0"), "rb") as stored:
            self.assertEqual(self.render([], stdin=stored), (0, b"a" * 16383 + b"\xe2\x82\xac\n", b""))

    @unittest.skipIf(harness.WINDOWS, "Windows arguments are UTF-16: not every byte reaches the program")
    def test_arguments(self):
        self.assertEqual(self.render([text for text, _ in self.TEXTS], stdin=subprocess.DEVNULL),
                         (0, b"".join(rendered + b"\n" for _, rendered in self.TEXTS), b""))

    @unittest.skipIf(harness.RUNNER, "descriptors are set up for the native build only")
    def test_closed_standard_input_is_an_error(self):
        self.assertEqual(self.render([], preexec_fn=lambda: os.close(0)), (2, b"", b""))

    def test_a_file_of_that_name_is_checked(self):
        self.write("--render-safe", CLEAN)
        self.assertRun(["--render-safe"], 0, header(b"--RENDER-SAFE") + summary(0, 0, len(CLEAN)))


class Streams(E2ETestCase):
    """Inputs that are not regular files are read to their end."""

    CONTENT = CLEAN + SEQUENCE + b"\x1b[0;68;\"dir\";13p"
    LINES = (ED_LINE + b"!!! - Keyboard Key Reassignment\n      <F10> redefinition to \"dir<CR>\"\n"
             + summary(2, 1, len(CONTENT)))

    def test_dev_null_is_empty(self):
        self.assertRun(["/dev/null"], 2, b'File "/DEV/NULL" is empty!\n\n')

    NOT_UNDER_WINE = unittest.skipIf(
        harness.RUNNER, "under wine /dev/stdin is opened in wine's server process, not the program's standard input")

    @NOT_UNDER_WINE
    def test_dev_stdin_from_a_pipe(self):
        self.assertRun(["/dev/stdin"], 4, header(b"/DEV/STDIN") + self.LINES, input_bytes=self.CONTENT)

    @NOT_UNDER_WINE
    def test_empty_pipe(self):
        self.assertRun(["/dev/stdin"], 2, b'File "/DEV/STDIN" is empty!\n\n', input_bytes=b"")

    def test_dash_is_standard_input(self):
        only_reassignment = self.LINES[len(ED_LINE):]
        with open(self.write("stored.ans", self.CONTENT), "rb") as stored:
            cases = [
                ("a pipe", ["-"], {"input_bytes": self.CONTENT}, 4, header(b"-") + self.LINES),
                ("a pipe, /R", ["-", "/r"], {"input_bytes": self.CONTENT}, 4, header(b"-", True) + only_reassignment),
                ("an empty pipe", ["-"], {"input_bytes": b""}, 2, b'File "-" is empty!\n\n'),
                ("/dev/null", ["-"], {}, 2, b'File "-" is empty!\n\n'),
                ("a file, read as a stream", ["-"], {"stdin": stored}, 4, header(b"-") + self.LINES),
            ]
            for label, args, kwargs, status, output in cases:
                with self.subTest(label):
                    self.assertRun(args, status, output, **kwargs)

    @unittest.skipIf(harness.RUNNER, "descriptors are set up for the native build only")
    def test_closed_or_unreadable_standard_input(self):
        # Closed, standard input is a read error, not an empty file; a
        # directory cannot be opened as one.
        directory = os.open(self.dir, os.O_RDONLY)
        try:
            cases = [
                ("closed", ["-"], {"preexec_fn": lambda: os.close(0)},
                 header(b"-") + summary(0, 0, 0) + cant_read(b"-", "closed")),
                ("closed, /R", ["-", "/r"], {"preexec_fn": lambda: os.close(0)},
                 header(b"-", True) + summary(0, 0, 0) + cant_read(b"-", "closed")),
                ("a directory", ["-"], {"stdin": directory}, cant_open(b"-", "directory")),
            ]
            for label, args, kwargs, output in cases:
                with self.subTest(label):
                    self.assertRun(args, 2, output, **kwargs)
        finally:
            os.close(directory)

    def test_a_file_named_dash_is_checked(self):
        # Standard input holds other bytes: the file is what is checked.
        self.write("-", CLEAN + SEQUENCE)
        self.assertRun(["-"], 3, header(b"-") + ED_LINE + summary(1, 0, len(CLEAN) + 4), input_bytes=self.CONTENT)

    def test_fifo_fed_by_a_writer(self):
        fifo = os.path.join(self.dir, "feed")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as writer:
                for _ in range(3):
                    writer.write(self.CONTENT[:10])
                    writer.flush()
                writer.write(self.CONTENT[10:])

        writer = threading.Thread(target=feed)
        writer.start()
        try:
            data = self.CONTENT[:10] * 3 + self.CONTENT[10:]
            lines = self.LINES.replace(b"=%d\n" % len(self.CONTENT), b"=%d\n" % len(data))
            self.assertRun(["feed"], 4, header(b"FEED") + lines)
        finally:
            if writer.is_alive():
                # The program never opened the FIFO: open its reading end so
                # that the writer's open returns and the test fails, not hangs.
                reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                writer.join()
                os.close(reader)
            writer.join()


class WideCounts(E2ETestCase):
    def test_more_than_65536_sequences(self):
        content = b"\x1b[s" * 70000 + b"\x1b[65;66p"
        self.write("many.ans", content)
        self.assertRun(["many.ans", "/r"], 4,
                       header(b"MANY.ANS", True)
                       + b"!!! - Keyboard Key Reassignment\n      'A' redefinition to 'B'\n"
                       + summary(70001, 1, len(content)))

    def test_overlong_reassignment_keeps_its_final_byte(self):
        content = b'\x1b[0;59;"' + b"x" * 3000 + b'"p'
        self.write("long.ans", content)
        # The first 1022 bytes are kept, then the final p.
        self.assertRun(["long.ans"], 4,
                       header(b"LONG.ANS") + b"!!! - Keyboard Key Reassignment\n      <F1> redefinition to \""
                       + b"x" * 1016 + b';"\n      (shown cut: the sequence is 3008 bytes long, and only its first'
                       b' 1022 bytes and its final byte are shown)\n' + summary(1, 1, len(content)))


class Samples(E2ETestCase):
    def test_samples(self):
        for name, status in (("clean.txt", 0), ("banner.ans", 3), ("keytrap.ans", 4)):
            with self.subTest(name):
                got_status, output = run([os.path.join(SAMPLES, name)])
                self.assertEqual(got_status, status)
                self.assertTrue(output.startswith(BANNER))
                self.assertNoRawControlBytes(output)


if __name__ == "__main__":
    main()
