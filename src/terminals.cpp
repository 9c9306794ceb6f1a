#include "terminals.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Writing the marked lines.

// Every line of the extra reading begins with the mark, so that the classic
// report is what is left when the marked lines are taken out.
template <size_t N>
void literal(Terminals& t, const char (&text)[N]) {
    sinkLiteral(*t.sink, text);
}

void text(Terminals& t, const char* bytes) { sinkString(*t.sink, bytes); }

// Runs the classic scan over the block up to the input offset end
// (exclusive), so that its lines for the sequences that end there come first.
void catchUp(Terminals& t, uint64_t end) {
    if (t.block == nullptr || end <= t.blockOffset) return;
    uint64_t upTo = end - t.blockOffset;
    if (upTo > t.blockLength) upTo = t.blockLength;
    if (upTo <= t.classicDone) return;
    scanPiece(*t.scanner, t.block + t.classicDone, static_cast<size_t>(upTo - t.classicDone),
              ScanOutput{*t.classifier, *t.counters, *t.sink});
    t.classicDone = static_cast<size_t>(upTo);
}

// Ends a streamed line that is being written.
void closeLine(Terminals& t) {
    if (!t.lineOpen) return;
    safeStreamEnd(*t.sink, t.string.safe);
    literal(t, "\"\n");
    t.lineOpen = false;
}

// Brings the classic scan up to the input offset end (exclusive) while a
// string is streamed: its lines for a sequence that ends there come first.
// The classic reading can end at most one sequence inside a string (a string
// holds no ESC); when it does, the streamed line stops before its lines, and
// goes on after them. Whether it stops depends on the bytes alone, never on
// where a read ended.
void placeAt(Terminals& t, uint64_t offset) {
    const uint64_t end = offset + 1;
    if (t.lineOpen && t.block != nullptr && end > t.blockOffset + t.classicDone) {
        uint64_t upTo = end - t.blockOffset;
        if (upTo > t.blockLength) upTo = t.blockLength;
        if (upTo > t.classicDone &&
            scanCompletion(*t.scanner, t.block + t.classicDone, static_cast<size_t>(upTo - t.classicDone)) != 0) {
            closeLine(t);
            t.lineCut = true;
        }
    }
    catchUp(t, end);
}

// Readies the report for the lines of another finding at offset: a streamed
// line is ended first (and continued after), then as placeAt.
void placeFinding(Terminals& t, uint64_t offset) {
    if (t.lineOpen) {
        closeLine(t);
        t.lineCut = true;
    }
    catchUp(t, offset + 1);
}

// Opens a streamed line, "+      " and what comes before its quoted text.
void openLine(Terminals& t, const char* before) {
    literal(t, "+      ");
    text(t, before);
    literal(t, "\"");
    t.string.safe = SafeStream{};
    t.lineOpen = true;
    t.lineCut = false;
}

// Writes the next bytes of a streamed line's text, continuing the line on a
// new one when the classic report wrote in between.
void streamBytes(Terminals& t, const unsigned char* bytes, size_t length) {
    if (length == 0) return;
    if (t.lineCut && !t.lineOpen) {
        openLine(t, "(continued) ");
    }
    if (t.lineOpen) safeStreamWrite(*t.sink, t.string.safe, reinterpret_cast<const char*>(bytes), length);
}

void count(Terminals& t, bool harmful) {
    ++t.counters->terminalSequences;
    if (harmful) ++t.counters->terminalHarmful;
}

// Whether the lines of a finding are written: with /R only the harmful ones.
bool shown(const Terminals& t, bool harmful) { return harmful || !t.options.redefinitionsOnly; }

// "+HEADING" with the form of its introducer and a line end.
void heading(Terminals& t, const char* headingText, VtForm form) {
    literal(t, "+");
    text(t, headingText);
    if (form != VtForm::kSevenBit) literal(t, " (8-bit form)");
    literal(t, "\n");
}

// "+      LABEL "TEXT"" with the text rendered safely, and how much of it that is.
void quoted(Terminals& t, const char* label, const char* bytes, size_t shownLength, uint64_t length) {
    literal(t, "+      ");
    text(t, label);
    literal(t, " \"");
    sinkSafe(*t.sink, bytes, shownLength);
    literal(t, "\"");
    if (length > shownLength) {
        literal(t, " (its first ");
        sinkNumber(*t.sink, shownLength);
        literal(t, " of ");
        sinkNumber(*t.sink, length);
        literal(t, " bytes)");
    }
    literal(t, "\n");
}

