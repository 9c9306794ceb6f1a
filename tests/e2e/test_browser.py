"""The /H page in a real browser against a real terminal: headless Chromium
(Debian package chromium, a test-only dependency that .ci/install-deps.sh
installs) loads the page of real ANSI art, Debian's ansilove examples
(downloaded, not installed, as bench/ does for its art corpus), and the text
of its #screen must equal, row by row, the screen tmux shows for the same
art at the same width: the art cut at its SAUCE record and transcoded from
code page 437, shown with cat in a pane of the SAUCE width and 25 rows, read
back with its history. The one difference allowed is where the two
consoles' wrap rules differ, and the test names each:

  FULL_ROW_THEN_LINE_FEED: the classic console wraps as soon as a row's last
  column is written, so a CR LF right after a full row leaves a blank row;
  tmux holds the wrap until the next character comes, and the CR LF only
  ends the row.

The test counts where that happens from the art itself (a row filled to its
last column by characters and CUF moves, then CR LF), and every other row
must agree. The browser also shows the hostile fixture with no element the
file made (no script, no img), and takes a screenshot of a page.
"""
import html.parser
import itertools
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import zlib

import harness
from harness import E2ETestCase, SAMPLES, main, run

CHROMIUM = os.environ.get("SEQWARD2_CHROMIUM") or shutil.which("chromium")
TMUX = shutil.which("tmux")
ART_PACKAGE = "ansilove"
ART_DIR = "usr/share/doc/ansilove/examples"
ROWS = 25

# Code page 437's glyphs for the C0 bytes a console draws (it acts on BEL,
# BS, TAB, LF, CR and ESC, and 0x1A ends a DOS file; NUL is a blank cell).
C0_GLYPHS = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
             "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC")
ACTED_ON = {0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1A, 0x1B}


def art_files(directory):
    """The .ans files of the ansilove package, from the system or unpacked into directory."""
    unpacked = os.path.join(directory, "ansilove-art")
    for where in (os.path.join("/", ART_DIR), os.path.join(unpacked, ART_DIR)):
        found = []
        for folder, _, names in os.walk(where):
            found += [os.path.join(folder, name) for name in names if name.lower().endswith(".ans")]
        if found:
            return sorted(found)
    os.makedirs(unpacked, exist_ok=True)
    subprocess.run(["apt-get", "download", ART_PACKAGE], cwd=unpacked, check=True, stdout=subprocess.DEVNULL)
    deb = [n for n in os.listdir(unpacked) if n.startswith(ART_PACKAGE + "_") and n.endswith(".deb")][0]
    subprocess.run(["dpkg-deb", "-x", os.path.join(unpacked, deb), unpacked], check=True)
    return art_files(directory)


def sauce_cut(data):
    """The art without its SAUCE record (and comments, and the 0x1A before them), and the width it gives."""
    width = 80
    if len(data) >= 128 and data[-128:-121] == b"SAUCE00":
        record = data[-128:]
        if record[94] == 1 and int.from_bytes(record[96:98], "little"):
            width = int.from_bytes(record[96:98], "little")
        cut = len(data) - 128
        comments = record[104]
        if comments and data[cut - 5 - 64 * comments:cut - 64 * comments] == b"COMNT":
            cut -= 5 + 64 * comments
        if data[cut - 1:cut] == b"\x1a":
            cut -= 1
        data = data[:cut]
    return data, width


def transcoded(art):
    """The art for a UTF-8 terminal: code page 437 for 0x80-0xFF and for the C0 bytes a console draws."""
    out = []
    for byte in art:
        if byte >= 0x80:
            out.append(bytes([byte]).decode("cp437"))
        elif byte < 0x20 and byte not in ACTED_ON:
            out.append(C0_GLYPHS[byte])
        else:
            out.append(chr(byte))
    return "".join(out).encode("utf-8")


SEQUENCE = re.compile(rb"\x1b\[([0-9;]*)([A-Za-z])")


