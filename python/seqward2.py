"""The readings of seqward2 for Python programs, over the shared library
libseqward2 (ctypes; nothing but the standard library).

    import seqward2

    for finding in seqward2.scan(data, readings="all"):
        print(finding["line"], finding["column"], finding["name"], finding["severity"])

    scanner = seqward2.Scanner(readings="classic")
    for piece in pieces:
        for finding in scanner.feed(piece):
            ...
    end = scanner.finish()          # {"bytes_checked": ..., "status": ...}

    seqward2.render_safe(b"\\x1b]0;title\\x07")   # '<ESC>]0;title<Ctrl-G>'
    seqward2.render_safe(b"\\xc2\\x9b2J")         # '\\ufffd<0x9B>2J'

    seqward2.safe_copy(data)        # the safe copy (seqward2 FILE /S): bytes
    seqward2.plain_text(data)       # the text alone (seqward2 FILE /T): bytes
    seqward2.draw(data)             # the file drawn (seqward2 FILE /V): str
    copier = seqward2.Copier()      # copier.feed(piece) -> bytes, copier.finish() -> bytes

Each finding is a dict with the field names of the command's JSON report
(seqward2 FILE /J): "reading", "offset", "length", "line", "column",
"mnemonic", "name", "severity", "parameters", "details", "sequence", and
for a key reassignment "key" and "types", for a string its "text" and how
it "ended", and so on. Bytes from outside are {"text": str} when they are
UTF-8, else {"bytes": base64}. readings is "classic" (the classic reading)
or "all" (also the readings of today's terminals, vt500 and console, as /A),
or the list the JSON report's "begin" object names; harmful_only=True gives
the harmful findings only (as /R), the counts and status staying.

The data fed is any bytes-like object (bytes, bytearray, memoryview,
array ...); anything else, an int or a str among them, is a TypeError. A
Scanner or Copier may be shared by threads: each holds a lock, and a call
made while another thread's call on the same object runs waits for it.
render_safe() gives a str for any bytes: the library's safe rendering, in
which every byte that is not part of a well-formed UTF-8 character (the
rendering leaves those as they are) stands as U+FFFD, one for each byte, as
the JSON report and the safe copy write such bytes.
"""
import ctypes
import json
import os
import threading

__all__ = ["Error", "Scanner", "Copier", "scan", "safe_copy", "plain_text", "render_safe", "draw"]

_SONAME = "libseqward2.so.2"


def _load():
    # The library installed beside this module's prefix (PREFIX/lib/python3/
    # dist-packages/seqward2.py and PREFIX/lib/libseqward2.so.2), else the
    # one the dynamic loader finds.
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.normpath(os.path.join(here, "..", "..", _SONAME))
    return ctypes.CDLL(beside if os.path.exists(beside) else _SONAME)


_lib = _load()

_TERMINALS = 1
_HARMFUL_ONLY = 2
_ERRORS = {
    -1: "bad argument",
    -2: "out of memory",
    -3: "the scanner has ended: reset it first",
    -4: "output buffer too small",
    -5: "the library failed",
    -6: "the copy could not be written",
}


class Error(Exception):
    """A call of the library returned an error code (its .code)."""

    def __init__(self, code):
        super().__init__("libseqward2: %s (%d)" % (_ERRORS.get(code, "error"), code))
        self.code = code


class _Bytes(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_void_p), ("length", ctypes.c_size_t), ("total", ctypes.c_uint64)]


class _Finding(ctypes.Structure):
    _fields_ = [
        ("reading", ctypes.c_int),
        ("reading_name", ctypes.c_char_p),
        ("severity", ctypes.c_int),
        ("severity_name", ctypes.c_char_p),
        ("offset", ctypes.c_uint64),
        ("length", ctypes.c_uint64),
        ("line", ctypes.c_uint64),
        ("column", ctypes.c_uint64),
        ("mnemonic", ctypes.c_char_p),
        ("name", ctypes.c_char_p),
        ("form", ctypes.c_char_p),
        ("parameters", ctypes.POINTER(ctypes.c_int64)),
        ("parameter_count", ctypes.c_size_t),
        ("parameters_cut", ctypes.c_int),
        ("sequence", _Bytes),
        ("reassignment", ctypes.c_int),
        ("undecodable", ctypes.c_int),
        ("key_name", ctypes.c_char_p),
        ("key_codes", ctypes.c_int * 2),
        ("key_code_count", ctypes.c_size_t),
        ("types", _Bytes),
        ("label", ctypes.c_char_p),
        ("text", _Bytes),
        ("selection", _Bytes),
        ("ended", ctypes.c_char_p),
        ("json", ctypes.c_void_p),
        ("json_length", ctypes.c_size_t),
    ]


