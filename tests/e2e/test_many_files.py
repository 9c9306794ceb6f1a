"""End-to-end tests of checking many files: the find | xargs recipe, one
process per file, and examples/check-tree.sh, which turns the statuses of
many runs into one verdict (the worst finding wins: 4, then 2, then 3, then 0).

These need a POSIX shell, find and xargs around a native executable, so they
are skipped for a build that runs under a runner such as wine.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

SOURCE_DIR = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
CHECK_TREE = os.path.join(SOURCE_DIR, "examples", "check-tree.sh")

RECIPE = 'find "$DIR" -type f -print0 | xargs -0 -I{} -P"$(nproc)" seqward2 {} /R'

POSIX_TOOLS = all(shutil.which(tool) for tool in ("sh", "find", "xargs", "nproc"))
NATIVE = not harness.RUNNER and os.name == "posix"

TRAP = b'Press F10.\x1b[0;68;"dir";13p\n'
TRAP_LINES = b"!!! - Keyboard Key Reassignment\n" b'      <F10> redefinition to "dir<CR>"\n'
COLOUR = b"\x1b[1;32mgreen\x1b[0m\n"
CLEAN = b"nothing to see here\n"

# Fixture kinds: content, and what a run with /R reports between the header
# and the summary, with its counts and status. None for the empty file.
KINDS = {
    "clean": (CLEAN, b"", 0, 0, 0),
    "colour": (COLOUR, b"", 2, 0, 3),
    "trap": (TRAP, TRAP_LINES, 1, 1, 4),
    "empty": (b"", None, 0, 0, 2),
}


def expected_report(shown_name, kind):
    content, body, total, harmful, _ = KINDS[kind]
    if body is None:
        return harness.BANNER + b'File "' + shown_name + b'" is empty!\n\n'
    return (harness.BANNER + harness.header(shown_name, redefinitions_only=True) + body
            + harness.summary(total, harmful, len(content)))


def make_tree(root, files):
    """Writes files, a list of (relative path, kind), under root."""
    for relative, kind in files:
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(KINDS[kind][0])


# A tree of every kind, with names that trip naive handling: blanks, a
# leading dash, a quote, a "/r" inside the path (taken whole because the path
# exists), upper and lower case, and more files than processors.
MIXED_TREE = [
    ("clean.txt", "clean"),
    ("colour.ans", "colour"),
    ("trap.ans", "trap"),
    ("empty.txt", "empty"),
    ("with blanks/a trap.ans", "trap"),
    ("reports/r/-dash.ans", "colour"),
    ("reports/Mixed Case.ANS", "trap"),
    ("quote'd/clean.txt", "clean"),
] + [("bulk/%02d.txt" % i, ("clean", "colour", "trap")[i % 3]) for i in range(40)]


@unittest.skipUnless(NATIVE and POSIX_TOOLS, "needs a native build, sh, find and xargs")
class RecipeTest(harness.E2ETestCase):
    def run_recipe(self, tree):
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        os.symlink(harness.EXE, os.path.join(bin_dir, "seqward2"))
        root = os.path.join(self.dir, "tree")
        os.mkdir(root)
        make_tree(root, tree)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), DIR=root)
        done = subprocess.run(["sh", "-c", RECIPE], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, start_new_session=True)
        return root, done

    def test_every_file_is_reported_once_and_whole(self):
        root, done = self.run_recipe(MIXED_TREE)
        self.assertEqual(done.stderr, b"")
        # Each run writes its report in one piece at its end, so the reports
        # of small files come out whole even with several runs at once.
        reports = done.stdout.split(harness.BANNER)
        self.assertEqual(reports[0], b"")
        got = sorted(harness.mask(harness.BANNER + report) for report in reports[1:])
        want = sorted(
            expected_report(os.path.join(root, relative).upper().encode(), kind) for relative, kind in MIXED_TREE)
        self.assertEqual(len(got), len(MIXED_TREE))
        self.assertEqual(got, want)

    def test_xargs_status_only_tells_that_some_run_failed(self):
        # xargs gives 123 for any run that ended with 1 to 125: the statuses
        # themselves are lost, which is why check-tree.sh exists.
        cases = [
            ("all clean", [("a.txt", "clean"), ("b/c.txt", "clean")], 0),
            ("clean and colour", [("a.txt", "clean"), ("b.ans", "colour")], 123),
            ("a trap", [("a.ans", "trap")], 123),
        ]
        for name, tree, status in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                _, done = self.run_recipe(tree)
                self.assertEqual(done.returncode, status)


@unittest.skipUnless(NATIVE and shutil.which("sh") and shutil.which("find"), "needs a native build, sh and find")
class CheckTreeTest(harness.E2ETestCase):
    def check_tree(self, operands, program=None):
        env = dict(os.environ, SEQWARD2=program or harness.EXE)
        done = subprocess.run(["sh", CHECK_TREE] + operands, cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, start_new_session=True)
        listed = sorted(done.stdout.decode().splitlines())
        return done.returncode, listed, done.stderr

    def test_the_worst_finding_wins(self):
        # (name, tree, operands, verdict, files listed with their status).
        # "missing" is an operand find cannot search: it counts as unchecked.
        cases = [
            ("all clean", [("t/a.txt", "clean"), ("t/sub/b.txt", "clean")], ["t"], 0, []),
            ("empty files are passed over", [("t/a.txt", "clean"), ("t/e.txt", "empty")], ["t"], 0, []),
            ("sequences", [("t/a.txt", "clean"), ("t/b.ans", "colour")], ["t"], 3, ["3 t/b.ans"]),
            ("a trap beats sequences", [("t/b.ans", "colour"), ("t/s/c.ans", "trap")], ["t"], 4,
             ["3 t/b.ans", "4 t/s/c.ans"]),
            ("unchecked beats sequences", [("t/b.ans", "colour")], ["t", "missing"], 2, ["3 t/b.ans"]),
            ("unchecked beats clean", [("t/a.txt", "clean")], ["t", "missing"], 2, []),
            ("a trap beats unchecked", [("t/c.ans", "trap")], ["missing", "t"], 4, ["4 t/c.ans"]),
            ("names with blanks and /r", [("t/r/x y.ans", "trap"), ("t/reports/z.ans", "colour")], ["t"], 4,
             ["3 t/reports/z.ans", "4 t/r/x y.ans"]),
            ("files as operands", [("t/a.txt", "clean"), ("t/b.ans", "colour"), ("t/c.ans", "trap")],
             ["t/a.txt", "t/b.ans"], 3, ["3 t/b.ans"]),
        ]
        for name, tree, operands, verdict, listed in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                make_tree(self.dir, tree)
                status, got_listed, stderr = self.check_tree(operands)
                self.assertEqual((status, got_listed), (verdict, listed), stderr)

    def test_a_program_that_cannot_run_leaves_files_unchecked(self):
        make_tree(self.dir, [("t/a.txt", "clean"), ("t/b.ans", "colour")])
        status, listed, _ = self.check_tree(["t"], program=os.path.join(self.dir, "no-such-program"))
        self.assertEqual((status, listed), (2, ["127 t/a.txt", "127 t/b.ans"]))

    @unittest.skipIf(os.name == "posix" and os.geteuid() == 0, "root reads every file")
    def test_an_unreadable_file_is_unchecked(self):
        make_tree(self.dir, [("t/a.ans", "colour"), ("t/locked.txt", "clean")])
        os.chmod(os.path.join(self.dir, "t", "locked.txt"), 0)
        status, listed, _ = self.check_tree(["t"])
        self.assertEqual((status, listed), (2, ["2 t/locked.txt", "3 t/a.ans"]))

    def test_no_operand_is_a_usage_error(self):
        status, listed, stderr = self.check_tree([])
        self.assertEqual((status, listed), (2, []))
        self.assertIn(b"usage:", stderr)


if __name__ == "__main__":
    harness.main()
