#include "copy.h"

#include <cstring>

#include "speed.h"
#include "text.h"

namespace {

using Byte = unsigned char;

// U+FFFD, what stands for a byte that is no part of a well-formed character.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Text bytes kept as they stand: printable ASCII, and BS, TAB, LF and CR,
// which only move the cursor (the plain text keeps TAB, LF and CR, not BS).
// The other C0 controls and DEL are dropped; bytes from 0x80 up are kept
// only inside a well-formed character.
enum TextClass : uint8_t { kKeptByte, kDroppedByte, kHighByte };

struct TextClasses {
    uint8_t of[256];
};

constexpr TextClasses makeTextClasses(bool plain) {
    TextClasses classes = {};
    for (int b = 0; b < 0x20; ++b) classes.of[b] = kDroppedByte;
    if (!plain) classes.of[0x08] = kKeptByte;
    classes.of[0x09] = kKeptByte;
    classes.of[0x0A] = kKeptByte;
    classes.of[0x0D] = kKeptByte;
    classes.of[0x7F] = kDroppedByte;
    for (int b = 0x80; b < 0x100; ++b) classes.of[b] = kHighByte;
    return classes;
}
// At SafeCopy::textOnly: the safe copy's classes, and the plain text's.
constexpr TextClasses kTextClasses[2] = {makeTextClasses(false), makeTextClasses(true)};

// A character that shows other than its bytes say (text.h's
// formatShowsOtherwise): the copy writes each as the safe rendering names it
// ("<U+202E>"); the marks U+200E and U+200F, which right-to-left text needs,
// stand as they are.
bool showsOtherwise(const unsigned char* character) { return formatShowsOtherwise(safeFormatCharacter(character)); }

// ---------------------------------------------------------------------------
// The spans of the classic and the restarting readings.

void takeHead(SafeCopy& c, CopySpans& list) {
    const CopySpan& span = list.spans[list.head++];
    if (span.end + 1 > c.dropNext) c.dropNext = span.end + 1;
}

void push(SafeCopy& c, CopySpans& list, uint64_t start, uint64_t end) {
    if (list.count == kCopySpans) {
        // Only a reading far ahead of the VT500 one fills the list: what it
        // cannot hold is dropped now, never shown.
        if (list.head == list.count) {
            list.head = 0;
            list.count = 0;
        } else {
            takeHead(c, list);
            std::memmove(list.spans, list.spans + list.head, (list.count - list.head) * sizeof list.spans[0]);
            list.count -= list.head;
            list.head = 0;
        }
    }
    list.spans[list.count++] = CopySpan{start, end};
}

void compact(CopySpans& list) {
    if (list.head == 0) return;
    std::memmove(list.spans, list.spans + list.head, (list.count - list.head) * sizeof list.spans[0]);
    list.count -= list.head;
    list.head = 0;
}

void onClassicHeld(SafeCopy& c) {
    const ClassicSequence& s = c.target.heldSequence;
    push(c, c.classicSpans, classicStart(s), s.endOffset);
    c.target.held = false;
}

void onConsoleSequence(void* context, const ConsoleSequence& sequence) {
    SafeCopy& c = *static_cast<SafeCopy*>(context);
    push(c, c.consoleSpans, sequence.startOffset, sequence.endOffset);
}

// The stretch being dropped takes in every sequence of the other readings
// that begins inside it, and what they take, also one still open (it takes
// at least what its reading has read).
void extend(SafeCopy& c) {
    for (;;) {
        const uint64_t before = c.dropNext;
        while (c.classicSpans.head < c.classicSpans.count && c.classicSpans.spans[c.classicSpans.head].start < c.dropNext) {
            takeHead(c, c.classicSpans);
        }
        while (c.consoleSpans.head < c.consoleSpans.count && c.consoleSpans.spans[c.consoleSpans.head].start < c.dropNext) {
            takeHead(c, c.consoleSpans);
        }
        if (c.classic.state == Scanner::kCollecting) {
            const uint64_t start = c.classic.position - 2 - c.classic.collected - c.classic.beyond;
            if (start < c.dropNext && c.classic.position > c.dropNext) c.dropNext = c.classic.position;
        }
        if (consoleCollecting(c.console) && c.console.startOffset < c.dropNext && c.console.position > c.dropNext) {
            c.dropNext = c.console.position;
        }
        if (c.dropNext == before) return;
    }
}

// The first byte where another reading's sequence begins, from offset on.
uint64_t nextOtherStart(const SafeCopy& c) {
    uint64_t next = UINT64_MAX;
    if (c.classicSpans.head < c.classicSpans.count) next = c.classicSpans.spans[c.classicSpans.head].start;
    if (c.consoleSpans.head < c.consoleSpans.count && c.consoleSpans.spans[c.consoleSpans.head].start < next) {
        next = c.consoleSpans.spans[c.consoleSpans.head].start;
    }
    if (c.classic.state == Scanner::kCollecting) {
        const uint64_t start = c.classic.position - 2 - c.classic.collected - c.classic.beyond;
        if (start < next) next = start;
    }
    if (consoleCollecting(c.console) && c.console.startOffset < next) next = c.console.startOffset;
    return next;
}

// ---------------------------------------------------------------------------
// Text.

// Bytes written as they stand; a short run is put in place without the
// general write's loop.
inline void writeRaw(ReportSink& out, const Byte* data, size_t length) {
    if (length <= kSequenceReportMax) {
        char* const at = sinkReserve(out, length);
        std::memcpy(at, data, length);
        sinkCommit(out, at + length);
    } else {
        sinkWrite(out, reinterpret_cast<const char*>(data), length);
    }
}


// count is at most 4: the bytes of one character cut short, or one byte.
void writeReplacements(SafeCopy& c, size_t count) {
    char* at = sinkReserve(*c.out, 4 * (sizeof kReplacement - 1));
    for (size_t i = 0; i < count; ++i) at = putLiteral(at, kReplacement);
    sinkCommit(*c.out, at);
    c.counts.replaced += count;
}

// A character whose first bytes came, cut short: each of its bytes is replaced.
void flushPending(SafeCopy& c) {
    if (c.pendingLength == 0) return;
    writeReplacements(c, c.pendingLength);
    c.pendingLength = 0;
    c.utf8 = kVtUtf8Fresh;
}

#if !defined(SEQWARD2_NO_TEXT_CHUNKS)
// Bytes of text read afresh (no character open) in chunks, each written into
// room taken once: a byte kept as it stands, a character read whole where
// the text holds it all, a byte of no character replaced. Gives where it
// stopped: at the text's end (a character it cuts off waits as the pending
// bytes) or with a character open.
constexpr size_t kTextChunk = 256;
// Every byte read writes at most three (a replacement; a character named
// writes kSafeFormatNameLength for its three bytes), and a character begun
// near the chunk's end may take three bytes more.
constexpr size_t kTextChunkRoom = 3 * (kTextChunk + 3);
static_assert(kSafeFormatNameLength <= size_t{3} * 3, "a named character fits the room of its bytes");

// The k bytes at data, read: a character when whole (and not a C1 control's
// form, C2 80 to C2 9F, never text), written as it stands or named when it
// shows other than it is; else no character, each of its bytes replaced.
// Gives the end of what it wrote at out, the replacements counted.
inline char* putRead(char* out, const Byte* data, size_t k, bool whole, uint64_t& replaced) {
    if (!whole || k == 1 || (data[0] == 0xC2 && data[1] < 0xA0)) {
        for (size_t j = 0; j < k; ++j) out = putLiteral(out, kReplacement);
        replaced += k;
        return out;
    }
    if (k == 3 && showsOtherwise(data)) {
        ++replaced;
        return out + renderSafe(reinterpret_cast<const char*>(data), 3, out);
    }
    return putBytes(out, reinterpret_cast<const char*>(data), k);
}

size_t writeChunk(SafeCopy& c, const Byte* data, size_t i, size_t length) {
    const TextClasses& classes = kTextClasses[c.textOnly];
    const size_t end = length - i > kTextChunk ? i + kTextChunk : length;
    char* out = sinkReserve(*c.out, kTextChunkRoom);
    uint64_t replaced = 0;
    while (i < end) {
        const Byte b = data[i];
        const uint8_t kind = classes.of[b];
        if (kind == kKeptByte) {
            *out++ = static_cast<char>(b);
            ++i;
            continue;
        }
        if (kind == kDroppedByte) {
            ++i;
            continue;
        }
        VtUtf8 s = vtUtf8Next(kVtUtf8Fresh, b);
        size_t k = 1;
        while (s.need != 0 && i + k < length && data[i + k] >= s.low && data[i + k] <= s.high) {
            s = vtUtf8Next(s, data[i + k]);
            ++k;
        }
        if (s.need != 0 && i + k == length) {
            std::memcpy(c.pending, data + i, k);
            c.pendingLength = static_cast<uint8_t>(k);
            c.utf8 = s;
            i = length;
            break;
        }
        // A byte that broke a character off is read afresh.
        out = putRead(out, data + i, k, s.need == 0, replaced);
        i += k;
    }
    sinkCommit(*c.out, out);
    c.counts.replaced += replaced;
    return i;
}
#endif

// Text bytes at offset, as the VT500 reading read them.
void writeText(SafeCopy& c, uint64_t offset, const Byte* data, size_t length) {
    if (c.pendingLength != 0 && offset != c.pendingEnd) flushPending(c);
    ReportSink& out = *c.out;
    const TextClasses& classes = kTextClasses[c.textOnly];
    size_t i = 0;
    while (i < length) {
        if (c.utf8.need != 0) {
            const Byte b = data[i];
            if (b >= c.utf8.low && b <= c.utf8.high) {
                c.pending[c.pendingLength++] = b;
                c.utf8 = vtUtf8Next(c.utf8, b);
                ++i;
                if (c.utf8.need == 0) {
                    // Complete; C2 80 to C2 9F are controls, never text.
                    if (c.pending[0] == 0xC2 && c.pending[1] < 0xA0) {
                        writeReplacements(c, c.pendingLength);
                    } else if (c.pendingLength == 3 && showsOtherwise(c.pending)) {
                        char* const at = sinkReserve(out, kSafeFormatNameLength);
                        sinkCommit(out, at + renderSafe(reinterpret_cast<const char*>(c.pending), 3, at));
                        ++c.counts.replaced;
                    } else {
                        char* const at = sinkReserve(out, sizeof c.pending);
                        sinkCommit(out, putBytes(at, reinterpret_cast<const char*>(c.pending), c.pendingLength));
                    }
                    c.pendingLength = 0;
                }
                continue;
            }
            flushPending(c);
        }
#if !defined(SEQWARD2_NO_TEXT_CHUNKS)
        i = writeChunk(c, data, i, length);
        continue;
#endif
        // A run of bytes kept as they stand.
        size_t run = i;
        while (run < length && classes.of[data[run]] == kKeptByte) ++run;
        if (run > i) {
            writeRaw(out, data + i, run - i);
            i = run;
            if (i == length) break;
        }
        const Byte b = data[i++];
        if (classes.of[b] == kDroppedByte) continue;
        c.utf8 = vtUtf8Next(kVtUtf8Fresh, b);
        if (c.utf8.need != 0) {
            c.pending[0] = b;
            c.pendingLength = 1;
        } else {
            writeReplacements(c, 1);
        }
    }
    c.pendingEnd = offset + length;
}

// ---------------------------------------------------------------------------
// What the VT500 reading found.

// Bytes from start to end are no text: dropped, with all that other readings
// take from there on.
void drop(SafeCopy& c, uint64_t start, uint64_t end) {
    flushPending(c);
    extend(c);
    if (start >= c.dropNext) ++c.counts.removed;
    if (end + 1 > c.dropNext) c.dropNext = end + 1;
    extend(c);
}

bool sameSpan(const CopySpans& list, uint64_t start, uint64_t end) {
    return list.head < list.count && list.spans[list.head].start == start && list.spans[list.head].end == end;
}

// A control sequence of a kept kind is kept when the classic and the
// restarting readings take exactly the same bytes for a sequence, and no
// other reading's sequence reaches into it.
// TAB, LF, CR and BS: the controls that only move the cursor (BS not in the plain text).
inline bool isMove(const SafeCopy& c, Byte b) { return b < 0x20 && kTextClasses[c.textOnly].of[b] == kKeptByte; }

// The moving controls inside the CSI from start to end (its final byte in
// the piece in hand), in order, into moves; false when there are more than
// kCopyControls.
bool movesInside(const SafeCopy& c, uint64_t start, uint64_t end, Byte* moves, size_t& count) {
    count = 0;
    if (c.controlsOf == start) {
        if (c.controlCount > kCopyControls) return false;
        count = static_cast<size_t>(c.controlCount);
        std::memcpy(moves, c.controls, count);
    }
    if (c.piece == nullptr || end < c.pieceStart) return true;
    for (uint64_t at = start > c.pieceStart ? start : c.pieceStart; at < end; ++at) {
        const Byte b = c.piece[at - c.pieceStart];
        if (!isMove(c, b)) continue;
        if (count == kCopyControls) return false;
        moves[count++] = b;
    }
    return true;
}

// The moving controls of the VT500 reading's CSI still open at the end of
// the piece (or of the ESC that may begin one, in a string too), kept for the piece that ends it.
void noteMoves(SafeCopy& c, size_t length) {
    const uint8_t state = c.vt.state;
    if (state != kVtEscape && state != kVtStringEscape && state != kVtCsiEntry && state != kVtCsiParam &&
        state != kVtCsiIntermediate) {
        return;
    }
    const uint64_t start = state == kVtStringEscape ? c.vt.escOffset : c.vt.startOffset;
    if (c.controlsOf != start) {
        c.controlsOf = start;
        c.controlCount = 0;
    }
    const uint64_t from = start > c.pieceStart ? start - c.pieceStart : 0;
    for (size_t i = static_cast<size_t>(from); i < length; ++i) {
        if (!isMove(c, c.piece[i])) continue;
        if (c.controlCount < kCopyControls) c.controls[c.controlCount] = c.piece[i];
        ++c.controlCount;
    }
}

// A control sequence of a kept kind is kept when the classic and the
// restarting readings take exactly the same bytes for a sequence, and no
// other reading's sequence reaches into it. The TAB, LF, CR and BS inside it,
// which a terminal runs where they stand, are written before it, so that the
// screen is the same.
bool keep(SafeCopy& c, const VtSequence& sequence, uint64_t start, uint64_t end) {
    extend(c);
    if (start < c.dropNext || !sameSpan(c.classicSpans, start, end) || !sameSpan(c.consoleSpans, start, end)) {
        return false;
    }
    Byte moves[kCopyControls];
    size_t moveCount = 0;
    // ESC "[" and what the reading collected: any other byte is a control inside.
    if (end - start + 1 > 2 + sequence.textLength && !movesInside(c, start, end, moves, moveCount)) return false;
    flushPending(c);
    ++c.classicSpans.head;
    ++c.consoleSpans.head;
    char* at = sinkReserve(*c.out, kCopyControls + kCopyCanonicalMax);
    at = putBytes(at, reinterpret_cast<const char*>(moves), moveCount);
    // The plain text keeps none: the sequence is removed, its moves written.
    if (c.textOnly) {
        ++c.counts.removed;
    } else {
        ++c.counts.kept;
        at = copyCanonical(sequence, at);
    }
    sinkCommit(*c.out, at);
    return true;
}

void onText(SafeCopy& c, uint64_t offset, const Byte* data, size_t length) {
    while (length > 0) {
        extend(c);
        if (offset < c.dropNext) {
            const uint64_t covered = c.dropNext - offset;
            const size_t skip = covered < length ? static_cast<size_t>(covered) : length;
            offset += skip;
            data += skip;
            length -= skip;
            continue;
        }
        // Another reading's sequence begins at a byte the VT500 reading
        // never takes for text (ESC, or an 8-bit CSI); should one begin
        // inside the text all the same, the text stops there.
        const uint64_t other = nextOtherStart(c);
        const size_t take = other - offset < length ? static_cast<size_t>(other - offset) : length;
        writeText(c, offset, data, take);
        offset += take;
        data += take;
        length -= take;
        if (length > 0) drop(c, offset, offset);
    }
}

// Text of a screen-style title, read as the report of today's terminals
// reads it: up to CAN or SUB (which are no part of it), or up to the next
// event; dropped with the ESC k before it.
void onTitleText(SafeCopy& c, const VtEvent& event) {
    const uint64_t first = event.offset + 1 - event.length;
    size_t title = 0;
    while (title < event.length && event.data[title] != 0x18 && event.data[title] != 0x1A) ++title;
    flushPending(c);
    if (first + title > c.dropNext) c.dropNext = first + title;
    extend(c);
    if (title == event.length) return;
    c.inTitle = false;
    onText(c, first + title, event.data + title, event.length - title);
}

void takeVtEvent(SafeCopy& c, const VtEvent& event) {
    // A title ends at any other event; its ESC \ is dropped with it, one stretch.
    if (c.inTitle && event.kind != VtEventKind::kText) {
        c.inTitle = false;
        if (event.kind == VtEventKind::kEsc && event.sequence->intermediateCount == 0 &&
            event.sequence->finalByte == '\\') {
            flushPending(c);
            if (event.offset + 1 > c.dropNext) c.dropNext = event.offset + 1;
            extend(c);
            return;
        }
    }
    switch (event.kind) {
        case VtEventKind::kText:
            if (c.inTitle) {
                onTitleText(c, event);
                return;
            }
            onText(c, event.offset + 1 - event.length, event.data, event.length);
            return;
        case VtEventKind::kStringStart:
        case VtEventKind::kStringData:  // the string is dropped whole at its end
        case VtEventKind::kFormat:      // never told while every byte is accounted for: its bytes come as text
            return;
        case VtEventKind::kCsi: {
            if (event.form == VtForm::kSevenBit && copyKeeps(*event.sequence) &&
                keep(c, *event.sequence, event.startOffset, event.offset)) {
                return;
            }
            // Dropped; the TAB, LF, CR and BS that the terminal runs inside it still act, before it.
            Byte moves[kCopyControls];
            size_t moveCount = 0;
            if (movesInside(c, event.startOffset, event.offset, moves, moveCount) && moveCount != 0) {
                flushPending(c);
                writeRaw(*c.out, moves, moveCount);
            }
            break;
        }
        case VtEventKind::kEsc:
            // ESC k begins a title that screen, tmux and st take: its text goes with it.
            c.inTitle = event.sequence->intermediateCount == 0 && event.sequence->finalByte == 'k';
            break;
        case VtEventKind::kControl:
        case VtEventKind::kStringEnd:
        case VtEventKind::kVoid:
            break;
    }
    // A string still open at the end of the input ends at the input's end.
    const uint64_t end = event.offset < c.counts.bytes ? event.offset : c.counts.bytes - 1;
    drop(c, event.startOffset, end);
}

// The VT500 reading reads length bytes, each event taken as it comes.
void readVt(SafeCopy& c, const Byte* data, size_t length) {
    for (;;) {
        size_t taken = 0;
        const VtEvent* event = vtNext(&c.vt, data, length, &taken);
        if (event == nullptr) return;
        data += taken;
        length -= taken;
        takeVtEvent(c, *event);
    }
}

// The classic and the restarting readings read length bytes.
void readClassics(SafeCopy& c, const Byte* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        done += scanPiece(c.classic, data + done, length - done, c.target);
        if (c.target.held) onClassicHeld(c);
    }
    consoleFeed(&c.console, data, length, ConsoleHandler{onConsoleSequence, &c});
}

