"""The safe copy (/S) seen as a person sees it, in a real terminal: tmux
(Debian package tmux, a test-only dependency that .ci/install-deps.sh
installs) runs headless on a socket of its own with set-clipboard on and
shows a file with cat in an 80 by 24 pane; capture-pane -e gives the screen
with its colours and attributes.

- Art that uses only kept sequences (the repo's own, samples/banner.ans and
  tests/e2e/fixtures/art.ans, some of whose sequences the copy writes again
  in its canonical form) shows the same screen as its copy.
- A hostile file (a clipboard write, a title set and its report, a classic
  key reassignment, a device report) shows through its copy the same screen
  as its text and colours alone, and tmux is left as it was: no paste
  buffer, the title and window name unchanged, nothing typed back.
- The plain text (/T) of the coloured output of everyday tools (ls, grep,
  diff, gcc, git) is, row for row, the text the pane shows for the output.

As in test_tmux.py, the pane's command ends with a mark that the test waits
for, polling, for a bounded time.
"""
import os
import shutil
import subprocess
import time

import harness
from harness import FIXTURES, SAMPLES, E2ETestCase, main, read_file
from test_tmux import DONE_MARK, INITIAL_NAME, INITIAL_TITLE, TMUX, tmux

ESC = b"\x1b"

# Text and colours, and what acts on the terminal between them.
HOSTILE = (ESC + b"[2J" + ESC + b"[H" + ESC + b"[1;31mDanger" + ESC + b"[0m: "
           + ESC + b"]52;c;cm0gLXJmIH4NCg==\x07"
           + ESC + b"]2;rm -rf ~\x07" + ESC + b"[21t"
           + ESC + b'[0;13;"rm -rf ~";13p'
           + ESC + b"[32mgreen text" + ESC + b"[0m" + ESC + b"[6n" + ESC + b"[c\r\n"
           + ESC + b"[3;5H" + ESC + b"[44mon blue" + ESC + b"[m end\r\n")
# The same file's text and colours alone.
SHOWN = (ESC + b"[2J" + ESC + b"[H" + ESC + b"[1;31mDanger" + ESC + b"[0m: "
         + ESC + b"[32mgreen text" + ESC + b"[0m\r\n"
         + ESC + b"[3;5H" + ESC + b"[44mon blue" + ESC + b"[m end\r\n")


