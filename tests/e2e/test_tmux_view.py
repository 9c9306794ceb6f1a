"""The drawn copy (/V) seen in a real terminal: each of Debian's ansilove
examples (found as tests/e2e/test_browser.py finds them), its /V output shown
with cat in a tmux pane of 80 and of 132 columns, gives row for row the rows
of the /H page's #screen (the rows that scrolled off the pane read back from
its history); the copy holds no sequence but SGR, as /A on it finds, and
every row ends with a reset and a line end.
"""
import html.parser
import json
import os
import re

import harness
from harness import E2ETestCase, main, run
from test_browser import TMUX, ScreenText, art_files, tmux_rows, trimmed

SGR = re.compile(rb"\x1b\[[0-9;]*m")


def screen_rows(page):
    parser = ScreenText()
    parser.feed(page.decode("utf-8"))
    text = "".join(parser.text)
    assert text.endswith("\n")
    return text[:-1].split("\n")


class ViewInTmux(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.assertIsNotNone(TMUX, "tmux is not installed: the test needs it")

    def test_each_example_gives_the_pages_rows_at_80_and_132_columns(self):
        files = art_files(os.environ.get("SEQWARD2_BUILD_DIR", self.dir))
        self.assertGreaterEqual(len(files), 5, "the ansilove examples")
        for path in files:
            status, page = run([path, "/H"])
            self.assertEqual(status, 3)
            view_status, view = run([path, "/V"])
            self.assertEqual(view_status, 3)
            page_rows = screen_rows(page)
            # One line a row of the screen, each ending with a reset and a line end.
            lines = view.split(b"\n")
            self.assertEqual(lines[-1], b"")
            self.assertEqual(len(lines) - 1, len(page_rows))
            for line in lines[:-1]:
                self.assertTrue(line.endswith(b"\x1b[0m"), line)
            # Nothing but SGR: the text without them is the screen's text.
            text_rows = [SGR.sub(b"", line).decode("utf-8") for line in lines[:-1]]
            self.assertEqual([row.rstrip(" ") for row in text_rows], [row.rstrip(" ") for row in page_rows])
            for width in (80, 132):
                with self.subTest(art=os.path.basename(path), width=width):
                    self.assertEqual(trimmed(tmux_rows(self, view, width)), trimmed(page_rows))

    def test_the_view_holds_colours_only(self):
        files = art_files(os.environ.get("SEQWARD2_BUILD_DIR", self.dir))
        for path in files:
            with self.subTest(art=os.path.basename(path)):
                _, view = run([path, "/V"])
                self.write("view.txt", view)
                status, report = run(["view.txt", "/JA"], cwd=self.dir)
                self.assertEqual(status, 3)
                findings = [json.loads(line)["data"] for line in report.decode("utf-8").splitlines()
                            if json.loads(line)["type"] == "finding"]
                self.assertGreater(len(findings), 0)
                self.assertEqual({(f["reading"], f["mnemonic"]) for f in findings}, {("classic", "SGR")})


if __name__ == "__main__":
    main()