bool insideClassic(const SafeCopy& c) { return c.classic.state == Scanner::kCollecting || consoleCollecting(c.console); }

// Whether the VT500 reading is inside a CSI that began at start.
bool vtInsideFrom(const VtReader& vt, uint64_t start) {
    const uint8_t state = vt.state;
    return (state == kVtCsiEntry || state == kVtCsiParam || state == kVtCsiIntermediate || state == kVtCsiIgnore) &&
           vt.startOffset == start;
}

// At a line end (offset lf of its CR or LF) that the classic or the
// restarting reading would read on past inside a sequence, where the VT500
// reading has ended its own or the reading is inside a quote (which carries
// both on, and which no kept sequence holds): that sequence is dropped up to
// the line end and the reading starts afresh there, as on a terminal of
// today the sequence is over and the lines after it are text. (The copy
// holds none of its bytes, so every reading of the copy is at rest there
// too.)
void cutAtLine(SafeCopy& c, uint64_t lf) {
    bool cut = false;
    if (c.classic.state == Scanner::kCollecting) {
        const uint64_t start = c.classic.position - 2 - c.classic.collected - c.classic.beyond;
        if (c.classic.insideQuotes || !vtInsideFrom(c.vt, start)) {
            push(c, c.classicSpans, start, lf - 1);
            c.classic.state = Scanner::kLooking;
            c.classic.insideQuotes = false;
            c.classic.collected = 0;
            c.classic.beyond = 0;
            cut = true;
        }
    }
    if (consoleCollecting(c.console) && (c.console.insideQuotes || !vtInsideFrom(c.vt, c.console.startOffset))) {
        push(c, c.consoleSpans, c.console.startOffset, lf - 1);
        const ConsoleReader was = c.console;
        consoleInit(&c.console);
        c.console.position = was.position;
        c.console.utf8 = was.utf8;
        c.console.finals = was.finals;
        c.console.stopAtSequence = was.stopAtSequence;
        c.console.everyByte = was.everyByte;
        std::memcpy(c.console.held, was.held, sizeof was.held);
        c.console.heldCount = was.heldCount;
        cut = true;
    }
    if (cut) ++c.counts.cut;
}

