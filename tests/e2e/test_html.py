"""End-to-end runs of the HTML page (/H, /HA, /HR): the whole page for a few
fixtures, every page of every fixture made only of the page's own elements
and attributes (whatever the file, its name or its SAUCE fields hold), the
findings marked and listed, standard input, and failures told on a page of
their own."""
import html.parser
import os
import re
import unittest

import harness
from harness import BANNER, E2ETestCase, EXPECTED, FIXTURES, SAMPLES, cant_open, main, read_file, run

FIXTURE_NAMES = ("classifier", "keytrap", "hostile", "terminals", "channels", "sauce", "finals")
# finals: A ESC[1~B draws A and moves down (CUD, to the classic console's final letter), X ESC[5 ESC[2J Y draws
# XY (an unknown sequence: the classic console reads the ESC inside as text).
PAGES = (("keytrap", "/H"), ("sauce", "/H"), ("channels", "/HA"), ("finals", "/HA"))
CSP = ("default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; font-src 'none'; connect-src 'none'; "
       "media-src 'none'; object-src 'none'; frame-src 'none'; script-src 'none'; form-action 'none'; "
       "base-uri 'none'")

# The page's own elements, and the attributes each may carry with the values the page writes.
ELEMENTS = {"html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "p", "dl", "dt", "dd", "pre",
            "section", "ol", "li", "a", "span", "input", "div", "label"}
ATTRIBUTES = {
    "lang": re.compile(r"en\Z"),
    "charset": re.compile(r"utf-8\Z"),
    "http-equiv": re.compile(r"Content-Security-Policy\Z"),
    "content": re.compile(re.escape(CSP) + r"\Z|no-referrer\Z"),
    "name": re.compile(r"referrer\Z"),
    "id": re.compile(r"(screen|sauce|list|summary|findings|every|view|[mf][0-9]+)\Z"),
    "type": re.compile(r"checkbox\Z"),
    "for": re.compile(r"every\Z"),
    "href": re.compile(r"#[mf][0-9]+\Z"),
    "title": re.compile(r"finding [0-9]+\Z"),
    "class": re.compile(r"((m|s|h|d|c|k|u|[fb][0-9]+|s[0-4]) ?)+\Z"),
    "style": re.compile(r"(color:#[0-9a-f]{6};?|background:#[0-9a-f]{6})+\Z"),
}


class PageShape(html.parser.HTMLParser):
    """The elements, attributes and text of a page, each checked against the page's own."""

    def __init__(self, test):
        super().__init__(convert_charrefs=True)
        self.test = test
        self.ids = []
        self.hrefs = []
        self.inside = []
        self.screen = []
        self.metas = []

    def handle_starttag(self, tag, attrs):
        self.test.assertIn(tag, ELEMENTS)
        for name, value in attrs:
            self.test.assertIn(name, ATTRIBUTES, "attribute %s on %s" % (name, tag))
            self.test.assertRegex(value or "", ATTRIBUTES[name], "%s=%r" % (name, value))
            if name == "id":
                self.ids.append(value)
            if name == "href":
                self.hrefs.append(value[1:])
        if tag == "meta":
            self.metas.append(dict(attrs))
        if tag not in ("meta", "input"):  # the void elements the page has
            self.inside.append((tag, dict(attrs).get("id")))

    def handle_endtag(self, tag):
        self.test.assertTrue(self.inside, "an end tag with no element open: </%s>" % tag)
        self.test.assertEqual(self.inside[-1][0], tag, "elements closed in order")
        self.inside.pop()

    def handle_data(self, data):
        if any(i == "screen" for _, i in self.inside):
            self.screen.append(data)


def shape(test, page):
    parser = PageShape(test)
    parser.feed(page.decode("utf-8"))
    parser.close()
    test.assertEqual(parser.inside, [], "every element closed")
    test.assertEqual(len(parser.ids), len(set(parser.ids)), "ids are unique")
    for target in parser.hrefs:
        test.assertIn(target, parser.ids, "every link has its target")
    test.assertEqual(parser.metas[1], {"http-equiv": "Content-Security-Policy", "content": CSP})
    return parser