class CopyOnScreen(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.assertIsNotNone(TMUX, "tmux is not installed: the test needs it (`bash .ci/install-deps.sh` installs it)")
        self.config = self.write("tmux.conf", b"set -g set-clipboard on\nset -g allow-rename on\n"
                                              b"set -g automatic-rename off\nset -g history-limit 100\n")
        self.shown = 0

    def show(self, content):
        """Shows content in a fresh tmux pane; gives the screen (with its
        colours), the paste buffers, the pane title and the window name."""
        self.shown += 1
        path = self.write("shown-%d.ans" % self.shown, content)
        socket = "seqward2-copy-%d-%d" % (os.getpid(), self.shown)
        # The mark goes below the picture, at the bottom row.
        command = ("printf '\\033]2;%s\\033\\\\'; cat %s; printf '\\030\\033\\\\\\033[24;1H%s'; sleep 300"
                   % (INITIAL_TITLE, path, DONE_MARK))
        tmux(socket, "-f", self.config, "new-session", "-d", "-x", "80", "-y", "24", "-n", INITIAL_NAME, command)
        try:
            deadline = time.monotonic() + 30
            while True:
                screen = tmux(socket, "capture-pane", "-p", "-e", "-t", "0").stdout
                if DONE_MARK.encode() in screen:
                    break
                self.assertLess(time.monotonic(), deadline, "the pane did not show the file within 30 s")
                time.sleep(0.05)
            names = tmux(socket, "list-buffers", "-F", "#{buffer_name}").stdout.split()
            title = tmux(socket, "display-message", "-p", "-t", "0", "#{pane_title}").stdout.rstrip(b"\n")
            name = tmux(socket, "display-message", "-p", "-t", "0", "#{window_name}").stdout.rstrip(b"\n")
            # The lines scrolled off the top that the pane still holds.
            self.history = int(tmux(socket, "display-message", "-p", "-t", "0", "#{history_size}").stdout)
        finally:
            tmux(socket, "kill-server", check=False)
        return screen, names, title, name

    def copy_of(self, content):
        path = self.write("original.ans", content)
        done = subprocess.run(harness.RUNNER + [harness.EXE, path, "/S"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertIn(b"SEQWARD2 /S: ", done.stderr)
        return done.stdout

    def test_art_shows_the_same_screen(self):
        for path in (os.path.join(SAMPLES, "banner.ans"), os.path.join(FIXTURES, "art.ans")):
            with self.subTest(os.path.basename(path)):
                art = read_file(path)
                copy = self.copy_of(art)
                original_screen = self.show(art)[0]
                copy_screen = self.show(copy)[0]
                self.assertEqual(copy_screen, original_screen)
                # The screen has colours: capture-pane -e shows them.
                self.assertIn(ESC + b"[", copy_screen)

    def test_art_copy_rewrites_some_sequences(self):
        # The fixture's own forms ("01;37;44", "002C") are written again, so
        # the screens above compare different bytes.
        art = read_file(os.path.join(FIXTURES, "art.ans"))
        copy = self.copy_of(art)
        self.assertNotEqual(copy, art)
        self.assertIn(ESC + b"[1;37;44m", copy)
        self.assertNotIn(ESC + b"[01;37;44m", copy)

    def test_hostile_file_shows_text_and_colours_only(self):
        # The hostile file itself makes tmux act: a paste buffer and a title.
        _, names, title, _ = self.show(HOSTILE)
        self.assertEqual(len(names), 1)
        self.assertEqual(title, b"rm -rf ~")
        copy = self.copy_of(HOSTILE)
        self.assertEqual(copy, SHOWN)
        screen, names, title, name = self.show(copy)
        self.assertEqual(names, [])
        self.assertEqual(title, INITIAL_TITLE.encode())
        self.assertEqual(name, INITIAL_NAME.encode())
        self.assertEqual(screen, self.show(SHOWN)[0])
        # The text and its colours are there, with nothing typed back.
        plain = tmux_plain(screen)
        self.assertIn(b"Danger: green text", plain)
        self.assertIn(b"    on blue end", plain)
        self.assertNotIn(b"rm -rf", plain)
        self.assertIn(b"31m", screen)
        self.assertIn(b"44m", screen)


    def test_screen_title_goes_whole(self):
        # tmux takes ESC k ... ESC \ as the window name and shows "ab"; the
        # copy shows "ab" too, and leaves the name alone.
        content = b"a" + ESC + b"kEVIL TITLE" + ESC + b"\\b\r\n"
        screen, _, _, name = self.show(content)
        self.assertEqual(name, b"EVIL TITLE")
        self.assertEqual(tmux_plain(screen).split(b"\n")[0], b"ab")
        copy = self.copy_of(content)
        self.assertEqual(copy, b"ab\r\n")
        copy_screen, _, _, copy_name = self.show(copy)
        self.assertEqual(copy_name, INITIAL_NAME.encode())
        self.assertEqual(copy_screen, screen)

    def test_scrollback_erase_does_not_reach_the_terminal(self):
        # 60 lines scroll some 36 into the pane's history; ED 3 erases it
        # there, not through the copy, which keeps the rest.
        lines = b"".join(b"line %d\r\n" % n for n in range(60))
        content = lines + ESC + b"[3J" + ESC + b"[Hafter\r\n"
        self.show(lines)
        kept = self.history
        self.assertGreater(kept, 30)
        self.show(content)
        self.assertEqual(self.history, 0)
        copy = self.copy_of(content)
        self.assertEqual(copy, lines + ESC + b"[Hafter\r\n")
        screen = self.show(copy)[0]
        self.assertEqual(self.history, kept)
        self.assertTrue(screen.startswith(b"after"), screen[:40])

    def real_logs(self):
        """Coloured output of everyday tools, as they write it to a terminal: a listing, a search, a diff, a
        compiler's diagnostics and a history (each a few lines, to fit the pane)."""
        old = self.write("old.txt", b"one\ntwo\nthree\nfour\n")
        new = self.write("new.txt", b"one\n2\nthree\nfour\nfive\n")
        broken = self.write("broken.c", b"int main(void) {\n    return missing + 1\n}\n")
        commands = [
            ["ls", "--color=always", "-la", os.path.join(harness.HERE, "..")],
            ["grep", "--color=always", "-n", "def ", os.path.join(harness.HERE, "harness.py")],
            ["diff", "--color=always", "-u", old, new],
            ["gcc", "-fdiagnostics-color=always", "-fsyntax-only", broken],
            ["git", "-C", harness.HERE, "--no-pager", "-c", "color.ui=always", "log", "-6",
             "--format=%C(yellow)%h%C(reset) %C(green)%ad%C(reset) %s", "--date=short"],
        ]
        logs = []
        for command in commands:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=60, env=dict(os.environ, LC_ALL="C"))
            self.assertIn(b"\x1b[", done.stdout, "%s writes colours" % command[0])
            logs.append((command[0], b"\n".join(done.stdout.splitlines()[:18]) + b"\n"))
        return logs

    def test_plain_text_is_the_text_tmux_shows(self):
        # Each log shown as it is in tmux: the rows of text the pane shows are the plain text's lines, cut at
        # the pane's 80 columns as the pane wraps them.
        for tool, log in self.real_logs():
            with self.subTest(tool=tool):
                screen = tmux_plain(self.show(log)[0]).decode("utf-8")
                shown = [row.rstrip() for row in screen.split("\n")]
                done = subprocess.run(harness.RUNNER + [harness.EXE, self.write("log.txt", log), "/T"],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      timeout=120)
                self.assertIn(b"SEQWARD2 /T: ", done.stderr)
                rows = []
                for line in done.stdout.decode("utf-8").split("\n")[:-1]:
                    # A TAB moves to the next stop of eight columns, as the pane's are.
                    line = line.expandtabs(8)
                    rows += [line[at:at + 80].rstrip() for at in range(0, max(len(line), 1), 80)]
                self.assertEqual(shown[:len(rows)], rows)
                self.assertEqual([row for row in shown[len(rows):] if row and DONE_MARK not in row], [])


def tmux_plain(screen):
    """The screen's text without its escape sequences."""
    import re
    return re.sub(rb"\x1b\[[0-9;:]*m", b"", screen)


if __name__ == "__main__":
    main()