static_assert(kCopyControls + kCopyCanonicalMax <= kSequenceReportMax, "a kept sequence fits the sink's reserve");

void readPiece(SafeCopy& c, const Byte* data, size_t length) {
    c.piece = data;
    c.pieceStart = c.counts.bytes;
    c.counts.bytes += length;
    // The classic and the restarting readings first, so that the VT500
    // reading finds their sequences there: up to the end, or to a line end
    // (CR or LF) inside a sequence of theirs, where the VT500 reading is brought up to
    // tell whether that sequence is cut there.
    size_t at = 0;
    size_t vtAt = 0;
    for (;;) {
        while (at < length) {
            size_t stop = at;
            while (stop < length && data[stop] != '\n' && data[stop] != '\r') ++stop;
            readClassics(c, data + at, stop - at);
            at = stop;
            if (at == length || insideClassic(c)) break;
            readClassics(c, data + at, 1);
            ++at;
        }
        readVt(c, data + vtAt, at - vtAt);
        vtAt = at;
        if (at == length) break;
        cutAtLine(c, c.pieceStart + at);
        readClassics(c, data + at, 1);
        ++at;
    }
    noteMoves(c, length);
    compact(c.classicSpans);
    compact(c.consoleSpans);
}

}  // namespace

bool copyKeeps(const VtSequence& s) {
    if (s.intermediateCount != 0 || s.intermediateOverflow || s.markerOverflow || s.paramOverflow ||
        s.paramByteOverflow) {
        return false;
    }
    const bool plain = s.markerCount == 0;
    const bool noColons = s.subParamMask == 0;
    switch (s.finalByte) {
        case 'm':  // SGR, colours in every numeric form, colons included
            return plain;
        case 'A':  // CUU, CUD, CUF, CUB
        case 'B':
        case 'C':
        case 'D':
        case 'K':  // EL
            return plain && noColons && s.paramCount <= 1;
        case 'J':  // ED, but not ED 3, which erases the scrollback
            return plain && noColons && s.paramCount <= 1 && s.params[0] != 3;
        case 'H':  // CUP, HVP
        case 'f':
            return plain && noColons && s.paramCount <= 2;
        case 's':  // save and restore the cursor, without parameters (with them, CSI s sets margins)
        case 'u':
            return plain && s.paramCount == 1 && s.params[0] == kVtParamDefault;
        case 'h':  // the classic wrap mode, = 7 or ? 7 (DECAWM to today's terminals)
        case 'l':
            return s.markerCount == 1 && (s.markers[0] == '?' || s.markers[0] == '=') && noColons &&
                   s.paramCount == 1 && s.params[0] == 7;
        default:
            return false;
    }
}

