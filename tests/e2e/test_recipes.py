"""The README's recipes for pagers, git and build logs, run as they stand
with the built seqward2 first on the PATH: each shows a hostile file (a
clipboard write, a title set and its report, a key reassignment, a device
report, between coloured text) in a real terminal, tmux (as in
test_tmux_copy.py: headless, on a socket of its own, set-clipboard and
allow-rename on), and tmux must be left as it was (no paste buffer, the pane
title unchanged, nothing typed back) with the text and its colours shown.

- LESSOPEN='|seqward2 %s /S' with less -R.
- git's core.pager on a repository holding the hostile file (git log -p),
  and interactive.diffFilter (git add -p); git with no filter makes tmux act
  on the same repository, so the checks can fail.
- make 2>&1 | seqward2 - /S: every line of the build's output kept, with
  its colours, and nothing else.
"""
import os
import re
import shutil
import subprocess
import time
import unittest

import harness
from harness import E2ETestCase, main
from test_tmux import INITIAL_NAME, INITIAL_TITLE, TMUX, tmux
from test_tmux_copy import HOSTILE, tmux_plain

SOURCE_DIR = os.path.abspath(os.path.join(harness.HERE, "..", ".."))
README = os.path.join(SOURCE_DIR, "README.md")
DONE = "seqward2-recipe-done"
NATIVE = not harness.RUNNER and os.name == "posix"


def readme_line(prefix):
    """The indented README line (a recipe) that begins with prefix: one, or
    the same one in several sections."""
    with open(README, encoding="utf-8") as handle:
        lines = sorted({line[4:] for line in handle.read().split("\n") if line.startswith("    " + prefix)})
    if len(lines) != 1:
        raise AssertionError("the README has %d recipes beginning %r" % (len(lines), prefix))
    return lines[0]