class _Counts(ctypes.Structure):
    _fields_ = [
        ("bytes_checked", ctypes.c_uint64),
        ("sequences", ctypes.c_uint64),
        ("harmful", ctypes.c_uint64),
        ("terminal_sequences", ctypes.c_uint64),
        ("terminal_harmful", ctypes.c_uint64),
        ("status", ctypes.c_int),
    ]


_FOUND = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Finding))

_lib.seqward2_scanner_new.argtypes = [ctypes.c_uint, _FOUND, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
_lib.seqward2_scanner_new.restype = ctypes.c_int
_lib.seqward2_scanner_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.seqward2_scanner_feed.restype = ctypes.c_int
_lib.seqward2_scanner_finish.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Counts)]
_lib.seqward2_scanner_finish.restype = ctypes.c_int
_lib.seqward2_scanner_reset.argtypes = [ctypes.c_void_p]
_lib.seqward2_scanner_reset.restype = ctypes.c_int
_lib.seqward2_scanner_free.argtypes = [ctypes.c_void_p]
_lib.seqward2_scanner_free.restype = None
_WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


class _CopyCounts(ctypes.Structure):
    _fields_ = [
        ("kept", ctypes.c_uint64),
        ("removed", ctypes.c_uint64),
        ("replaced", ctypes.c_uint64),
        ("bytes", ctypes.c_uint64),
    ]