char* copyCanonical(const VtSequence& s, char* out) {
    *out++ = '\x1b';
    *out++ = '[';
    if (s.markerCount != 0) *out++ = static_cast<char>(s.markers[0]);
    for (uint8_t i = 0; i < s.paramCount; ++i) {
        if (i != 0) *out++ = ((s.subParamMask >> (i - 1)) & 1u) != 0 ? ':' : ';';
        if (s.params[i] != kVtParamDefault) out = putDecimal(out, s.params[i]);
    }
    *out++ = static_cast<char>(s.finalByte);
    return out;
}

void copyStart(SafeCopy& c, ReportSink& out, bool textOnly, ReportCache* forms) {
    vtInit(&c.vt);
    c.vt.groundText = true;
    c.vt.everyByte = true;
    // The copy changes neither at an event: a run of text is one event.
    c.vt.wholeText = true;
    consoleInit(&c.console);
    c.console.everyByte = true;
    scannerStart(c.classic);
    c.target = ClassicTarget{};
    c.target.mode = ClassicTarget::kHold;
    c.classicSpans.head = 0;
    c.classicSpans.count = 0;
    c.consoleSpans.head = 0;
    c.consoleSpans.count = 0;
    c.dropNext = 0;
    c.pendingLength = 0;
    c.pendingEnd = 0;
    c.utf8 = kVtUtf8Fresh;
    c.counts = CopyCounts{};
    c.piece = nullptr;
    c.pieceStart = 0;
    c.controlCount = 0;
    c.controlsOf = UINT64_MAX;
    c.textOnly = textOnly;
    c.inTitle = false;
    c.wide = wideUnit();
    c.out = &out;
    c.canonical = forms;
    c.untilKept = kCopyReadBeforeKept;
}