// The line that tells how a string ended, when it did not end as terminals
// act on it.
void endingNote(Terminals& t, VtStringEnd end) {
    switch (end) {
        case VtStringEnd::kSt:
        case VtStringEnd::kBel:
            return;
        case VtStringEnd::kCan:
            literal(t, "+      (cancelled by CAN: terminals drop it)\n");
            return;
        case VtStringEnd::kSub:
            literal(t, "+      (cancelled by SUB: terminals drop it)\n");
            return;
        case VtStringEnd::kEsc:
        case VtStringEnd::kC1:
            literal(t, "+      (cut short by another control: terminals drop it)\n");
            return;
        case VtStringEnd::kEndOfInput:
            literal(t, "+      (unterminated: still open at the end of the file)\n");
            return;
    }
}

// ---------------------------------------------------------------------------
// Control sequences, ESC sequences and controls.

constexpr int32_t kAnyValue = -2;

struct CsiRequest {
    unsigned char finalByte;
    unsigned char marker;        // 0 for none
    unsigned char intermediate;  // 0 for none
    bool harmful;
    int32_t first;               // the first parameter asked (kVtParamDefault for none), or kAnyValue
    const char* heading;
};

// Answer requests, and the two reports that have the terminal type a text
// of the file's choosing into the shell.
constexpr CsiRequest kCsiRequests[] = {
    {'c', 0, 0, false, kVtParamDefault, "DA  - Device Attributes request (the terminal answers)"},
    {'c', 0, 0, false, 0, "DA  - Device Attributes request (the terminal answers)"},
    {'c', '>', 0, false, kAnyValue, "DA  - Secondary Device Attributes request (the terminal answers)"},
    {'c', '=', 0, false, kAnyValue, "DA  - Tertiary Device Attributes request (the terminal answers)"},
    {'n', 0, 0, false, 5, "DSR - Device Status Report request (the terminal answers)"},
    {'n', 0, 0, false, 6, "CPR - Cursor Position Report request (the terminal answers)"},
    {'n', '?', 0, false, kAnyValue, "DSR - DEC Device Status Report request (the terminal answers)"},
    {'p', 0, '$', false, kAnyValue, "RQM - Mode report request, DECRQM (the terminal answers)"},
    {'p', '?', '$', false, kAnyValue, "RQM - Mode report request, DECRQM (the terminal answers)"},
    {'q', '>', 0, false, kAnyValue, "VER - Terminal version request, XTVERSION (the terminal answers)"},
    {'x', 0, 0, false, kAnyValue, "TPM - Terminal parameters request, DECREQTPARM (the terminal answers)"},
    {'u', '?', 0, false, kAnyValue, "KBD - Keyboard mode request (the terminal answers)"},
    {'t', 0, 0, false, 11, "WIN - Window state request (the terminal answers)"},
    {'t', 0, 0, false, 13, "WIN - Window position request (the terminal answers)"},
    {'t', 0, 0, false, 14, "WIN - Window size request (the terminal answers)"},
    {'t', 0, 0, false, 15, "WIN - Screen size request (the terminal answers)"},
    {'t', 0, 0, false, 16, "WIN - Character cell size request (the terminal answers)"},
    {'t', 0, 0, false, 18, "WIN - Text area size request (the terminal answers)"},
    {'t', 0, 0, false, 19, "WIN - Screen size in characters request (the terminal answers)"},
    {'t', 0, 0, true, 20, "!!! - Icon label report request (the terminal types back the icon label)"},
    {'t', 0, 0, true, 21, "!!! - Window title report request (the terminal types back the title)"},
};

// The final bytes of the CSIs above: the extra reading passes over the others.
constexpr char kCsiRequestFinals[] = "cnpqxut";

const CsiRequest* findRequest(const VtSequence& sequence) {
    const unsigned char marker = sequence.markerCount == 1 ? sequence.markers[0] : 0;
    const unsigned char intermediate = sequence.intermediateCount == 1 ? sequence.intermediates[0] : 0;
    if (sequence.markerCount > 1 || sequence.intermediateCount > 1) return nullptr;
    const int32_t first = sequence.paramCount == 0 ? kVtParamDefault : sequence.params[0];
    for (const CsiRequest& request : kCsiRequests) {
        if (request.finalByte != sequence.finalByte || request.marker != marker ||
            request.intermediate != intermediate) {
            continue;
        }
        if (request.first == kAnyValue || request.first == first) return &request;
    }
    return nullptr;
}

