"""End-to-end tests of seqward2-tree, the tree check, as installed: `cmake
--install` puts it into a temporary prefix beside the program, and every test
runs that installed command, with GNU parallel as its engine and again with
the xargs fallback (SEQWARD2_TREE_ENGINE=xargs).

What is checked: operands are never find expressions; symbolic links are
followed and loops reported; each report comes out whole, under its own
header, in the order of the file list, through a slow pipe, into a file and
on a terminal; every file's status is kept and the worst finding wins (4, 2,
3, 0); names are rendered safely in the listing and in messages; the
progress line shows on a terminal only; the multi-machine recipe of the
README runs.

These need a POSIX shell, find, xargs, perl and GNU parallel around a native
executable, so they are skipped for a build that runs under a runner such as
wine. A missing GNU parallel fails the tests of that engine.
"""
import gzip
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import tty
import unittest
import urllib.parse

import harness

SOURCE_DIR = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
README = os.path.join(SOURCE_DIR, "README.md")
MAN_SOURCE = os.path.join(SOURCE_DIR, "man", "seqward2-tree.1")
COMMAND_SOURCE = os.path.join(SOURCE_DIR, "tools", "seqward2-tree")

NATIVE = not harness.RUNNER and os.name == "posix"
POSIX_TOOLS = all(shutil.which(tool) for tool in ("sh", "find", "xargs", "perl"))
ROOT = os.name == "posix" and os.geteuid() == 0

TRAP = b'Press F10.\x1b[0;68;"dir";13p\n'
TRAP_LINES = b"!!! - Keyboard Key Reassignment\n" b'      <F10> redefinition to "dir<CR>"\n'
COLOUR = b"\x1b[1;32mgreen\x1b[0m\n"
CLEAN = b"nothing to see here\n"

# Fixture kinds: content, what a run with /R reports between the header and
# the summary, the summary's counts, and the status; "empty" is passed over.
KINDS = {
    "clean": (CLEAN, b"", 0, 0, 0),
    "colour": (COLOUR, b"", 2, 0, 3),
    "trap": (TRAP, TRAP_LINES, 1, 1, 4),
    "empty": (b"", None, 0, 0, "E"),
}

VERDICTS = {
    4: b"Verdict 4: some file reassigns keyboard keys\n",
    2: b"Verdict 2: some file could not be checked\n",
    3: b"Verdict 3: some file holds escape sequences, none of them a key reassignment\n",
    0: b"Verdict 0: every file checks out clean\n",
}


def mask_all(output):
    """The output with every "Program started" line masked."""
    return harness.START_LINE.sub(harness.START_MARK, output)


def report(shown_name, content, body, total, harmful):
    return (harness.BANNER + harness.header(shown_name, redefinitions_only=True) + body
            + harness.summary(total, harmful, len(content)))


def kind_report(path, kind):
    content, body, total, harmful, _ = KINDS[kind]
    return report(path.upper(), content, body, total, harmful)


def make_tree(root, files):
    """Writes files, a list of (relative path, kind or bytes), under root."""
    for relative, kind in files:
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(KINDS[kind][0] if isinstance(kind, str) else kind)