def full_rows_then_line_feed(art, width):
    """FULL_ROW_THEN_LINE_FEED: the screen rows (0-based) that the classic console leaves blank because a CR LF
    follows a row filled to its last column. Only for art of characters, CR LF, CUF and SGR."""
    row, column, wrapped = 0, 0, False
    rows = []
    at = 0
    while at < len(art):
        match = SEQUENCE.match(art, at)
        if match:
            final = match.group(2)
            assert final in (b"C", b"m"), "art with a move other than CUF: %r" % match.group(0)
            if final == b"C":
                column = min(column + int(match.group(1) or b"1"), width - 1)
                wrapped = False
            at = match.end()
            continue
        byte = art[at]
        at += 1
        if byte == 0x0D:
            column = 0
        elif byte == 0x0A:
            if wrapped:
                rows.append(row)
            row, column, wrapped = row + 1, 0, False
        elif byte not in ACTED_ON:
            column += 1
            wrapped = column == width
            if wrapped:
                row, column = row + 1, 0
        else:
            assert byte not in (0x08, 0x09, 0x1B), "art with BS, TAB or a lone ESC"
    return rows


def png_pixels(png):
    """The rows of a PNG screenshot (8 bits a channel, RGB or RGBA, not interlaced) as lists of (r, g, b)."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data = 8, b""
    while at < len(png):
        length = int.from_bytes(png[at:at + 4], "big")
        kind, body = png[at + 4:at + 8], png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8] == 8 and body[9] in (2, 6) and body[12] == 0, "a PNG of the kind Chromium writes"
            channels = 3 if body[9] == 2 else 4
        elif kind == b"IDAT":
            data += body
        at += 12 + length
    raw = zlib.decompress(data)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(row[x:x + 3]) for x in range(0, stride, channels)])
        previous = row
    return rows


def screen_box(pixels):
    """The screen's black box in a screenshot: (left, top, right, bottom), found as the first and longest run of
    black from the top left."""
    for y, row in enumerate(pixels):
        for x in range(len(row) - 40):
            if all(p == (0, 0, 0) for p in row[x:x + 40]):
                right = x
                while right < len(row) and row[right] != (255, 255, 255):
                    right += 1
                bottom = y
                while bottom < len(pixels) and pixels[bottom][x] != (255, 255, 255):
                    bottom += 1
                return x, y, right, bottom
    raise AssertionError("no screen in the screenshot")


def crop(pixels, box):
    left, top, right, bottom = box
    return [row[left:right] for row in pixels[top:bottom]]


def cells_apart(pixels, other, box, rows, columns=80):
    """The cells (row, column) of the screen in box whose pixels differ from other's by more than an eighth on
    the average (a glyph's edge a pixel away differs by less)."""
    left, top, right, _ = box
    width = (right - left - 15) / float(columns)
    apart = []
    for row in range(rows):
        for column in range(columns):
            x0, y0 = int(left + 7.5 + column * width), int(top + 7.5 + row * 17.25)
            x1, y1 = int(left + 7.5 + (column + 1) * width), int(top + 7.5 + (row + 1) * 17.25)
            total = count = 0
            for y in range(y0, y1):
                for x in range(x0, x1):
                    total += sum(abs(a - b) for a, b in zip(pixels[y][x], other[y][x]))
                    count += 3
            if total > 32 * count:
                apart.append((row, column))
    return apart


# The marks' colours: amber for a finding that acts beyond drawing, red for a harmful one.
AMBER = (0xe0, 0xa0, 0x00)
RED = (0xff, 0x20, 0x20)


def near(colour, wanted):
    return all(abs(a - b) <= 24 for a, b in zip(colour, wanted))


class ScreenText(html.parser.HTMLParser):
    """The text of the element with id "screen", as the browser's DOM holds it."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0
        self.text = []
        self.elements = []

    def handle_starttag(self, tag, attrs):
        self.elements.append(tag)
        if self.depth:
            self.depth += 1
        elif dict(attrs).get("id") == "screen":
            self.depth = 1

    def handle_endtag(self, tag):
        if self.depth:
            self.depth -= 1

    def handle_data(self, data):
        if self.depth:
            self.text.append(data)


def trimmed(rows):
    rows = [row.rstrip(" ") for row in rows]
    while rows and rows[-1] == "":
        rows.pop()
    return rows


TMUX_SERVERS = itertools.count()


def tmux_rows(test, art, width):
    """The rows tmux shows for art (its history and the screen), shown with cat in a pane of width columns and
    25 rows; test is the E2ETestCase whose folder holds the file."""
    path = test.write("art.txt", art)
    config = test.write("tmux.conf", b"set -g status off\nset -g history-limit 5000\n")
    # A server of its own each time: the one before may still be going away.
    socket = "seqward2-browser-%d-%d" % (os.getpid(), next(TMUX_SERVERS))
    env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("TMUX", None)
    mark = "seqward2-art-done"

    def tmux(*args):
        return subprocess.run([TMUX, "-u", "-L", socket] + list(args), env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30, check=True).stdout

    tmux("-f", config, "new-session", "-d", "-x", str(width), "-y", str(ROWS),
         "stty -echo; printf '\\033[H\\033[2J\\033[3J'; cat %s; printf '\\033[0m%s'; sleep 300" % (path, mark))
    try:
        deadline = time.monotonic() + 30
        while True:
            shown = tmux("capture-pane", "-p", "-S", "-", "-E", "-").decode("utf-8")
            if mark in shown:
                break
            test.assertLess(time.monotonic(), deadline, "tmux did not show the art")
            time.sleep(0.1)
    finally:
        subprocess.run([TMUX, "-L", socket, "kill-server"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    # The mark stands where the cursor ended: rows drawn below it stay.
    return shown.replace(mark, "").split("\n")


class BrowserAgainstTmux(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.assertIsNotNone(CHROMIUM, "chromium is not installed: the test needs it "
                                       "(`bash .ci/install-deps.sh tests` installs it)")
        self.assertIsNotNone(TMUX, "tmux is not installed: the test needs it")
        self.profile = tempfile.mkdtemp(prefix="seqward2-chromium-")

    def tearDown(self):
        shutil.rmtree(self.profile, ignore_errors=True)
        super().tearDown()

    def chromium(self, *args):
        command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--user-data-dir=" + self.profile] + list(args)
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace")[-2000:])
        return done.stdout

    def page_of(self, path, switch="/H"):
        status, page = run([path, switch])
        self.assertIn(status, (0, 3, 4))
        target = os.path.join(self.dir, "page.html")
        with open(target, "wb") as f:
            f.write(page)
        return target

    def browser_dom(self, page):
        """The page as the browser's DOM holds it: the screen's rows, and the names of every element."""
        dom = self.chromium("--dump-dom", "file://" + page).decode("utf-8")
        parser = ScreenText()
        parser.feed(dom)
        text = "".join(parser.text)
        self.assertTrue(text.endswith("\n"), "each row ends with a line end")
        return text[:-1].split("\n"), parser.elements

    def tmux_screen(self, art, width):
        """The rows tmux shows for the art (its history and the screen), shown with cat in a pane."""
        return tmux_rows(self, art, width)

    def test_art_screen_equals_tmux_row_by_row(self):
        files = art_files(os.environ.get("SEQWARD2_BUILD_DIR", self.dir))
        self.assertGreaterEqual(len(files), 5, "the ansilove examples")
        for path in files:
            with self.subTest(art=os.path.basename(path)):
                data = harness.read_file(path)
                art, width = sauce_cut(data)
                page_rows, _ = self.browser_dom(self.page_of(path))
                self.assertTrue(all(len(row) == width for row in page_rows), "every row is the screen's width")
                page_rows = trimmed(page_rows)
                tmux_rows = trimmed(self.tmux_screen(transcoded(art), width))
                differences = full_rows_then_line_feed(art, width)
                expected = [row for i, row in enumerate(page_rows) if i not in differences]
                for row in differences:
                    self.assertEqual(page_rows[row], "", "FULL_ROW_THEN_LINE_FEED leaves row %d blank" % row)
                self.assertEqual(len(expected), len(tmux_rows))
                for i, (ours, theirs) in enumerate(zip(expected, tmux_rows)):
                    self.assertEqual(ours, theirs, "row %d" % i)

    def test_sample_art_of_the_repository(self):
        # samples/banner.ans draws with CUP, ED and save and restore too: its rows stand on the screen tmux shows.
        path = os.path.join(SAMPLES, "banner.ans")
        page_rows, _ = self.browser_dom(self.page_of(path))
        tmux_rows = trimmed(self.tmux_screen(transcoded(harness.read_file(path)), 80))
        self.assertEqual(trimmed(page_rows), tmux_rows)

    def test_hostile_page_makes_no_element_and_shows_its_text(self):
        hostile = (b"<script>alert(1)</script>\r\n\"><img src=x onerror=alert(2)>\r\n</pre><b>bold</b>\r\n"
                   b"\x1b]8;;javascript:alert(3)\x1b\\link\x1b]8;;\x1b\\\r\n")
        # Windows names hold no <, > or ".
        name = "&amp;'n.ans" if harness.WINDOWS else "<img src=x onerror=alert(4)>.ans"
        path = self.write(name, hostile)
        rows, elements = self.browser_dom(self.page_of(path, "/HA"))
        made = [e for e in elements if e in ("script", "img", "b", "iframe", "object", "embed")]
        self.assertEqual(made, [], "elements the file or its name made")
        self.assertEqual(trimmed(rows), ["<script>alert(1)</script>", "\"><img src=x onerror=alert(2)>",
                                         "</pre><b>bold</b>", "link"])

    def test_failure_page_makes_no_element(self):
        # An empty file whose name is markup, its script written as character references.
        name = "&amp;'n.ans" if harness.WINDOWS else "<img src=x onerror=&#100;&#111;&#99;>.ans"
        path = self.write(name, b"")
        status, page = run([path, "/H"])
        self.assertEqual(status, 2)
        target = self.write("failure.html", page)
        dom = self.chromium("--dump-dom", "file://" + target).decode("utf-8")
        parser = ScreenText()
        parser.feed(dom)
        made = [e for e in parser.elements if e in ("script", "img", "b", "iframe", "object", "embed")]
        self.assertEqual(made, [], "elements the name made")
        self.assertIn("is empty!", dom)

    def screenshot(self, page, size):
        """The PNG bytes of a screenshot of the page in a window of size ("W,H")."""
        shot = os.path.join(self.dir, "shot.png")
        self.chromium("--screenshot=" + shot, "--window-size=" + size, "--hide-scrollbars", "file://" + page)
        with open(shot, "rb") as f:
            return f.read()

    def screen_only(self, page, every_mark):
        """The page with the screen alone in view, at the window's top left, with its checkbox checked (as a click
        leaves it) or as it is."""
        with open(page, "rb") as f:
            text = f.read()
        if every_mark:
            self.assertEqual(text.count(b'<input type="checkbox" id="every">'), 1)
            text = text.replace(b'<input type="checkbox" id="every">', b'<input type="checkbox" id="every" checked>')
        text = text.replace(b"</head>", b"<style>header,#summary,#list,#view label{display:none}"
                                         b"body{margin:0}#screen{margin:0}</style>\n</head>", 1)
        target = os.path.join(self.dir, "every.html" if every_mark else "plain.html")
        with open(target, "wb") as f:
            f.write(text)
        return target

    def test_art_looks_as_the_harmful_only_page_shows_it(self):
        # The default page of art, whose sequences only draw, shows the screen pixel for pixel as /HR does, which
        # marks nothing; with every mark shown it does not.
        files = art_files(os.environ.get("SEQWARD2_BUILD_DIR", self.dir))
        for path in files:
            with self.subTest(art=os.path.basename(path)):
                page = self.page_of(path, "/H")
                rows, _ = self.browser_dom(page)
                size = "800,%d" % (int(17.25 * len(rows)) + 40)
                default = png_pixels(self.screenshot(self.screen_only(page, False), size))
                every = png_pixels(self.screenshot(self.screen_only(page, True), size))
                bare = png_pixels(self.screenshot(self.screen_only(self.page_of(path, "/HR"), False), size))
                box = screen_box(bare)
                self.assertEqual(screen_box(default), box)
                # Cell by cell: where a mark splits a run of text the glyphs may stand a fraction of a pixel
                # apart, which moves an edge by a pixel; a mark's outline and dot cover most of its cell.
                differing = cells_apart(default, bare, box, len(rows))
                self.assertEqual(differing, [], "cells (row, column) where the default page draws a mark")
                self.assertGreater(len(cells_apart(every, bare, box, len(rows))), 20,
                                   "with every mark shown the drawing marks are drawn")

    def test_marks_by_kind_and_every_mark_shown_by_the_checkbox(self):
        # Row r (0-based) has a colour at column 2; row 10 a device report at column 0, row 11 a key reassignment.
        art = b"".join(b"ab\x1b[3%dmcd\x1b[0m\r\n" % (1 + r % 6) for r in range(10))
        art += b"\x1b[6nreport\r\n\x1b[0;68;\"dir\";13pkey\r\n"
        path = self.write("marks.ans", art)
        page = self.page_of(path, "/H")
        default = png_pixels(self.screenshot(self.screen_only(page, False), "800,260"))
        every = png_pixels(self.screenshot(self.screen_only(page, True), "800,260"))
        box = screen_box(default)
        self.assertEqual(box, screen_box(every))
        left, top, right, _ = box
        # The screen's padding is 0.5em of 15px; a row is 15px at a line height of 1.15; 80 columns.
        cell_width = (right - left - 15) / 80.0

        def marked(pixels, row, column, colour):
            x0 = int(left + 7.5 + column * cell_width) - 4
            y0 = int(top + 7.5 + row * 17.25) - 4
            return any(near(p, colour) for line in pixels[y0:y0 + 26] for p in line[x0:x0 + int(cell_width) + 8])

        for row in range(10):
            self.assertFalse(marked(default, row, 2, AMBER), "row %d: a colour is not marked by default" % row)
            self.assertTrue(marked(every, row, 2, AMBER), "row %d: every mark shows its colour" % row)
        for pixels in (default, every):
            self.assertTrue(marked(pixels, 10, 0, AMBER), "a device report is marked in amber")
            self.assertTrue(marked(pixels, 11, 0, RED), "a key reassignment is marked in red")

    def test_a_column_of_full_blocks_is_one_unbroken_bar(self):
        # Thirty rows (past the first block of 25 rows the page lays out apart), each a full block in white at
        # column 5 behind a colour, whose mark is there out of sight.
        art = b"".join(b"     \x1b[1;37m\xdb\x1b[0m\r\n" for _ in range(30))
        path = self.write("bar.ans", art)
        pixels = png_pixels(self.screenshot(self.screen_only(self.page_of(path, "/H"), False), "800,600"))
        left, top, right, _ = screen_box(pixels)
        width = (right - left - 15) / 80.0
        x = int(left + 7.5 + 5.5 * width)
        bar = [pixels[y][x] for y in range(int(top + 7.5) + 1, int(top + 7.5 + 30 * 17.25) - 1)]
        # White, its rows meeting at fractions of a pixel (rows of 17.25 pixels) in pixels a little less bright,
        # never a gap of the black screen.
        self.assertEqual(max(bar), (255, 255, 255))
        self.assertGreater(min(p[0] for p in bar), 190, "the bar is unbroken from its top to its bottom")

    def test_hostile_fixture_marks_its_harmful_findings(self):
        path = os.path.join(harness.FIXTURES, "hostile.ans")
        pixels = png_pixels(self.screenshot(self.screen_only(self.page_of(path, "/HA"), False), "800,260"))
        red = sum(1 for row in pixels for p in row if near(p, RED))
        # Nine harmful findings on eight cells, each an outline and a dot.
        self.assertGreater(red, 8 * 20)

    def test_a_page_of_a_million_findings_loads(self):
        # Half a million colour changes, each a finding on a cell of its own, and half a million device reports:
        # the browser must give the page whole (its last line) within the test's bound of 30 seconds.
        art = b"\x1b[31mx\x1b[32my" * 250000 + b"z\x1b[6n" * 500000
        path = self.write("million.ans", art)
        page = self.page_of(path, "/HA")
        command = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--user-data-dir=" + self.profile, "--dump-dom", "file://" + page]
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"1000000 total escape sequences detected", done.stdout)
        self.assertIn(b"more marks are not drawn", done.stdout)
        self.assertTrue(done.stdout.rstrip().endswith(b"</html>"))

    def test_screenshot(self):
        page = self.page_of(os.path.join(SAMPLES, "keytrap.ans"))
        shot = os.path.join(self.dir, "page.png")
        self.chromium("--screenshot=" + shot, "--window-size=900,700", "--hide-scrollbars", "file://" + page)
        with open(shot, "rb") as f:
            png = f.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")), (900, 700))


if __name__ == "__main__":
    main()