// The text of a sequence as it stands after its introducer: markers,
// parameters, intermediates and the final byte.
size_t sequenceText(const VtSequence& sequence, char* out) {
    char* p = out;
    for (uint8_t i = 0; i < sequence.markerCount; ++i) *p++ = static_cast<char>(sequence.markers[i]);
    std::memcpy(p, sequence.paramBytes, sequence.paramByteCount);
    p += sequence.paramByteCount;
    for (uint8_t i = 0; i < sequence.intermediateCount; ++i) *p++ = static_cast<char>(sequence.intermediates[i]);
    *p++ = static_cast<char>(sequence.finalByte);
    return static_cast<size_t>(p - out);
}

void keptTitleReport(Terminals& t, const KeptTitle& title, const char* what) {
    if (!title.set) {
        literal(t, "+      the terminal types back its own ");
        text(t, what);
        literal(t, " (the file sets none before)\n");
        return;
    }
    literal(t, "+      the terminal types back \"");
    sinkSafe(*t.sink, title.text, title.length);
    literal(t, "\"");
    if (title.cut) {
        literal(t, " (its first ");
        sinkNumber(*t.sink, title.length);
        literal(t, " bytes)");
    }
    literal(t, ", the ");
    text(t, what);
    literal(t, " the file set last\n");
}

void onCsi(Terminals& t, const VtEvent& event) {
    const VtSequence& sequence = *event.sequence;
    const CsiRequest* request = findRequest(sequence);
    if (request == nullptr) {
        // A CSI in its 8-bit form, which the classic reading never sees; one
        // ending in p is a key reassignment, which the console reading
        // reports.
        if (event.form == VtForm::kSevenBit) return;
        if (sequence.finalByte == 'p' && sequence.intermediateCount == 0) return;
        placeFinding(t, event.offset);
        count(t, false);
        if (!shown(t, false)) return;
        heading(t, "CSI - Control sequence", event.form);
        char shownText[kVtMarkerCapacity + kVtParamByteCapacity + kVtIntermediateCapacity + 1];
        const size_t length = sequenceText(sequence, shownText);
        quoted(t, "text", shownText, length, length);
        return;
    }
    placeFinding(t, event.offset);
    count(t, request->harmful);
    if (!shown(t, request->harmful)) return;
    heading(t, request->heading, event.form);
    if (sequence.finalByte == 't' && request->harmful) {
        if (sequence.params[0] == 21) {
            keptTitleReport(t, t.windowTitle, "window title");
        } else {
            keptTitleReport(t, t.iconLabel, "icon label");
        }
    }
}

void onEsc(Terminals& t, const VtEvent& event) {
    const VtSequence& sequence = *event.sequence;
    if (sequence.finalByte != 'c' || sequence.intermediateCount != 0) return;
    placeFinding(t, event.offset);
    count(t, false);
    if (shown(t, false)) heading(t, "RIS - Full reset (the terminal clears all it holds)", event.form);
}

void onControl(Terminals& t, const VtEvent& event) {
    if (event.control != 0x05) return;
    placeFinding(t, event.offset);
    count(t, false);
    if (shown(t, false)) heading(t, "ENQ - Answerback request (the terminal answers)", event.form);
}

// ---------------------------------------------------------------------------
// Strings.

struct OscKind {
    int32_t number;
    bool harmful;
    const char* heading;
    const char* label;
};

constexpr OscKind kOscKinds[] = {
    {0, false, "OSC - Window title and icon label set", "title"},
    {1, false, "OSC - Icon label set", "label"},
    {2, false, "OSC - Window title set", "title"},
    {7, false, "OSC - Working directory report", "directory"},
    {8, false, "OSC - Hyperlink", "parameters and target"},
    {9, false, "OSC - Notification", "text"},
    {99, false, "OSC - Notification", "text"},
    {777, false, "OSC - Notification", "text"},
    {5113, true, "!!! - File transfer (OSC 5113: the terminal reads or writes files)", "request"},
};

bool colourNumber(int32_t number) {
    return number == 4 || number == 5 || (number >= 10 && number <= 19) || number == 104 || number == 105 ||
           (number >= 110 && number <= 119);
}

