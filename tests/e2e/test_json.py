"""End-to-end runs of the JSON Lines report (/J): the whole output for every
fixture, the JSON and text reports agreeing finding by finding, offsets that
point at introducers, the bytes a key types, failures as "end" objects, and
every line a JSON object safe to show on a terminal."""
import base64
import json
import os
import re
import shutil
import unittest

import harness
from harness import E2ETestCase, EXPECTED, FIXTURES, RULE, main, raw_control_bytes, read_file, run

FIXTURE_NAMES = ("classifier", "keytrap", "hostile", "terminals", "channels")
# Each JSON switch and the text switch it stands beside.
SWITCHES = (("/J", []), ("/JR", ["/R"]), ("/JA", ["/A"]), ("/JAR", ["/AR"]))
# The longest line the report writes.
LINE_MAX = 65536


def objects_of(output):
    """The objects of a JSON Lines output, each line parsed on its own."""
    lines = output.split(b"\n")
    assert lines[-1] == b"", "the output ends with a line end"
    return [json.loads(line) for line in lines[:-1]]


def bytes_of(value):
    """The bytes a {"text": ...} or {"bytes": ...} value stands for."""
    if "text" in value:
        return value["text"].encode("utf-8")
    return base64.b64decode(value["bytes"], validate=True)


def heading(finding):
    """The heading line the text report writes for a finding."""
    line = "%-3s - %s" % (finding["mnemonic"], finding["name"])
    if finding.get("form", "7-bit") != "7-bit":
        line += " (8-bit form)"
    if finding.get("read_on"):
        line += " (on UTF-8 terminals, read on past its raw 8-bit byte)"
    return line


def in_text_report_order(findings):
    """The findings in the text report's order: it heads a copied text (OSC
    1337 CopyToClipboard up to EndCopy) where it begins, and the findings
    within the copy follow; the JSON report writes it once its text is known,
    after them."""
    ordered = []
    for finding in findings:
        if "request" in finding:
            inside = [i for i, f in enumerate(ordered) if f["offset"] > finding["offset"]]
            ordered.insert(inside[0] if inside else len(ordered), finding)
        else:
            ordered.append(finding)
    return ordered


def text_report_findings(output):
    """The headings of the findings in a text report, in order: classic ones as
    they stand, those of the other readings with their mark; and the summary's
    counts."""
    body = output[output.index(RULE + b"\n") + len(RULE) + 1:]
    body, tail = body[:body.rindex(b"\n" + RULE)], body[body.rindex(b"\n" + RULE):]
    headings = []
    for line in body.decode("utf-8", "replace").split("\n"):
        if line == "" or line.startswith("      ") or line.startswith("+      "):
            continue
        headings.append(line)
    counts = {"sequences": 0, "harmful": 0}
    found = re.search(rb"(\d+) total escape sequences detected\n(\d+) potentially harmful", tail)
    if found:
        counts = {"sequences": int(found.group(1)), "harmful": int(found.group(2))}
    counts["bytes_checked"] = int(re.search(rb"total bytes checked=(\d+)", tail).group(1))
    extra = re.search(rb"\+(\d+) sequences today's terminals act on detected\n\+(\d+) of them", tail)
    if extra:
        counts["terminal_sequences"] = int(extra.group(1))
        counts["terminal_harmful"] = int(extra.group(2))
    return headings, counts


def replacement_types(text):
    """What a reassigned key types, read from the sequence's text after ESC [
    (the key, then its replacement up to the final p): quoted runs as they
    stand, a code as its low byte, 0 and a code as NUL and the code's low
    byte. None when the text has no replacement to read."""
    # Blanks outside quotes go.
    kept, inside = [], False
    for byte in text:
        if byte == ord('"'):
            inside = not inside
        if byte == ord(" ") and not inside:
            continue
        kept.append(byte)
    kept = bytes(kept)
    fields = kept.split(b";", 2 if kept.startswith(b"0;") else 1)
    if len(fields) < (3 if kept.startswith(b"0;") else 2):
        return None
    rest = fields[-1]
    for _ in range(2):
        if rest[-1:] in (b"p", b";"):
            rest = rest[:-1]
    typed, extended, at = b"", False, 0
    while at < len(rest):
        if rest[at:at + 1] == b'"':
            end = rest.find(b'"', at + 1)
            if end < 0:
                return typed + rest[at + 1:] + b";"
            typed += rest[at + 1:end]
            at = end + 1
        elif rest[at:at + 1] == b";":
            at += 1
        else:
            end = rest.find(b";", at)
            end = len(rest) if end < 0 else end
            number = int(re.match(rb"[-+]?\d*", rest[at:end]).group(0) or b"0") & 0xFFFF
            if extended:
                typed += b"\x00" + bytes([number & 0xFF])
                extended = False
            elif number == 0:
                extended = True
            else:
                typed += bytes([number & 0xFF])
            at = end + 1
    return typed


