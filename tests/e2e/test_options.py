"""Long options: each is the same as its switch letter, alone or combined as
the letters are, before or after the file name; "--" ends them; an argument
that names an existing file is a file name; an unknown one, or one that
cannot join the rest, is an invalid argument. Checked against the classic
switches, whose outputs the other scripts pin."""
import json
import subprocess

import harness
from harness import BANNER, CLEAN, HELP, E2ETestCase, cant_open, header, main, mask, summary

# A file with a sequence of every kind the switches tell apart: a plain one
# and a key reassignment.
CONTENT = CLEAN + b"\x1b[2J" + b"\x1b[0;68;\"dir\";13p"
FILE = "trap.ans"


def invalid(argument):
    return b'\x07Error - Invalid Argument: "' + argument + b'"\n'


class LongOptions(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.write(FILE, CONTENT)

    def outcome(self, args):
        """The status, standard output and standard error of a run, date lines masked."""
        done = subprocess.run(harness.RUNNER + [harness.EXE] + list(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, start_new_session=True)
        return done.returncode, mask(done.stdout), mask(done.stderr)

    def test_each_option_is_its_letter(self):
        # (given, the classic form it stands for)
        cases = [
            # Every option alone, before and after the name.
            (["--terminals", FILE], [FILE, "/A"]),
            ([FILE, "--terminals"], [FILE, "/A"]),
            (["--harmful", FILE], [FILE, "/R"]),
            ([FILE, "--harmful"], [FILE, "/R"]),
            (["--json", FILE], [FILE, "/J"]),
            ([FILE, "--json"], [FILE, "/J"]),
            (["--html", FILE], [FILE, "/H"]),
            ([FILE, "--html"], [FILE, "/H"]),
            (["--safe", FILE], [FILE, "/S"]),
            ([FILE, "--safe"], [FILE, "/S"]),
            (["--text", FILE], [FILE, "/T"]),
            ([FILE, "--text"], [FILE, "/T"]),
            (["--view", FILE], [FILE, "/V"]),
            ([FILE, "--view"], [FILE, "/V"]),
            # Combined as the letters are, on both sides of the name.
            ([FILE, "--terminals", "--harmful"], [FILE, "/AR"]),
            (["--harmful", FILE, "--terminals"], [FILE, "/RA"]),
            (["--json", "--harmful", FILE], [FILE, "/JR"]),
            ([FILE, "--json", "--terminals"], [FILE, "/JA"]),
            (["--terminals", FILE, "--harmful", "--json"], [FILE, "/JAR"]),
            (["--html", "--terminals", FILE], [FILE, "/HA"]),
            ([FILE, "--harmful", "--html", "--terminals"], [FILE, "/HAR"]),
            # With a switch, given or glued to the name; an option given twice.
            ([FILE, "/J", "--harmful"], [FILE, "/JR"]),
            (["--terminals", FILE, "/r"], [FILE, "/AR"]),
            ([FILE + "/r", "--json"], [FILE, "/JR"]),
            ([FILE, "--json", "--json"], [FILE, "/J"]),
            # "--" ends the options: the name and the switch follow it.
            (["--", FILE], [FILE]),
            (["--json", "--", FILE], [FILE, "/J"]),
            (["--harmful", "--", FILE, "/a"], [FILE, "/RA"]),
            ([FILE, "--", "/j"], [FILE, "/J"]),
        ]
        for given, classic in cases:
            with self.subTest(given=given):
                self.assertEqual(self.outcome(given), self.outcome(classic))

    def test_the_long_options_agree_with_the_letters_on_the_report(self):
        # The equivalence above is not an empty one: the forms differ from one another.
        plain, harmful, json_lines = (self.outcome([FILE])[1], self.outcome(["--harmful", FILE])[1],
                                      self.outcome([FILE, "--json"])[1])
        self.assertIn(b"ED  - Erase in Display", plain)
        self.assertNotIn(b"ED  - Erase in Display", harmful)
        self.assertIn(b'NOTE: "/R" option chosen', harmful)
        self.assertEqual([json.loads(line)["type"] for line in json_lines.splitlines()],
                         ["begin", "finding", "finding", "end"])

    def test_names_that_exist_and_names_after_the_end_of_options(self):
        checked = summary(1, 0, len(CLEAN) + 4)
        cases = [
            # A file of that name is the name, as "--help" is.
            ("a file named --json", ["--json"], "--json", 3, BANNER + header(b"--JSON") + harness.ED_LINE + checked),
            ("a file named --json, /R", ["--json", "/r"], "--json", 3,
             BANNER + header(b"--JSON", True) + checked),
            ("a file named --frob", ["--frob"], "--frob", 3, BANNER + header(b"--FROB") + harness.ED_LINE + checked),
            ("a file named --", ["--"], "--", 3, BANNER + header(b"--") + harness.ED_LINE + checked),
            # After "--" an option's name is a name, there or not.
            ("--json after --", ["--", "--json"], None, 2, BANNER + cant_open(b"--JSON", "missing")),
            ("-- after --", ["--", "--"], None, 2, BANNER + cant_open(b"--", "missing")),
            # Options alone, or "--" alone, name no file: the help screen.
            ("--json alone", ["--json"], None, 1, BANNER + HELP),
            ("-- alone", ["--"], None, 1, BANNER + HELP),
            ("options alone", ["--terminals", "--harmful"], None, 1, BANNER + HELP),
        ]
        for label, args, existing, status, output in cases:
            with self.subTest(label):
                path = self.write(existing, CLEAN + b"\x1b[2J") if existing else None
                try:
                    self.assertEqual(self.outcome(args), (status, output, b""))
                finally:
                    if path:
                        harness.os.unlink(path)

    def test_bad_options(self):
        def json_invalid(argument, path=FILE):
            return (b'{"type":"end","data":{"path":{"text":"' + path.encode() + b'"},"bytes_checked":0,'
                    b'"sequences":0,"harmful":0,"complete":false,"error":"Invalid Argument",'
                    b'"argument":{"text":"' + argument + b'"},"status":2}}\n')

        cases = [
            # Unknown: names are exact, in lower case.
            ([FILE, "--frob"], BANNER + invalid(b"--FROB"), b""),
            (["--frob", FILE], BANNER + invalid(b"--FROB"), b""),
            (["--frob"], BANNER + invalid(b"--FROB"), b""),
            ([FILE, "--JSON"], BANNER + invalid(b"--JSON"), b""),
            ([FILE, "--jso"], BANNER + invalid(b"--JSO"), b""),
            ([FILE, "--json=1"], BANNER + invalid(b"--JSON=1"), b""),
            ([FILE, "---json"], BANNER + invalid(b"---JSON"), b""),
            # Those that cannot join: /J and /H, /S and any other.
            ([FILE, "--json", "--html"], json_invalid(b"--HTML"), b""),
            ([FILE, "--safe", "--json"], b"", invalid(b"--JSON")),
            ([FILE, "--text", "--safe"], b"", invalid(b"--SAFE")),
            ([FILE, "--view", "--terminals"], b"", invalid(b"--TERMINALS")),
            ([FILE, "--terminals", "--safe"], BANNER + invalid(b"--SAFE"), b""),
            ([FILE, "/S", "--harmful"], b"", invalid(b"--HARMFUL")),
            ([FILE, "/A", "--safe"], BANNER + invalid(b"--SAFE"), b""),
            # The first bad argument in the line is named; valid options count.
            ([FILE, "/x", "--frob"], BANNER + invalid(b"/X"), b""),
            (["--frob", FILE, "/x"], BANNER + invalid(b"--FROB"), b""),
            ([FILE, "--json", "/x"], json_invalid(b"/X"), b""),
            (["--json", "--frob", FILE], json_invalid(b"--FROB"), b""),
            # A third argument that is not a long option stays a bad one.
            ([FILE, "/r", "extra"], BANNER + invalid(b"EXTRA"), b""),
            ([FILE, "--json", "/r", "extra"], json_invalid(b"EXTRA"), b""),
            ([FILE, "--", "/r", "--json"], BANNER + invalid(b"--JSON"), b""),
        ]
        for args, output, errors in cases:
            with self.subTest(args=args):
                self.assertEqual(self.outcome(args), (2, output, errors))
        # With /H the run that checks nothing is a page that tells it.
        status, page, errors = self.outcome([FILE, "/H", "--json"])
        self.assertEqual((status, errors), (2, b""))
        self.assertTrue(page.startswith(b"<!DOCTYPE html>\n"))
        self.assertIn(b"<pre>Error - Invalid Argument: &quot;--JSON&quot;</pre>", page)


if __name__ == "__main__":
    main()