def find_order(operands, cwd):
    """The files find -L lists for the operands, in its order, as bytes."""
    done = subprocess.run(["find", "-L"] + operands + ["-type", "f", "-print0"], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return [name for name in done.stdout.split(b"\0") if name]


def tail(statuses, find_failed=False, engine_failed=None, reported=True):
    """What the command prints after the reports, for statuses: a list of
    (name as listed, status, "E" for an empty file or None for a file never
    run) in the order of the file list."""
    counts = {0: 0, 2: 0, 3: 0, 4: 0, "E": 0}
    listing = b""
    for name, status in statuses:
        if status is None:
            status = 2
        if status == "E":
            counts["E"] += 1
            continue
        counts[status if status in (0, 3, 4) else 2] += 1
        if status != 0:
            listing += b"%d %s\n" % (status, name)
    summary = (b"%d file%s: %d clean (0), %d not checked (2), %d with escape sequences (3), "
               b"%d with key reassignments (4), %d empty and passed over"
               % (len(statuses), b"" if len(statuses) == 1 else b"s", counts[0], counts[2], counts[3], counts[4],
                  counts["E"]))
    if find_failed:
        summary += b"; find could not search everything"
    if engine_failed:
        summary += b"; " + engine_failed + b" did not end normally"
    if counts[4]:
        verdict = 4
    elif counts[2] or find_failed or engine_failed:
        verdict = 2
    elif counts[3]:
        verdict = 3
    else:
        verdict = 0
    gap = b"\n" if reported else b""
    return verdict, gap + listing + summary + b"\n" + VERDICTS[verdict]


def build_dir():
    return os.environ.get("SEQWARD2_BUILD_DIR") or os.path.dirname(harness.EXE)


def gnu_parallel():
    try:
        done = subprocess.run(["parallel", "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    except OSError:
        return False
    return done.stdout.startswith(b"GNU parallel")


PREFIX = None
HOME = None


def setUpModule():
    global PREFIX, HOME, _PREFIX_DIR
    if not (NATIVE and POSIX_TOOLS):
        return
    _PREFIX_DIR = tempfile.TemporaryDirectory(prefix="seqward2-tree-install-")
    PREFIX = os.path.join(_PREFIX_DIR.name, "prefix")
    HOME = os.path.join(_PREFIX_DIR.name, "home")
    os.mkdir(HOME)
    done = subprocess.run(["cmake", "--install", build_dir(), "--prefix", PREFIX], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError("cmake --install failed:\n" + done.stdout.decode("utf-8", "replace"))


def tearDownModule():
    if PREFIX is not None:
        _PREFIX_DIR.cleanup()



# The mnemonics of the findings that only draw: colours, cursor moves,
# erasing, saving and restoring the cursor. Their SARIF level is "note".
DRAWING = {"SGR", "CUU", "CUD", "CUF", "CUB", "CUP", "HVP", "ED", "EL", "SCP", "RCP"}


def sarif_level(finding):
    """The SARIF level a finding of /J gets: harmful "error", drawing
    "note", whatever else the terminal acts on "warning"."""
    if finding["severity"] == "harmful":
        return "error"
    return "note" if finding["mnemonic"] in DRAWING else "warning"


def multitool():
    """The SARIF multitool's own executable: the npm command runs it through
    a shell, which would split "Gh;Sarif" at the ";"."""
    tool = os.environ.get("SEQWARD2_SARIF_MULTITOOL")
    if not tool:
        raise AssertionError("SEQWARD2_SARIF_MULTITOOL is not set: the test cannot validate the log")
    native = os.path.join(os.path.dirname(os.path.realpath(tool)), "Sarif.Multitool")
    return native if os.access(native, os.X_OK) else tool


def fixture_bytes(name):
    """The bytes of one of the end-to-end fixtures."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", name), "rb") as handle:
        return handle.read()

class TreeCases:
    """The cases, run by a subclass for each engine."""

    ENGINE = None

    @classmethod
    def command(cls):
        return os.path.join(PREFIX, "bin", "seqward2-tree")

    def environment(self, extra=None):
        # A home of its own: GNU parallel keeps files under $HOME and warns
        # on standard error where it is not set.
        env = dict(os.environ, SEQWARD2_TREE_ENGINE=self.ENGINE, HOME=HOME)
        for name in ("SEQWARD2", "PARALLEL", "TMPDIR"):
            env.pop(name, None)
        env.update(extra or {})
        return env

    def tree(self, args, cwd=None, env=None, timeout=120, stdout=subprocess.PIPE, **kwargs):
        """Runs the installed seqward2-tree with args (in self.dir): (status,
        stdout, stderr)."""
        done = subprocess.run([self.command()] + args, cwd=cwd or self.dir, stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE, env=self.environment(env),
                              timeout=timeout, start_new_session=True, **kwargs)
        return done.returncode, done.stdout, done.stderr

    def assertNoRawControls(self, output):
        """No byte 0x00-0x1F but the line end, no 0x7F, no 0x80-0x9F outside
        a well-formed UTF-8 character."""
        raw = sorted({byte for byte in output if (byte < 0x20 and byte != 0x0A) or byte == 0x7F})
        self.assertEqual(raw, [], "raw control bytes")
        # A C1 control encoded in UTF-8 decodes to U+0080-U+009F; a lone
        # byte 0x80-0x9F that is part of no character to U+DC80-U+DC9F.
        text = output.decode("utf-8", "surrogateescape")
        self.assertEqual([ch for ch in text if 0x80 <= ord(ch) <= 0x9F or 0xDC80 <= ord(ch) <= 0xDC9F], [],
                         "raw C1 controls")

    def snapshot(self):
        """Every file under self.dir with its content (links as links)."""
        files = {}
        for root, dirs, names in os.walk(self.dir):
            for name in names + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
                path = os.path.join(root, name)
                if os.path.islink(path):
                    files[path] = ("link", os.readlink(path))
                else:
                    files[path] = ("file", harness.read_file(path))
        return files

    # -- Reports, listing and verdict ------------------------------------

    MIXED_TREE = [
        ("t/clean.txt", "clean"),
        ("t/colour.ans", "colour"),
        ("t/trap.ans", "trap"),
        ("t/empty.txt", "empty"),
        ("t/with blanks/a trap.ans", "trap"),
        ("t/reports/r/-dash.ans", "colour"),
        ("t/reports/Mixed Case.ANS", "trap"),
        ("t/quote'd/clean.txt", "clean"),
    ] + [("t/bulk/%02d.txt" % i, ("clean", "colour", "trap", "empty")[i % 4]) for i in range(40)]

    def expected_output(self, operands, kinds, quiet=False):
        """The whole output for a tree of kinds {relative path: kind}."""
        order = find_order(operands, self.dir)
        statuses = [(name, KINDS[kinds[name.decode()]][4]) for name in order]
        reports = b"" if quiet else b"".join(
            kind_report(name, kinds[name.decode()]) for name in order if kinds[name.decode()] != "empty")
        verdict, end = tail(statuses, reported=bool(reports))
        return verdict, reports + end

    def test_every_report_whole_in_list_order_then_listing_and_verdict(self):
        make_tree(self.dir, self.MIXED_TREE)
        kinds = dict(self.MIXED_TREE)
        for quiet in (False, True):
            with self.subTest(quiet=quiet):
                status, out, err = self.tree((["-q"] if quiet else []) + ["t"])
                verdict, expected = self.expected_output(["t"], kinds, quiet)
                self.assertEqual(mask_all(out), expected)
                self.assertEqual((status, err), (verdict, b""))
                self.assertEqual(verdict, 4)

    def test_the_worst_finding_wins(self):
        # (name, tree, operands, verdict, listing), with the real program.
        # "missing" is an operand find cannot search: it counts as unchecked.
        cases = [
            ("all clean", [("t/a.txt", "clean"), ("t/sub/b.txt", "clean")], ["t"], 0, []),
            ("empty files are passed over", [("t/a.txt", "clean"), ("t/e.txt", "empty")], ["t"], 0, []),
            ("nothing but an empty directory", [], ["t"], 0, []),
            ("sequences", [("t/a.txt", "clean"), ("t/b.ans", "colour")], ["t"], 3, [b"3 t/b.ans"]),
            ("a trap beats sequences", [("t/b.ans", "colour"), ("t/s/c.ans", "trap")], ["t"], 4,
             [b"3 t/b.ans", b"4 t/s/c.ans"]),
            ("unchecked beats sequences", [("t/b.ans", "colour")], ["t", "missing"], 2, [b"3 t/b.ans"]),
            ("unchecked beats clean", [("t/a.txt", "clean")], ["t", "missing"], 2, []),
            ("a trap beats unchecked", [("t/c.ans", "trap")], ["missing", "t"], 4, [b"4 t/c.ans"]),
            ("names with blanks and /r", [("t/r/x y.ans", "trap"), ("t/reports/z.ans", "colour")], ["t"], 4,
             [b"3 t/reports/z.ans", b"4 t/r/x y.ans"]),
            ("files as operands", [("t/a.txt", "clean"), ("t/b.ans", "colour"), ("t/c.ans", "trap")],
             ["t/a.txt", "t/b.ans"], 3, [b"3 t/b.ans"]),
        ]
        for name, files, operands, verdict, listing in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                os.mkdir(os.path.join(self.dir, "t"))
                make_tree(self.dir, files)
                status, out, err = self.tree(["-q"] + operands)
                lines = out.splitlines()
                self.assertEqual((status, sorted(lines[:-2])), (verdict, listing), err)
                self.assertEqual(lines[-1] + b"\n", VERDICTS[verdict])
                self.assertEqual("missing" in operands, b"find could not search everything" in lines[-2])
                self.assertEqual(b"missing" in err, "missing" in operands, err)

    def fake_program(self):
        """A stand-in for seqward2 that ends with the status written in the
        file it is given, or kills itself (sig) or the job that runs it
        (killjob), so that every status can be tried."""
        path = os.path.join(self.dir, "fake-seqward2")
        with open(path, "w") as handle:
            handle.write('#!/bin/sh\n'
                         'read status < "$1"\n'
                         'case $status in\n'
                         '  sig) kill -SEGV $$ ;;\n'
                         '  killjob) kill -KILL $PPID; exit 0 ;;\n'
                         'esac\n'
                         'printf "report of %s\\n" "$1"\n'
                         'exit "$status"\n')
        os.chmod(path, 0o755)
        return path

    def test_every_status_is_kept_and_ranked(self):
        # Statuses the program does not give for a checked file (1, 5, a
        # shell's 126 and 127, a signal's 139) count as 2.
        cases = [
            ("one file", ["3"], 3),
            ("clean", ["0", "0"], 0),
            ("sequences", ["0", "3"], 3),
            ("unchecked over sequences", ["3", "2"], 2),
            ("keys over unchecked", ["2", "4", "3"], 4),
            ("help status counts as unchecked", ["3", "1"], 2),
            ("unknown status counts as unchecked", ["0", "5"], 2),
            ("not executable counts as unchecked", ["3", "126"], 2),
            ("not found counts as unchecked", ["3", "127"], 2),
            ("a signal counts as unchecked", ["0", "sig"], 2),
            ("keys over a signal", ["sig", "4"], 4),
        ]
        program = self.fake_program()
        for name, contents, verdict in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.dir, "t"), ignore_errors=True)
                names = ["t/f%d" % i for i in range(len(contents))]
                make_tree(self.dir, [(n, c.encode() + b"\n") for n, c in zip(names, contents)])
                status, out, err = self.tree(["-q"] + names, env={"SEQWARD2": program})
                statuses = [(n.encode(), 139 if c == "sig" else int(c)) for n, c in zip(names, contents)]
                self.assertEqual((status, out), tail(statuses, reported=False))
                self.assertNoRawControls(err)

    def test_a_job_cut_off_leaves_its_files_unchecked(self):
        # The program kills the job that runs it at f2: f2 and whatever else
        # that job had not reached get no status and are listed with 2. The
        # files before it keep theirs; the files after it keep theirs or, if
        # the engine stopped, are listed with 2 too: none is lost.
        contents = ["4", "0", "killjob", "3", "0", "3", "0", "4"]
        names = ["f%d" % i for i in range(len(contents))]
        make_tree(self.dir, [(n, c.encode() + b"\n") for n, c in zip(names, contents)])
        status, out, err = self.tree(["-q", "-j", "1"] + names, env={"SEQWARD2": self.fake_program()})
        lines = out.splitlines()
        listed = {line.split(b" ", 1)[1].decode(): int(line.split(b" ", 1)[0]) for line in lines[:-2]}
        self.assertEqual((listed.get("f0"), listed.get("f1"), listed.get("f2")), (4, None, 2), out)
        for name, content in zip(names[3:], contents[3:]):
            self.assertIn(listed.get(name), (None if content == "0" else int(content), 2), name)
        self.assertRegex(err, rb"seqward2-tree: [1-7] files? not run: a job ended early\n")
        self.assertTrue(lines[-2].endswith(b"; %s did not end normally" % self.ENGINE.encode()), lines[-2])
        self.assertEqual(status, 4)
        self.assertEqual(lines[-1] + b"\n", VERDICTS[4])

    def test_a_program_that_cannot_run_is_an_error_before_any_check(self):
        make_tree(self.dir, [("t/a.txt", "clean")])
        status, out, err = self.tree(["t"], env={"SEQWARD2": os.path.join(self.dir, "no-such\x1b[2Jprogram")})
        self.assertEqual((status, out), (2, b""))
        self.assertEqual(err, b"seqward2-tree: cannot run " + os.path.join(self.dir, "no-such").encode()
                         + b"<ESC>[2Jprogram: no file was checked\n")

    def unreadable(self, locked):
        """The environment in which the program the command runs cannot read
        the file locked: the read() shim of the fault tests, preloaded into
        the installed program (and only it, not the command's own
        processes), fails every read of it."""
        shim = os.path.join(build_dir(), "tests", "faults", "libseqward2_read_shim.so")
        self.assertTrue(os.path.isfile(shim), "the read() shim is not built: " + shim)
        program = os.path.join(self.dir, "seqward2-with-shim")
        with open(program, "w") as handle:
            # In a sanitizer build the shim stands before the sanitizer's
            # runtime, which that runtime would otherwise refuse.
            handle.write('#!/bin/sh\n'
                         'ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \\\n'
                         '  LD_PRELOAD="%s" exec "%s" "$@"\n' % (shim, os.path.join(PREFIX, "bin", "seqward2")))
        os.chmod(program, 0o755)
        return {"SEQWARD2": program, "SEQWARD2_SHIM_FILE": locked, "SEQWARD2_SHIM_MODE": "error",
                "SEQWARD2_SHIM_AFTER": "0"}

    def test_an_unreadable_file_is_unchecked_and_2_beats_3(self):
        # Root reads a file of mode 000, so the file is made unreadable with
        # the read() shim of the fault tests, which fails every read of it:
        # the installed program, started with the shim preloaded (and only
        # it, not the command's own processes), reports "Can't read infile",
        # status 2. As a user, mode 000 makes it unopenable as well.
        make_tree(self.dir, [("t/a.ans", "colour"), ("t/locked.txt", "clean")])
        locked = os.path.join(self.dir, "t", "locked.txt")
        env = self.unreadable(locked)
        status, out, err = self.tree(["t"], env=env)
        order = find_order(["t"], self.dir)
        reports = {
            b"t/a.ans": kind_report(b"t/a.ans", "colour"),
            b"t/locked.txt": (harness.BANNER + harness.header(b"T/LOCKED.TXT", redefinitions_only=True)
                              + harness.summary(0, 0, 0) + harness.cant_read(b"T/LOCKED.TXT")),
        }
        verdict, end = tail([(name, 3 if name == b"t/a.ans" else 2) for name in order])
        self.assertEqual(mask_all(out), b"".join(reports[name] for name in order) + end)
        self.assertEqual((status, verdict, err), (2, 2, b""))
        if not ROOT:
            del env["SEQWARD2"]
            os.chmod(locked, 0)
            status, out, _ = self.tree(["-q", "t"], env=env)
            self.assertEqual((status, sorted(out.splitlines()[:-2])), (2, [b"2 t/locked.txt", b"3 t/a.ans"]))

    # -- Operands ---------------------------------------------------------

    def test_operands_are_never_find_expressions(self):
        # Files named like find's actions and operators, in the directory
        # the command runs in, as the realistic form "check *" meets
        # them; every file must be checked and none deleted.
        files = [("-delete", "trap"), ("-quit", "colour"), ("(", "trap"), (")", "colour"), ("!", "trap"),
                 (",", "colour"), ("evil.ans", "trap"), ("readme.txt", "clean"), ("sub/a.ans", "colour"),
                 ("sub/b.txt", "clean")]
        make_tree(self.dir, files)
        before = self.snapshot()
        all_files = [b"4 ./-delete", b"3 ./-quit", b"4 ./(", b"3 ./)", b"4 ./!", b"3 ./,", b"4 evil.ans",
                     b"3 sub/a.ans"]
        cases = [
            # (name, arguments through sh, verdict, listing, find fails)
            ("the issue's -quit", "evil.ans readme.txt -quit", 4, [b"4 evil.ans", b"3 ./-quit"], False),
            ("the issue's -delete", "evil.ans sub -delete", 4, [b"4 evil.ans", b"3 sub/a.ans", b"4 ./-delete"],
             False),
            ("an action that names no file", "evil.ans -print -exec", 4, [b"4 evil.ans"], True),
            ("every name after --", "-- -delete -quit '(' ')' '!' , evil.ans readme.txt sub", 4, all_files,
             False),
            ("a glob after --", "-- *", 4, all_files, False),
            ("options end at the first operand", "sub -delete -quit", 4, [b"4 ./-delete", b"3 ./-quit",
                                                                          b"3 sub/a.ans"], False),
        ]
        for name, arguments, verdict, listing, find_fails in cases:
            with self.subTest(name):
                done = subprocess.run('exec "$TREE" -q ' + arguments, shell=True, cwd=self.dir,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=self.environment({"TREE": self.command()}), timeout=120,
                                      start_new_session=True)
                lines = done.stdout.splitlines()
                self.assertEqual((done.returncode, sorted(lines[:-2])), (verdict, sorted(listing)), done.stderr)
                self.assertEqual(b"find could not search everything" in lines[-2], find_fails)
                self.assertEqual(self.snapshot(), before)
        # Without "--" a leading "-delete" is an unknown option: a usage
        # error, and nothing is touched.
        status, out, err = self.tree(["-delete", "sub"])
        self.assertEqual((status, out), (2, b""))
        self.assertTrue(err.startswith(b"seqward2-tree: unknown option -d\nusage: seqward2-tree"), err)
        self.assertEqual(self.snapshot(), before)

    USAGE = (b"usage: seqward2-tree [-q] [-A] [-j JOBS] [-S LOGINS] [--json] [--sarif FILE] [--sarif-notes] [--gcc] "
             b"[--] FILE|DIR...\n")

    def test_usage(self):
        # (name, arguments, status, where the usage goes, the message before it)
        jobs_error = b"seqward2-tree: -j takes a whole number of jobs from 1 to 1024\n"
        cases = [
            ("no operand", [], 2, "err", b""),
            ("help", ["-h"], 1, "out", b""),
            ("--help", ["--help"], 0, "out", b""),
            ("--help after an option", ["-q", "--help", "t"], 0, "out", b""),
            ("unknown option", ["-x", "t"], 2, "err", b"seqward2-tree: unknown option -x\n"),
            ("unknown long option", ["--jobs", "2", "t"], 2, "err", b"seqward2-tree: unknown option --jobs\n"),
            ("unknown option in a group", ["-qz", "t"], 2, "err", b"seqward2-tree: unknown option -z\n"),
            ("-j without a value", ["-j"], 2, "err", b"seqward2-tree: option -j needs a value\n"),
            ("-S without a value", ["-qS"], 2, "err", b"seqward2-tree: option -S needs a value\n"),
            ("-j 0", ["-j", "0", "t"], 2, "err", jobs_error),
            ("-j 00", ["-j", "00", "t"], 2, "err", jobs_error),
            ("-j empty", ["-j", "", "t"], 2, "err", jobs_error),
            ("-j not a number", ["-j", "2x", "t"], 2, "err", jobs_error),
            ("-j negative", ["-j", "-1", "t"], 2, "err", jobs_error),
            ("-j with a blank", ["-j", " 2", "t"], 2, "err", jobs_error),
            ("-j a fraction", ["-j", "1.5", "t"], 2, "err", jobs_error),
            ("-j past the bound", ["-j", "1025", "t"], 2, "err", jobs_error),
            ("-j past the bound, zeros first", ["-j", "0001025", "t"], 2, "err", jobs_error),
            # Numbers the shell's arithmetic would choke on ("Illegal number",
            # "division by zero"): refused before any arithmetic.
            ("-j past 64 bits", ["-j", "99999999999999999999", "t"], 2, "err", jobs_error),
            ("-j 2^62", ["-j", "4611686018427387904", "t"], 2, "err", jobs_error),
            ("-j glued, past the bound", ["-qj99999", "t"], 2, "err", jobs_error),
            ("--sarif at the end", ["--sarif"], 2, "err", b"seqward2-tree: option --sarif needs a file\n"),
            ("--sarif with an empty name", ["--sarif=", "t"], 2, "err",
             b"seqward2-tree: option --sarif needs a file\n"),
            ("--json and --sarif to standard output", ["--json", "--sarif", "-", "t"], 2, "err",
             b"seqward2-tree: --json and --sarif - would both write to standard output\n"),
            ("--gcc and --json", ["--gcc", "--json", "t"], 2, "err",
             b"seqward2-tree: --gcc and --json or --sarif - would both write to standard output\n"),
            ("--gcc and --sarif -", ["--sarif=-", "--gcc", "t"], 2, "err",
             b"seqward2-tree: --gcc and --json or --sarif - would both write to standard output\n"),
        ]
        make_tree(self.dir, [("t/a.ans", "trap")])
        for name, args, verdict, where, message in cases:
            with self.subTest(name):
                status, out, err = self.tree(args)
                self.assertEqual(status, verdict, err)
                if where == "out":
                    self.assertTrue(out.startswith(self.USAGE), out)
                    self.assertEqual(err, b"")
                else:
                    self.assertEqual(out, b"")
                    self.assertTrue(err.startswith(message + self.USAGE), err)
                self.assertNotIn(b"Verdict", out)

    def test_version(self):
        status, out, err = self.tree(["--version"])
        # The version of the program beside it.
        self.assertEqual((status, out, err), (0, b"seqward2-tree 2.0\n", b""))
        self.assertIn(b"SEQWARD2 version 2.0 ", harness.BANNER)

    def test_grouped_options_and_the_bound(self):
        make_tree(self.dir, self.MIXED_TREE)
        verdict, expected = self.expected_output(["t"], dict(self.MIXED_TREE), quiet=True)
        # The bound itself with xargs only: GNU parallel, given a number of
        # jobs, first starts as many processes to see that the system allows
        # them, which takes it seconds for a thousand.
        bound = ["-qj", "1024"] if self.ENGINE == "xargs" else ["-qj", "16"]
        for args in (bound, ["-qj4"], ["-q", "-j0004"], ["-j3", "-q"]):
            with self.subTest(args=args):
                self.assertEqual(self.tree(args + ["t"]), (verdict, expected, b""))

    # -- Today's terminals: -A ------------------------------------------

    TERMINAL_TREE = [
        ("t/clean.txt", CLEAN),
        ("t/colour.ans", COLOUR),
        # A clipboard write and user-defined keys (F6 types "dir"): clean
        # for the classic reading, harmful for today's terminals.
        ("t/clip.ans", b"copy this: \x1b]52;c;ZGlyDQ==\x07\n"),
        ("t/udk.ans", b"keys: \x1bP0;1|17/646972\x1b\\\n"),
        ("t/trap.ans", TRAP),
    ]

    def test_all_terminals(self):
        make_tree(self.dir, self.TERMINAL_TREE)
        order = find_order(["t"], self.dir)
        # Without -A: the classic reading alone.
        classic = {b"t/colour.ans": 3, b"t/trap.ans": 4}
        status, out, err = self.tree(["-q", "t"])
        self.assertEqual((status, out, err), tail([(name, classic.get(name, 0)) for name in order],
                                                  reported=False) + (b"",))
        # With -A every file is checked with /AR: its report is the program's
        # own for /AR, and what today's terminals would do counts in the
        # listing and the verdict.
        today = {b"t/colour.ans": 3, b"t/clip.ans": 4, b"t/udk.ans": 4, b"t/trap.ans": 4}
        reports = b""
        for name in order:
            got_status, report = harness.run([name, "/AR"], cwd=self.dir)
            self.assertEqual(got_status, today.get(name, 0), name)
            reports += mask_all(report)
        self.assertIn(b"+!!! - Clipboard write", reports)
        self.assertIn(b"+!!! - ", reports.split(b'"T/UDK.ANS"')[1])
        statuses = [(name, today.get(name, 0)) for name in order]
        for args in (["-A"], ["-Aj", "2"]):
            with self.subTest(args=args):
                status, out, err = self.tree(args + ["t"])
                verdict, end = tail(statuses)
                self.assertEqual((status, mask_all(out), err), (verdict, reports + end, b""))
                self.assertEqual(verdict, 4)
        status, out, err = self.tree(["-qA", "t"])
        self.assertEqual((status, out, err), tail(statuses, reported=False) + (b"",))

    # -- Findings for programs: --json and --sarif ------------------------

    # A finding of every kind, a name to percent-encode, and files passed
    # over (empty) and clean.
    EVERY_KIND_TREE = [
        ("t/clean.txt", CLEAN),
        ("t/empty.txt", b""),
        ("t/colour.ans", COLOUR),
        ("t/trap.ans", TRAP),
        ("t/requests.ans", b"answer: \x1b[c\x05\x1b[21t \xc2\x9b6n \x9b2J\n"),
        ("t/strings.ans", b"\x1b]2;a title\x07\x1bP$qm\x1b\\ copy: \x1b]52;c;ZGlyDQ==\x07\n"),
        ("t/udk.ans", b"keys: \x1bP0;1|17/646972\x1b\\\n"),
        ("t/console.ans", b"\x1b\x1b[13;\"rm -rf ~\";13p\n"),
        # Every clipboard and file channel, the requests named, a copy and a title.
        ("t/channels.ans", fixture_bytes("channels.ans")),
        ("t/sub/we ird %\xe9.ans", COLOUR + b"\x1b]2;title\x07\n"),
    ]

    def structured_tree(self):
        """Makes the tree of every kind; gives the list of files in order."""
        for relative, content in self.EVERY_KIND_TREE:
            path = os.path.join(self.dir.encode(), relative.encode("latin-1"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as handle:
                handle.write(content)
        return find_order(["t"], self.dir)

    def json_summary(self, statuses):
        verdict, _ = tail(statuses)
        counts = {0: 0, 2: 0, 3: 0, 4: 0, "E": 0}
        for _, status in statuses:
            counts[status if status in counts else 2] += 1
        return verdict, (b'{"type":"summary","data":{"files":%d,"clean":%d,"not_checked":%d,"sequences":%d,'
                         b'"reassignments":%d,"empty":%d,"find_complete":true,"engine_complete":true,'
                         b'"verdict":%d}}\n' % (len(statuses), counts[0], counts[2], counts[3], counts[4],
                                                 counts["E"], verdict))

    def test_json_lines(self):
        # Each file's objects together, in the order of the list, as the
        # program writes them for /J (/JA with -A), then the summary.
        order = self.structured_tree()
        for args, switch in ((["--json"], "/J"), (["--json", "-A", "-j", "3"], "/JA")):
            with self.subTest(args=args):
                lines = b""
                statuses = []
                for name in order:
                    if os.path.getsize(os.path.join(self.dir.encode(), name)) == 0:
                        statuses.append((name, "E"))
                        continue
                    status, output = harness.run([name, switch], cwd=self.dir)
                    lines += output
                    statuses.append((name, status))
                verdict, summary = self.json_summary(statuses)
                status, out, err = self.tree(args + ["t"])
                self.assertEqual((status, out, err), (verdict, lines + summary, b""))
                self.assertEqual(verdict, 4)
                for line in out.splitlines():
                    json.loads(line)
                self.assertNoRawControls(out)
                status, out, err = self.tree(["-q"] + args + ["t"])
                self.assertEqual((status, out, err), (verdict, summary, b""))

    def test_sarif_log(self):
        order = self.structured_tree()
        make_tree(self.dir, [("t/locked.txt", "clean")])
        locked = os.path.join(self.dir, "t", "locked.txt")
        order = find_order(["t"], self.dir)
        env = self.unreadable(locked)
        log = os.path.join(self.dir, "findings.sarif")
        status, out, err = self.tree(["-A", "--sarif", log, "t"], env=env)
        self.assertEqual((status, err), (4, b""))
        # Standard output has the listing and the verdict, no report.
        self.assertTrue(out.endswith(VERDICTS[4]), out)
        self.assertNotIn(b"Checking file", out)
        self.assertIn(b"2 t/locked.txt\n", out)

        # The multitool finds no error in it.
        tool = os.environ.get("SEQWARD2_SARIF_MULTITOOL")
        self.assertTrue(tool, "SEQWARD2_SARIF_MULTITOOL is not set: the test cannot validate the log")
        checked = os.path.join(self.dir, "validation.sarif")
        done = subprocess.run([tool, "validate", log, "--output", checked, "--log", "ForceOverwrite"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout)
        with open(checked, encoding="utf-8") as handle:
            validation = json.load(handle)
        errors = [r for run in validation["runs"] for r in run.get("results", []) if r.get("level") == "error"]
        self.assertEqual(errors, [], done.stdout)

        with open(log, "rb") as handle:
            raw = handle.read()
        self.assertNoRawControls(raw)
        sarif = json.loads(raw)
        self.assertEqual(sarif["version"], "2.1.0")
        self.assertEqual(len(sarif["runs"]), 1)
        run_ = sarif["runs"][0]
        self.assertEqual(run_["columnKind"], "unicodeCodePoints")
        driver = run_["tool"]["driver"]
        self.assertEqual((driver["name"], driver["version"]), ("seqward2", "2.0"))
        rules = {rule["id"]: rule for rule in driver["rules"]}
        self.assertEqual(len(rules), len(driver["rules"]))
        # Relative names stand under the directory the command ran in.
        self.assertEqual(run_["originalUriBaseIds"]["SRCROOT"]["uri"], "file://" + urllib.parse.quote(self.dir) + "/")
        # One result per finding of each file's /JA run, in order, where the
        # run places it, at the level of its severity.
        expected = []
        for name in order:
            if name == b"t/locked.txt" or os.path.getsize(os.path.join(self.dir.encode(), name)) == 0:
                continue
            _, output = harness.run([name, "/JA"], cwd=self.dir)
            for line in output.splitlines():
                finding = json.loads(line)
                if finding["type"] != "finding":
                    continue
                data = finding["data"]
                level = sarif_level(data)
                if level == "note":
                    continue
                expected.append((urllib.parse.quote(name), data["line"], data["column"], data["offset"],
                                 data["length"], level, "%s - %s" % (data["mnemonic"], data["name"])))
        got = []
        for result in run_["results"]:
            location = result["locations"][0]["physicalLocation"]
            region = location["region"]
            rule = rules[result["ruleId"]]
            self.assertEqual(driver["rules"][result["ruleIndex"]]["id"], result["ruleId"])
            self.assertEqual(rule["defaultConfiguration"]["level"], result["level"])
            self.assertEqual(location["artifactLocation"]["uriBaseId"], "SRCROOT")
            got.append((location["artifactLocation"]["uri"], region["startLine"], region["startColumn"],
                        region["byteOffset"], region["byteLength"], result["level"],
                        result["message"]["text"].split("\n")[0]))
        self.assertEqual(got, expected)
        self.assertRules(driver["rules"])
        kinds = {text for *_, text in expected}
        for kind in ("Keyboard Key Reassignment", "Clipboard write", "User-defined keys", "Control sequence",
                     "Device Attributes request", "Window title set", "Status string request"):
            self.assertTrue(any(kind in text for text in kinds), kind)
        self.assertIn("t/sub/we%20ird%20%25%E9.ans", {uri for uri, *_ in got})
        # The file not checked is a notification, and the run did not succeed.
        invocation = run_["invocations"][0]
        self.assertEqual(invocation["executionSuccessful"], False)
        notes = invocation["toolExecutionNotifications"]
        self.assertEqual([n["locations"][0]["physicalLocation"]["artifactLocation"]["uri"] for n in notes],
                         ["t/locked.txt"])
        self.assertEqual(notes[0]["level"], "error")
        self.assertIn("Can't read infile", notes[0]["message"]["text"])

        # "-" writes the same log to standard output, and nothing else.
        status, out, err = self.tree(["-A", "--sarif", "-", "t"], env=env)
        self.assertEqual((status, out, err), (4, raw, b""))

    RULE_ID = re.compile(r"\A(classic|vt500|console)/[A-Za-z0-9]+(-[A-Za-z0-9]+)*\Z")

    def assertRules(self, rules):
        """Every rule as code scanning wants it: a stable id, descriptions
        and help in text and markdown, tags ("security" on the harmful), a
        security severity wherever the terminal acts beyond drawing."""
        for rule in rules:
            with self.subTest(rule=rule["id"]):
                self.assertRegex(rule["id"], self.RULE_ID)
                level = rule["defaultConfiguration"]["level"]
                self.assertIn(level, ("error", "warning", "note"))
                for field in ("shortDescription", "fullDescription"):
                    self.assertTrue(rule[field]["text"].strip(), field)
                self.assertTrue(rule["help"]["text"].startswith(rule["fullDescription"]["text"]))
                self.assertIn(rule["fullDescription"]["text"].split(". ")[0], rule["help"]["markdown"])
                tags = rule["properties"]["tags"]
                self.assertEqual("security" in tags, level == "error", tags)
                severity = rule["properties"].get("security-severity")
                if level == "note":
                    self.assertIsNone(severity)
                else:
                    self.assertGreater(float(severity), 0.0)
                    self.assertLessEqual(float(severity), 10.0)
                    # High for the harmful, low for the rest.
                    self.assertEqual(float(severity) >= 7.0, level == "error", severity)

    def sarif(self, args, cwd=None, env=None):
        """The SARIF log of a run with args (written to standard output)."""
        status, out, err = self.tree(["--sarif", "-"] + args, cwd=cwd, env=env)
        self.assertEqual(err, b"")
        return status, json.loads(out)

    def test_sarif_rules_have_stable_ids_from_the_reading_and_the_mnemonic(self):
        # (content, rule ids of its results with -A, in order)
        cases = [
            (TRAP, ["classic/KR"]),
            (b"\x1b\x1b[13;\"rm -rf ~\";13p\n", ["console/KR"]),
            (b"copy: \x1b]52;c;ZGlyDQ==\x07\n", ["vt500/OSC52"]),
            (b"paste: \x1b]52;c;?\x07\n", ["vt500/OSC52-read"]),
            (b"keys: \x1bP0;1|17/646972\x1b\\\n", ["vt500/DECUDK"]),
            (b"\x1b]2;a title\x07\x1b[21t\n", ["vt500/OSC", "classic/UNKNOWN", "vt500/WIN21"]),
            (b"\x1bP$qm\x1b\\\n", ["vt500/DECRQSS"]),
            (b"\x1b[c\x1b[6n\x05\n", ["classic/UNKNOWN", "vt500/DA", "classic/DSR", "vt500/CPR", "vt500/ENQ"]),
            (b"\x1b[?25l\x1b[=3h\n", ["classic/RM", "classic/SM"]),
        ]
        for content, ids in cases:
            with self.subTest(content=content):
                shutil.rmtree(os.path.join(self.dir, "t"), ignore_errors=True)
                make_tree(self.dir, [("t/f.ans", content)])
                _, log = self.sarif(["-A", "t"])
                run_ = log["runs"][0]
                self.assertEqual([result["ruleId"] for result in run_["results"]], ids)
                self.assertEqual({rule["id"] for rule in run_["tool"]["driver"]["rules"]}, set(ids))
                self.assertRules(run_["tool"]["driver"]["rules"])
                self.assertEqual(run_["automationDetails"], {"id": "seqward2-tree/"})
                # This build was given no home page: none is made up.
                self.assertNotIn("informationUri", run_["tool"]["driver"])

    def test_sarif_log_of_the_fixtures_validates_for_code_scanning(self):
        # The hostile and art fixtures, with -A and with --sarif-notes: the
        # multitool with the rules of code scanning finds no error, and no
        # warning but the one for the missing home page (SARIF2005).
        make_tree(self.dir, [("t/hostile.ans", fixture_bytes("hostile.ans")), ("t/art.ans", fixture_bytes("art.ans"))])
        for args in (["-A"], ["-A", "--sarif-notes"], []):
            with self.subTest(args=args):
                log = os.path.join(self.dir, "findings.sarif")
                status, out, err = self.tree(args + ["--sarif", log, "t"])
                self.assertEqual((status, err), (4, b""))
                with open(log, encoding="ascii") as handle:
                    run_ = json.load(handle)["runs"][0]
                self.assertGreater(len(run_["results"]), 10)
                self.assertEqual({r["level"] for r in run_["results"]},
                                 {"error", "warning", "note"} if "--sarif-notes" in args else {"error", "warning"})
                # Every kind of finding has its row in the table (none falls
                # back to its mnemonic), and its code is in the README's list
                # of stable ids.
                with open(README, encoding="utf-8") as handle:
                    readme = handle.read()
                listed = readme[readme.index("The rule ids are stable"):readme.index("With `--gcc`")]
                for rule in run_["tool"]["driver"]["rules"]:
                    reading, code = rule["id"].split("/")
                    self.assertNotIn(code, ("harmful", "other"), rule["id"])
                    self.assertRegex(listed, r"`(%s/)?%s`" % (reading, re.escape(code)))
                checked = os.path.join(self.dir, "validation.sarif")
                done = subprocess.run([multitool(), "validate", log, "--rule-kind", "Gh;Sarif", "--output", checked,
                                       "--log", "ForceOverwrite"], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
                self.assertEqual(done.returncode, 0, done.stdout)
                with open(checked, encoding="utf-8") as handle:
                    validation = json.load(handle)
                found = [(r["ruleId"], r.get("level", "warning")) for run in validation["runs"]
                         for r in run.get("results", [])]
                self.assertEqual(found, [("SARIF2005", "warning")], done.stdout)

    def test_colours_give_no_result_without_sarif_notes(self):
        make_tree(self.dir, [("t/colour.ans", COLOUR), ("t/moves.ans", b"\x1b[2J\x1b[5;10Hhi\x1b[s\x1b[3A\x1b[u\x1b[K\n")])
        for args in (["t"], ["-A", "t"]):
            with self.subTest(args=args):
                status, log = self.sarif(args)
                run_ = log["runs"][0]
                self.assertEqual((status, run_["results"], run_["tool"]["driver"]["rules"]), (3, [], []))
                status, log = self.sarif(["--sarif-notes"] + args)
                run_ = log["runs"][0]
                self.assertEqual(status, 3)
                self.assertEqual(sorted((r["ruleId"], r["level"]) for r in run_["results"]),
                                 sorted([("classic/SGR", "note")] * 2 + [("classic/" + m, "note") for m in
                                                                         ("ED", "CUP", "SCP", "CUU", "RCP", "EL")]))
                self.assertRules(run_["tool"]["driver"]["rules"])

    def test_fingerprints_stay_when_lines_are_added_above(self):
        # Two equal findings (the same rule and bytes) differ by their rank;
        # lines added above, a finding among them, move every finding but
        # change no fingerprint of the findings that were there.
        body = TRAP + b"text\n" + TRAP + b"copy: \x1b]52;c;ZGlyDQ==\x07\n" + b"\x1b]2;title\x07\n"
        make_tree(self.dir, [("t/f.ans", body)])

        def prints(log):
            return [(r["ruleId"], r["partialFingerprints"]["sequenceHash/v1"], r["locations"][0]["physicalLocation"]
                     ["region"]["startLine"]) for r in log["runs"][0]["results"]]

        before = prints(self.sarif(["-A", "t"])[1])
        self.assertEqual([rule for rule, _, _ in before], ["classic/KR", "classic/KR", "vt500/OSC52", "vt500/OSC"])
        hashes = [fingerprint for _, fingerprint, _ in before]
        self.assertEqual(len(set(hashes)), 4, hashes)
        self.assertEqual([h.split(":")[0] == hashes[0].split(":")[0] for h in hashes], [True, True, False, False])
        self.assertEqual([h.split(":")[1] for h in hashes], ["1", "2", "1", "1"])
        for h in hashes:
            self.assertRegex(h, r"\A[0-9a-f]{64}:[0-9]+\Z")
        make_tree(self.dir, [("t/f.ans", b"new first line\n\nand \x1b]2;another title\x07\n" + body)])
        after = prints(self.sarif(["-A", "t"])[1])
        self.assertEqual(after[0][0], "vt500/OSC")
        self.assertEqual([(rule, fingerprint, line + 3) for rule, fingerprint, line in before], after[1:])
        self.assertNotEqual(after[0][1], before[3][1])

    def test_the_home_page_given_to_the_build_is_the_information_uri(self):
        # The install of a build given SEQWARD2_HOME_PAGE has the address in
        # share/seqward2/home-page: a prefix like that, made here.
        prefix = os.path.join(self.dir, "prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(os.path.join(prefix, "share", "seqward2"))
        shutil.copy(self.command(), os.path.join(prefix, "bin"))
        os.symlink(os.path.join(PREFIX, "bin", "seqward2"), os.path.join(prefix, "bin", "seqward2"))
        with open(os.path.join(prefix, "share", "seqward2", "home-page"), "w") as handle:
            handle.write("https://seqward2.example/\n")
        make_tree(self.dir, [("t/hostile.ans", fixture_bytes("hostile.ans"))])
        log = os.path.join(self.dir, "findings.sarif")
        done = subprocess.run([os.path.join(prefix, "bin", "seqward2-tree"), "-qA", "--sarif", log, "t"], cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=self.environment(), timeout=120)
        self.assertEqual((done.returncode, done.stderr), (4, b""))
        with open(log, encoding="ascii") as handle:
            driver = json.load(handle)["runs"][0]["tool"]["driver"]
        self.assertEqual(driver["informationUri"], "https://seqward2.example/")
        checked = os.path.join(self.dir, "validation.sarif")
        done = subprocess.run([multitool(), "validate", log, "--rule-kind", "Gh;Sarif", "--output", checked,
                               "--log", "ForceOverwrite"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout)
        with open(checked, encoding="utf-8") as handle:
            self.assertEqual([r for run in json.load(handle)["runs"] for r in run.get("results", [])], [])

    # -- One line per finding: --gcc -------------------------------------

    def test_gcc_lines(self):
        make_tree(self.dir, [("t/trap.ans", TRAP), ("t/clip.ans", b"copy: \x1b]52;c;ZGlyDQ==\x07\n"),
                             ("t/clean.txt", CLEAN)])
        with open(os.path.join(self.dir, "t", "c\x1b[2Jx.ans"), "wb") as handle:
            handle.write(b"x\n" + COLOUR + b"\x1b]2;t\x07\n")
        order = find_order(["t"], self.dir)
        shown = {b"t/trap.ans": b"t/trap.ans", b"t/clip.ans": b"t/clip.ans", b"t/clean.txt": b"t/clean.txt",
                 b"t/c\x1b[2Jx.ans": b"t/c<ESC>[2Jx.ans"}
        lines = {
            b"t/trap.ans": [b"1:11: error: Keyboard Key Reassignment: <F10> redefinition to \"dir<CR>\" [classic/KR]"],
            b"t/clip.ans": [b"1:7: error: Clipboard write (OSC 52: the file chooses what a paste types): "
                            b"selection \"c\"; text \"dir<CR>\" [vt500/OSC52]"],
            b"t/c\x1b[2Jx.ans": [b"3:1: warning: Window title set: title \"t\" [vt500/OSC]"],
        }
        notes = [b"2:1: note: Set Graphics Rendition: Bold On (high intensity); Green foreground [classic/SGR]",
                 b"2:13: note: Set Graphics Rendition: All attributes off (normal white on black) [classic/SGR]"]
        statuses = {b"t/trap.ans": 4, b"t/clip.ans": 4, b"t/clean.txt": 0, b"t/c\x1b[2Jx.ans": 3}
        for args, with_notes in ((["-A", "--gcc"], False), (["-qA", "--gcc", "--sarif-notes"], True)):
            with self.subTest(args=args):
                expected = b""
                for name in order:
                    found = (notes if with_notes and name.startswith(b"t/c\x1b") else []) + lines.get(name, [])
                    expected += b"".join(shown[name] + b":" + line + b"\n" for line in found)
                verdict, end = tail([(shown[name], statuses[name]) for name in order])
                status, out, err = self.tree(args + ["t"])
                self.assertEqual((status, out, err), (verdict, expected + end, b""))
                self.assertNoRawControls(out)
        # Without -A the classic reading alone: the clipboard write is none.
        status, out, err = self.tree(["--gcc", "t/clip.ans"])
        self.assertEqual((status, out, err), tail([(b"t/clip.ans", 0)], reported=False) + (b"",))

    def test_sarif_notifications_render_names(self):
        # A name from outside reaches the log's notifications as the listing
        # shows it: an operand find cannot search, and a file not checked.
        make_tree(self.dir, [("t/lo\x1bc\x1b]2;x\x07.txt", CLEAN)])
        locked = os.path.join(self.dir, "t", "lo\x1bc\x1b]2;x\x07.txt")
        status, out, err = self.tree(["--sarif", "-", "t", "no\x1b[2Jsuch"], env=self.unreadable(locked))
        self.assertEqual(status, 2)
        self.assertNoRawControls(err)
        log = json.loads(out)
        texts = [n["message"]["text"] for n in log["runs"][0]["invocations"][0]["toolExecutionNotifications"]]
        self.assertEqual(len(texts), 2, texts)
        self.assertTrue(texts[0].startswith("t/lo<ESC>c<ESC>]2;x<Ctrl-G>.txt: not checked: "), texts)
        # find quotes the name itself; its message is rendered all the same.
        self.assertIn("such", texts[1])
        self.assertEqual([t for t in texts if any(ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 for c in t)], [])

    def test_a_sarif_log_that_cannot_be_written_is_reported_and_ranked(self):
        # The log counts as 2: below a key reassignment, whose verdict and
        # words stand, above sequences and clean; with files not checked the
        # words say both. A message names the log and the system's reason,
        # and the summary says the log was not written.
        make_tree(self.dir, [("t/trap.ans", "trap"), ("t/colour.ans", "colour"), ("t/clean.txt", "clean")])
        os.mkdir(os.path.join(self.dir, "folder"))
        cases = [
            # (name, log, operands, verdict, verdict words, reason)
            ("a trap keeps 4", "/dev/full", ["t"], 4, b"some file reassigns keyboard keys",
             b"No space left on device"),
            ("sequences give way to 2", "/dev/full", ["t/colour.ans"], 2, b"the SARIF log could not be written",
             b"No space left on device"),
            ("clean gives way to 2", "folder", ["t/clean.txt"], 2, b"the SARIF log could not be written",
             b"Is a directory"),
            ("a file not checked and the log", "no/such/dir/log.sarif", ["t/colour.ans", "missing"], 2,
             b"some file could not be checked, and the SARIF log could not be written",
             b"No such file or directory"),
        ]
        for name, log, operands, verdict, words, reason in cases:
            with self.subTest(name):
                status, out, err = self.tree(["-q", "--sarif", log] + operands)
                lines = out.splitlines()
                self.assertEqual((status, lines[-1]), (verdict, b"Verdict %d: %s" % (verdict, words)), err)
                self.assertTrue(lines[-2].endswith(b"; the SARIF log was not written"), lines[-2])
                self.assertEqual(b"find could not search everything" in lines[-2], "missing" in operands)
                self.assertTrue(err.endswith(b"seqward2-tree: cannot write the SARIF log %s: %s\n"
                                             % (log.encode(), reason)), err)
                # With --json the summary object carries the same verdict.
                status, out, err = self.tree(["-q", "--json", "--sarif", log] + operands)
                self.assertEqual((status, json.loads(out)["data"]["verdict"]), (verdict, verdict))
                self.assertIn(b"cannot write the SARIF log", err)
        # The log on standard output that cannot take it.
        with open("/dev/full", "wb") as full:
            status, _, err = self.tree(["-q", "--sarif", "-", "t"], stdout=full)
        self.assertEqual((status, err), (4, b"seqward2-tree: cannot write the SARIF log to standard output: "
                                            b"No space left on device\n"))
        # A log name is rendered like every name.
        status, out, err = self.tree(["-q", "--sarif", "no/\x1b[2Jlog", "t/colour.ans"])
        self.assertEqual((status, err), (2, b"seqward2-tree: cannot write the SARIF log no/<ESC>[2Jlog: "
                                            b"No such file or directory\n"))

    def test_sarif_locations_resolve_to_their_files(self):
        # The tree check runs in a directory whose name is not UTF-8 (and
        # needs percent-encoding): SRCROOT and the results encode the same
        # bytes. Absolute operands under it are given relative to it, "//"
        # and doubled slashes made one; one outside it is a "file:///" URI.
        top = os.path.join(self.dir.encode(), b"root \xff%")
        outside = os.path.join(self.dir.encode(), b"out\xfe")
        for folder in (top, outside):
            os.makedirs(os.path.join(folder, b"t", b"s"))
            with open(os.path.join(folder, b"t", b"s", b"c \xe9.ans"), "wb") as handle:
                handle.write(COLOUR)
        root_uri = "file://" + urllib.parse.quote(top, safe="/") + "/"
        relative = {"uri": "t/s/c%20%E9.ans", "uriBaseId": "SRCROOT"}
        absolute = {"uri": "file://" + urllib.parse.quote(outside, safe="/") + "/t/s/c%20%E9.ans"}
        cases = [
            # (name, operand, location)
            ("relative", b"t", relative),
            ("relative with ./ and doubled slashes", b".//t//s", relative),
            ("absolute under the root", top + b"/t", relative),
            ("// in front, under the root", b"/" + top + b"/t", relative),
            ("doubled slashes inside, under the root", top.replace(b"/", b"//") + b"//t/s/", relative),
            ("absolute outside the root", outside + b"/t", absolute),
            ("// in front, outside the root", b"//" + outside + b"/t", absolute),
        ]
        for name, operand, location in cases:
            with self.subTest(name):
                status, out, err = self.tree(["--sarif", "-", "--sarif-notes", operand], cwd=top)
                self.assertEqual((status, err), (3, b""))
                run_ = json.loads(out)["runs"][0]
                self.assertEqual(run_["originalUriBaseIds"], {"SRCROOT": {"uri": root_uri}})
                locations = [result["locations"][0]["physicalLocation"]["artifactLocation"]
                             for result in run_["results"]]
                self.assertEqual(locations, [location] * 2)
                # The URI, resolved against SRCROOT where it has a base,
                # names the file's bytes.
                uri = urllib.parse.urljoin(root_uri, location["uri"]) if "uriBaseId" in location else location["uri"]
                self.assertTrue(uri.startswith("file:///") and not uri.startswith("file:////"), uri)
                path = urllib.parse.unquote_to_bytes(uri[len("file://"):])
                self.assertEqual(harness.read_file(path), COLOUR)

    # -- Signals ----------------------------------------------------------

    def slow_program(self):
        """A stand-in for seqward2 that notes its process id and waits a
        minute, so that a signal finds jobs running."""
        path = os.path.join(self.dir, "slow-seqward2")
        with open(path, "w") as handle:
            handle.write('#!/bin/sh\n'
                         'echo "$$" >> "%s"\n'
                         'exec sleep 60\n' % os.path.join(self.dir, "pids"))
        os.chmod(path, 0o755)
        return path

    @staticmethod
    def running(pid):
        """True while the process is there and not a zombie."""
        try:
            with open("/proc/%d/stat" % pid) as handle:
                return handle.read().rsplit(")", 1)[1].split()[0] != "Z"
        except FileNotFoundError:
            return False

    def test_a_signal_stops_the_engine_and_every_job(self):
        # TERM, INT or HUP to the command alone (kill PID), and INT to its
        # whole process group (Ctrl-C): the jobs end at once, not after the
        # minute they would take; the temporary files go; no verdict and
        # nothing else is written; the command ends by the signal. "early"
        # sends the signal once the temporary directory is there, whatever
        # the command is doing then.
        make_tree(self.dir, [("t/f%d.txt" % i, CLEAN) for i in range(6)])
        scratch = os.path.join(self.dir, "scratch")
        os.mkdir(scratch)
        pids = os.path.join(self.dir, "pids")
        cases = [("TERM", signal.SIGTERM, False, "jobs"), ("INT", signal.SIGINT, False, "jobs"),
                 ("HUP", signal.SIGHUP, False, "jobs"), ("Ctrl-C", signal.SIGINT, True, "jobs"),
                 ("TERM early", signal.SIGTERM, False, "early")]
        for name, number, group, when in cases:
            with self.subTest(name):
                if os.path.exists(pids):
                    os.remove(pids)
                env = self.environment({"SEQWARD2": self.slow_program(), "TMPDIR": scratch})
                with subprocess.Popen([self.command(), "-j", "2", "t"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                      start_new_session=True) as process:
                    # Waits for the moment, with a bound that only keeps a
                    # broken command from hanging the suite.
                    deadline = time.monotonic() + 60
                    while time.monotonic() < deadline:
                        if when == "jobs" and os.path.exists(pids):
                            with open(pids) as handle:
                                if len(handle.read().split()) >= 2:
                                    break
                        if when == "early" and os.listdir(scratch):
                            break
                        time.sleep(0.01)
                    if group:
                        os.killpg(process.pid, number)
                    else:
                        os.kill(process.pid, number)
                    out, err = process.communicate(timeout=50)
                self.assertEqual((process.returncode, out, err), (-number, b"", b""))
                self.assertEqual(os.listdir(scratch), [])
                started = []
                if os.path.exists(pids):
                    with open(pids) as handle:
                        started = [int(pid) for pid in handle.read().split()]
                if when == "jobs":
                    self.assertGreaterEqual(len(started), 2)
                # Stopped with their jobs (a killed job's process is reaped
                # by whichever process takes it over, soon after).
                deadline = time.monotonic() + 30
                while any(self.running(pid) for pid in started) and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertEqual([pid for pid in started if self.running(pid)], [])

    # -- Rendering --------------------------------------------------------

    def test_the_program_renders_the_listing(self):
        # A copy of the command with a stand-in for seqward2 beside it: it
        # checks files as the program does and renders as the program does,
        # but shows an e with an acute accent as <e-acute>. The listing and
        # find's messages show it so: the command renders with the program.
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        shutil.copy(self.command(), os.path.join(bin_dir, "seqward2-tree"))
        stand_in = os.path.join(bin_dir, "seqward2")
        with open(stand_in, "w") as handle:
            handle.write('#!/bin/sh\n'
                         'if [ "$1" = --render-safe ]; then\n'
                         '  "%s" "$@" | perl -pe "s/\\xc3\\xa9/<e-acute>/g"\n'
                         'else\n'
                         '  exec "%s" "$@"\n'
                         'fi\n' % (os.path.join(PREFIX, "bin", "seqward2"), os.path.join(PREFIX, "bin", "seqward2")))
        os.chmod(stand_in, 0o755)
        make_tree(self.dir, [("t/caf\u00e9\x1b.ans", "trap")])
        done = subprocess.run([os.path.join(bin_dir, "seqward2-tree"), "-q", "t", "caf\u00e9-missing"], cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=self.environment(), timeout=120, start_new_session=True)
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertEqual(done.stdout.splitlines()[0], b"4 t/caf<e-acute><ESC>.ans")
        self.assertIn(b"caf<e-acute>-missing", done.stderr)
        self.assertNotIn("\u00e9".encode(), done.stdout + done.stderr)

    def test_without_a_program_to_render_with_a_stricter_rule_stands_in(self):
        # No seqward2 beside the command, none on the PATH, and $SEQWARD2
        # not there: the message names it with every byte but printable
        # ASCII as <0xNN>.
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        command = os.path.join(bin_dir, "seqward2-tree")
        shutil.copy(self.command(), command)
        make_tree(self.dir, [("t/a.txt", "clean")])
        missing = os.path.join(self.dir, "no-such\x1b[2J\u00e9")
        path = os.pathsep.join(d for d in os.environ["PATH"].split(os.pathsep)
                               if d and not os.path.exists(os.path.join(d, "seqward2")))
        done = subprocess.run([command, "t"], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.environment({"SEQWARD2": missing, "PATH": path}),
                              timeout=120, start_new_session=True)
        self.assertEqual((done.returncode, done.stdout), (2, b""))
        self.assertEqual(done.stderr, b"seqward2-tree: cannot run " + os.path.join(self.dir, "no-such").encode()
                         + b"<0x1B>[2J<0xC3><0xA9>: no file was checked\n")

    def test_a_job_count_changes_nothing_but_the_speed(self):
        make_tree(self.dir, self.MIXED_TREE)
        verdict, expected = self.expected_output(["t"], dict(self.MIXED_TREE))
        for jobs in ("1", "3", "007", "64"):
            with self.subTest(jobs=jobs):
                status, out, err = self.tree(["-j", jobs, "t"])
                self.assertEqual((status, mask_all(out), err), (verdict, expected, b""))

    # -- Symbolic links ---------------------------------------------------

    def test_symbolic_links_are_followed_and_loops_reported(self):
        make_tree(self.dir, [("outside/trap.ans", "trap"), ("outside/colour.ans", "colour"),
                             ("t/sub/deep.ans", "trap"), ("t/plain.txt", "clean")])
        os.symlink("../outside/trap.ans", os.path.join(self.dir, "t", "link.ans"))
        os.symlink("sub", os.path.join(self.dir, "t", "alias"))
        os.symlink("nowhere", os.path.join(self.dir, "t", "dangling"))
        os.symlink("outside", os.path.join(self.dir, "dirlink"))
        cases = [
            # (name, operands, listing, find fails)
            ("a linked file and a linked directory inside the tree", ["t"],
             [b"4 t/alias/deep.ans", b"4 t/link.ans", b"4 t/sub/deep.ans"], False),
            ("a link to a directory as operand", ["dirlink"], [b"3 dirlink/colour.ans", b"4 dirlink/trap.ans"],
             False),
            ("a link to a file as operand", ["t/link.ans"], [b"4 t/link.ans"], False),
            ("a dangling link as operand", ["t/dangling"], [], False),
        ]
        for name, operands, listing, _ in cases:
            with self.subTest(name):
                status, out, err = self.tree(["-q"] + operands)
                lines = out.splitlines()
                self.assertEqual((status, sorted(lines[:-2]), err), (4 if listing else 0, listing, b""))
        # A loop: find says so on standard error, the command ends, every
        # file is still checked once per path, and the verdict is at least 2.
        os.symlink("..", os.path.join(self.dir, "t", "sub", "up"))
        status, out, err = self.tree(["-q", "t"], timeout=60)
        lines = out.splitlines()
        self.assertEqual(sorted(lines[:-2]), [b"4 t/alias/deep.ans", b"4 t/link.ans", b"4 t/sub/deep.ans"])
        self.assertIn(b"loop", err)
        self.assertIn(b"find could not search everything", lines[-2])
        self.assertEqual(status, 4)
        os.remove(os.path.join(self.dir, "t", "link.ans"))
        os.remove(os.path.join(self.dir, "t", "sub", "deep.ans"))
        status, out, err = self.tree(["-q", "t"], timeout=60)
        self.assertEqual(out.splitlines()[-1] + b"\n", VERDICTS[2])
        self.assertEqual(status, 2)
        self.assertNoRawControls(err)

    # -- Reports never mix ------------------------------------------------

    def big_reports_tree(self):
        """200 files whose /R reports are about 5 KiB and 300 KiB."""
        files = []
        expected = {}
        for i in range(200):
            count = 4400 if i % 4 == 0 else 75
            content = (b"%d " % i) + TRAP * count
            name = "t/f%03d.ans" % i
            files.append((name, content))
            expected[name.encode()] = report(name.upper().encode(), content, TRAP_LINES * count, count, count)
        make_tree(self.dir, files)
        order = find_order(["t"], self.dir)
        verdict, end = tail([(name, 4) for name in order])
        return b"".join(expected[name] for name in order) + end

    def test_big_reports_stay_whole_through_a_slow_pipe_and_into_a_file(self):
        expected = self.big_reports_tree()
        # A slow reader: small reads with pauses, so that every writer
        # meets a full pipe.
        with subprocess.Popen([self.command(), "t"], cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.environment(),
                              start_new_session=True) as process:
            chunks = []
            while True:
                chunk = process.stdout.read1(4096)
                if not chunk:
                    break
                chunks.append(chunk)
                if len(chunks) % 16 == 0:
                    time.sleep(0.002)
            err = process.stderr.read()
            status = process.wait(timeout=120)
        self.assertTrue(mask_all(b"".join(chunks)) == expected, "reports mixed or cut (pipe)")
        self.assertEqual((status, err), (4, b""))
        with tempfile.TemporaryFile() as out_file:
            status = subprocess.run([self.command(), "t"], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out_file,
                                    stderr=subprocess.PIPE, env=self.environment(), timeout=120,
                                    start_new_session=True).returncode
            out_file.seek(0)
            self.assertTrue(mask_all(out_file.read()) == expected, "reports mixed or cut (file)")
            self.assertEqual(status, 4)

    def run_on_terminal(self, args, stdout_too):
        """Runs the command with standard error (and standard output if
        stdout_too) on a pseudo-terminal in raw mode: (status, what the
        terminal got, standard output if it is a pipe)."""
        master, slave = pty.openpty()
        tty.setraw(slave)
        try:
            with subprocess.Popen([self.command()] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                  stdout=slave if stdout_too else subprocess.PIPE, stderr=slave,
                                  env=self.environment()) as process:
                os.close(slave)
                slave = None
                got = []

                def read_terminal():
                    while True:
                        try:
                            chunk = os.read(master, 1 << 16)
                        except OSError:  # EIO: the last writer closed the terminal
                            return
                        if not chunk:
                            return
                        got.append(chunk)

                # The terminal is read while standard output is, so that
                # neither can fill up and stop the command.
                reader = threading.Thread(target=read_terminal)
                reader.start()
                out = None if stdout_too else process.stdout.read()
                status = process.wait(timeout=120)
                reader.join(timeout=120)
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        return status, b"".join(got), out

    def test_progress_line_on_a_terminal_only(self):
        make_tree(self.dir, self.MIXED_TREE)
        verdict, expected = self.expected_output(["t"], dict(self.MIXED_TREE))
        total = len(find_order(["t"], self.dir))
        progress = re.compile(rb"\r[0-9]+ / %d files( *\r[0-9]+ / %d files)?|\r +\r" % (total, total))
        # Standard error on a terminal, standard output a pipe: the reports
        # untouched, the progress line from 0 to all, cleared at the end.
        status, terminal, out = self.run_on_terminal(["t"], stdout_too=False)
        self.assertEqual((status, mask_all(out)), (verdict, expected))
        self.assertTrue(terminal.startswith(b"\r0 / %d files" % total), terminal)
        self.assertIn(b"\r%d / %d files" % (total, total), terminal)
        self.assertTrue(re.fullmatch(rb"(?:\r[0-9]+ / %d files *)+\r +\r" % total, terminal), terminal)
        # Both on the same terminal: the progress line is cleared before any
        # report text, so that taking it out leaves the output whole.
        status, terminal, _ = self.run_on_terminal(["t"], stdout_too=True)
        self.assertEqual((status, mask_all(progress.sub(b"", terminal))), (verdict, expected))
        for drawn in re.finditer(rb"\r[0-9]+ / %d files *" % total, terminal):
            self.assertIn(terminal[drawn.end():drawn.end() + 1], (b"\r", b""), "report text after the progress line")
        # Standard error not a terminal: no progress line.
        status, out, err = self.tree(["-q", "t"])
        self.assertEqual((status, err), (verdict, b""))

    # -- Names ------------------------------------------------------------

    NAMES = [
        # (name of a file in t/, as listed)
        (b"esc\x1b[2Jx", b"esc<ESC>[2Jx"),
        (b"new\nline", b"new<Ctrl-J>line"),
        (b"with  two blanks ", b"with  two blanks "),
        (b"bel\x07bs\x08tab\tcr\rff\x0c", b"bel<Ctrl-G>bs<Backspace>tab<Tab>cr<CR>ff<Ctrl-L>"),
        (b"ctrl\x01\x1a", b"ctrl<Ctrl-A><Ctrl-Z>"),
        (b"seps\x1c\x1f\x7f", b"seps<0x1C><0x1F><0x7F>"),
        (b"csi\x9b2J", b"csi<0x9B>2J"),
        (b"c1\xc2\x9b2J", b"c1\xc2<0x9B>2J"),
        (b"c1 edges \xc2\x80\xc2\x9f\xc2\xa0", b"c1 edges \xc2<0x80>\xc2<0x9F>\xc2\xa0"),
        (b"euro \xe2\x82\xac han \xe6\x96\x87", b"euro \xe2\x82\xac han \xe6\x96\x87"),
        (b"overlong \xe0\x80\x9b", b"overlong \xe0<0x80><0x9B>"),
        (b"surrogate \xed\xa0\x80", b"surrogate \xed\xa0<0x80>"),
        (b"past max \xf4\x90\x80\x80", b"past max \xf4<0x90><0x80><0x80>"),
        (b"four bytes \xf0\x9f\x98\x80", b"four bytes \xf0\x9f\x98\x80"),
        (b"code page \xc4\xff\xb0", b"code page \xc4\xff\xb0"),
        (b"cut \xe2\x82", b"cut \xe2<0x82>"),
    ]

    def test_names_are_rendered_in_the_listing(self):
        root = os.path.join(self.dir.encode(), b"t")
        os.mkdir(root)
        for name, _ in self.NAMES:
            with open(os.path.join(root, name), "wb") as handle:
                handle.write(TRAP)
        status, out, err = self.tree(["-q", "t"])
        order = find_order(["t"], self.dir)
        shown = dict(self.NAMES)
        self.assertEqual((status, out), tail([(b"t/" + shown[name[2:]], 4) for name in order], reported=False))
        self.assertEqual(err, b"")
        self.assertNoRawControls(out)

    def test_messages_are_rendered(self):
        status, out, err = self.tree(["-\x1b", "t"])
        self.assertEqual((status, out), (2, b""))
        self.assertTrue(err.startswith(b"seqward2-tree: unknown option -<ESC>\n"), err)
        status, out, err = self.tree(["-q", "no\x1b[2Jsuch\x9b", "t\xc2\x9b"])
        self.assertEqual(status, 2)
        self.assertNoRawControls(err)
        self.assertEqual(err.count(b"\n"), 2, err)


def installed_page():
    """The installed manual page's text (plain or gzipped), or None."""
    man1 = os.path.join(PREFIX, "share", "man", "man1")
    for name in ("seqward2-tree.1", "seqward2-tree.1.gz"):
        path = os.path.join(man1, name)
        if os.path.isfile(path):
            data = harness.read_file(path)
            return gzip.decompress(data) if name.endswith(".gz") else data
    return None


@unittest.skipUnless(NATIVE and POSIX_TOOLS, "needs a native build, sh, find, xargs and perl")
class TreeInstallTest(unittest.TestCase):
    def test_command_and_page_are_installed(self):
        command = os.path.join(PREFIX, "bin", "seqward2-tree")
        self.assertTrue(os.access(command, os.X_OK), command)
        self.assertEqual(harness.read_file(command), harness.read_file(COMMAND_SOURCE))
        self.assertEqual(installed_page(), harness.read_file(MAN_SOURCE))

    def test_a_home_page_is_installed_only_where_the_build_is_given_one(self):
        # This build was given none: nothing under share/seqward2.
        self.assertFalse(os.path.exists(os.path.join(PREFIX, "share", "seqward2", "home-page")))
        # A build configured with one writes it and installs it there, for
        # the tree check beside bin/ (the install itself is tried on a prefix
        # made by hand in the tree cases).
        with tempfile.TemporaryDirectory(prefix="seqward2-configured-") as build:
            done = subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build,
                                   "-DSEQWARD2_HOME_PAGE=https://seqward2.example/home"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=300)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertEqual(harness.read_file(os.path.join(build, "home-page")), b"https://seqward2.example/home\n")
            with open(os.path.join(build, "cmake_install.cmake"), encoding="utf-8") as handle:
                rules = [line for line in handle if "/home-page\"" in line]
            self.assertEqual(len(rules), 1, rules)
            self.assertIn('DESTINATION "${CMAKE_INSTALL_PREFIX}/share/seqward2"', rules[0])

    @unittest.skipIf(shutil.which("groff") is None, "groff is not installed")
    def test_page_renders_without_warnings_and_has_its_sections(self):
        done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", MAN_SOURCE], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        text = re.sub(rb".\x08", b"", done.stdout).decode("utf-8")
        headings = [line for line in text.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
        self.assertEqual(headings, ["NAME", "SYNOPSIS", "DESCRIPTION", "OUTPUT", "OPTIONS", "EXIT STATUS",
                                    "ENVIRONMENT", "NOTES", "EXAMPLES", "SEE ALSO"])
        with open(MAN_SOURCE, encoding="ascii") as handle:
            source = handle.read().splitlines()
        # One whatis entry: "name \- summary".
        self.assertRegex(source[source.index(".SH NAME") + 1], r"^seqward2-tree \\- \S")


@unittest.skipUnless(NATIVE and POSIX_TOOLS, "needs a native build, sh, find, xargs and perl")
class ParallelTreeTest(TreeCases, harness.E2ETestCase):
    ENGINE = "parallel"

    @classmethod
    def setUpClass(cls):
        if not gnu_parallel():
            raise RuntimeError("GNU parallel is not installed (bash .ci/install-deps.sh tests installs it)")

    def test_this_machines_processors_are_counted_without_lscpu(self):
        # With -S and no -j, GNU parallel would count this machine's
        # processors (":") with lscpu, which fails where /sys is missing (a
        # container). An lscpu that fails so stands first on the PATH: the
        # count is handed over, so it is never run.
        fake = os.path.join(self.dir, "fake-bin")
        os.mkdir(fake)
        with open(os.path.join(fake, "lscpu"), "w") as handle:
            handle.write('#!/bin/sh\n'
                         'echo "lscpu: failed to determine number of CPUs: /sys/devices/system/cpu/possible:'
                         ' No such file or directory" >&2\n'
                         'exit 1\n')
        os.chmod(os.path.join(fake, "lscpu"), 0o755)
        make_tree(self.dir, self.MIXED_TREE)
        verdict, expected = self.expected_output(["t"], dict(self.MIXED_TREE), quiet=True)
        # With -S the jobs run seqward2 from the PATH, as on every machine,
        # and the names are made absolute: the summary and the verdict are
        # compared.
        env = {"PATH": os.pathsep.join([fake, os.path.join(PREFIX, "bin"), os.environ["PATH"]])}
        status, out, err = self.tree(["-q", "-S", ":", "t"], env=env)
        self.assertEqual((status, err), (verdict, b""))
        self.assertEqual(out.splitlines()[-2:], expected.splitlines()[-2:])

    def test_options_for_parallel_from_the_environment_or_the_home_change_nothing(self):
        # Ungrouped, parallel would interleave the jobs' output and mix the
        # reports; that could come from $PARALLEL or ~/.parallel/config.
        make_tree(self.dir, self.MIXED_TREE)
        verdict, expected = self.expected_output(["t"], dict(self.MIXED_TREE))
        os.makedirs(os.path.join(HOME, ".parallel"), exist_ok=True)
        config = os.path.join(HOME, ".parallel", "config")
        try:
            with open(config, "w") as handle:
                handle.write("--ungroup\n")
            status, out, err = self.tree(["-j", "4", "t"], env={"PARALLEL": "--ungroup --jobs 1"})
        finally:
            os.remove(config)
        self.assertEqual((status, mask_all(out), err), (verdict, expected, b""))

    def test_the_multi_machine_recipe_of_the_readme(self):
        # The README's recipe, run as it stands with its path replaced, with
        # an ssh that runs the command here: the jobs go through parallel's
        # remote path (quoting, the remote shell) to both named machines.
        with open(README, encoding="utf-8") as handle:
            recipes = [line.strip() for line in handle if line.startswith("    seqward2-tree ") and " -S " in line]
        self.assertEqual(len(recipes), 1, recipes)
        recipe = recipes[0]
        self.assertIn(" /srv/share/archive", recipe)
        log = os.path.join(self.dir, "ssh.log")
        ssh = os.path.join(self.dir, "ssh")
        with open(ssh, "w") as handle:
            handle.write('#!/bin/sh\n'
                         '# ssh [options] host [--] command...: runs the command here, with\n'
                         '# the SHELL a login there has (parallel runs the job with it)\n'
                         'while [ "$#" -gt 0 ]; do\n'
                         '  case $1 in -l|-p|-o|-S) shift 2 ;; -*) shift ;; *) break ;; esac\n'
                         'done\n'
                         'echo "$1" >> "%s"\n'
                         'shift\n'
                         '[ "${1:-}" = "--" ] && shift\n'
                         'SHELL=/bin/sh\n'
                         'export SHELL\n'
                         'exec sh -c "$*"\n' % log)
        os.chmod(ssh, 0o755)
        archive = os.path.join(self.dir, "share", "archive")
        names = [("%s/%s.ans" % (d, i), ("trap", "colour", "clean")[i % 3]) for d in ("a", "b b", "c\x1bc")
                 for i in range(12)]
        make_tree(archive, names)
        env = {"PARALLEL_SSH": ssh, "PATH": os.path.join(PREFIX, "bin") + os.pathsep + os.environ["PATH"]}
        done = subprocess.run(recipe.replace("/srv/share/archive", "'%s'" % archive), shell=True, cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=self.environment(env), timeout=300, start_new_session=True)
        status, out, err = self.tree(["-q", archive])
        self.assertEqual((done.returncode, done.stdout), (status, out), done.stderr)
        self.assertEqual((status, done.stderr), (4, b""))
        self.assertEqual(len(out.splitlines()), 24 + 2)
        with open(log) as handle:
            hosts = set(handle.read().split())
        self.assertEqual(hosts, {"alpha", "beta"})


@unittest.skipUnless(NATIVE and POSIX_TOOLS, "needs a native build, sh, find, xargs and perl")
class XargsTreeTest(TreeCases, harness.E2ETestCase):
    ENGINE = "xargs"

    def test_other_machines_need_gnu_parallel(self):
        make_tree(self.dir, [("t/a.ans", "trap")])
        status, out, err = self.tree(["-S", "2/alpha", "t"])
        self.assertEqual((status, out, err), (2, b"", b"seqward2-tree: -S needs GNU parallel\n"))


if __name__ == "__main__":
    harness.main()
