"""In a pipeline: fed by a writer that pauses, the executable writes out what
it has complete before it waits for more (the report's lines, the JSON
objects with the begin line, the safe copy, the page up to what can still
change), and once the writer ends its whole output is the one it gives for
the same bytes in a file."""
import json
import os
import subprocess
import threading
import time

import harness
from harness import BANNER, E2ETestCase, header, main, mask

# One coloured line, as a build tool or a logger writes it before it pauses.
LINE = b"\x1b[31mred\x1b[0m line\n"
SGR_LINES = (b"SGR - Set Graphics Rendition\n      Red foreground\n"
             b"SGR - Set Graphics Rendition\n      All attributes off (normal white on black)\n")

# The writer pauses far longer than the reader waits: what the reader has
# within that wait was written before the program's next read, not at the end.
PAUSE = 3.0
WAIT = 1.0


class Collector(threading.Thread):
    """Reads a stream of the program as it comes."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.pieces = []
        self.lock = threading.Lock()

    def run(self):
        while True:
            piece = os.read(self.stream.fileno(), 65536)
            if not piece:
                return
            with self.lock:
                self.pieces.append(piece)

    def text(self):
        with self.lock:
            return b"".join(self.pieces)


TERMINALS_NOTE = b'+NOTE: "/A" option chosen: lines marked "+" tell what today\'s terminals would do\n'


def terminals_header():
    """The run header of "-" with /A, date line masked."""
    plain = header(b"-")
    at = plain.index(b'"\n') + 2
    return plain[:at] + TERMINALS_NOTE + plain[at:]


class Fed:
    """One run of the program, its standard input fed by this test."""

    def __init__(self, directory, args):
        self.program = subprocess.Popen(harness.RUNNER + [harness.EXE] + args, cwd=directory,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        start_new_session=True)
        self.out, self.err = Collector(self.program.stdout), Collector(self.program.stderr)
        self.out.start()
        self.err.start()

    def send(self, data):
        self.program.stdin.write(data)
        self.program.stdin.flush()

    def so_far(self):
        return self.out.text(), self.err.text()

    def end(self):
        """Ends the input; gives the status."""
        self.program.stdin.close()
        return self.program.wait(timeout=120)

    def whole(self, deadline):
        """Both streams to their end, or as read by the deadline: a process
        the program started (wine's server) may keep them open after it
        ended, and what the program wrote is read by then."""
        for collector in (self.out, self.err):
            collector.join(timeout=max(0.0, deadline - time.monotonic()))
        return self.out.text(), self.err.text()

    def kill(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        for stream in (self.program.stdin, self.program.stdout, self.program.stderr):
            stream.close()


class PausingWriter(E2ETestCase):
    def from_file(self, args):
        """The output and the status for the same bytes given in a file, read as standard input."""
        with open(self.write("line.ans", LINE), "rb") as stored:
            done = subprocess.run(harness.RUNNER + [harness.EXE] + args, cwd=self.dir, stdin=stored,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                                  start_new_session=True)
        return (done.stdout, done.stderr), done.returncode

    def test_what_is_complete_is_out_before_the_wait(self):
        begin = {"type": "begin", "data": {"path": {"text": "-"}, "readings": ["classic"]}}
        begin_all = {"type": "begin", "data": {"path": {"text": "-"}, "readings": ["classic", "vt500", "console"]}}

        def finding(offset, length, column, parameter, detail, text):
            return {"type": "finding", "data": {
                "reading": "classic", "offset": offset, "length": length, "line": 1, "column": column,
                "mnemonic": "SGR", "name": "Set Graphics Rendition", "severity": "sequence",
                "parameters": [parameter], "details": [detail], "sequence": {"text": text}}}

        findings = [finding(0, 5, 1, 31, "Red foreground", "\x1b[31m"),
                    finding(8, 4, 9, 0, "All attributes off (normal white on black)", "\x1b[0m")]

        def report(early):
            return mask(early[0]), early[1]

        def objects(early):
            return [json.loads(line) for line in early[0].splitlines()], early[1]

        def page_head(early):
            # The page up to its screen, whose rows the next bytes may still change.
            return early[0].startswith(b"<!DOCTYPE html>") and early[0].endswith(b'<pre id="screen">'), early[1]

        cases = [
            ("the report", ["-"], report, (BANNER + header(b"-") + SGR_LINES, b"")),
            ("/A", ["-", "/a"], report, (BANNER + terminals_header() + SGR_LINES, b"")),
            ("/R: the header", ["-", "/r"], report, (BANNER + header(b"-", True), b"")),
            ("/J", ["-", "/j"], objects, ([begin] + findings, b"")),
            ("/JA", ["-", "/ja"], objects, ([begin_all] + findings, b"")),
            ("/JR: the begin line", ["-", "/jr"], objects, ([begin], b"")),
            ("/S: the copy", ["-", "/s"], lambda early: early, (LINE, b"")),
            ("/T: the text", ["-", "/t"], lambda early: early, (b"red line\n", b"")),
            ("/H: the page's head", ["-", "/h"], page_head, (True, b"")),
            ("the rendering the tree check asks for", ["--render-safe"], lambda early: early,
             (b"<ESC>[31mred<ESC>[0m line<Ctrl-J>", b"")),
        ]
        # Every case runs at once, all fed the line and then paused together.
        runs = []
        try:
            for _, args, _, _ in cases:
                runs.append(Fed(self.dir, args))
            started = time.monotonic()
            for fed in runs:
                fed.send(LINE)
            time.sleep(WAIT)
            early = [fed.so_far() for fed in runs]
            # The writers are still within their pause: nothing the programs
            # wrote so far can have come of the end of their input.
            self.assertLess(time.monotonic() - started, PAUSE)
            time.sleep(max(0.0, PAUSE - (time.monotonic() - started)))
            statuses = [fed.end() for fed in runs]
            deadline = time.monotonic() + 10
            ended = [(fed.whole(deadline), status) for fed, status in zip(runs, statuses)]
        finally:
            for fed in runs:
                fed.kill()
        for (label, args, shown, expected), so_far, (whole, status) in zip(cases, early, ended):
            with self.subTest(label):
                self.assertEqual(shown(so_far), expected)
                # Fed with a pause or read from a file, the same output.
                stored, stored_status = self.from_file(args)
                self.assertEqual(status, stored_status)
                self.assertEqual(tuple(mask(stream) for stream in whole), tuple(mask(stream) for stream in stored))


    def test_a_drawn_stream_is_drawn_alike_however_its_pieces_come(self):
        # The first piece ends inside a character; bytes of code page 437
        # come after it. How the bytes 0x80-0xFF are drawn is told by the
        # first block that holds one, read whole, as for a regular file: the
        # paused stream draws what the stream given at once draws.
        first, rest = b"text \xe2", b"\x96\x80 and \xdb\xb2\xb0 art\r\n"
        drawn = "\u0393\u00fb\u00c7".encode()  # E2 96 80 in code page 437
        for args in (["-", "/h"], ["-", "/v"]):
            with self.subTest(args[1]):
                fed = Fed(self.dir, args)
                try:
                    fed.send(first)
                    time.sleep(WAIT)
                    fed.send(rest)
                    status = fed.end()
                    paused = fed.whole(time.monotonic() + 10)
                finally:
                    fed.kill()
                at_once = subprocess.run(harness.RUNNER + [harness.EXE] + args, cwd=self.dir, input=first + rest,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                                         start_new_session=True)
                self.assertEqual(status, at_once.returncode)
                self.assertEqual(tuple(mask(stream) for stream in paused), (mask(at_once.stdout), mask(at_once.stderr)))
                # Drawn in code page 437, as the rest of the block tells.
                self.assertIn(drawn, paused[0])

if __name__ == "__main__":
    main()