_lib.seqward2_copier_new.argtypes = [_WRITE, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
_lib.seqward2_copier_new.restype = ctypes.c_int
_lib.seqward2_copier_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.seqward2_copier_feed.restype = ctypes.c_int
_lib.seqward2_copier_finish.argtypes = [ctypes.c_void_p, ctypes.POINTER(_CopyCounts)]
_lib.seqward2_copier_finish.restype = ctypes.c_int
_lib.seqward2_copier_reset.argtypes = [ctypes.c_void_p]
_lib.seqward2_copier_reset.restype = ctypes.c_int
_lib.seqward2_copier_free.argtypes = [ctypes.c_void_p]
_lib.seqward2_copier_free.restype = None
_lib.seqward2_render_safe_bound.argtypes = [ctypes.c_size_t]
_lib.seqward2_render_safe_bound.restype = ctypes.c_size_t
_lib.seqward2_render_safe.argtypes = [
    ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]
_lib.seqward2_render_safe.restype = ctypes.c_int


def _check(code):
    if code != 0:
        raise Error(code)


def _bytes_of(data):
    """The bytes of a bytes-like object; TypeError for anything else (an int is no count of NUL bytes, a str no bytes)."""
    if isinstance(data, bytes):
        return data
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("a bytes-like object is required, not %r" % type(data).__name__) from None
    with view:
        return view.tobytes()


def _piece(data):
    """What a call is handed of a bytes-like object, and its length: bytes as they are, a writable buffer in
    place (bytearray, array ...: not copied; the library keeps nothing of it after the call), another
    buffer's bytes copied; TypeError for anything that is not bytes-like."""
    if isinstance(data, bytes):
        return data, len(data)
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("a bytes-like object is required, not %r" % type(data).__name__) from None
    if view.readonly or not view.c_contiguous or view.nbytes == 0:
        with view:
            return view.tobytes(), view.nbytes
    flat = view.cast("B")
    return (ctypes.c_char * flat.nbytes).from_buffer(flat), flat.nbytes


def _options(readings, harmful_only):
    if isinstance(readings, str):
        chosen = {"classic": 0, "all": _TERMINALS}.get(readings)
    else:
        chosen = {("classic",): 0, ("classic", "vt500", "console"): _TERMINALS}.get(tuple(readings))
    if chosen is None:
        raise ValueError("readings must be 'classic', 'all', ['classic'] or ['classic', 'vt500', 'console']: %r"
                         % (readings,))
    return chosen | (_HARMFUL_ONLY if harmful_only else 0)


class Scanner:
    """A scanner fed bytes in pieces of any size: feed() gives the findings
    that ended in the piece, finish() the counts and status at the end (the
    JSON report's "end" object's fields). Its calls hold its lock: a thread
    that calls it while another thread's call runs waits."""

    def __init__(self, readings="classic", harmful_only=False):
        self._handle = None
        self._lock = threading.Lock()
        self._terminals = _options(readings, harmful_only) & _TERMINALS != 0
        self._found = []
        # The callback keeps each finding's object, as the JSON report writes it.
        self._call = _FOUND(self._on_finding)
        handle = ctypes.c_void_p()
        _check(_lib.seqward2_scanner_new(_options(readings, harmful_only), self._call, None, ctypes.byref(handle)))
        self._handle = handle

    def _on_finding(self, _context, finding):
        line = ctypes.string_at(finding.contents.json, finding.contents.json_length)
        self._found.append(json.loads(line)["data"])

    def feed(self, data):
        """Reads the next piece of the input (bytes-like); gives the findings that ended in it."""
        data, length = _piece(data)
        with self._lock:
            _check(_lib.seqward2_scanner_feed(self._handle, data, length))
            return self._take()

    def finish(self):
        """Ends the input; gives the counts and the status (the findings that end with it: findings())."""
        counts = _Counts()
        with self._lock:
            _check(_lib.seqward2_scanner_finish(self._handle, ctypes.byref(counts)))
        end = {
            "bytes_checked": counts.bytes_checked,
            "sequences": counts.sequences,
            "harmful": counts.harmful,
        }
        if self._terminals:
            end["terminal_sequences"] = counts.terminal_sequences
            end["terminal_harmful"] = counts.terminal_harmful
        end["status"] = counts.status
        return end

    def findings(self):
        """The findings handed over since the last feed() (those the end of the input ended)."""
        with self._lock:
            return self._take()

    def reset(self):
        """Readies the scanner for a new input."""
        with self._lock:
            self._found = []
            _check(_lib.seqward2_scanner_reset(self._handle))

    def _take(self):
        found, self._found = self._found, []
        return found

    def close(self):
        """Frees the library's scanner (once a call on another thread has returned)."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            if self._handle:
                _lib.seqward2_scanner_free(self._handle)
                self._handle = None

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class Copier:
    """The safe copy (seqward2 FILE /S) of bytes fed in pieces of any size:
    feed() gives the copy's bytes written so far, finish() the rest; the
    copy is the same whatever the pieces. After finish(), counts holds what
    it kept, removed and replaced and the bytes it read. Its calls hold its
    lock: a thread that calls it while another thread's call runs waits."""

    def __init__(self):
        self._handle = None
        self._lock = threading.Lock()
        self._out = []
        self.counts = None
        self._call = _WRITE(self._on_write)
        handle = ctypes.c_void_p()
        _check(_lib.seqward2_copier_new(self._call, None, ctypes.byref(handle)))
        self._handle = handle

    def _on_write(self, _context, data, length):
        self._out.append(ctypes.string_at(data, length))
        return 0

    def _take(self):
        out, self._out = b"".join(self._out), []
        return out

    def feed(self, data):
        """Copies the next piece (bytes-like); gives the bytes of the copy written so far."""
        data, length = _piece(data)
        with self._lock:
            _check(_lib.seqward2_copier_feed(self._handle, data, length))
            return self._take()

    def finish(self):
        """Ends the input; gives the rest of the copy."""
        counts = _CopyCounts()
        with self._lock:
            _check(_lib.seqward2_copier_finish(self._handle, ctypes.byref(counts)))
            self.counts = {"kept": counts.kept, "removed": counts.removed, "replaced": counts.replaced,
                           "bytes": counts.bytes}
            return self._take()

    def reset(self):
        """Readies the copier for a new input."""
        with self._lock:
            self._out = []
            _check(_lib.seqward2_copier_reset(self._handle))

    def close(self):
        """Frees the library's copier (once a call on another thread has returned)."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            if self._handle:
                _lib.seqward2_copier_free(self._handle)
                self._handle = None

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def safe_copy(data):
    """The safe copy of data (bytes-like), as seqward2 FILE /S writes it: bytes."""
    data = _bytes_of(data)
    with Copier() as copier:
        return copier.feed(data) + copier.finish()


_lib.seqward2_text_copier_new.argtypes = [_WRITE, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
_lib.seqward2_text_copier_new.restype = ctypes.c_int


def plain_text(data):
    """The plain text of data (a bytes-like object), as seqward2 FILE /T writes it: bytes. Every sequence goes,
    colours too; text, TAB, LF and CR stay. Raises TypeError for anything that is not bytes-like."""
    data = _bytes_of(data)
    out = []

    def write(_context, piece, length):
        out.append(ctypes.string_at(piece, length))
        return 0

    call = _WRITE(write)
    handle = ctypes.c_void_p()
    _check(_lib.seqward2_text_copier_new(call, None, ctypes.byref(handle)))
    try:
        _check(_lib.seqward2_copier_feed(handle, data, len(data)))
        _check(_lib.seqward2_copier_finish(handle, None))
    finally:
        _lib.seqward2_copier_free(handle)
    return b"".join(out)


def scan(data, readings="classic", harmful_only=False):
    """The findings in data (bytes-like), in the order of the JSON report."""
    data = _bytes_of(data)
    with Scanner(readings, harmful_only) as scanner:
        found = scanner.feed(data)
        scanner.finish()
        return found + scanner.findings()


def render_safe(data):
    """The safe rendering of data (bytes-like) as the report shows names and texts, as a str for any bytes:
    the rendering leaves a byte that is not part of a well-formed UTF-8 character as it is, and the str has
    U+FFFD for each such byte (render_safe(b"\\xff") == "\\ufffd"); everything else is the rendering's text."""
    data = _bytes_of(data)
    room = _lib.seqward2_render_safe_bound(len(data))
    out = ctypes.create_string_buffer(room)
    written = ctypes.c_size_t()
    _check(_lib.seqward2_render_safe(data, len(data), out, room, ctypes.byref(written)))
    # Each byte the strict decoder cannot take becomes one lone surrogate (U+DC80-U+DCFF), then U+FFFD.
    text = out.raw[:written.value].decode("utf-8", "surrogateescape")
    return text.translate(_NOT_UTF8)


_NOT_UTF8 = {code: 0xFFFD for code in range(0xDC80, 0xDD00)}


# The drawn copy (seqward2 FILE /V), through the library's drawer.
class _DrawCounts(ctypes.Structure):
    _fields_ = [("rows", ctypes.c_uint64), ("width", ctypes.c_int), ("bytes", ctypes.c_uint64)]


_lib.seqward2_drawer_new.argtypes = [_WRITE, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
_lib.seqward2_drawer_new.restype = ctypes.c_int
_lib.seqward2_drawer_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.seqward2_drawer_feed.restype = ctypes.c_int
_lib.seqward2_drawer_finish.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DrawCounts)]
_lib.seqward2_drawer_finish.restype = ctypes.c_int
_lib.seqward2_drawer_free.argtypes = [ctypes.c_void_p]
_lib.seqward2_drawer_free.restype = None


def draw(data):
    """The file data (bytes-like) drawn as seqward2 FILE /V draws it: UTF-8 text rows with SGR colours only, each
    ending with a reset and a line end, as a str."""
    data = _bytes_of(data)
    out = []

    def on_write(_context, written, length):
        out.append(ctypes.string_at(written, length))
        return 0

    call = _WRITE(on_write)
    handle = ctypes.c_void_p()
    _check(_lib.seqward2_drawer_new(call, None, ctypes.byref(handle)))
    try:
        _check(_lib.seqward2_drawer_feed(handle, data, len(data)))
        _check(_lib.seqward2_drawer_finish(handle, None))
    finally:
        _lib.seqward2_drawer_free(handle)
    return b"".join(out).decode("utf-8")