#if !defined(SEQWARD2_NO_COPY_SPANS)
namespace {

// ---------------------------------------------------------------------------
// Quiet spans: most of a file is text that no reading does anything with.
// Where every reading is at rest, such text is written as it stands and the
// readings only move on past it; the rest goes to the readings in stretches
// that end where they are likely to be at rest again (after the final byte
// of a plain CSI, after the byte behind any other ESC, before the next ESC).
// Where the stretches end changes nothing in the copy, which is the same
// whatever the sizes of the pieces it is read in.

// Printable ASCII (0x20 to 0x7E), and only it, is above 0x1F and below 0x7F
// taken as signed bytes (those from 0x80 up are below 0): two comparisons
// tell a byte of text, a third LF; TAB, CR and BS, rarer, are looked for
// only in the 16 or 32 bytes where something else was found.
constexpr char kBelowPrintable = 0x1F;
constexpr char kAbovePrintable = 0x7F;

// How many of the length bytes at data are printable ASCII, TAB, LF, CR or BS (not BS in the plain text), from i on
// (the vector units' loops have looked at the bytes before i).
size_t quietTail(const Byte* data, size_t i, size_t length, bool plain) {
    const TextClasses& classes = kTextClasses[plain];
    while (i < length && classes.of[data[i]] == kKeptByte) ++i;
    return i;
}

#if defined(SEQWARD2_SSE2)
// The quiet test of one unit of bytes (loud): the bits of those that are
// not quiet.

// The 16-byte unit; it takes no long runs (kRun 0).
struct NarrowQuiet {
    static constexpr size_t kWidth = 16;
    static constexpr size_t kRun = 0;
    static uint32_t loud(const Byte* p, bool plain);
};

inline uint32_t NarrowQuiet::loud(const Byte* p, bool plain) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i text = _mm_or_si128(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(kBelowPrintable)), _mm_cmplt_epi8(v, _mm_set1_epi8(kAbovePrintable))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    uint32_t loud = ~static_cast<uint32_t>(_mm_movemask_epi8(text)) & 0xFFFFu;
    if (loud != 0) {
        __m128i moves = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
        if (!plain) moves = _mm_or_si128(moves, _mm_cmpeq_epi8(v, _mm_set1_epi8('\b')));
        loud &= ~static_cast<uint32_t>(_mm_movemask_epi8(moves));
    }
    return loud;
}

