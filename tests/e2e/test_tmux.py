"""A real terminal against /A: tmux (Debian package tmux, a test-only
dependency that .ci/install-deps.sh installs) runs headless on a socket of
its own with set-clipboard on, shows each fixture in a pane with cat, and
its paste buffers, pane title and window name are read after. Every effect
tmux shows must be one that the /A report tells: a paste buffer a harmful
clipboard write with that text, a title or window name a title set with
that text, and a note that does not claim that terminals drop it.

tmux has no terminal here (CI has none): the server is started detached, and
the pane's command ends with a mark that the test waits for, polling, for a
bounded time. Before the mark the pane prints CAN and ESC \\, so that the mark
is text whatever string the fixture left open (tmux acts on an OSC it leaves
that way, as on a string cancelled by CAN: the report calls such a clipboard
write harmful too).
"""
import os
import shutil
import subprocess
import time
import unittest

import harness
from harness import E2ETestCase, main, run

TMUX = shutil.which("tmux")
DONE_MARK = "seqward2-pane-done"
INITIAL_TITLE = "seqward2-initial-title"
INITIAL_NAME = "seqward2-initial-name"
CLIPBOARD = b"+!!! - Clipboard write (OSC 52: the file chooses what a paste types)\n"

# Each fixture: a name, the file's bytes, and what tmux 3.3a is expected to
# do with it (the paste buffer's bytes, the pane title, the window name; None
# where it leaves them as they were).
FIXTURES = [
    ("clipboard write", b"a\x1b]52;c;ZGlyDQ==\x07b", b"dir\r", None, None),
    ("clipboard write ended by ST", b"\x1b]52;c;bHMgLWE=\x1b\\", b"ls -a", None, None),
    ("clipboard write cancelled by CAN", b"a\x1b]52;c;ZGlyDQ==\x18b", b"dir\r", None, None),
    ("clipboard write cancelled by SUB", b"a\x1b]52;c;ZGlyDQ==\x1ab", b"dir\r", None, None),
    ("clipboard write cut short by ESC", b"a\x1b]52;c;ZGlyDQ==\x1b[1mb", b"dir\r", None, None),
    ("clipboard write left open", b"a\x1b]52;c;ZGlyDQ==", b"dir\r", None, None),
    ("clipboard write with a raw 0x9C", b"\x1b]52;c;ZGly\x9cDQ==\x07", None, None, None),
    ("clipboard sequence without data", b"\x1b]52;c\x07", None, None, None),
    ("clipboard write after a character cut short", b"a\xe2\x9d52;c;ZGlyDQ==\x07b", None, None, None),
    ("title set", b"\x1b]2;rm -rf ~\x1b\\\x1b[21t", None, b"rm -rf ~", None),
    ("title cancelled by CAN", b"\x1b]2;cut title\x18\x1b[21t", None, b"cut title", None),
    ("title cut short by ESC", b"\x1b]0;esc title\x1b[1m\x1b[21t", None, b"esc title", None),
    ("title by APC, cancelled", b"\x1b_apc title\x18", None, b"apc title", None),
    ("screen's title form", b"\x1bkscreen title\x1b\\\x1b[21t", None, None, b"screen title"),
    ("status string request cancelled", b"\x1bP$qm\x18", None, None, None),
]


def tmux(socket, *args, **kwargs):
    """Runs a tmux client command on the test's own server."""
    env = dict(os.environ)
    env.pop("TMUX", None)
    env["TERM"] = "xterm"
    return subprocess.run([TMUX, "-L", socket] + list(args), env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=30, check=kwargs.get("check", True))


class TmuxEffects(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.assertIsNotNone(TMUX, "tmux is not installed: the test needs it (`bash .ci/install-deps.sh` installs it)")
        self.config = self.write("tmux.conf", b"set -g set-clipboard on\nset -g allow-rename on\n"
                                              b"set -g automatic-rename off\nset -g history-limit 100\n")

    def show(self, number, content):
        """Shows content in a tmux pane (on a server of its own, numbered);
        gives the paste buffers, the pane title and the window name tmux has
        after."""
        path = self.write("shown.ans", content)
        socket = "seqward2-test-%d-%d" % (os.getpid(), number)
        command = ("printf '\\033]2;%s\\033\\\\'; cat %s; printf '\\030\\033\\\\\\n%s\\n'; sleep 300"
                   % (INITIAL_TITLE, path, DONE_MARK))
        tmux(socket, "-f", self.config, "new-session", "-d", "-x", "80", "-y", "24", "-n", INITIAL_NAME, command)
        try:
            deadline = time.monotonic() + 30
            while True:
                shown = tmux(socket, "capture-pane", "-p", "-t", "0").stdout
                if DONE_MARK.encode() in shown:
                    break
                self.assertLess(time.monotonic(), deadline, "the pane did not show the file within 30 s")
                time.sleep(0.05)
            names = tmux(socket, "list-buffers", "-F", "#{buffer_name}").stdout.split()
            buffers = [tmux(socket, "show-buffer", "-b", name.decode()).stdout for name in names]
            title = tmux(socket, "display-message", "-p", "-t", "0", "#{pane_title}").stdout.rstrip(b"\n")
            name = tmux(socket, "display-message", "-p", "-t", "0", "#{window_name}").stdout.rstrip(b"\n")
        finally:
            tmux(socket, "kill-server", check=False)
        return buffers, title, name

    def test_every_effect_is_reported(self):
        for number, (fixture, content, buffer, title, name) in enumerate(FIXTURES):
            with self.subTest(fixture):
                buffers, shown_title, shown_name = self.show(number, content)
                # What tmux 3.3a does with it, as the table says.
                self.assertEqual(buffers, [buffer] if buffer is not None else [])
                self.assertEqual(shown_title, title if title is not None else INITIAL_TITLE.encode())
                self.assertEqual(shown_name, name if name is not None else INITIAL_NAME.encode())
                status, output = run(["shown.ans", "/A"], cwd=self.dir)
                report = harness.mask(output)
                # Each effect is among what /A reports.
                for text in buffers:
                    self.assertEqual(status, 4)
                    self.assertIn(CLIPBOARD, report)
                    self.assertIn(b'+      text "' + render(text) + b'"\n', report)
                    self.assertNotIn(b"terminals drop it", report)
                for changed, initial in ((shown_title, INITIAL_TITLE), (shown_name, INITIAL_NAME)):
                    if changed == initial.encode():
                        continue
                    # A title set, or an APC that the report says tmux takes as the title.
                    title_line = b'+      title "' + render(changed) + b'"\n'
                    apc_lines = (b"+APC - Application program command (tmux takes its text as the pane title)\n"
                                 + b'+      text "' + render(changed) + b'"\n')
                    self.assertTrue(title_line in report or apc_lines in report, report)
                    self.assertNotIn(b"terminals drop it", report)


def render(text):
    """The safe rendering of the ASCII texts these fixtures use."""
    names = {0x0D: b"<CR>", 0x1B: b"<ESC>", 0x09: b"<Tab>", 0x08: b"<Backspace>"}
    shown = b""
    for byte in text:
        if byte in names:
            shown += names[byte]
        elif 1 <= byte <= 26:
            shown += b"<Ctrl-" + bytes([0x40 + byte]) + b">"
        else:
            assert 0x20 <= byte < 0x7F, "a fixture text the test can render"
            shown += bytes([byte])
    return shown


if __name__ == "__main__":
    main()