@unittest.skipUnless(NATIVE, "needs a native build")
class RecipeTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        for tool in ("tmux", "less", "git", "make"):
            self.assertIsNotNone(shutil.which(tool), "%s is not installed: the test needs it "
                                 "(`bash .ci/install-deps.sh tests` installs it)" % tool)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        os.symlink(harness.EXE, os.path.join(self.bin, "seqward2"))
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.config = self.write("tmux.conf", b"set -g set-clipboard on\nset -g allow-rename on\n"
                                              b"set -g automatic-rename off\nset -g history-limit 100\n")
        self.write("hostile.ans", HOSTILE)
        self.panes = 0

    def script(self, lines):
        """A shell script that runs lines with this test's PATH, home and
        git identity, from self.dir."""
        prologue = ("PATH='%s':$PATH HOME='%s' LESSHISTFILE=- GIT_CONFIG_NOSYSTEM=1 "
                    "GIT_AUTHOR_NAME=Test GIT_AUTHOR_EMAIL=test@example.invalid "
                    "GIT_COMMITTER_NAME=Test GIT_COMMITTER_EMAIL=test@example.invalid\n"
                    "export PATH HOME LESSHISTFILE GIT_CONFIG_NOSYSTEM GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL "
                    "GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL\n"
                    "unset LESS LESSOPEN LESSCLOSE PAGER GIT_PAGER\n"
                    "cd '%s'\n" % (self.bin, self.home, self.dir))
        self.panes += 1
        return self.write("script-%d.sh" % self.panes, (prologue + "\n".join(lines) + "\n").encode())

    def in_pane(self, lines, shown, keys):
        """Runs the script of lines in a fresh 80 by 24 tmux pane; once the
        screen shows the text shown, takes the screen (with its colours) and
        sends keys; once the script has ended, gives (screen, paste buffers,
        pane title)."""
        script = self.script(lines)
        socket = "seqward2-recipe-%d-%d" % (os.getpid(), self.panes)
        command = ("printf '\\033]2;%s\\033\\\\'; sh %s; printf '\\030\\033\\\\\\033[24;1H%s'; sleep 300"
                   % (INITIAL_TITLE, script, DONE))
        tmux(socket, "-f", self.config, "new-session", "-d", "-x", "80", "-y", "24", "-n", INITIAL_NAME, command)
        try:
            screen = self.wait(socket, shown.encode())
            if keys:
                tmux(socket, "send-keys", "-t", "0", *keys)
            self.wait(socket, DONE.encode())
            names = tmux(socket, "list-buffers", "-F", "#{buffer_name}").stdout.split()
            title = tmux(socket, "display-message", "-p", "-t", "0", "#{pane_title}").stdout.rstrip(b"\n")
        finally:
            tmux(socket, "kill-server", check=False)
        return screen, names, title

    def wait(self, socket, text):
        deadline = time.monotonic() + 30
        while True:
            screen = tmux(socket, "capture-pane", "-p", "-e", "-t", "0").stdout
            if text in screen:
                return screen
            self.assertLess(time.monotonic(), deadline, "the pane did not show %r within 30 s:\n%r" % (text, screen))
            time.sleep(0.05)

    def assertNothingActed(self, screen, names, title):
        self.assertEqual(names, [], "a paste buffer was set")
        self.assertEqual(title, INITIAL_TITLE.encode(), "the title was changed")
        # The text as the file shows it, with nothing of the sequences
        # between (a pager that shows them as text would).
        plain = tmux_plain(screen)
        self.assertIn(b"Danger: green text", plain)
        self.assertNotIn(b"-rf", plain)
        # The file's colours: red, green and blue.
        for colour in (b"31m", b"32m", b"44m"):
            self.assertIn(colour, screen)

    def test_lessopen_with_less_r(self):
        export = readme_line("export LESSOPEN=")
        self.assertEqual(export, "export LESSOPEN='|seqward2 %s /S'")
        view = readme_line("less -R ")
        self.assertEqual(view, "less -R FILE")
        screen, names, title = self.in_pane([export, view.replace("FILE", "hostile.ans")], "(END)", ["q"])
        self.assertNothingActed(screen, names, title)
        # A file of nothing but what acts has an empty copy: less then shows
        # the file itself, and -R still lets none of it act.
        self.write("only.ans", b"\x1b]2;rm -rf ~\x07\x1b]52;c;cm0gLXJmIH4NCg==\x07\x1b[21t")
        screen, names, title = self.in_pane([export, view.replace("FILE", "only.ans")], "(END)", ["q"])
        self.assertEqual((names, title), ([], INITIAL_TITLE.encode()))

    def git_repository(self):
        """A repository whose one commit adds the hostile file."""
        lines = ["git init -q repo", "cp hostile.ans repo/", "cd repo", "git add hostile.ans",
                 "git commit -q -m hostile"]
        done = subprocess.run(["sh", self.script(lines)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_git_core_pager(self):
        self.git_repository()
        pager = readme_line("git config core.pager ")
        self.assertEqual(pager, "git config core.pager 'seqward2 - /S 2>/dev/null | less -R'")
        # With no pager of ours, the hostile file acts: the title changes
        # and a paste buffer is set.
        _, names, title = self.in_pane(["cd repo", "git -c core.pager=cat log -p"], "Danger", [])
        self.assertEqual((len(names), title), (1, b"rm -rf ~"))
        # git runs less with LESS=FRX: it ends at once where the log fits.
        screen, names, title = self.in_pane(["cd repo", pager, "git log -p"], DONE, [])
        self.assertNothingActed(screen, names, title)
        # git's own colours are kept: the commit line and the added lines.
        self.assertIn(b"\x1b[33mcommit ", screen)
        self.assertIn(b"+", tmux_plain(screen))

    def test_git_interactive_diff_filter(self):
        self.git_repository()
        diff_filter = readme_line("git config interactive.diffFilter ")
        self.assertEqual(diff_filter, "git config interactive.diffFilter 'seqward2 - /S 2>/dev/null'")
        change = ["cd repo", "printf 'more\\n' >> hostile.ans"]
        # With no filter the diff of git add -p acts on the terminal; what
        # the terminal typed back goes to the prompt, so "q" is said twice.
        _, names, title = self.in_pane(change + ["git add -p; git checkout -q hostile.ans"], "Stage this hunk",
                                       ["q", "Enter", "q", "Enter"])
        self.assertEqual((bool(names), title), (True, b"rm -rf ~"))
        screen, names, title = self.in_pane(change + [diff_filter, "git add -p"], "Stage this hunk",
                                            ["q", "Enter"])
        self.assertNothingActed(screen, names, title)
        self.assertNotIn(b"mismatched output", screen)
        self.assertIn(b"\x1b[32m+", screen)

    def test_make_through_the_safe_copy(self):
        recipe = readme_line("make ")
        self.assertEqual(recipe, "make 2>&1 | seqward2 - /S")
        # A build whose test prints a hostile line, then more lines, the
        # last on standard error.
        self.write("Makefile", b"all:\n"
                               b"\t@printf 'building\\n'\n"
                               b"\t@printf 'log: \\033]52;c;cm0gLXJmIH4NCg==\\007\\033]2;x\\007\\033[0;13;\"rm\";13p\\n'\n"
                               b"\t@printf '\\033[32mPASS\\033[0m 12 tests\\n'\n"
                               b"\t@printf 'warning: late\\n' >&2\n")
        done = subprocess.run(["sh", self.script([recipe])], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.stdout, b"building\nlog: \n\x1b[32mPASS\x1b[0m 12 tests\nwarning: late\n")
        self.assertEqual(done.returncode, 4)
        self.assertRegex(done.stderr, rb"\ASEQWARD2 /S: [^\n]*\n\Z")
        self.assertEqual(harness.raw_control_bytes(done.stdout.replace(b"\x1b[32m", b"").replace(b"\x1b[0m", b"")),
                         [])


if __name__ == "__main__":
    main()