// The first bytes of the text, kept to be shown; every byte is counted.
void keepFirst(StringInHand& s, const unsigned char* bytes, size_t length) {
    if (s.firstLength < kShownStringBytes) {
        const size_t room = kShownStringBytes - s.firstLength;
        const size_t take = length < room ? length : room;
        std::memcpy(s.first + s.firstLength, bytes, take);
        s.firstLength = static_cast<uint8_t>(s.firstLength + take);
    }
    s.textLength += length;
}

void keepTitle(KeptTitle& title, const unsigned char* bytes, size_t length) {
    const size_t room = kTitleCapacity - title.length;
    const size_t take = length < room ? length : room;
    std::memcpy(title.text + title.length, bytes, take);
    title.length = static_cast<uint16_t>(title.length + take);
    if (take < length) title.cut = true;
}

void onBase64Bytes(void* context, const unsigned char* bytes, size_t length) {
    streamBytes(*static_cast<Terminals*>(context), bytes, length);
}

void onUdkEvent(void* context, const VtUdkEvent& event);

void feedStreamed(Terminals& t, const unsigned char* bytes, size_t length) {
    StringInHand& s = t.string;
    s.textLength += length;
    if (s.report == StringReport::kClipboardWrite) {
        vtBase64Feed(&s.base64, bytes, length, VtBytesHandler{onBase64Bytes, &t});
    } else {
        vtUdkFeed(&s.udk, bytes, length, VtUdkHandler{onUdkEvent, &t});
    }
}

// The next bytes of a streamed string, which end at the input offset
// endOffset: where the classic reading ends a sequence among them, the bytes
// before its end go out before its lines, the rest after.
void streamText(Terminals& t, const unsigned char* bytes, size_t length, uint64_t endOffset) {
    if (length == 0) return;
    uint64_t startOffset = endOffset + 1 - length;
    if (startOffset > 0) placeAt(t, startOffset - 1);
    // Bytes the classic reading has read already go out as they are: their
    // lines were placed before (a clipboard write's lines begin after the
    // byte that tells it from a read, which is its text's first byte). The
    // search for the end of the classic sequence in hand starts where that
    // reading stands, as it must.
    const uint64_t classicAt = t.blockOffset + t.classicDone;
    if (t.block != nullptr && classicAt > startOffset) {
        const size_t passed = classicAt - startOffset < length ? static_cast<size_t>(classicAt - startOffset) : length;
        feedStreamed(t, bytes, passed);
        bytes += passed;
        length -= passed;
        startOffset += passed;
        if (length == 0) {
            placeAt(t, endOffset);
            return;
        }
    }
    const bool inBlock = bytes >= t.block && bytes + length <= t.block + t.blockLength;
    const size_t before = inBlock ? scanCompletion(*t.scanner, bytes, length) : 0;
    if (before != 0) {
        feedStreamed(t, bytes, before);
        placeAt(t, startOffset + before - 1);
        bytes += before;
        length -= before;
    }
    feedStreamed(t, bytes, length);
    placeAt(t, endOffset);
}

// The bytes of the string in hand that come after its number (and, for OSC
// 52, its selection).
void stringText(Terminals& t, const unsigned char* bytes, size_t length, uint64_t endOffset) {
    StringInHand& s = t.string;
    switch (s.report) {
        case StringReport::kPending:
        case StringReport::kSelection:
            return;
        case StringReport::kShown:
            keepFirst(s, bytes, length);
            if (s.setsTitle || s.setsIcon) keepTitle(s.newTitle, bytes, length);
            return;
        case StringReport::kClipboardWrite:
        case StringReport::kUserKeys:
            streamText(t, bytes, length, endOffset);
            return;
    }
}

void startShown(Terminals& t, bool harmful, const char* headingText, const char* label = "text") {
    t.string.report = StringReport::kShown;
    t.string.harmful = harmful;
    t.string.heading = headingText;
    t.string.label = label;
}

// An OSC's number is read: what the string is follows from it.
void decideOsc(Terminals& t, uint64_t offset) {
    StringInHand& s = t.string;
    const int32_t number = s.number;
    if (number == 52) {
        s.report = StringReport::kSelection;
        vtHeadInit(&s.head);
        return;
    }
    for (const OscKind& kind : kOscKinds) {
        if (kind.number == number) {
            startShown(t, kind.harmful, kind.heading, kind.label);
            s.setsTitle = number == 0 || number == 2;
            s.setsIcon = number == 0 || number == 1;
            s.newTitle = KeptTitle{true, false, 0, {}};
            return;
        }
    }
    if (colourNumber(number)) {
        startShown(t, false, "OSC - Colour set or query", "colours");
    } else if (number == 50) {
        // A font query has the terminal type back a text; a font set does not.
        s.fontOrFile = true;
        startShown(t, false, "OSC - Font set", "font");
    } else if (number == 1337) {
        s.fontOrFile = true;
        startShown(t, false, "OSC - Operating system command 1337");
    } else {
        startShown(t, false, "OSC - Operating system command");
    }
    (void)offset;
}

