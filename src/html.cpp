#include "html.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace {

const char kHex[] = "0123456789abcdef";

// The classic console's sixteen colours.
constexpr uint32_t kVga[16] = {0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa, 0x00aaaa, 0xaaaaaa,
                               0x555555, 0xff5555, 0x55ff55, 0xffff55, 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

// The page's own style: the screen, the marks by severity, the lists; the
// summary and the head are drawn first whatever their place in the page.
const char kPageHead[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src 'none'; font-src 'none'; connect-src 'none'; media-src 'none'; object-src 'none'; "
    "frame-src 'none'; script-src 'none'; form-action 'none'; base-uri 'none'\">\n"
    "<meta name=\"referrer\" content=\"no-referrer\">\n"
    "<title>seqward2: ";
const char kStyle[] =
    "</title>\n<style>\n"
    "body{display:flex;flex-direction:column;margin:1em;font-family:sans-serif;background:#fff;color:#111}\n"
    "header{order:-2}#summary{order:-1}h1{font-size:1.4em;margin:.2em 0}h2{font-size:1.1em}\n"
    "#view{display:flex;flex-direction:column;align-items:flex-start}\n"
    "#screen{font-family:monospace;font-size:15px;line-height:1.15;background:#000;color:#aaa;padding:.5em;"
    "display:inline-block;align-self:flex-start}\n"
    // A mark keeps its cell's colours: the rule that undoes a link's own weighs less than a colour class.
    ":where(#screen a){text-decoration:none;color:inherit}\n"
    ".m{position:relative}\n"
    // A drawing sequence's mark shows only with every mark: the checkbox before the screen, no script.
    ".m.s,.m.h,#every:checked~#view .m.d{outline:2px solid #e0a000;outline-offset:-1px}\n"
    ".m.s::after,.m.h::after,#every:checked~#view .m.d::after{content:'';position:absolute;top:-3px;right:-3px;"
    "width:6px;height:6px;border-radius:3px;background:#e0a000}\n"
    ".m.h{outline-color:#ff2020}.m.h::after{background:#ff2020;width:8px;height:8px;border-radius:4px}\n"
    "#every{position:absolute;opacity:0}#view label{display:block;margin:.3em 0;cursor:pointer}\n"
    "#view label::before{content:'\\2610  '}#every:checked~#view label::before{content:'\\2611  '}\n"
    "#every:focus-visible~#view label{outline:2px solid #06c}\n"
    ".k{animation:blink 1s step-end infinite}@keyframes blink{50%{color:transparent}}\n"
    ".u{text-decoration:underline}\n"
    "#findings li{margin:.3em 0}#findings li.h{color:#b00000}#findings pre{margin:.1em 0;white-space:pre-wrap}\n"
    ".s4,.s2{color:#b00000;font-weight:bold}\n"
    "dt{font-weight:bold;float:left;clear:left;width:6em}dd{margin-left:6em}\n";

// A text of the page's own.
template <size_t N>
void own(ReportSink& sink, const char (&text)[N]) {
    sinkLiteral(sink, text);
}

// How many of the length bytes at bytes to take in a piece of at most most: a UTF-8 character is never split.
size_t pieceLength(const char* bytes, size_t length, size_t most) {
    if (length <= most) return length;
    size_t take = most;
    for (size_t back = 0; back < 3 && (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80; ++back) --take;
    return take;
}

// Bytes from outside, HTML-escaped, however long, a piece at a time.
void outside(ReportSink& sink, const char* bytes, size_t length) {
    char piece[8 * 256];
    for (size_t at = 0; at < length;) {
        const size_t take = pieceLength(bytes + at, length - at, 256);
        char* const end = htmlPutText(piece, bytes + at, take);
        sinkWrite(sink, piece, static_cast<size_t>(end - piece));
        at += take;
    }
}

// A name or text from outside through the safe rendering first (no control, no format character), then escaped.
void outsideSafe(ReportSink& sink, const char* bytes, size_t length) {
    char rendered[kSafeByteMax * 256];
    for (size_t at = 0; at < length;) {
        const size_t take = pieceLength(bytes + at, length - at, 256);
        outside(sink, rendered, renderSafe(bytes + at, take, rendered));
        at += take;
    }
}

// A cell's character as HTML text. A character that makes text show other
// than its bytes say (a bidi override reorders the page's row as it would
// the terminal's line) is written as the grid names it, "<U+202E>", escaped.
char* putCellCharacter(char* out, uint32_t code) {
    if (formatShowsOtherwise(code)) {
        char named[kGridCharacterMax];
        return htmlPutText(out, named, static_cast<size_t>(gridPutCharacter(named, code) - named));
    }
    switch (code) {
        case '<': return putLiteral(out, "&lt;");
        case '>': return putLiteral(out, "&gt;");
        case '&': return putLiteral(out, "&amp;");
        case '"': return putLiteral(out, "&quot;");
        case '\'': return putLiteral(out, "&#39;");
        default: return gridPutCharacter(out, code);
    }
}

uint32_t rgbOf(uint32_t colour) {
    if ((colour & kGridRgb) != 0) return colour & 0xFFFFFF;
    const uint32_t index = colour & 0xFF;
    if (index < 16) return kVga[index];
    if (index < 232) {
        static constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
        const uint32_t n = index - 16;
        return (kLevels[n / 36] << 16) | (kLevels[(n / 6) % 6] << 8) | kLevels[n % 6];
    }
    const uint32_t grey = 8 + 10 * (index - 232);
    return (grey << 16) | (grey << 8) | grey;
}

char* putRgb(char* out, uint32_t rgb) {
    *out++ = '#';
    for (int shift = 20; shift >= 0; shift -= 4) *out++ = kHex[(rgb >> shift) & 15];
    return out;
}

char* putNumber(char* out, uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// The class and style attributes of a look (own text only: numbers and names).
char* putLook(char* out, const GridLook& look, const char* extraClass) {
    const bool fgClass = look.foreground != kGridDefaultColour && (look.foreground & kGridRgb) == 0 &&
                         (look.foreground & 0xFF) < 16;
    const bool bgClass = look.background != kGridDefaultColour && (look.background & kGridRgb) == 0 &&
                         (look.background & 0xFF) < 16;
    out = putLiteral(out, " class=\"");
    char* const classStart = out;
    if (extraClass != nullptr) out = putBytes(out, extraClass, std::strlen(extraClass));
    if (fgClass) {
        if (out != classStart) *out++ = ' ';
        *out++ = 'f';
        out = putNumber(out, look.foreground & 0xFF);
    }
    if (bgClass) {
        if (out != classStart) *out++ = ' ';
        *out++ = 'b';
        out = putNumber(out, look.background & 0xFF);
    }
    if (look.blink) {
        if (out != classStart) *out++ = ' ';
        *out++ = 'k';
    }
    if (look.underline) {
        if (out != classStart) *out++ = ' ';
        *out++ = 'u';
    }
    if (out == classStart) {
        out -= sizeof " class=\"" - 1;
    } else {
        *out++ = '"';
    }
    const bool fgStyle = look.foreground != kGridDefaultColour && !fgClass;
    const bool bgStyle = look.background != kGridDefaultColour && !bgClass;
    if (fgStyle || bgStyle) {
        out = putLiteral(out, " style=\"");
        if (fgStyle) {
            out = putLiteral(out, "color:");
            out = putRgb(out, rgbOf(look.foreground));
            if (bgStyle) *out++ = ';';
        }
        if (bgStyle) {
            out = putLiteral(out, "background:");
            out = putRgb(out, rgbOf(look.background));
        }
        *out++ = '"';
    }
    return out;
}

// An unmarked cell: in the span of the cells before it that look alike, or in a new one.
void drawPlainCell(HtmlReport&, const GridCell& cell, char*& out, bool& spanOpen, GridLook& current) {
    const GridLook look = gridLook(cell);
    if (!spanOpen || !gridSameLook(look, current)) {
        if (spanOpen) out = putLiteral(out, "</span>");
        spanOpen = !gridPlainLook(look);
        if (spanOpen) {
            out = putLiteral(out, "<span");
            out = putLook(out, look, nullptr);
            *out++ = '>';
        }
        current = look;
    }
    out = putCellCharacter(out, cell.character);
}

// One row of the screen: runs of cells that look alike in a span each, a marked cell in a link of its own.
void writeRow(void* context, const GridCell* cells, int width) {
    HtmlReport& r = *static_cast<HtmlReport*>(context);
    ReportSink& sink = *r.sink;
    bool spanOpen = false;
    GridLook current{};
    char piece[256];
    // The rows go in blocks of a screen each, which the browser lays out only when they come into view.
    if (r.rowsWritten++ % kGridRows == 0) own(sink, "<span class=\"c\">");
    for (int c = 0; c < width; ++c) {
        const GridCell& cell = cells[c];
        const GridLook look = gridLook(cell);
        char* out = piece;
        if (cell.markKind != kGridNoMark) {
            if (spanOpen) out = putLiteral(out, "</span>");
            spanOpen = false;
            const char* const kind = cell.markKind == kGridMarkHarmful    ? "m h"
                                     : cell.markKind == kGridMarkSequence ? "m s"
                                                                          : "m d";
            const bool listed = cell.mark != 0 && cell.mark != kHtmlUnlisted;
            if (!listed && r.unlistedMarks[cell.markKind] == kHtmlUnlistedMarks) {
                // Past the limit of its kind the cell is drawn as if unmarked, and counted.
                GridCell plain = cell;
                plain.markKind = kGridNoMark;
                ++r.marksNotDrawn;
                drawPlainCell(r, plain, out, spanOpen, current);
                sinkWrite(sink, piece, static_cast<size_t>(out - piece));
                continue;
            }
            if (!listed) ++r.unlistedMarks[cell.markKind];
            if (listed) {
                out = putLiteral(out, "<a id=\"m");
                out = putNumber(out, cell.mark);
                out = putLiteral(out, "\" href=\"#f");
                out = putNumber(out, cell.mark);
                out = putLiteral(out, "\" title=\"finding ");
                out = putNumber(out, cell.mark);
                *out++ = '"';
            } else {
                out = putLiteral(out, "<span");
            }
            out = putLook(out, look, kind);
            *out++ = '>';
            out = putCellCharacter(out, cell.character);
            out = listed ? putLiteral(out, "</a>") : putLiteral(out, "</span>");
        } else {
            drawPlainCell(r, cell, out, spanOpen, current);
        }
        sinkWrite(sink, piece, static_cast<size_t>(out - piece));
    }
    if (spanOpen) own(sink, "</span>");
    own(sink, "\n");
    if (r.rowsWritten % kGridRows == 0) own(sink, "</span>");
}

// ---------------------------------------------------------------------------
// The findings: their entries, their lines, their marks.

bool keepsLines(void* context, const char* data, size_t length) {
    HtmlStream& s = *static_cast<HtmlReport*>(context)->collecting;
    const size_t room = kHtmlEntryText - s.length;
    const size_t take = length < room ? length : room;
    std::memcpy(s.text + s.length, data, take);
    s.length += take;
    if (take < length) s.cut = true;
    return true;
}

void startStream(HtmlStream& s, uint32_t entry) {
    s.open = true;
    s.line = ReportLine{};
    s.entry = entry;
    s.length = 0;
    s.cut = false;
}

// The lines kept for an entry go to the pool (as far as it has room).
void commitLines(HtmlReport& r, HtmlStream& s) {
    s.open = false;
    if (s.entry == kHtmlUnlisted) return;
    HtmlEntry& e = r.entries[s.entry];
    const size_t room = kHtmlTextPool - r.poolLength;
    const size_t take = s.length < room ? s.length : room;
    std::memcpy(r.pool + r.poolLength, s.text, take);
    e.textAt = static_cast<uint32_t>(r.poolLength);
    e.textLength = static_cast<uint16_t>(take);
    e.cut = s.cut || take < s.length;
    r.poolLength += take;
}

GridMarkKind markKind(Severity severity, bool drawing) {
    if (severity == Severity::kHarmful) return kGridMarkHarmful;
    return drawing ? kGridMarkDrawing : kGridMarkSequence;
}

// The classic sequences that only draw: colours, cursor moves, erase, save and restore, and the wrap mode (SM
// and RM of mode 7 alone). What acts beyond the picture (reports, other modes, the unknown) is not among them.
bool classicDraws(const Finding& f) {
    static const char* const kDrawing[] = {"SGR", "CUU", "CUD", "CUF", "CUB", "CUP", "HVP", "ED", "EL", "SCP", "RCP"};
    for (const char* const mnemonic : kDrawing) {
        if (std::strcmp(f.mnemonic, mnemonic) == 0) return f.severity != Severity::kHarmful;
    }
    const bool mode = std::strcmp(f.mnemonic, "SM") == 0 || std::strcmp(f.mnemonic, "RM") == 0;
    return mode && f.valueCount == 1 && f.values[0] == 7;
}

// Where an open sequence that began before this block stands on the screen.
const HtmlOpenPlace* openPlace(const HtmlReport& r, uint64_t offset) {
    for (const HtmlOpenPlace& o : r.open) {
        if (o.offset == offset && o.placed) return &o;
    }
    return nullptr;
}

void placeMark(HtmlReport& r, uint32_t entry, const GridPlace& place, GridMarkKind kind) {
    const uint32_t mark = gridMark(r.grid, place, entry == kHtmlUnlisted ? kHtmlUnlisted : entry + 1, kind);
    if (entry == kHtmlUnlisted || mark == 0) return;
    r.entries[entry].placed = true;
    r.entries[entry].markId = mark;
}

// A new finding: its entry (when there is room), and its mark, placed where the cursor stood when the grid drew
// its first byte, once the grid has reached its last.
uint32_t newFinding(HtmlReport& r, Reading reading, Severity severity, uint64_t startOffset, uint64_t endOffset,
                    bool drawing = false) {
    const size_t which = static_cast<size_t>(reading);
    uint32_t entry = kHtmlUnlisted;
    if (r.entryCount < kHtmlEntries) {
        entry = static_cast<uint32_t>(r.entryCount++);
        HtmlEntry& e = r.entries[entry];
        e.position = placePosition(r.places[which], r.start, r.block, startOffset);
        e.reading = reading;
        e.severity = severity;
        e.textAt = 0;
        e.textLength = 0;
        e.cut = false;
        e.placed = false;
        e.markId = 0;
    } else {
        ++r.unlisted;
    }
    if (startOffset >= r.drawEnd) return entry;
    HtmlPending pending{startOffset, endOffset, entry, markKind(severity, drawing), false, GridPlace{0, 0},
                        static_cast<uint32_t>(r.pendingCount)};
    if (r.blockFed || startOffset < r.block.offset) {
        // It began in a block the grid has drawn: it was open at that block's end.
        const HtmlOpenPlace* const o = openPlace(r, startOffset);
        if (o == nullptr) return entry;
        pending.placeKnown = true;
        pending.place = o->place;
    }
    if (r.blockFed) {
        // Known at the input's end: the grid has passed its last byte.
        placeMark(r, entry, pending.place, pending.kind);
        return entry;
    }
    if (r.pendingCount == kHtmlPendingMarks) {
        ++r.marksLost;
        return entry;
    }
    r.pending[r.pendingCount++] = pending;
    return entry;
}

void collectLines(HtmlReport& r, const Finding& f, HtmlStream& s) {
    r.collecting = &s;
    findingLines(r.marked, s.line, f, *r.detailSink);
    sinkFlush(*r.detailSink);
}

// A finding of the classic reading: its entry, its lines as the classic report writes them.
void classicEntry(HtmlReport& r, const Finding& f) {
    const uint32_t entry = newFinding(r, Reading::kClassic, f.severity, f.startOffset, f.endOffset, classicDraws(f));
    if (entry == kHtmlUnlisted) return;
    startStream(r.whole, entry);
    r.collecting = &r.whole;
    keepsLines(&r, f.lines, f.linesLength);
    commitLines(r, r.whole);
}

void htmlFinding(HtmlReport& r, const Finding& f) {
    if (r.options.redefinitionsOnly && !harmfulOnlyShows(f)) return;
    if (f.kind == FindingKind::kClassic) {
        classicEntry(r, f);
        return;
    }
    if (f.kind == FindingKind::kReadOn && !readOnTaken(f)) return;
    if (f.part == FindingPart::kWhole) {
        const uint32_t entry = newFinding(r, f.reading, f.severity, f.startOffset, f.endOffset);
        startStream(r.whole, entry);
        collectLines(r, f, r.whole);
        commitLines(r, r.whole);
        return;
    }
    HtmlStream& s = f.kind == FindingKind::kCopiedText ? r.copy : r.stream;
    if (f.part == FindingPart::kBegin) {
        startStream(s, newFinding(r, f.reading, f.severity, f.startOffset, f.endOffset));
    }
    if (!s.open) return;
    collectLines(r, f, s);
    if (f.part == FindingPart::kEnd) commitLines(r, s);
}

void htmlBlockRead(HtmlReport& r, const InputBlock& block) {
    r.block = block;
    r.start = r.next;
    r.pendingCount = 0;
    r.blockFed = false;
}

void feedTo(HtmlReport& r, uint64_t& at, uint64_t to) {
    const uint64_t end = to < r.drawEnd ? to : r.drawEnd;
    if (end <= at) return;
    const unsigned char* const from = r.block.data + (at - r.block.offset);
    size_t length = static_cast<size_t>(end - at);
    if (r.stopAtEndOfFile) {
        const void* const eof = std::memchr(from, 0x1A, length);
        if (eof != nullptr) {
            length = static_cast<size_t>(static_cast<const unsigned char*>(eof) - from);
            r.drawEnd = at + length;
        }
    }
    gridFeed(r.grid, from, length);
    at += length;
}

void htmlBlockDone(HtmlReport& r, const OpenSequences& open) {
    const InputBlock& block = r.block;
    // A file whose start did not tell (a stream, or no byte 0x80-0xFF there) is UTF-8 or code page 437 by its
    // first block with such a byte; before one comes, the two draw alike.
    if (!r.charsetDecided) r.charsetDecided = artCharsetOf(block.data, block.length, r.grid.charset);
    // The open sequences of this block, to be placed as the grid reaches them; those begun before it keep their place.
    // Of bytes held back after a character cut short, any may begin a finding: each has its place.
    size_t n = 0;
    const uint64_t blockEnd = block.offset + block.length;
    const auto keepPlace = [&](uint64_t offset) {
        HtmlOpenPlace& o = r.nextOpen[n++];
        o.offset = offset;
        o.placed = false;
        if (offset == kNoOpenSequence) return;
        const HtmlOpenPlace* const before = offset < block.offset ? openPlace(r, offset) : nullptr;
        if (before != nullptr) o = *before;
    };
    for (const auto& reading : open) {
        for (const uint64_t offset : reading) keepPlace(offset);
        const uint64_t held = reading[kOpenHeld];
        for (size_t i = 1; i < kVtHeldCapacity; ++i) {
            keepPlace(held != kNoOpenSequence && held + i < blockEnd ? held + i : kNoOpenSequence);
        }
    }
    const size_t count = r.pendingCount;
    std::sort(r.pending, r.pending + count,
              [](const HtmlPending& a, const HtmlPending& b) { return a.start < b.start; });
    for (size_t i = 0; i < count; ++i) r.pendingByEnd[i] = static_cast<uint32_t>(i);
    std::sort(r.pendingByEnd, r.pendingByEnd + count,
              [&r](uint32_t a, uint32_t b) {
                  const HtmlPending& x = r.pending[a];
                  const HtmlPending& y = r.pending[b];
                  return x.end != y.end ? x.end < y.end : x.order < y.order;
              });
    uint64_t at = block.offset;
    size_t byStart = 0;
    size_t byEnd = 0;
    for (;;) {
        // The next offset to stop at: a pending mark's first or last byte, or an open sequence's first byte.
        while (byStart < count && r.pending[byStart].placeKnown) ++byStart;
        uint64_t stop = blockEnd;
        if (byStart < count && r.pending[byStart].start < stop) stop = r.pending[byStart].start;
        if (byEnd < count && r.pending[r.pendingByEnd[byEnd]].end < stop) stop = r.pending[r.pendingByEnd[byEnd]].end;
        for (size_t i = 0; i < n; ++i) {
            const HtmlOpenPlace& o = r.nextOpen[i];
            if (!o.placed && o.offset >= at && o.offset < stop) stop = o.offset;
        }
        feedTo(r, at, stop);
        if (stop >= r.drawEnd || stop == blockEnd) break;
        const GridPlace place = gridCursor(r.grid);
        for (; byStart < count && r.pending[byStart].start == stop; ++byStart) {
            r.pending[byStart].placeKnown = true;
            r.pending[byStart].place = place;
        }
        for (size_t i = 0; i < n; ++i) {
            HtmlOpenPlace& o = r.nextOpen[i];
            if (!o.placed && o.offset == stop) {
                o.place = place;
                o.placed = true;
            }
        }
        for (; byEnd < count && r.pending[r.pendingByEnd[byEnd]].end == stop; ++byEnd) {
            const HtmlPending& m = r.pending[r.pendingByEnd[byEnd]];
            placeMark(r, m.entry, m.place, m.kind);
        }
    }
    // Where the drawing ended in the block, marks whose first byte was drawn stand as the drawing left them; the
    // others' findings are listed as not drawn.
    for (; byEnd < count; ++byEnd) {
        const HtmlPending& m = r.pending[r.pendingByEnd[byEnd]];
        if (m.placeKnown) placeMark(r, m.entry, m.place, m.kind);
    }
    r.pendingCount = 0;
    r.blockFed = true;
    std::memcpy(r.open, r.nextOpen, sizeof r.open);
    for (size_t i = 0; i < 3; ++i) placeBlockEnd(r.places[i], r.start, r.block, open[i]);
    r.next = r.start;
    blockStartAdvance(r.next, r.block);
}

void callFinding(void* context, const Finding& finding) { htmlFinding(*static_cast<HtmlReport*>(context), finding); }
void callBlock(void* context, const InputBlock& block) { htmlBlockRead(*static_cast<HtmlReport*>(context), block); }
void callBlockDone(void* context, const OpenSequences& open) {
    htmlBlockDone(*static_cast<HtmlReport*>(context), open);
}

// A SAUCE field on the page: each byte its code page 437 character, escaped.
void sauceField(ReportSink& sink, const char* label, const char* field) {
    own(sink, "<dt>");
    sinkString(sink, label);
    own(sink, "</dt><dd>");
    char piece[4 * 64 + 8];
    char* out = piece;
    for (const char* p = field; *p != '\0'; ++p) out = gridPutCharacter(out, gridCp437(static_cast<unsigned char>(*p)));
    outside(sink, piece, static_cast<size_t>(out - piece));
    own(sink, "</dd>\n");
}

const char* readingName(Reading reading) {
    switch (reading) {
        case Reading::kClassic: return "classic";
        case Reading::kVt500: return "vt500";
        case Reading::kConsole: return "console";
    }
    return "classic";
}

}  // namespace

char* htmlPutText(char* out, const char* bytes, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        const unsigned char b = p[i];
        if (b >= 0x80) {
            const size_t n = utf8CharacterLength(p + i, length - i);
            if (n == 0 || (n == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0)) {
                out = putLiteral(out, "\xEF\xBF\xBD");
                i += n == 0 ? 1 : n;
                continue;
            }
            out = putBytes(out, bytes + i, n);
            i += n;
            continue;
        }
        ++i;
        switch (b) {
            case '<': out = putLiteral(out, "&lt;"); break;
            case '>': out = putLiteral(out, "&gt;"); break;
            case '&': out = putLiteral(out, "&amp;"); break;
            case '"': out = putLiteral(out, "&quot;"); break;
            case '\'': out = putLiteral(out, "&#39;"); break;
            case '\n': *out++ = '\n'; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    out = putLiteral(out, "\xEF\xBF\xBD");
                } else {
                    *out++ = static_cast<char>(b);
                }
        }
    }
    return out;
}

void htmlReportStart(HtmlReport& r, const Options& options, const ArtSauce* sauce, bool stream,
                     ReportSink& sink, ReportSink& detailSink) {
    r.options = options;
    r.sink = &sink;
    r.detailSink = &detailSink;
    sinkStart(detailSink, OutputTarget{keepsLines, &r});
    r.sauce = sauce;
    const bool hasSauce = sauce != nullptr && sauce->present;
    r.drawEnd = hasSauce && !stream ? sauce->drawEnd : kNoOpenSequence;
    r.stopAtEndOfFile = stream;
    r.charsetDecided = sauce != nullptr && sauce->charsetKnown;
    gridStart(r.grid, hasSauce ? sauce->width : kGridDefaultColumns,
              r.charsetDecided ? sauce->charset : GridCharset::kUtf8, GridRowWriter{writeRow, &r});
    r.block = InputBlock{nullptr, 0, 0};
    r.start = BlockStart{kInputStart, {0, 0, 0, 0}, 0};
    r.next = r.start;
    for (ReadingPlace& place : r.places) placeStart(place);
    r.entryCount = 0;
    r.unlisted = 0;
    r.poolLength = 0;
    r.whole.open = false;
    r.stream.open = false;
    r.copy.open = false;
    r.collecting = &r.whole;
    r.pendingCount = 0;
    r.blockFed = false;
    r.marksLost = 0;
    for (uint64_t& n : r.unlistedMarks) n = 0;
    r.marksNotDrawn = 0;
    r.rowsWritten = 0;
    for (HtmlOpenPlace& o : r.open) o = HtmlOpenPlace{kNoOpenSequence, GridPlace{0, 0}, false};
}

namespace {

// The page's head, up to its heading: the name as given (rendered safely, then escaped) in the title and the heading,
// under the Content-Security-Policy that lets the page load and run nothing; the screen width columns wide.
void writeHead(ReportSink& out, const char* name, int width) {
    own(out, kPageHead);
    outsideSafe(out, name, std::strlen(name));
    own(out, kStyle);
    // The sixteen colours' classes.
    char piece[64];
    for (int i = 0; i < 16; ++i) {
        char* p = putLiteral(piece, ".f");
        p = putNumber(p, static_cast<uint64_t>(i));
        p = putLiteral(p, "{color:");
        p = putRgb(p, kVga[i]);
        p = putLiteral(p, "}.b");
        p = putNumber(p, static_cast<uint64_t>(i));
        p = putLiteral(p, "{background:");
        p = putRgb(p, kVga[i]);
        p = putLiteral(p, "}\n");
        sinkWrite(out, piece, static_cast<size_t>(p - piece));
    }
    // A block of rows not yet in view holds the room its rows will take: the screen's width, and 25 rows of 15px
    // at a line height of 1.15.
    own(out, ".c{display:block;content-visibility:auto;contain-intrinsic-size:auto ");
    char* w = putNumber(piece, static_cast<uint64_t>(width));
    sinkWrite(out, piece, static_cast<size_t>(w - piece));
    own(out, "ch auto 431.25px}\n");
    own(out, "</style>\n</head>\n<body>\n<header>\n<h1>");
    outsideSafe(out, name, std::strlen(name));
    own(out, "</h1>\n");
}

// The exit status at the page's end, with what it means.
void writeStatus(ReportSink& out, int status, bool checked) {
    char piece[64];
    char* p = putLiteral(piece, "<p class=\"s");
    p = putNumber(p, static_cast<uint64_t>(status));
    p = putLiteral(p, "\">Exit status ");
    p = putNumber(p, static_cast<uint64_t>(status));
    sinkWrite(out, piece, static_cast<size_t>(p - piece));
    switch (status) {
        case 0: own(out, ": no escape sequence."); break;
        case 2:
            if (checked) {
                own(out, ": the file was not read to its end.");
            } else {
                own(out, ": the file was not checked.");
            }
            break;
        case 3: own(out, ": escape sequences, none of them harmful."); break;
        case 4: own(out, ": potentially harmful sequences (a key reassignment, or what the list calls harmful)."); break;
        default: break;
    }
    own(out, "</p>\n</section>\n</body>\n</html>\n");
}

}  // namespace

void htmlWriteBegin(HtmlReport& r, const char* name) {
    ReportSink& out = *r.sink;
    const ArtSauce* const sauce = r.sauce;
    const bool hasSauce = sauce != nullptr && sauce->present;
    writeHead(out, name, r.grid.width);
    char piece[64];
    own(out, "<p>Drawn as a classic ANSI console draws it, ");
    char* p = putNumber(piece, static_cast<uint64_t>(r.grid.width));
    sinkWrite(out, piece, static_cast<size_t>(p - piece));
    own(out, " columns. Each finding that acts beyond drawing is marked where its sequence begins, "
        "the harmful in red, the others in amber; the sequences that only draw (colours, cursor moves, erase, save and "
        "restore, the wrap mode) are listed, and marked only when every mark is shown. "
        "Nothing on this page runs or loads.</p>\n");
    if (r.options.redefinitionsOnly) own(out, "<p>Only the harmful findings are listed and marked (/R).</p>\n");
    if (hasSauce) {
        own(out, "<dl id=\"sauce\">\n");
        sauceField(out, "Title", sauce->title);
        sauceField(out, "Author", sauce->author);
        sauceField(out, "Group", sauce->group);
        sauceField(out, "Date", sauce->date);
        own(out, "<dt>Width</dt><dd>");
        p = putNumber(piece, static_cast<uint64_t>(sauce->width));
        sinkWrite(out, piece, static_cast<size_t>(p - piece));
        own(out, "</dd>\n</dl>\n");
    }
    // The control that shows every mark is a checkbox the style reads: the page runs no script.
    own(out, "</header>\n<input type=\"checkbox\" id=\"every\">\n<div id=\"view\">\n"
             "<label for=\"every\">Show every mark, the drawing sequences' too</label>\n<pre id=\"screen\">");
}

FindingCalls htmlCalls(HtmlReport& report) {
    return FindingCalls{callFinding, callBlock, callBlockDone, &report, ClassicWrite{}, nullptr};
}

void htmlReportEnd(HtmlReport& r, const HtmlEnd& end) {
    // A string still streaming when the input ended is listed with what came of it.
    if (r.stream.open) commitLines(r, r.stream);
    if (r.copy.open) commitLines(r, r.copy);
    gridFinish(r.grid);
    ReportSink& out = *r.sink;
    if (r.rowsWritten % kGridRows != 0) own(out, "</span>");
    own(out, "</pre>\n</div>\n<section id=\"list\">\n<h2>Findings</h2>\n");
    char piece[256];
    if (r.entryCount == 0) own(out, "<p>No finding.</p>\n");
    if (r.entryCount != 0) own(out, "<ol id=\"findings\">\n");
    for (size_t i = 0; i < r.entryCount; ++i) {
        const HtmlEntry& e = r.entries[i];
        char* p = putLiteral(piece, "<li id=\"f");
        p = putNumber(p, i + 1);
        p = e.severity == Severity::kHarmful ? putLiteral(p, "\" class=\"h\">") : putLiteral(p, "\">");
        if (e.placed) {
            p = putLiteral(p, "<a href=\"#m");
            p = putNumber(p, e.markId);
            p = putLiteral(p, "\">mark</a> ");
        } else {
            p = putLiteral(p, "(not drawn) ");
        }
        p = putLiteral(p, "offset ");
        p = putNumber(p, e.position.offset);
        p = putLiteral(p, ", line ");
        p = putNumber(p, e.position.line);
        p = putLiteral(p, ", column ");
        p = putNumber(p, e.position.column);
        p = putLiteral(p, " (");
        const char* const reading = readingName(e.reading);
        p = putBytes(p, reading, std::strlen(reading));
        p = e.severity == Severity::kHarmful ? putLiteral(p, ", harmful)<pre>") : putLiteral(p, ")<pre>");
        sinkWrite(out, piece, static_cast<size_t>(p - piece));
        size_t length = e.textLength;
        if (length > 0 && r.pool[e.textAt + length - 1] == '\n') --length;
        outside(out, r.pool + e.textAt, length);
        if (e.cut) own(out, "\n(cut)");
        own(out, "</pre></li>\n");
    }
    if (r.entryCount != 0) own(out, "</ol>\n");
    if (r.unlisted != 0) {
        own(out, "<p>");
        char* p = putNumber(piece, r.unlisted);
        sinkWrite(out, piece, static_cast<size_t>(p - piece));
        own(out, " more findings are marked on the screen but not listed.</p>\n");
    }
    if (r.marksNotDrawn != 0) {
        own(out, "<p>");
        char* p = putNumber(piece, r.marksNotDrawn);
        sinkWrite(out, piece, static_cast<size_t>(p - piece));
        own(out, " more marks are not drawn: beyond the listed findings' own, the screen draws at most ");
        p = putNumber(piece, kHtmlUnlistedMarks);
        sinkWrite(out, piece, static_cast<size_t>(p - piece));
        own(out, " marks of each kind (harmful, other, drawing).</p>\n");
    }
    own(out, "</section>\n<section id=\"summary\">\n<h2>Summary</h2>\n<pre>");
    outside(out, end.summary, end.summaryLength);
    if (end.error != nullptr) {
        own(out, "\n");
        outside(out, end.error, std::strlen(end.error));
        if (end.reason != nullptr) {
            own(out, " (");
            outsideSafe(out, end.reason, std::strlen(end.reason));
            own(out, ")");
        }
    }
    own(out, "</pre>\n");
    writeStatus(out, end.status, true);
}

void htmlWriteFailure(ReportSink& out, const char* name, const char* message, size_t length) {
    writeHead(out, name, kGridDefaultColumns);
    own(out, "<p>The file was not drawn: it could not be checked.</p>\n</header>\n"
             "<section id=\"summary\">\n<h2>Summary</h2>\n<pre>");
    // The BEL that leads a message of the program's own rings no bell on a page.
    if (length > 0 && message[0] == '\a') {
        ++message;
        --length;
    }
    while (length > 0 && message[length - 1] == '\n') --length;
    outside(out, message, length);
    own(out, "</pre>\n");
    writeStatus(out, 2, false);
}