class JsonTestCase(E2ETestCase):
    def run_json(self, args, **kwargs):
        kwargs.setdefault("cwd", self.dir)
        status, output = run(args, **kwargs)
        self.assertEqual(raw_control_bytes(output), [], "raw control bytes in the JSON output")
        for line in output.split(b"\n"):
            self.assertLess(len(line), LINE_MAX)
        return status, output, objects_of(output)

    def fixture(self, name):
        shutil.copy(os.path.join(FIXTURES, name + ".ans"), self.dir)
        return read_file(os.path.join(FIXTURES, name + ".ans"))


class Fixtures(JsonTestCase):
    def test_whole_output(self):
        cases = [(name, "/J", name + "-j.jsonl") for name in ("classifier", "keytrap", "hostile", "terminals")]
        cases += [(name, "/JR", name + "-jr.jsonl") for name in ("classifier", "keytrap", "hostile")]
        cases += [("terminals", "/JA", "terminals-ja.jsonl"), ("terminals", "/jar", "terminals-jar.jsonl"),
                  ("terminals", "/RAJ", "terminals-jar.jsonl"), ("channels", "/JA", "channels-ja.jsonl"),
                  ("channels", "/JAR", "channels-jar.jsonl")]
        for name, switch, expected in cases:
            with self.subTest(name + " " + switch):
                self.fixture(name)
                status, output, _ = self.run_json([name + ".ans", switch])
                self.assertEqual(output, read_file(os.path.join(EXPECTED, expected)))
                self.assertEqual(status, 4)

    def test_json_and_text_agree_finding_by_finding(self):
        # Kind, order, counts and status, on every fixture with every switch.
        for name in FIXTURE_NAMES:
            for switch, text_switch in SWITCHES:
                with self.subTest(name + " " + switch):
                    self.fixture(name)
                    status, output, objects = self.run_json([name + ".ans", switch])
                    text_status, text = run([name + ".ans"] + text_switch, cwd=self.dir)
                    self.assertEqual(status, text_status)
                    headings, counts = text_report_findings(text)
                    self.assertEqual(objects[0]["type"], "begin")
                    self.assertEqual(objects[-1]["type"], "end")
                    findings = [o["data"] for o in objects[1:-1]]
                    self.assertTrue(all(o["type"] == "finding" for o in objects[1:-1]))
                    shown = [heading(f) if f["reading"] == "classic" else "+" + heading(f)
                             for f in in_text_report_order(findings)]
                    self.assertEqual(shown, headings)
                    end = objects[-1]["data"]
                    for key, value in counts.items():
                        self.assertEqual(end[key], value, key)
                    self.assertEqual(end["status"], status)
                    self.assertTrue(end["complete"])
                    self.assertIsNone(end["error"])
                    readings = ["classic", "vt500", "console"] if "A" in switch else ["classic"]
                    self.assertEqual(objects[0]["data"], {"path": {"text": name + ".ans"}, "readings": readings})

    def test_offsets_lines_columns_and_bytes(self):
        # Every finding stands at an introducer (ESC, a C1 byte, the C2 of a
        # C1's UTF-8 form, or ENQ), its line and column are where a person
        # counts it, and its bytes are the file's.
        for name in FIXTURE_NAMES:
            content = self.fixture(name)
            _, _, objects = self.run_json([name + ".ans", "/JA"])
            for finding in (o["data"] for o in objects if o["type"] == "finding"):
                with self.subTest(name=name, offset=finding["offset"]):
                    offset = finding["offset"]
                    first = content[offset]
                    self.assertTrue(first in (0x1B, 0x05) or 0x80 <= first <= 0x9F or
                                    (first == 0xC2 and 0x80 <= content[offset + 1] <= 0x9F), finding)
                    before = content[:offset]
                    self.assertEqual(finding["line"], before.count(b"\n") + 1)
                    line_start = before.rfind(b"\n") + 1
                    # A well-formed character is one column, every other byte one.
                    characters = len(content[line_start:offset].decode("utf-8", "surrogateescape"))
                    self.assertEqual(finding["column"], characters + 1)
                    shown = bytes_of(finding["sequence"])
                    self.assertEqual(shown, content[offset:offset + min(finding["length"], 1024)])
                    self.assertLessEqual(offset + finding["length"], len(content), "it ends within the file")

    def test_what_the_end_leaves_open_ends_on_the_last_byte(self):
        # A string, title, copy, clipboard write or user-defined keys still
        # open at the end of the file takes every byte up to its end, no more.
        cases = (
            ("an OSC", b"say \x1b]0;open"),
            ("a title after ESC k", b"\x1bkTitle"),
            ("a copy up to EndCopy", b"\x1b]1337;CopyToClipboard=\x07hello"),
            ("a clipboard write", b"\x1b]52;c;aGVsbG8="),
            ("user-defined keys", b"\x1bP1;1|17/6869"),
        )
        for what, content in cases:
            with self.subTest(what=what):
                with open(os.path.join(self.dir, "open.ans"), "wb") as handle:
                    handle.write(content)
                _, _, objects = self.run_json(["open.ans", "/JA"])
                ends = [(o["data"]["offset"] + o["data"]["length"], o["data"]["ended"])
                        for o in objects if o["type"] == "finding" and "ended" in o["data"]]
                self.assertEqual(ends, [(len(content), "end of input")])

    def test_a_key_types_the_bytes_its_text_holds(self):
        checked = 0
        for name in FIXTURE_NAMES:
            content = self.fixture(name)
            _, _, objects = self.run_json([name + ".ans", "/JA"])
            for finding in (o["data"] for o in objects if o["type"] == "finding"):
                if finding["name"] != "Keyboard Key Reassignment" or finding.get("undecodable") or "cut" in finding:
                    continue
                with self.subTest(name=name, offset=finding["offset"]):
                    sequence = content[finding["offset"]:finding["offset"] + finding["length"]]
                    introducer = 2 if sequence[:1] in (b"\x1b", b"\xc2") else 1
                    self.assertEqual(bytes_of(finding["types"]), replacement_types(sequence[introducer:]))
                    codes = finding["key"]["codes"]
                    self.assertEqual(len(codes), 2 if sequence[introducer:].startswith(b"0;") else 1)
                    checked += 1
        self.assertGreater(checked, 10)


