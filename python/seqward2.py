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

    seqward2.safe_copy(data)        # the safe copy (seqward2 FILE /S): bytes, or str for a str
    seqward2.plain_text(data)       # the text alone (seqward2 FILE /T): bytes, or str for a str
    seqward2.draw(data)             # the file drawn (seqward2 FILE /V): str
    copier = seqward2.Copier()      # copier.feed(piece) -> bytes, copier.finish() -> bytes

    python3 -m seqward2 FILE [switch]   # the seqward2 command's report and exit status

Each finding is a dict with the field names of the command's JSON report
(seqward2 FILE /J): "reading", "offset", "length", "line", "column",
"mnemonic", "name", "severity", "parameters", "details", "sequence", and
for a key reassignment "key" and "types", for a string its "text" and how
it "ended", and so on. Bytes from outside are {"text": str} when they are
UTF-8, else {"bytes": base64}. readings is "classic" (the classic reading)
or "all" (also the readings of today's terminals, vt500 and console, as /A),
or the list the JSON report's "begin" object names; harmful_only=True gives
the harmful findings only (as /R), the counts and status staying.

The data fed is a str or any bytes-like object (bytes, bytearray,
memoryview, array ...); anything else (an int, a float, None, a list ...) is
a TypeError. A str stands for its UTF-8 encoding (with "surrogateescape",
so that a str decoded that way from outside bytes, as os.fsdecode() gives,
stands for those bytes again; another lone surrogate is a
UnicodeEncodeError): offsets and lengths count the bytes of that encoding,
and safe_copy() and plain_text() give a str for a str, bytes for bytes. A
Scanner or Copier may be shared by threads: each holds a lock, and a call
made while another thread's call on the same object runs waits for it; a
Copier gives bytes, for a str fed too (a piece of the copy may end inside a
character). render_safe() gives a str for any data: the library's safe
rendering, in which every byte that is not part of a well-formed UTF-8
character (the rendering leaves those as they are) stands as U+FFFD, one
for each byte, as the JSON report and the safe copy write such bytes; the
str safe_copy() and plain_text() give for a str is made the same way.

The library is the one shipped beside this file (the wheel pip installs
holds it), else the one installed in this module's prefix (cmake --install:
PREFIX/lib/python3/dist-packages/seqward2.py and PREFIX/lib/), else the one
the dynamic loader finds (LD_LIBRARY_PATH, the system's folders).
"""
from __future__ import annotations

import array  # noqa: F401 (the type of the data taken)
import atexit
import base64
import contextlib
import ctypes
import gc
import os
import struct
import sys
import threading
from typing import Any, Dict, Iterator, List, NoReturn, Optional, Sequence, Tuple, TypeVar, Union, overload

__all__ = ["Error", "Scanner", "Copier", "scan", "safe_copy", "plain_text", "render_safe", "draw", "main",
           "__version__"]

# The project's version (project() in CMakeLists.txt; the wheel's build
# writes that one here, and a test holds this line to it).
__version__ = "2.0"

# What the functions take: a bytes-like object, or a str (its UTF-8 encoding).
_Buffer = Union[bytes, bytearray, memoryview, "array.array[Any]"]
Data = Union[str, _Buffer]
# A finding: the "data" of a /J report's finding object.
Finding = Dict[str, Any]

_SONAME = "libseqward2.so.2"
_HERE = os.path.dirname(os.path.abspath(__file__))


def _load() -> ctypes.CDLL:
    # The library shipped beside this file (the wheel's package), else the
    # one installed beside this module's prefix (PREFIX/lib/python3/
    # dist-packages/seqward2.py and PREFIX/lib/libseqward2.so.2), else the
    # one the dynamic loader finds.
    for path in (os.path.join(_HERE, _SONAME), os.path.normpath(os.path.join(_HERE, "..", "..", _SONAME))):
        if os.path.isfile(path):
            return ctypes.CDLL(path)
    return ctypes.CDLL(_SONAME)


_lib = _load()

_TERMINALS = 1
_HARMFUL_ONLY = 2
_NO_JSON = 4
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

    def __init__(self, code: int) -> None:
        super().__init__("libseqward2: %s (%d)" % (_ERRORS.get(code, "error"), code))
        self.code = code


class _Bytes(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_void_p), ("length", ctypes.c_size_t), ("total", ctypes.c_uint64)]


class _Key(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("has_key", ctypes.c_int), ("key", ctypes.c_int), ("types", _Bytes),
                ("skipped", ctypes.c_uint64)]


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
        ("kind", ctypes.c_int),
        ("details", ctypes.c_void_p),
        ("details_length", ctypes.c_size_t),
        ("details_cut", ctypes.c_int),
        ("cut", _Bytes),
        ("typed_back_what", ctypes.c_char_p),
        ("typed_back", _Bytes),
        ("typed_back_cut", ctypes.c_int),
        ("request", _Bytes),
        ("string_parameters", _Bytes),
        ("skipped", ctypes.c_uint64),
        ("clears", ctypes.c_char_p),
        ("locks", ctypes.c_int),
        ("keys", ctypes.POINTER(_Key)),
        ("key_count", ctypes.c_size_t),
        ("keys_total", ctypes.c_uint64),
        ("stopped", ctypes.c_int),
        ("slot", ctypes.c_int),
    ]


class _Repeat(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_uint64), ("line", ctypes.c_uint64), ("column", ctypes.c_uint64),
                ("slot", ctypes.c_uint32), ("unused", ctypes.c_uint32)]


class _Counts(ctypes.Structure):
    _fields_ = [
        ("bytes_checked", ctypes.c_uint64),
        ("sequences", ctypes.c_uint64),
        ("harmful", ctypes.c_uint64),
        ("terminal_sequences", ctypes.c_uint64),
        ("terminal_harmful", ctypes.c_uint64),
        ("status", ctypes.c_int),
    ]


# The finding comes as its address; repeats as the address of an array of them and their count.
_FOUND = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)

_lib.seqward2_scanner_new.argtypes = [ctypes.c_uint, _FOUND, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
_lib.seqward2_scanner_new.restype = ctypes.c_int
_lib.seqward2_scanner_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.seqward2_scanner_feed.restype = ctypes.c_int
_lib.seqward2_scanner_finish.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Counts)]
_lib.seqward2_scanner_finish.restype = ctypes.c_int
_REPEATS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_lib.seqward2_scanner_set_repeats.argtypes = [ctypes.c_void_p, _REPEATS]
_lib.seqward2_scanner_set_repeats.restype = ctypes.c_int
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
_lib.seqward2_text_copier_new.argtypes = [_WRITE, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
_lib.seqward2_text_copier_new.restype = ctypes.c_int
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


def _check(code: int) -> None:
    if code != 0:
        raise Error(code)


def _bytes_of(data: Data) -> bytes:
    """The bytes of a str (UTF-8) or a bytes-like object; TypeError for anything else (an int is no count of
    NUL bytes)."""
    if isinstance(data, bytes):
        return data
    if isinstance(data, str):
        return data.encode("utf-8", "surrogateescape")
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("a bytes-like object is required, not %r" % type(data).__name__) from None
    with view:
        return view.tobytes()


def _text_of(data: bytes) -> str:
    """The str of bytes the library wrote: UTF-8, with U+FFFD for each byte that is not part of a well-formed
    character."""
    # Each byte the strict decoder cannot take becomes one lone surrogate (U+DC80-U+DCFF), then U+FFFD.
    return data.decode("utf-8", "surrogateescape").translate(_NOT_UTF8)


_NOT_UTF8 = {code: 0xFFFD for code in range(0xDC80, 0xDD00)}


def _piece(data: Data) -> Tuple[Any, int]:
    """What a call is handed of a str or a bytes-like object, and its length: bytes as they are, a str's UTF-8
    encoding, a writable buffer in place (bytearray, array ...: not copied; the library keeps nothing of it
    after the call), another buffer's bytes copied; TypeError for anything else."""
    if isinstance(data, bytes):
        return data, len(data)
    if isinstance(data, str):
        encoded = _bytes_of(data)
        return encoded, len(encoded)
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("a bytes-like object is required, not %r" % type(data).__name__) from None
    if view.readonly or not view.c_contiguous or view.nbytes == 0:
        with view:
            return view.tobytes(), view.nbytes
    flat = view.cast("B")
    return (ctypes.c_char * flat.nbytes).from_buffer(flat), flat.nbytes


def _options(readings: Union[str, Sequence[str]], harmful_only: bool) -> int:
    if isinstance(readings, str):
        chosen = {"classic": 0, "all": _TERMINALS}.get(readings)
    else:
        chosen = {("classic",): 0, ("classic", "vt500", "console"): _TERMINALS}.get(tuple(readings))
    if chosen is None:
        raise ValueError("readings must be 'classic', 'all', ['classic'] or ['classic', 'vt500', 'console']: %r"
                         % (readings,))
    return chosen | (_HARMFUL_ONLY if harmful_only else 0)


# Findings as dicts, made from the values of the library's seqward2_finding
# in the order of the JSON report's fields.

_PARAMETER_DEFAULT = -(1 << 63)
# Off: every finding handed whole and its dict made from all its values (to
# measure what the library's repeats of short classic findings give).
_KEEP_SHORT = True
# A repeat's values, as the library writes them, and the slots it names (SEQWARD2_REPEAT_SLOTS).
_REPEAT = struct.Struct("=QQQII")
_REPEAT_SLOTS = 256
if _REPEAT.size != ctypes.sizeof(_Repeat):
    raise ImportError("seqward2: a repeat of %d bytes, not %d" % (ctypes.sizeof(_Repeat), _REPEAT.size))


def _raw(b: Any) -> bytes:
    """The bytes a seqward2_bytes holds."""
    return ctypes.string_at(b.bytes, b.length) if b.length else b""


def _value(data: bytes) -> Dict[str, str]:
    """Bytes from outside as the report writes them: {"text": ...} when they are UTF-8, else {"bytes": base64}."""
    try:
        return {"text": data.decode("utf-8")}
    except UnicodeDecodeError:
        return {"bytes": base64.b64encode(data).decode("ascii")}


def _put(made: Finding, key: str, b: Any) -> None:
    """A field of bytes from outside, and its real length ("KEY_total") when they are cut."""
    made[key] = _value(_raw(b))
    if b.total > b.length:
        made[key + "_total"] = b.total


def _name(text: bytes) -> str:
    """The str of a text the library wrote (U+FFFD for each byte that is not part of a well-formed character)."""
    try:
        return text.decode("utf-8")
    except UnicodeDecodeError:
        return _text_of(text)


def _details(f: Any) -> List[str]:
    if not f.details_length:
        return []
    return _name(ctypes.string_at(f.details, f.details_length)).split("\n")[:-1]


def _reassignment(f: Any, made: Finding) -> None:
    if f.undecodable:
        made["undecodable"] = True
    else:
        made["key"] = {"name": _name(f.key_name), "codes": list(f.key_codes[:f.key_code_count])}
        _put(made, "types", f.types)


def _finding(f: Any) -> Finding:
    """The dict of a finding, from its values."""
    made: Finding = {"reading": f.reading_name.decode("ascii"), "offset": f.offset, "length": f.length,
                     "line": f.line, "column": f.column, "mnemonic": _name(f.mnemonic), "name": _name(f.name),
                     "severity": f.severity_name.decode("ascii")}
    classic = f.reading == 0
    if not classic:
        made["form"] = _name(f.form)
    if classic or f.parameters:
        values = f.parameters[:f.parameter_count] if f.parameter_count else []
        made["parameters"] = values if classic else [None if v == _PARAMETER_DEFAULT else v for v in values]
        if f.parameters_cut:
            made["parameters_cut"] = True
    made["details"] = _details(f)
    if f.details_cut:
        made["details_cut"] = True
    made["sequence"] = _value(_raw(f.sequence))
    kind = f.kind
    if kind == 0:  # nothing more, or a key reassignment's fields
        if f.reassignment:
            _reassignment(f, made)
    elif kind == 1:  # a request, and what it types back
        if f.typed_back_what is not None:
            made["typed_back_what"] = _name(f.typed_back_what)
            if f.typed_back.bytes:
                _put(made, "typed_back", f.typed_back)
            else:
                made["typed_back"] = None
            if f.typed_back_cut:
                made["typed_back_cut"] = True
    elif kind == 2:  # a text
        _put(made, "text", f.text)
    elif kind == 3 or kind == 4:  # a string (read on past an 8-bit byte)
        if kind == 4:
            made["read_on"] = True
        if kind == 3 and f.selection.bytes:
            _put(made, "selection", f.selection)
        else:
            made["label"] = _name(f.label)
            _put(made, "text", f.text)
    elif kind == 5:  # a copied text
        _put(made, "request", f.request)
        _put(made, "text", f.text)
    elif kind == 6:  # a clipboard write
        if f.selection.bytes:
            _put(made, "selection", f.selection)
        if f.string_parameters.bytes:
            _put(made, "parameters", f.string_parameters)
        _put(made, "text", f.text)
        if f.skipped:
            made["skipped"] = f.skipped
    elif kind == 7:  # user-defined keys
        made["clears"] = _name(f.clears)
        made["locks"] = bool(f.locks)
        keys = []
        for i in range(f.key_count):
            key = f.keys[i]
            one: Finding = {"name": None if key.name is None else _name(key.name),
                            "key": key.key if key.has_key else None}
            _put(one, "types", key.types)
            if key.skipped:
                one["skipped"] = key.skipped
            keys.append(one)
        made["keys"] = keys
        if f.keys_total > f.key_count:
            made["keys_total"] = f.keys_total
        if f.stopped:
            made["stopped"] = True
    if f.cut.bytes:
        made["cut"] = _name(_raw(f.cut))
    if kind >= 3:
        made["ended"] = _name(f.ended)
    return made


# Off: the cyclic garbage collector runs while the findings are made (to
# measure what pausing it gives).
_PAUSE_COLLECTOR = True
# Off: the findings a long input gives are left in the collector's youngest
# generation when it runs again (to measure what moving them on gives).
_MOVE_ON = True
# The input a call reads from which its findings are moved on: a shorter one makes few.
_MOVE_ON_FROM = 256 * 1024


@contextlib.contextmanager
def _collector_paused(length: int) -> Iterator[None]:
    """The cyclic garbage collector paused, when it runs, for a call that makes findings: each finding's dict and
    lists are new objects that live on, and its runs over them, which find nothing to free, took about as long as
    making them. For a long input (length bytes), what is young is looked at first, and what the call made is
    moved on to the oldest generation at its end (gc.freeze() and gc.unfreeze(): no pass over it, nor over what
    other threads made meanwhile), when nothing is frozen: the collector looks at the findings in its next full
    run, as at whatever lives on."""
    if not (_PAUSE_COLLECTOR and gc.isenabled()):
        yield
        return
    move_on = _MOVE_ON and length >= _MOVE_ON_FROM and gc.get_freeze_count() == 0
    if move_on:
        gc.collect(1)
    gc.disable()
    try:
        yield
    finally:
        if move_on and gc.get_freeze_count() == 0:
            gc.freeze()
            gc.unfreeze()
        gc.enable()


def _collector(found: List[Finding]) -> Tuple[Any, Any]:
    """The scanner's callbacks: each appends the dicts of the findings it is handed to found. A finding handed
    whole with a slot is kept in it: its dict, its parameters and detail lines, and its "sequence" dict (strs
    alone, which the collector does not track, nor a copy of it); a repeat is a copy of the one kept, with its
    own position and its own lists and dict."""
    kept: List[Any] = [None] * _REPEAT_SLOTS
    append = found.append
    repeats = _REPEAT.iter_unpack

    def on_finding(_context: Optional[int], address: int) -> None:
        finding = _Finding.from_address(address)
        made = _finding(finding)
        slot = finding.slot
        if slot:
            kept[slot - 1] = (made.copy(), list(made["parameters"]), list(made["details"]), dict(made["sequence"]))
        append(made)

    def on_repeats(_context: Optional[int], address: int, count: int) -> None:
        for offset, line, column, slot, _ in repeats(ctypes.string_at(address, count * _REPEAT.size)):
            made, parameters, details, sequence = kept[slot - 1]
            made = made.copy()
            made["offset"] = offset
            made["line"] = line
            made["column"] = column
            made["parameters"] = parameters[:]
            made["details"] = details[:]
            made["sequence"] = sequence.copy()
            append(made)

    return on_finding, on_repeats


class _Held:
    """What a library object of this module shares: its handle and lock, freed once (by close(), a with block's
    end, or when it is collected), never while another thread's call on it runs."""

    _handle: Optional[ctypes.c_void_p]
    _lock: threading.Lock

    def _free(self, handle: ctypes.c_void_p) -> None:
        raise NotImplementedError

    def close(self) -> None:
        """Frees the library's object (once a call on another thread has returned)."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            if self._handle:
                self._free(self._handle)
                self._handle = None

    def __del__(self) -> None:
        self.close()

    def __enter__(self: "_Self") -> "_Self":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()


_Self = TypeVar("_Self", bound=_Held)


class Scanner(_Held):
    """A scanner fed bytes in pieces of any size: feed() gives the findings
    that ended in the piece, finish() the counts and status at the end (the
    JSON report's "end" object's fields). Its calls hold its lock: a thread
    that calls it while another thread's call runs waits."""

    def __init__(self, readings: Union[str, Sequence[str]] = "classic", harmful_only: bool = False) -> None:
        self._handle: Optional[ctypes.c_void_p] = None
        self._lock = threading.Lock()
        self._given = _options(readings, harmful_only)
        self._terminals = self._given & _TERMINALS != 0
        self._found: List[Finding] = []
        # The callbacks keep each finding's dict, made from its values (the library writes no JSON).
        on_finding, on_repeats = _collector(self._found)
        self._call = _FOUND(on_finding)
        self._repeats = _REPEATS(on_repeats)
        handle = ctypes.c_void_p()
        _check(_lib.seqward2_scanner_new(_options(readings, harmful_only) | _NO_JSON, self._call, None,
                                         ctypes.byref(handle)))
        self._handle = handle
        self._repeated = _KEEP_SHORT
        if self._repeated:
            _check(_lib.seqward2_scanner_set_repeats(handle, self._repeats))

    def feed(self, data: Data) -> List[Finding]:
        """Reads the next piece of the input (str or bytes-like); gives the findings that ended in it."""
        data, length = _piece(data)
        with self._lock, _collector_paused(length):
            _check(_lib.seqward2_scanner_feed(self._handle, data, length))
            return self._take()

    def finish(self) -> Dict[str, int]:
        """Ends the input; gives the counts and the status (the findings that end with it: findings())."""
        counts = _Counts()
        with self._lock, _collector_paused(0):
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

    def findings(self) -> List[Finding]:
        """The findings handed over since the last feed() (those the end of the input ended)."""
        with self._lock:
            return self._take()

    def reset(self) -> None:
        """Readies the scanner for a new input."""
        with self._lock:
            self._found.clear()
            _check(_lib.seqward2_scanner_reset(self._handle))

    def _take(self) -> List[Finding]:
        found = self._found[:]
        self._found.clear()
        return found

    def _free(self, handle: ctypes.c_void_p) -> None:
        _lib.seqward2_scanner_free(handle)


class Copier(_Held):
    """The safe copy (seqward2 FILE /S) of bytes fed in pieces of any size,
    or with plain=True the plain text (seqward2 FILE /T): feed() gives the
    copy's bytes written so far, finish() the rest; the copy is the same
    whatever the pieces. After finish(), counts holds what
    it kept, removed and replaced and the bytes it read. Its calls hold its
    lock: a thread that calls it while another thread's call runs waits."""

    def __init__(self, plain: bool = False) -> None:
        self._handle: Optional[ctypes.c_void_p] = None
        self._lock = threading.Lock()
        self._out: List[bytes] = []
        self.counts: Optional[Dict[str, int]] = None
        self._call = _WRITE(self._on_write)
        handle = ctypes.c_void_p()
        make = _lib.seqward2_text_copier_new if plain else _lib.seqward2_copier_new
        _check(make(self._call, None, ctypes.byref(handle)))
        self._handle = handle

    def _on_write(self, _context: Optional[int], data: Optional[int], length: int) -> int:
        self._out.append(ctypes.string_at(data or 0, length))
        return 0

    def _take(self) -> bytes:
        out, self._out = b"".join(self._out), []
        return out

    def feed(self, data: Data) -> bytes:
        """Copies the next piece (str or bytes-like); gives the bytes of the copy written so far."""
        data, length = _piece(data)
        with self._lock:
            _check(_lib.seqward2_copier_feed(self._handle, data, length))
            return self._take()

    def finish(self) -> bytes:
        """Ends the input; gives the rest of the copy."""
        counts = _CopyCounts()
        with self._lock:
            _check(_lib.seqward2_copier_finish(self._handle, ctypes.byref(counts)))
            self.counts = {"kept": counts.kept, "removed": counts.removed, "replaced": counts.replaced,
                           "bytes": counts.bytes}
            return self._take()

    def reset(self) -> None:
        """Readies the copier for a new input."""
        with self._lock:
            self._out = []
            _check(_lib.seqward2_copier_reset(self._handle))

    def _free(self, handle: ctypes.c_void_p) -> None:
        _lib.seqward2_copier_free(handle)


@overload
def safe_copy(data: str) -> str: ...
@overload
def safe_copy(data: _Buffer) -> bytes: ...
def safe_copy(data: Data) -> Union[str, bytes]:
    """The safe copy of data, as seqward2 FILE /S writes it: bytes for a bytes-like object, a str for a str."""
    raw = _bytes_of(data)
    with Copier() as copier:
        copy = copier.feed(raw) + copier.finish()
    return _text_of(copy) if isinstance(data, str) else copy


@overload
def plain_text(data: str) -> str: ...
@overload
def plain_text(data: _Buffer) -> bytes: ...
def plain_text(data: Data) -> Union[str, bytes]:
    """The plain text of data, as seqward2 FILE /T writes it: bytes for a bytes-like object, a str for a str.
    Every sequence goes, colours too; text, TAB, LF and CR stay. Raises TypeError for anything that is neither
    a str nor bytes-like."""
    raw = _bytes_of(data)
    with Copier(plain=True) as copier:
        text = copier.feed(raw) + copier.finish()
    return _text_of(text) if isinstance(data, str) else text


# Off: every scan() makes a scanner of its own and frees it (to measure what keeping one gives).
_KEEP_SCANNER = True
# The scanner the last scan() used, readied for a new input: a new one is some 9 MB set up afresh, which takes
# longer than the scan of a short input.
_idle: List["Scanner"] = []


@atexit.register
def _free_idle() -> None:
    while _idle:
        _idle.pop().close()


def scan(data: Data, readings: Union[str, Sequence[str]] = "classic", harmful_only: bool = False) -> List[Finding]:
    """The findings in data (str or bytes-like), in the order of the JSON report."""
    data = _bytes_of(data)
    options = _options(readings, harmful_only)
    try:
        scanner: Optional[Scanner] = _idle.pop()
    except IndexError:
        scanner = None
    if scanner is not None and (scanner._given, scanner._repeated) != (options, _KEEP_SHORT):
        scanner.close()
        scanner = None
    if scanner is None:
        scanner = Scanner(readings, harmful_only)
    try:
        found = scanner.feed(data)
        scanner.finish()
        found += scanner.findings()
        if _KEEP_SCANNER:
            scanner.reset()
            _idle.append(scanner)
            scanner = None
            # Another thread's scan() may have put its own back meanwhile: one is kept.
            while len(_idle) > 1:
                _idle.pop(0).close()
    finally:
        if scanner is not None:
            scanner.close()
    return found


def render_safe(data: Data) -> str:
    """The safe rendering of data (str or bytes-like) as the report shows names and texts, as a str for any bytes:
    the rendering leaves a byte that is not part of a well-formed UTF-8 character as it is, and the str has
    U+FFFD for each such byte (render_safe(b"\\xff") == "\\ufffd"); everything else is the rendering's text."""
    data = _bytes_of(data)
    room = _lib.seqward2_render_safe_bound(len(data))
    out = ctypes.create_string_buffer(room)
    written = ctypes.c_size_t()
    _check(_lib.seqward2_render_safe(data, len(data), out, room, ctypes.byref(written)))
    return _text_of(out.raw[:written.value])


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


def draw(data: Data) -> str:
    """The file data (str or bytes-like) drawn as seqward2 FILE /V draws it: UTF-8 text rows with SGR colours
    only, each ending with a reset and a line end, as a str."""
    raw = _bytes_of(data)
    out: List[bytes] = []

    def on_write(_context: Any, written: Any, length: int) -> int:
        out.append(ctypes.string_at(written, length))
        return 0

    call = _WRITE(on_write)
    handle = ctypes.c_void_p()
    _check(_lib.seqward2_drawer_new(call, None, ctypes.byref(handle)))
    try:
        _check(_lib.seqward2_drawer_feed(handle, raw, len(raw)))
        _check(_lib.seqward2_drawer_finish(handle, None))
    finally:
        _lib.seqward2_drawer_free(handle)
    return _text_of(b"".join(out))


def _program() -> str:
    """The seqward2 command: the one shipped beside this file (the wheel's package), else the one installed
    in this module's prefix (PREFIX/bin/seqward2), else the one on the PATH."""
    for path in (os.path.join(_HERE, "seqward2"),
                 os.path.normpath(os.path.join(_HERE, "..", "..", "..", "bin", "seqward2"))):
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return "seqward2"


def main(arguments: Optional[Sequence[str]] = None) -> NoReturn:
    """python -m seqward2 FILE [switch]: runs the seqward2 command with the arguments (those of this process
    when none are given) in this process's place, so that its output, its standard streams, the key it may
    wait for and its exit status are the command's own."""
    given = list(sys.argv[1:] if arguments is None else arguments)
    program = _program()
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execvp(program, [program] + given)
    except OSError as failure:
        # The path is shown through the safe rendering, as the command shows names.
        sys.stderr.write("python -m seqward2: cannot run %s: %s\n" % (render_safe(os.fsencode(program)),
                                                                      failure.strerror))
        sys.exit(127)


if __name__ == "__main__":
    main()