#if defined(SEQWARD2_AVX2)
// The 32-byte unit (SEQWARD2_NO_AVX2 builds it out). A long run (clean text;
// a line of a log seldom has 128 bytes between its sequences) is taken
// kRun bytes at a time while all of them are printable ASCII or LF.
struct WideQuiet {
    static constexpr size_t kWidth = 32;
    static constexpr size_t kRun = 128;
    SEQWARD2_WIDE static uint32_t loud(const Byte* p, bool plain);
    SEQWARD2_WIDE static bool allText(const Byte* p);
};

SEQWARD2_WIDE inline __m256i wideText(__m256i v) {
    return _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(kBelowPrintable)),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8(kAbovePrintable), v)),
                           _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
}

SEQWARD2_WIDE inline uint32_t WideQuiet::loud(const Byte* p, bool plain) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    uint32_t loud = ~static_cast<uint32_t>(_mm256_movemask_epi8(wideText(v)));
    if (loud != 0) {
        __m256i moves = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')));
        if (!plain) moves = _mm256_or_si256(moves, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\b')));
        loud &= ~static_cast<uint32_t>(_mm256_movemask_epi8(moves));
    }
    return loud;
}

// Whether the kRun bytes at p are all printable ASCII or LF.
SEQWARD2_WIDE inline bool WideQuiet::allText(const Byte* p) {
    __m256i all = _mm256_set1_epi8(-1);
    for (size_t at = 0; at < kRun; at += kWidth) {
        all = _mm256_and_si256(all, wideText(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at))));
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(all)) == 0xFFFFFFFFu;
}
#endif

// How many of the length bytes at data are printable ASCII, TAB, LF, CR or BS
// (not BS in the plain text), a unit at a time. Unit: NarrowQuiet or
// WideQuiet. Once kRun bytes were found quiet a unit at a time, the run goes
// on kRun bytes at a time (where the unit takes runs); the first stretch of
// kRun that holds anything else is looked at again a unit at a time.
template <class Unit>
inline size_t quietLengthWith(const Byte* data, size_t length, bool plain) {
    size_t i = 0;
    while (length - i >= Unit::kWidth) {
        const uint32_t loud = Unit::loud(data + i, plain);
        if (loud != 0) return i + static_cast<size_t>(lowestBit(loud));
        i += Unit::kWidth;
        if constexpr (Unit::kRun != 0) {
            while (i >= Unit::kRun && length - i >= Unit::kRun && Unit::allText(data + i)) i += Unit::kRun;
        }
    }
    return quietTail(data, i, length, plain);
}

#if defined(SEQWARD2_AVX2)
SEQWARD2_WIDE_FLAT size_t quietLengthWide(const Byte* data, size_t length, bool plain) {
    return quietLengthWith<WideQuiet>(data, length, plain);
}
#endif
#endif

// The quiet bytes at data, with the widest unit the processor has.
inline size_t quietText(const SafeCopy& c, const Byte* data, size_t length) {
#if defined(SEQWARD2_AVX2)
    if (c.wide) return quietLengthWide(data, length, c.textOnly);
#endif
#if defined(SEQWARD2_SSE2)
    return quietLengthWith<NarrowQuiet>(data, length, c.textOnly);
#else
    return quietTail(data, 0, length, c.textOnly);
#endif
}

// Every reading at rest, nothing of the copy's own waiting that the byte
// next would go on with: it starts afresh in all of them. (A character open
// ends at a byte below 0x80 in every reading, and in the copy's own text.)
bool atRest(const SafeCopy& c, Byte next) {
    return c.classic.state == Scanner::kLooking && consoleAtRest(c.console, next) && vtAtRest(c.vt, next) &&
           (c.pendingLength == 0 || next < 0x80) && c.dropNext <= c.counts.bytes && c.classicSpans.count == 0 &&
           c.consoleSpans.count == 0 && !c.inTitle;
}