class HtmlPages(E2ETestCase):
    def page(self, name, switch, cwd=FIXTURES):
        return run([name, switch], cwd=cwd)

    def test_whole_pages(self):
        for name, switch in PAGES:
            with self.subTest(name=name, switch=switch):
                status, page = self.page(name + ".ans", switch)
                expected = read_file(os.path.join(EXPECTED, "%s-%s.html" % (name, switch[1:].lower())))
                self.assertEqual(page, expected)
                self.assertIn(status, (3, 4))

    def test_every_page_is_the_pages_own_markup(self):
        for name in FIXTURE_NAMES:
            for switch in ("/H", "/HA", "/HR", "/HAR"):
                with self.subTest(name=name, switch=switch):
                    status, page = self.page(name + ".ans", switch)
                    parser = shape(self, page)
                    # The page's status is the run's, and the text report's.
                    text_switch = switch.replace("H", "")
                    text_status, _ = run([name + ".ans"] + ([text_switch] if text_switch != "/" else []),
                                         cwd=FIXTURES)
                    self.assertEqual(status, text_status)
                    self.assertIn(b'<p class="s%d">Exit status %d' % (status, status), page)
                    self.assertGreater(len("".join(parser.screen)), 0)

    def test_hostile_text_name_and_sauce_stay_text(self):
        content = (b"<script>alert(1)</script>\r\n\"><img src=x onerror=alert(2)>\r\n</pre><b>x</b>\r\n"
                   b"\x1b]8;;javascript:alert(3)\x1b\\link\x1b]8;;\x1b\\\r\n\x1b[0;68;\"<script>\";13p")
        # Windows names hold no <, > or ".
        name = "&amp;'n.ans" if harness.WINDOWS else "<script>n<script>\"><img onerror=alert(4)>.ans"
        self.write(name, content)
        status, page = run([name, "/HA"], cwd=self.dir)
        self.assertEqual(status, 4)
        parser = shape(self, page)
        for raw in (b"<script", b"<img", b"</pre><b>", b"javascript:alert(3)\"", b"href=\"javascript"):
            self.assertNotIn(raw, page)
        self.assertIn(b"&lt;script&gt;alert(1)&lt;/script&gt;", page)
        self.assertIn(b"&quot;&gt;&lt;img src=x onerror=alert(2)&gt;", page)
        self.assertIn(b"<title>seqward2: &amp;amp;&#39;n.ans</title>" if harness.WINDOWS else
                      b"<title>seqward2: &lt;script&gt;n&lt;script&gt;&quot;&gt;&lt;img onerror=alert(4)&gt;.ans"
                      b"</title>", page)
        # The link's text is drawn; its address stands only in the list, as the report's text.
        self.assertEqual([row.rstrip() for row in "".join(parser.screen).split("\n")[:4]],
                         ["<script>alert(1)</script>", "\"><img src=x onerror=alert(2)>", "</pre><b>x</b>", "link"])
        self.assertIn(b"target &quot;;javascript:alert(3)&quot;</pre>", page)

    def test_findings_are_marked_where_they_stand(self):
        status, page = self.page("keytrap.ans", "/H", cwd=SAMPLES)
        self.assertEqual(status, 4)
        parser = shape(self, page)
        rows = "".join(parser.screen).split("\n")
        self.assertEqual(rows[1].rstrip(), "Have a nice day!")
        # A mark is the cell's own character in a link: the screen's text is unchanged by it.
        self.assertIn(b'<a id="m1" href="#f1" title="finding 1" class="m d f10">H</a>', page)
        self.assertIn(b'<a id="m3" href="#f3" title="finding 3" class="m h"> </a>', page)
        # Entries on one cell link to its mark; each entry is linked from its mark or shares one.
        self.assertEqual(page.count(b'<a href="#m3">mark</a>'), 5)
        self.assertIn(b'<li id="f3" class="h"><a href="#m3">mark</a> offset 71, line 3, column 1 (classic, harmful)'
                      b'<pre>!!! - Keyboard Key Reassignment\n      &lt;F10&gt; redefinition to &quot;dir&lt;CR&gt;'
                      b'&quot;</pre></li>', page)

    def test_a_stream_is_drawn_to_its_end_of_file_byte(self):
        art = read_file(os.path.join(FIXTURES, "sauce.ans"))
        status, page = run(["-", "/H"], input_bytes=art)
        self.assertEqual(status, 4)
        parser = shape(self, page)
        rows = "".join(parser.screen).split("\n")
        self.assertEqual(len(rows[0]), 80, "80 columns: a stream's SAUCE record is not looked for")
        self.assertNotIn("SAUCE00", "".join(parser.screen))
        self.assertNotIn(b'id="sauce"', page)

    def test_long_input_scrolls_and_streams(self):
        lines = b"".join(b"\x1b[3%dmline %d\r\n" % (i % 8, i) for i in range(5000))
        self.write("long.ans", lines)
        status, page = run(["long.ans", "/H"], cwd=self.dir)
        self.assertEqual(status, 3)
        parser = shape(self, page)
        rows = "".join(parser.screen).split("\n")
        self.assertEqual([r.rstrip() for r in rows[:5000]], ["line %d" % i for i in range(5000)])
        # The first 4096 findings are listed; the rest are marked and counted.
        self.assertIn(b'<li id="f4096">', page)
        self.assertNotIn(b'<li id="f4097">', page)
        self.assertIn(b"<p>904 more findings are marked on the screen but not listed.</p>", page)

    def test_drawing_sequences_are_listed_and_marked_out_of_sight(self):
        # Each sequence alone between two letters: the class of its mark, and its entry in the list.
        cases = (
            (b"\x1b[1;31m", "/H", "d"), (b"\x1b[2A", "/H", "d"), (b"\x1b[B", "/H", "d"), (b"\x1b[3C", "/H", "d"),
            (b"\x1b[D", "/H", "d"), (b"\x1b[2;5H", "/H", "d"), (b"\x1b[1;1f", "/H", "d"), (b"\x1b[2J", "/H", "d"),
            (b"\x1b[K", "/H", "d"), (b"\x1b[s", "/H", "d"), (b"\x1b[u", "/H", "d"), (b"\x1b[?7h", "/H", "d"),
            (b"\x1b[=7l", "/H", "d"), (b"\x1b[7h", "/H", "d"),
            # What acts beyond the picture: reports, other modes, the unknown, a key reassignment.
            (b"\x1b[6n", "/H", "s"), (b"\x1b[=25h", "/H", "s"), (b"\x1b[7;25h", "/H", "s"), (b"\x1b[1;1R", "/H", "s"),
            (b"\x1b[c", "/H", "s"), (b"\x1b[0;68;\"dir\";13p", "/H", "h"),
            # Of today's terminals' findings none only draws: a title, an 8-bit CSI even when it sets colours.
            (b"\x1b]0;title\x07", "/HA", "s"), (b"\xc2\x9b" b"31m", "/HA", "s"),
        )
        for sequence, switch, kind in cases:
            with self.subTest(sequence=sequence):
                self.write("one.ans", b"a" + sequence + b"b")
                status, page = run(["one.ans", switch], cwd=self.dir)
                self.assertIn(status, (3, 4))
                shape(self, page)
                self.assertRegex(page, rb'<a id="m1" href="#f1" title="finding 1" class="m %s[ "]' % kind.encode())
                self.assertIn(b'<li id="f1"', page)
        status, page = run(["keytrap.ans", "/H"], cwd=SAMPLES)
        self.assertIn(b"Each finding that acts beyond drawing is marked where its sequence begins, the harmful in red, "
                      b"the others in amber; the sequences that only draw (colours, cursor moves, erase, save and "
                      b"restore, the wrap mode) are listed, and marked only when every mark is shown.", page)
        self.assertIn(b'<input type="checkbox" id="every">\n<div id="view">\n<label for="every">', page)
        self.assertNotIn(b"Only the harmful findings are listed", page)
        self.assertIn(b"<p>Only the harmful findings are listed and marked (/R).</p>",
                      run(["keytrap.ans", "/HR"], cwd=SAMPLES)[1])

    def test_marks_of_findings_not_listed_are_capped_by_kind(self):
        # 8,200 colours, each on a cell of its own, then one key reassignment past them: 4,096 are listed, 4,096
        # more drawing marks drawn and 8 not; the harmful one, of another kind, is drawn all the same.
        art = b"".join(b"\x1b[3%dm%c" % (i % 8, 65 + i % 26) for i in range(8200)) + b"\x1b[0;68;\"dir\";13pX"
        self.write("many.ans", art)
        status, page = run(["many.ans", "/H"], cwd=self.dir)
        self.assertEqual(status, 4)
        shape(self, page)
        self.assertEqual(page.count(b'class="m d'), 8192)
        self.assertEqual(page.count(b'class="m h'), 1)
        self.assertIn(b"<p>4105 more findings are marked on the screen but not listed.</p>", page)
        self.assertIn(b"<p>8 more marks are not drawn: beyond the listed findings' own, the screen draws at most 4096 "
                      b"marks of each kind (harmful, other, drawing).</p>", page)
        # The screen's text is whole: a mark not drawn leaves its cell's character.
        rows = "".join(shape(self, page).screen).split("\n")
        self.assertEqual("".join(rows)[:8201], "".join(chr(65 + i % 26) for i in range(8200)) + "X")

    def test_text_that_shows_other_than_its_bytes_is_named(self):
        # A bidi override would reorder the page's row as it would the terminal's line: the cell names it; the
        # mark right-to-left text needs is no such character (drawn as U+FFFD, as every other format character).
        self.write("rlo.txt", b"a\xe2\x80\xaeb\xe2\x80\x8ec\r\n")
        status, page = run(["rlo.txt", "/HA"], cwd=self.dir)
        self.assertEqual(status, 3)
        parser = shape(self, page)
        self.assertEqual("".join(parser.screen).split("\n")[0].rstrip(), "a<U+202E>b\ufffdc")
        self.assertNotIn(b"\xe2\x80\xae", page)
        self.assertIn(b"+RLO - Right-to-left override", page)

    def test_failures_are_pages(self):
        """A run that checks nothing still writes a page, never raw text: the name and the message escaped,
        under the same Content-Security-Policy, status 2."""
        self.write("empty.ans", b"")
        os.mkdir(os.path.join(self.dir, "folder.ans"))
        # Windows names hold no <, > or ".
        hostile = "&amp;'n.ans" if harness.WINDOWS else "<img src=x onerror=&#100;&#111;>.ans"
        self.write(hostile, b"")
        cases = (
            (["gone.ans", "/H"], "gone.ans",
             b"Error - Can&#39;t open infile &quot;GONE.ANS&quot;\n      (" + harness.reason("missing") + b")"),
            (["folder.ans", "/HR"], "folder.ans",
             b"Error - Can&#39;t open infile &quot;FOLDER.ANS&quot;\n      (" + harness.reason("directory") + b")"),
            (["empty.ans", "/HA"], "empty.ans", b"File &quot;EMPTY.ANS&quot; is empty!"),
            (["empty.ans", "/H", "x"], "empty.ans", b"Error - Invalid Argument: &quot;X&quot;"),
            ([hostile, "/H"], hostile,
             b"File &quot;&amp;AMP;&#39;N.ANS&quot; is empty!" if harness.WINDOWS else
             b"File &quot;&lt;IMG SRC=X ONERROR=&amp;#100;&amp;#111;&gt;.ANS&quot; is empty!"),
        )
        for args, name, message in cases:
            with self.subTest(args=args):
                if harness.WINDOWS and args[0] == "folder.ans":
                    continue
                status, page = run(args, cwd=self.dir)
                self.assertEqual(status, 2)
                parser = shape(self, page)
                self.assertEqual(parser.screen, [], "nothing is drawn")
                escaped = name.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace(
                    "'", "&#39;").encode()
                self.assertIn(b"<title>seqward2: " + escaped + b"</title>", page)
                self.assertIn(b"<h1>" + escaped + b"</h1>", page)
                self.assertIn(b"<h2>Summary</h2>\n<pre>" + message + b"</pre>\n"
                              b'<p class="s2">Exit status 2: the file was not checked.</p>\n'
                              b"</section>\n</body>\n</html>\n", page)
                self.assertNotIn(b"<img", page)
                self.assertNotIn(b"\x07", page)
        # /J and /H each replace the report: not both, so the switch is bad and the report tells it.
        self.assertEqual(run(["empty.ans", "/HJ"], cwd=self.dir),
                         (2, BANNER + b'\x07Error - Invalid Argument: "/HJ"\n'))

if __name__ == "__main__":
    main()