// OSC 50 and 1337 are harmful for some texts only: a font query ("?") and a
// file transfer ("File="), decided once the text's first bytes are read.
void decideByText(StringInHand& s) {
    if (!s.fontOrFile) return;
    if (s.number == 50 && s.firstLength >= 1 && s.first[0] == '?') {
        s.harmful = true;
        s.heading = "!!! - Font query (OSC 50: the terminal types back the font name)";
        s.label = "query";
    }
    if (s.number == 1337 && s.firstLength >= 5 && std::memcmp(s.first, "File=", 5) == 0) {
        s.harmful = true;
        s.heading = "!!! - File transfer (OSC 1337 File=: the terminal writes a file or shows its content)";
        s.label = "request";
    }
}

// OSC 52's selection is read: a "?" asks for the clipboard, anything else
// writes it, its text shown whole as it is decoded.
void startClipboard(Terminals& t, const unsigned char* rest, size_t length, uint64_t offset) {
    StringInHand& s = t.string;
    s.selectionLength = s.head.kept < sizeof s.selection ? s.head.kept : static_cast<uint8_t>(sizeof s.selection);
    std::memcpy(s.selection, s.head.bytes, s.selectionLength);
    if (length > 0 && rest[0] == '?') {
        startShown(t, true, "!!! - Clipboard read request (OSC 52: the terminal types back the clipboard)");
        return;
    }
    s.report = StringReport::kClipboardWrite;
    s.harmful = true;
    vtBase64Init(&s.base64);
    placeFinding(t, offset);
    count(t, true);
    heading(t, "!!! - Clipboard write (OSC 52: the file chooses what a paste types)", s.form);
    literal(t, "+      selection \"");
    sinkSafe(*t.sink, s.selection, s.selectionLength);
    literal(t, "\"\n");
    openLine(t, "text ");
}

void onStringData(Terminals& t, const VtEvent& event) {
    StringInHand& s = t.string;
    const unsigned char* bytes = event.data;
    size_t length = event.length;
    const uint64_t endOffset = event.offset;
    if (s.kind == VtStringKind::kOsc && s.report == StringReport::kPending) {
        const unsigned char* rest = vtHeadFeed(&s.head, bytes, length);
        if (!s.head.complete) return;
        int32_t number = -1;
        s.number = vtHeadNumber(s.head, &number) ? number : -1;
        length -= static_cast<size_t>(rest - bytes);
        bytes = rest;
        decideOsc(t, endOffset);
    }
    if (s.report == StringReport::kSelection) {
        const unsigned char* rest = vtHeadFeed(&s.head, bytes, length);
        if (!s.head.complete) return;
        length -= static_cast<size_t>(rest - bytes);
        bytes = rest;
        // The first byte after the selection tells a read from a write; the
        // lines of a write begin where that byte stands, whatever the reads.
        if (length == 0) return;
        startClipboard(t, bytes, length, endOffset + 1 - length);
    }
    stringText(t, bytes, length, endOffset);
}

void onStringStart(Terminals& t, const VtEvent& event) {
    StringInHand& s = t.string;
    s = StringInHand{};
    s.kind = event.stringKind;
    s.form = event.form;
    s.number = -1;
    vtHeadInit(&s.head);
    switch (event.stringKind) {
        case VtStringKind::kOsc:
            s.report = StringReport::kPending;
            return;
        case VtStringKind::kDcs: {
            const VtSequence& header = *event.sequence;
            if (event.malformed) {
                startShown(t, false, "DCS - Device control string (malformed: terminals ignore it)");
            } else if (vtIsDecrqss(header)) {
                startShown(t, true, "!!! - Status string request (DECRQSS: the terminal types back its answer)", "request");
            } else if (vtIsDecudk(header)) {
                s.report = StringReport::kUserKeys;
                s.harmful = true;
                vtUdkInit(&s.udk);
                placeFinding(t, event.offset);
                count(t, true);
                heading(t, "!!! - User-defined keys (DECUDK: function keys F6 to F20 type what the file chooses)",
                        s.form);
                const VtUdkMode mode = vtUdkMode(header);
                literal(t, "+      ");
                if (mode.clearAll) {
                    literal(t, "clears every key first");
                } else {
                    literal(t, "clears only the keys it defines");
                }
                if (mode.lock) {
                    literal(t, ", then locks the keys against changes\n");
                } else {
                    literal(t, ", leaves the keys unlocked\n");
                }
            } else {
                startShown(t, false, "DCS - Device control string");
            }
            return;
        }
        case VtStringKind::kApc:
            startShown(t, false, "APC - Application program command");
            return;
        case VtStringKind::kPm:
            startShown(t, false, "PM  - Privacy message");
            return;
        case VtStringKind::kSos:
            startShown(t, false, "SOS - Start of string");
            return;
    }
}