// Every reading moves on past bytes that it would read to rest again
// without a word the copy needs (the input's offset has moved on already).
void skipAll(SafeCopy& c, const Byte* data, size_t length) {
    scanSkip(c.classic, length);
    consoleSkip(&c.console, data, length);
    vtSkip(&c.vt, data, length);
}

inline bool isLetter(Byte b) { return static_cast<unsigned>((b | 0x20) - 'a') < 26u; }

// A CSI of n bytes at data that every reading ends alike: written again in
// its canonical form when it is of a kept kind, else dropped; gives where
// what was written begins (nullptr: dropped).
char* writeCanonical(SafeCopy& c, const Byte* data, size_t n) {
    if (!c.textOnly && vtReadPlainCsi(data + 2, n - 2, &c.plain) && copyKeeps(c.plain)) {
        ++c.counts.kept;
        char* const at = sinkReserve(*c.out, kCopyCanonicalMax);
        sinkCommit(*c.out, copyCanonical(c.plain, at));
        return at;
    }
    ++c.counts.removed;
    return nullptr;
}

#if !defined(SEQWARD2_NO_KEPT_CANONICAL)
// writeCanonical for a short CSI (at most kShortText bytes of the length at
// data), replayed from what was written for the same text before. What the
// copy writes for it depends on its text alone (and on /T, fixed for a
// copy): kept, it is the canonical form; dropped, it is nothing.
void keptCanonical(SafeCopy& c, const Byte* data, size_t length, size_t n) {
    char padded[kShortText] = {};
    const char* text = reinterpret_cast<const char*>(data);
    if (length < kShortText) {
        std::memcpy(padded, data, n);
        text = padded;
    }
    const CacheKey key = cacheKey(text, static_cast<uint16_t>(n));
    const CacheProbe probe = cacheLookup(*c.canonical, key);
    if (probe.report != nullptr) {
        if (probe.length == 0) {
            ++c.counts.removed;
        } else {
            ++c.counts.kept;
            char* const at = sinkReserve(*c.out, kCachedReportMax);
            // A short text's canonical form is short: two wide moves of a
            // fixed size put it in place (the room reserved and the kept
            // report's both hold them).
            constexpr size_t kShortForm = 32;
            static_assert(kShortForm <= kCachedReportMax, "the fixed copy stays within both rooms");
            if (probe.length <= kShortForm) {
                std::memcpy(at, probe.report, kShortForm);
                sinkCommit(*c.out, at + probe.length);
            } else {
                sinkCommit(*c.out, cacheReplay(probe, at));
            }
        }
        return;
    }
    const char* const at = writeCanonical(c, data, n);
    if (at == nullptr) {
        cacheStore(probe, key, padded, 0);
    } else {
        cacheStore(probe, key, at, static_cast<size_t>(c.out->buffer + c.out->length - at));
    }
}
#endif

#if !defined(SEQWARD2_NO_TEXT_CHUNKS)
// At rest, nothing pending: the text of bytes from 0xA0 up and of bytes kept
// as they stand that no reading takes for a control, read and written in one
// pass (chunks written into room taken once). It ends before a byte below
// 0xA0 that is not kept, or before a C2 that may begin a C1 control's UTF-8
// form (the VT500 reading's to tell); a character it cuts off there is no
// character when that byte is below 0x80, and waits as the pending bytes
// when it is one that may go on with it (0x80 to 0x9F), or at the end of the
// bytes. Gives the bytes taken (0: none).
size_t takeStretch(SafeCopy& c, const Byte* data, size_t length) {
    const TextClasses& classes = kTextClasses[c.textOnly];
    size_t i = 0;
    uint64_t replaced = 0;
    bool ended = false;
    while (!ended && i < length) {
        const size_t end = length - i > kTextChunk ? i + kTextChunk : length;
        char* out = sinkReserve(*c.out, kTextChunkRoom);
        while (i < end) {
            const Byte b = data[i];
            if (classes.of[b] == kKeptByte) {
                *out++ = static_cast<char>(b);
                ++i;
                continue;
            }
            if (b < 0xA0 || (b == 0xC2 && (i + 1 == length || (data[i + 1] & 0xE0) == 0x80))) {
                ended = true;
                break;
            }
            VtUtf8 s = vtUtf8Next(kVtUtf8Fresh, b);
            size_t k = 1;
            while (s.need != 0 && i + k < length && data[i + k] >= 0xA0 && data[i + k] >= s.low && data[i + k] <= s.high) {
                s = vtUtf8Next(s, data[i + k]);
                ++k;
            }
            if (s.need == 0 && k > 1) {
                out = putRead(out, data + i, k, true, replaced);
                i += k;
                continue;
            }
            const bool last = s.need != 0 && (i + k == length || (data[i + k] < 0xA0 && classes.of[data[i + k]] != kKeptByte));
            if (last && (i + k == length || data[i + k] >= 0x80)) {
                // Cut off where a byte may go on with it: it waits.
                std::memcpy(c.pending, data + i, k);
                c.pendingLength = static_cast<uint8_t>(k);
                c.utf8 = s;
                i += k;
                ended = true;
                break;
            }
            // No character; the byte that broke it off is read afresh.
            out = putRead(out, data + i, k, false, replaced);
            i += k;
            if (last) {
                ended = true;
                break;
            }
        }
        sinkCommit(*c.out, out);
    }
    c.counts.replaced += replaced;
    c.counts.bytes += i;
    c.pendingEnd = c.counts.bytes;
    return i;
}
#endif