class Failures(JsonTestCase):
    """A run that fails is one "end" object with the error and the status, and no text."""

    def end_only(self, args, **kwargs):
        status, output, objects = self.run_json(args, **kwargs)
        self.assertEqual(len(objects), 1, output)
        self.assertEqual(objects[0]["type"], "end")
        self.assertEqual(objects[0]["data"]["status"], status)
        return status, output

    def test_failures(self):
        self.write("empty.ans", b"")
        self.write("x.ans", b"\x1b[2J")
        missing = harness.reason("missing").decode()
        cases = [
            (["missing.ans", "/J"],
             '{"type":"end","data":{"path":{"text":"missing.ans"},"bytes_checked":0,"sequences":0,"harmful":0,'
             '"complete":false,"error":"Can\'t open infile","reason":"%s","status":2}}\n' % missing),
            (["empty.ans/j"],
             '{"type":"end","data":{"path":{"text":"empty.ans"},"bytes_checked":0,"sequences":0,"harmful":0,'
             '"complete":false,"error":"File is empty","status":2}}\n'),
            (["x.ans", "/ja", "/x"],
             '{"type":"end","data":{"path":{"text":"x.ans"},"bytes_checked":0,"sequences":0,"harmful":0,'
             '"terminal_sequences":0,"terminal_harmful":0,"complete":false,"error":"Invalid Argument",'
             '"argument":{"text":"/X"},"status":2}}\n'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                status, output = self.end_only(args)
                self.assertEqual(status, 2)
                self.assertEqual(output, expected.encode())

    def test_a_bad_switch_without_j_is_the_text_message(self):
        self.write("x.ans", b"\x1b[2J")
        status, output = run(["x.ans", "/JX"], cwd=self.dir)
        self.assertEqual(status, 2)
        self.assertIn(b'Error - Invalid Argument: "/JX"', output)

    @unittest.skipIf(harness.WINDOWS, "Windows arguments are UTF-16: not every byte reaches the program")
    def test_a_name_that_is_not_utf8(self):
        name = b"caf\xe9\x1b[2J.ans"
        with open(os.path.join(self.dir.encode(), name), "wb") as handle:
            handle.write(b"\x1b[65;66p")
        status, output, objects = self.run_json([name, "/J"])
        self.assertEqual(status, 4)
        self.assertEqual(objects[0]["data"]["path"], {"bytes": base64.b64encode(name).decode()})
        self.assertEqual(objects[-1]["data"]["path"], objects[0]["data"]["path"])

    def test_standard_input(self):
        status, output, objects = self.run_json(["-", "/J"], input_bytes=b"ab\n\x1b[2J")
        self.assertEqual(status, 3)
        self.assertEqual(objects[0]["data"]["path"], {"text": "-"})
        self.assertEqual([(o["data"]["line"], o["data"]["column"]) for o in objects[1:-1]], [(2, 1)])
        self.assertEqual(objects[-1]["data"]["bytes_checked"], 7)


if __name__ == "__main__":
    main()