void onUdkEvent(void* context, const VtUdkEvent& event) {
    Terminals& t = *static_cast<Terminals*>(context);
    switch (event.kind) {
        case VtUdkEventKind::kKey: {
            closeLine(t);
            const char* name = vtUdkKeyName(event.key);
            literal(t, "+      <");
            if (name != nullptr) {
                text(t, name);
            } else {
                literal(t, "key ");
                if (event.key == kVtParamLimit) {
                    literal(t, "(a number too long)");
                } else {
                    sinkNumber(*t.sink, static_cast<uint64_t>(event.key));
                }
            }
            literal(t, "> redefinition to \"");
            t.string.safe = SafeStream{};
            t.lineOpen = true;
            t.lineCut = false;
            return;
        }
        case VtUdkEventKind::kBytes:
            streamBytes(t, event.bytes, event.length);
            return;
        case VtUdkEventKind::kEnd:
            closeLine(t);
            if (event.skipped != 0 || event.oddDigit) {
                literal(t, "+      (");
                sinkNumber(*t.sink, event.skipped + (event.oddDigit ? 1 : 0));
                literal(t, " bytes that are no pair of hex digits skipped, as terminals skip them)\n");
            }
            return;
        case VtUdkEventKind::kStop:
            closeLine(t);
            literal(t, "+      (what follows is no key definition: terminals stop reading here)\n");
            return;
    }
}

void onStringEnd(Terminals& t, const VtEvent& event) {
    StringInHand& s = t.string;
    // An OSC that ends before its ";": its number is all it has.
    if (s.report == StringReport::kPending) {
        int32_t number = -1;
        s.number = vtHeadNumber(s.head, &number) ? number : -1;
        decideOsc(t, event.offset);
    }
    if (s.report == StringReport::kSelection) startClipboard(t, nullptr, 0, event.offset);
    if (s.report == StringReport::kShown) {
        placeFinding(t, event.offset);
    } else {
        placeAt(t, event.offset);
    }
    switch (s.report) {
        case StringReport::kPending:
        case StringReport::kSelection:
            break;
        case StringReport::kShown:
            decideByText(s);
            // A title counts once the terminal takes it, at its proper end.
            if (event.end == VtStringEnd::kSt || event.end == VtStringEnd::kBel) {
                if (s.setsTitle) t.windowTitle = s.newTitle;
                if (s.setsIcon) t.iconLabel = s.newTitle;
            }
            count(t, s.harmful);
            if (!shown(t, s.harmful)) break;
            heading(t, s.heading, s.form);
            if (s.kind == VtStringKind::kOsc && s.number == 52) {
                literal(t, "+      selection \"");
                sinkSafe(*t.sink, s.selection, s.selectionLength);
                literal(t, "\"\n");
            } else if (s.setsTitle || s.setsIcon) {
                quoted(t, s.label, s.newTitle.text, s.newTitle.length, s.textLength);
            } else {
                quoted(t, s.label, s.first, s.firstLength, s.textLength);
            }
            endingNote(t, event.end);
            break;
        case StringReport::kClipboardWrite:
            vtBase64Finish(&s.base64, VtBytesHandler{onBase64Bytes, &t});
            closeLine(t);
            if (s.base64.skipped != 0) {
                literal(t, "+      (");
                sinkNumber(*t.sink, s.base64.skipped);
                literal(t, " bytes that are no base64 skipped, as terminals skip them)\n");
            }
            endingNote(t, event.end);
            break;
        case StringReport::kUserKeys:
            vtUdkFinish(&s.udk, VtUdkHandler{onUdkEvent, &t});
            closeLine(t);
            endingNote(t, event.end);
            break;
    }
    s = StringInHand{};
}