// Where every reading is at rest, what they would all read alike, told by
// the copy itself: quiet bytes, written as they stand; text of bytes from
// 0xA0 up (which no reading takes for a control); a CSI of parameter bytes
// ending in a letter, where all three readings end it. Gives the bytes
// taken (the readings are moved past them later), 0 when the next bytes are
// none of these.
size_t readOneAtRest(SafeCopy& c, const Byte* data, size_t length) {
    // Most stretches that are not quiet text begin with a byte that tells so.
    const size_t quiet = kTextClasses[c.textOnly].of[data[0]] == kKeptByte ? quietText(c, data, length) : 0;
    if (quiet != 0) {
        writeRaw(*c.out, data, quiet);
        c.counts.bytes += quiet;
        return quiet;
    }
    if (data[0] >= 0xA0) {
#if !defined(SEQWARD2_NO_TEXT_CHUNKS)
        return takeStretch(c, data, length);
#else
        size_t n = 1;
        while (n < length && (data[n] >= 0xA0 || kTextClasses[c.textOnly].of[data[n]] == kKeptByte)) ++n;
        // A C2 that may begin a C1 control's UTF-8 form is the VT500
        // reading's to tell.
        if (data[n - 1] == 0xC2 && (n == length || (data[n] & 0xE0) == 0x80)) --n;
        if (n == 0) return 0;
        writeText(c, c.counts.bytes, data, n);
        c.counts.bytes += n;
        return n;
#endif
    }
    if (data[0] == 0x1B && length >= 3 && data[1] == '[') {
        size_t i = 2;
        while (i < length && data[i] >= 0x30 && data[i] <= 0x3F) ++i;
        if (i == length || !isLetter(data[i])) return 0;
        const size_t n = i + 1;
        c.counts.bytes += n;
#if !defined(SEQWARD2_NO_KEPT_CANONICAL)
        if (n <= kShortText && c.canonical != nullptr) {
            if (c.untilKept == 0) {
                keptCanonical(c, data, length, n);
                return n;
            }
            // A short input does not pay for readying the table.
            if (--c.untilKept == 0) cacheClear(*c.canonical);
        }
#endif
        writeCanonical(c, data, n);
        return n;
    }
    return 0;
}

// readOneAtRest over the stretches that come one after another while every
// reading stays at rest (a character left pending ends it).
size_t readAtRest(SafeCopy& c, const Byte* data, size_t length) {
    flushPending(c);
    size_t taken = 0;
    while (taken < length && c.pendingLength == 0) {
        const size_t n = readOneAtRest(c, data + taken, length - taken);
        if (n == 0) break;
        taken += n;
    }
    return taken;
}

// The length of the next stretch for the readings, at most length.
size_t stretchAt(const Byte* data, size_t length, bool rest) {
    if (data[0] == 0x1B) {
        size_t i = 2;
        if (rest && length > 1 && data[1] == '[') {
            while (i < length && data[i] >= 0x20 && data[i] <= 0x3F) ++i;
            ++i;
        }
        return i < length ? i : length;
    }
    const void* esc = std::memchr(data + 1, 0x1B, length - 1);
    return esc != nullptr ? static_cast<size_t>(static_cast<const Byte*>(esc) - data) : length;
}

}  // namespace
#endif

void copyFeed(SafeCopy& c, const unsigned char* data, size_t length) {
#if !defined(SEQWARD2_NO_COPY_SPANS)
    // The bytes the copy read itself, which the readings have not been moved
    // past yet: only a character left open can have changed since the
    // readings were last at rest, and the copy's own text tells it.
    const Byte* passed = data;
    size_t passedLength = 0;
#endif
    while (length > 0) {
        size_t piece = length < kCopyPiece ? length : kCopyPiece;
#if !defined(SEQWARD2_NO_COPY_SPANS)
        const bool rest = passedLength != 0 ? c.pendingLength == 0 || data[0] < 0x80 : atRest(c, data[0]);
        if (rest) {
            const size_t taken = readAtRest(c, data, length);
            if (taken != 0) {
                passedLength += taken;
                data += taken;
                length -= taken;
                continue;
            }
        }
        if (passedLength != 0) {
            skipAll(c, passed, passedLength);
            passedLength = 0;
        }
        piece = stretchAt(data, piece, rest);
#endif
        readPiece(c, data, piece);
        data += piece;
        length -= piece;
#if !defined(SEQWARD2_NO_COPY_SPANS)
        passed = data;
#endif
    }
#if !defined(SEQWARD2_NO_COPY_SPANS)
    if (passedLength != 0) skipAll(c, passed, passedLength);
#endif
}

void copyFinish(SafeCopy& c) {
    c.piece = nullptr;
    scanFinish(c.classic, c.target);
    if (c.target.held) onClassicHeld(c);
    consoleFinish(&c.console, ConsoleHandler{onConsoleSequence, &c});
    while (const VtEvent* event = vtFinishNext(&c.vt)) takeVtEvent(c, *event);
    flushPending(c);
    c.classicSpans.head = c.classicSpans.count = 0;
    c.consoleSpans.head = c.consoleSpans.count = 0;
}