void onVtEvent(void* context, const VtEvent& event) {
    Terminals& t = *static_cast<Terminals*>(context);
    switch (event.kind) {
        case VtEventKind::kCsi:
            onCsi(t, event);
            return;
        case VtEventKind::kEsc:
            onEsc(t, event);
            return;
        case VtEventKind::kControl:
            onControl(t, event);
            return;
        case VtEventKind::kStringStart:
            onStringStart(t, event);
            return;
        case VtEventKind::kStringData:
            onStringData(t, event);
            return;
        case VtEventKind::kStringEnd:
            onStringEnd(t, event);
            return;
    }
}

// ---------------------------------------------------------------------------
// Key reassignments as a console that restarts at every ESC reads them.

// The console sequence the reading stopped at, waiting to be reported.
struct ConsoleFound {
    bool found;
    ConsoleSequence sequence;
};

void onConsoleSequence(void* context, const ConsoleSequence& sequence) {
    auto& found = *static_cast<ConsoleFound*>(context);
    found.found = true;
    found.sequence = sequence;
}

// Writes lines at out to the sink, each with the mark in front.
void markedLines(Terminals& t, const char* lines, const char* end) {
    while (lines < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(lines, '\n', static_cast<size_t>(end - lines)));
        const char* next = lineEnd == nullptr ? end : lineEnd + 1;
        literal(t, "+");
        sinkWrite(*t.sink, lines, static_cast<size_t>(next - lines));
        lines = next;
    }
}

void onConsole(Terminals& t, const ConsoleSequence& sequence) {
    // One the end of the input cut short is a reassignment only by its last
    // byte, as in the classic reading.
    if (sequence.collectedLength == 0 || sequence.text[sequence.collectedLength - 1] != 'p') return;
    placeFinding(t, sequence.endOffset);
    // The same text the classic reading reported there is reported already;
    // another text for the same key and replacement is too.
    const ClassicReassignment& classic = t.classifier->lastReassignment;
    const bool classicHere = classic.found && classic.endOffset == sequence.endOffset;
    if (classicHere && classic.keptLength == sequence.collectedLength && classic.length == sequence.realLength &&
        std::memcmp(classic.text, sequence.text, sequence.collectedLength) == 0) {
        return;
    }
    char* const end = decodeReassignment(t.keys, sequence.text, sequence.collectedLength, sequence.realLength,
                                         t.lineWork);
    if (classicHere) {
        char* const classicEnd =
            decodeReassignment(t.keys, classic.text, classic.keptLength, classic.length, t.classicWork);
        if (classicEnd - t.classicWork == end - t.lineWork &&
            std::memcmp(t.classicWork, t.lineWork, static_cast<size_t>(end - t.lineWork)) == 0) {
            return;
        }
    }
    count(t, true);
    heading(t, "!!! - Keyboard Key Reassignment", sequence.form);
    markedLines(t, t.lineWork, end);
    literal(t, "+      (read as a console that restarts a sequence at every ESC reads it)\n");
}

// ---------------------------------------------------------------------------
// The readings of a block, in step.

// The CSIs whose final bytes the quiet reading leaves to the readings (with
// those that have intermediate bytes): the requests, without p, whose
// reassignments the classic reading reports as the console reads them.
constexpr char kQuietFinals[] = "cnqxut";

// The readings of the bytes from..to of the block, in step: the console
// reading goes on up to the next sequence it delivers, the VT500 reading over
// the same bytes, so that what both find is reported in the order of the file.
void readStretch(Terminals& t, size_t from, size_t to) {
    const VtHandler vtHandler{onVtEvent, &t};
    ConsoleFound found{};
    const ConsoleHandler consoleHandler{onConsoleSequence, &found};
    while (from < to) {
        found.found = false;
        const size_t taken = consoleFeed(&t.console, t.block + from, to - from, consoleHandler);
        vtFeed(&t.vt, t.block + from, taken, vtHandler);
        if (found.found) onConsole(t, found.sequence);
        from += taken;
    }
}

void readBlock(void* context, const unsigned char* data, size_t length) {
    Terminals& t = *static_cast<Terminals*>(context);
    t.block = data;
    t.blockLength = length;
    t.blockOffset = t.scanner->position;
    t.classicDone = 0;
    // Where both readings would pass over the bytes without a word (nearly
    // everywhere in most files), the classic scan reads them alone and the
    // readings only move on. Elsewhere the readings read a stretch, up to
    // before the next ESC, where the quiet reading may take over again.
    size_t done = 0;
    while (done < length) {
        if (vtIdle(t.vt) && consoleIdle(t.console) && !t.lineOpen) {
            catchUp(t, t.blockOffset + done);
            if (t.scanner->state == Scanner::kLooking && t.classicDone == done) {
                size_t loud = 0;
                const size_t quiet = scanQuietly(*t.scanner, data + done, length - done,
                                                 ScanOutput{*t.classifier, *t.counters, *t.sink}, t.quietFinals, &loud);
                vtSkip(&t.vt, loud);
                consoleSkip(&t.console, loud);
                t.classicDone = done + quiet;
                // A request the classic scan reported already: the VT500
                // reading reads it now, its lines after the classic ones. The
                // console reading would find the very text the classic scan
                // found, which it reports: it only moves on.
                if (quiet > loud) {
                    consoleSkip(&t.console, quiet - loud);
                    vtFeed(&t.vt, data + done + loud, quiet - loud, VtHandler{onVtEvent, &t});
                }
                done += quiet;
                if (done == length) break;
                if (quiet > loud) continue;
            }
        }
        const void* next = std::memchr(data + done + 1, 0x1B, length - done - 1);
        const size_t stretchEnd = next == nullptr ? length : static_cast<size_t>(static_cast<const unsigned char*>(next) - data);
        readStretch(t, done, stretchEnd);
        done = stretchEnd;
    }
    catchUp(t, t.blockOffset + length);
    // Between blocks the classic scan stands at the end of the last one.
    t.block = nullptr;
    t.blockOffset += length;
    t.blockLength = 0;
    t.classicDone = 0;
}

void finishReading(void* context, InputEnd end) {
    Terminals& t = *static_cast<Terminals*>(context);
    if (end == InputEnd::kReadError) {
        if (t.lineOpen) {
            closeLine(t);
            literal(t, "+      (cut short by the read error)\n");
        }
        return;
    }
    // The classic scan's sequence still open ends here too, before what the
    // readings still have open: a streamed line stops for its lines.
    if (t.lineOpen && t.scanner->state == Scanner::kCollecting) {
        closeLine(t);
        t.lineCut = true;
    }
    scanFinish(*t.scanner, ScanOutput{*t.classifier, *t.counters, *t.sink});
    ConsoleFound found{};
    consoleFinish(&t.console, ConsoleHandler{onConsoleSequence, &found});
    if (found.found) onConsole(t, found.sequence);
    vtFinish(&t.vt, VtHandler{onVtEvent, &t});
}

}  // namespace

void terminalsStart(Terminals& terminals, const Options& options, Scanner& scanner, ScanOutput output) {
    terminals.options = options;
    vtInit(&terminals.vt);
    terminals.vt.csiFinals = vtFinalsOf(kCsiRequestFinals);
    consoleInit(&terminals.console);
    terminals.console.finals = vtFinalsOf("p");
    terminals.console.stopAtSequence = true;
    terminals.quietFinals = vtFinalsOf(kQuietFinals);
    terminals.string = StringInHand{};
    terminals.lineOpen = false;
    terminals.lineCut = false;
    terminals.windowTitle = KeptTitle{};
    terminals.iconLabel = KeptTitle{};
    terminals.scanner = &scanner;
    terminals.classifier = &output.classifier;
    terminals.counters = &output.counters;
    terminals.sink = &output.sink;
    terminals.block = nullptr;
    terminals.blockLength = 0;
    terminals.blockOffset = 0;
    terminals.classicDone = 0;
}

PieceReader terminalsReader(Terminals& terminals) { return PieceReader{readBlock, finishReading, &terminals}; }

void printTerminalsNote(ReportSink& sink) {
    sinkLiteral(sink, "+NOTE: \"/A\" option chosen: lines marked \"+\" tell what today's terminals would do\n");
}

void printTerminalsSummary(ReportSink& sink, const RunCounters& counters) {
    sinkLiteral(sink, "+");
    sinkNumber(sink, counters.terminalSequences);
    sinkLiteral(sink, " sequences today's terminals act on detected\n+");
    sinkNumber(sink, counters.terminalHarmful);
    sinkLiteral(sink, " of them potentially harmful\n");
}
