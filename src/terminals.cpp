#include "terminals.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Handing findings over.

// A finding of the VT500 reading with its heading, every other field empty.
Finding finding(FindingKind kind, FindingPart part, bool harmful, const char* mnemonic, const char* name, VtForm form,
                uint64_t startOffset, uint64_t endOffset) {
    Finding f{};
    f.reading = Reading::kVt500;
    f.kind = kind;
    f.part = part;
    f.severity = harmful ? Severity::kHarmful : Severity::kSequence;
    f.form = form;
    f.ending = StringEnd::kSt;
    f.startOffset = startOffset;
    f.endOffset = endOffset;
    f.mnemonic = mnemonic;
    f.name = name;
    return f;
}

void hand(Terminals& t, const Finding& f) { t.handler.onFinding(t.handler.context, f); }

// A part of the streamed string in hand.
Finding part(const Terminals& t, FindingPart which, uint64_t endOffset) {
    const StringInHand& s = t.string;
    const FindingKind kind = s.report == StringReport::kUserKeys ? FindingKind::kUserKeys : FindingKind::kClipboardWrite;
    return finding(kind, which, true, s.mnemonic, s.name, s.form, s.startOffset, endOffset);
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
    const char* mnemonic;
    const char* name;
};

// Answer requests, and the two reports that have the terminal type a text
// of the file's choosing into the shell.
constexpr CsiRequest kCsiRequests[] = {
    {'c', 0, 0, false, kVtParamDefault, "DA", "Device Attributes request (the terminal answers)"},
    {'c', 0, 0, false, 0, "DA", "Device Attributes request (the terminal answers)"},
    {'c', '>', 0, false, kAnyValue, "DA", "Secondary Device Attributes request (the terminal answers)"},
    {'c', '=', 0, false, kAnyValue, "DA", "Tertiary Device Attributes request (the terminal answers)"},
    {'n', 0, 0, false, 5, "DSR", "Device Status Report request (the terminal answers)"},
    {'n', 0, 0, false, 6, "CPR", "Cursor Position Report request (the terminal answers)"},
    {'n', '?', 0, false, kAnyValue, "DSR", "DEC Device Status Report request (the terminal answers)"},
    {'p', 0, '$', false, kAnyValue, "RQM", "Mode report request, DECRQM (the terminal answers)"},
    {'p', '?', '$', false, kAnyValue, "RQM", "Mode report request, DECRQM (the terminal answers)"},
    {'q', '>', 0, false, kAnyValue, "VER", "Terminal version request, XTVERSION (the terminal answers)"},
    {'x', 0, 0, false, kAnyValue, "TPM", "Terminal parameters request, DECREQTPARM (the terminal answers)"},
    {'u', '?', 0, false, kAnyValue, "KBD", "Keyboard mode request (the terminal answers)"},
    {'t', 0, 0, false, 11, "WIN", "Window state request (the terminal answers)"},
    {'t', 0, 0, false, 13, "WIN", "Window position request (the terminal answers)"},
    {'t', 0, 0, false, 14, "WIN", "Window size request (the terminal answers)"},
    {'t', 0, 0, false, 15, "WIN", "Screen size request (the terminal answers)"},
    {'t', 0, 0, false, 16, "WIN", "Character cell size request (the terminal answers)"},
    {'t', 0, 0, false, 18, "WIN", "Text area size request (the terminal answers)"},
    {'t', 0, 0, false, 19, "WIN", "Screen size in characters request (the terminal answers)"},
    {'t', 0, 0, true, 20, "!!!", "Icon label report request (the terminal types back the icon label)"},
    {'t', 0, 0, true, 21, "!!!", "Window title report request (the terminal types back the title)"},
};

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

void onCsi(Terminals& t, const VtEvent& event) {
    const VtSequence& sequence = *event.sequence;
    const CsiRequest* request = findRequest(sequence);
    if (request == nullptr) {
        // A CSI in its 8-bit form, which the classic reading never sees; one
        // ending in p is a key reassignment, which the console reading
        // reports.
        if (event.form == VtForm::kSevenBit) return;
        if (sequence.finalByte == 'p' && sequence.intermediateCount == 0) return;
        Finding f = finding(FindingKind::kControlSequence, FindingPart::kWhole, false, "CSI", "Control sequence",
                            event.form, event.startOffset, event.offset);
        f.text = t.sequenceText;
        f.textLength = sequenceText(sequence, t.sequenceText);
        f.textTotal = f.textLength;
        hand(t, f);
        return;
    }
    Finding f = finding(FindingKind::kRequest, FindingPart::kWhole, request->harmful, request->mnemonic, request->name,
                        event.form, event.startOffset, event.offset);
    if (sequence.finalByte == 't' && request->harmful) {
        const bool window = sequence.params[0] == 21;
        f.typedBack = window ? &t.windowTitle : &t.iconLabel;
        f.typedBackWhat = window ? "window title" : "icon label";
    }
    hand(t, f);
}

void onEsc(Terminals& t, const VtEvent& event) {
    const VtSequence& sequence = *event.sequence;
    if (sequence.finalByte != 'c' || sequence.intermediateCount != 0) return;
    hand(t, finding(FindingKind::kRequest, FindingPart::kWhole, false, "RIS",
                    "Full reset (the terminal clears all it holds)", event.form, event.startOffset, event.offset));
}

void onControl(Terminals& t, const VtEvent& event) {
    if (event.control != 0x05) return;
    hand(t, finding(FindingKind::kRequest, FindingPart::kWhole, false, "ENQ",
                    "Answerback request (the terminal answers)", event.form, event.startOffset, event.offset));
}

// ---------------------------------------------------------------------------
// Strings.

struct OscKind {
    int32_t number;
    bool harmful;
    const char* mnemonic;
    const char* name;
    const char* label;
};

constexpr OscKind kOscKinds[] = {
    {0, false, "OSC", "Window title and icon label set", "title"},
    {1, false, "OSC", "Icon label set", "label"},
    {2, false, "OSC", "Window title set", "title"},
    {7, false, "OSC", "Working directory report", "directory"},
    {8, false, "OSC", "Hyperlink", "parameters and target"},
    {9, false, "OSC", "Notification", "text"},
    {99, false, "OSC", "Notification", "text"},
    {777, false, "OSC", "Notification", "text"},
    {5113, true, "!!!", "File transfer (OSC 5113: the terminal reads or writes files)", "request"},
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

// Where the decoded bytes of a streamed string go, and the offset of the
// last raw byte they were decoded from.
struct Decoded {
    Terminals* terminals;
    uint64_t endOffset;
};

void onDecodedBytes(void* context, const unsigned char* bytes, size_t length) {
    const Decoded& decoded = *static_cast<const Decoded*>(context);
    Terminals& t = *decoded.terminals;
    Finding f = part(t, FindingPart::kText, decoded.endOffset);
    f.text = reinterpret_cast<const char*>(bytes);
    f.textLength = length;
    hand(t, f);
}

void onUdkEvent(void* context, const VtUdkEvent& event) {
    const Decoded& decoded = *static_cast<const Decoded*>(context);
    Terminals& t = *decoded.terminals;
    switch (event.kind) {
        case VtUdkEventKind::kKey: {
            Finding f = part(t, FindingPart::kKey, decoded.endOffset);
            f.key = event.key;
            f.keyName = vtUdkKeyName(event.key);
            hand(t, f);
            return;
        }
        case VtUdkEventKind::kBytes:
            onDecodedBytes(context, event.bytes, event.length);
            return;
        case VtUdkEventKind::kEnd: {
            Finding f = part(t, FindingPart::kKeyEnd, decoded.endOffset);
            f.key = event.key;
            f.keyName = vtUdkKeyName(event.key);
            f.skipped = event.skipped + (event.oddDigit ? 1 : 0);
            hand(t, f);
            return;
        }
        case VtUdkEventKind::kStop:
            hand(t, part(t, FindingPart::kStop, decoded.endOffset));
            return;
    }
}

void decode(Terminals& t, const unsigned char* bytes, size_t length, uint64_t endOffset) {
    StringInHand& s = t.string;
    s.textLength += length;
    Decoded decoded{&t, endOffset};
    if (s.report == StringReport::kClipboardWrite) {
        vtBase64Feed(&s.base64, bytes, length, VtBytesHandler{onDecodedBytes, &decoded});
    } else {
        vtUdkFeed(&s.udk, bytes, length, VtUdkHandler{onUdkEvent, &decoded});
    }
}

// The next bytes of a streamed string, whose last byte is at endOffset. What
// the other readings found that ends among them is placed after the bytes up
// to its last byte, and before the rest: where it goes depends on the bytes
// alone, never on where a read ended.
void feedStreamed(Terminals& t, const unsigned char* bytes, size_t length, uint64_t endOffset) {
    uint64_t start = endOffset + 1 - length;
    t.handler.placeBefore(t.handler.context, start);
    for (uint64_t next = t.handler.nextEnd(t.handler.context); next <= endOffset;
         next = t.handler.nextEnd(t.handler.context)) {
        const size_t through = static_cast<size_t>(next - start + 1);
        decode(t, bytes, through, next);
        bytes += through;
        length -= through;
        start += through;
        t.handler.placeBefore(t.handler.context, start);
    }
    if (length != 0) decode(t, bytes, length, endOffset);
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
            if (length != 0) feedStreamed(t, bytes, length, endOffset);
            return;
    }
}

void startShown(StringInHand& s, bool harmful, const char* mnemonic, const char* name, const char* label = "text") {
    s.report = StringReport::kShown;
    s.harmful = harmful;
    s.mnemonic = mnemonic;
    s.name = name;
    s.label = label;
}

// An OSC's number is read: what the string is follows from it.
void decideOsc(StringInHand& s) {
    const int32_t number = s.number;
    if (number == 52) {
        s.report = StringReport::kSelection;
        vtHeadInit(&s.head);
        return;
    }
    for (const OscKind& kind : kOscKinds) {
        if (kind.number == number) {
            startShown(s, kind.harmful, kind.mnemonic, kind.name, kind.label);
            s.setsTitle = number == 0 || number == 2;
            s.setsIcon = number == 0 || number == 1;
            s.newTitle = KeptTitle{true, false, 0, {}};
            return;
        }
    }
    if (colourNumber(number)) {
        startShown(s, false, "OSC", "Colour set or query", "colours");
    } else if (number == 50) {
        // A font query has the terminal type back a text; a font set does not.
        s.fontOrFile = true;
        startShown(s, false, "OSC", "Font set", "font");
    } else if (number == 1337) {
        s.fontOrFile = true;
        startShown(s, false, "OSC", "Operating system command 1337");
    } else {
        startShown(s, false, "OSC", "Operating system command");
    }
}

// OSC 50 and 1337 are harmful for some texts only: a font query ("?") and a
// file transfer ("File="), decided once the text's first bytes are read.
void decideByText(StringInHand& s) {
    if (!s.fontOrFile) return;
    if (s.number == 50 && s.firstLength >= 1 && s.first[0] == '?') {
        startShown(s, true, "!!!", "Font query (OSC 50: the terminal types back the font name)", "query");
    }
    if (s.number == 1337 && s.firstLength >= 5 && std::memcmp(s.first, "File=", 5) == 0) {
        startShown(s, true, "!!!", "File transfer (OSC 1337 File=: the terminal writes a file or shows its content)",
                   "request");
    }
}

// OSC 52's selection is read: a "?" asks for the clipboard, anything else
// writes it, its text handed over whole as it is decoded. The write begins at
// the byte that tells it from a read.
void startClipboard(Terminals& t, const unsigned char* rest, size_t length, uint64_t offset) {
    StringInHand& s = t.string;
    s.selectionLength = s.head.kept < sizeof s.selection ? s.head.kept : static_cast<uint8_t>(sizeof s.selection);
    std::memcpy(s.selection, s.head.bytes, s.selectionLength);
    if (length > 0 && rest[0] == '?') {
        startShown(s, true, "!!!", "Clipboard read request (OSC 52: the terminal types back the clipboard)");
        return;
    }
    s.report = StringReport::kClipboardWrite;
    s.harmful = true;
    s.mnemonic = "!!!";
    s.name = "Clipboard write (OSC 52: the file chooses what a paste types)";
    vtBase64Init(&s.base64);
    Finding f = part(t, FindingPart::kBegin, offset);
    f.selection = s.selection;
    f.selectionLength = s.selectionLength;
    hand(t, f);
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
        decideOsc(s);
    }
    if (s.report == StringReport::kSelection) {
        const unsigned char* rest = vtHeadFeed(&s.head, bytes, length);
        if (!s.head.complete) return;
        length -= static_cast<size_t>(rest - bytes);
        bytes = rest;
        // The first byte after the selection tells a read from a write.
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
    s.startOffset = event.startOffset;
    vtHeadInit(&s.head);
    switch (event.stringKind) {
        case VtStringKind::kOsc:
            s.report = StringReport::kPending;
            return;
        case VtStringKind::kDcs: {
            const VtSequence& header = *event.sequence;
            if (event.malformed) {
                startShown(s, false, "DCS", "Device control string (malformed: terminals ignore it)");
            } else if (vtIsDecrqss(header)) {
                startShown(s, true, "!!!", "Status string request (DECRQSS: the terminal types back its answer)",
                           "request");
            } else if (vtIsDecudk(header)) {
                s.report = StringReport::kUserKeys;
                s.harmful = true;
                s.mnemonic = "!!!";
                s.name = "User-defined keys (DECUDK: function keys F6 to F20 type what the file chooses)";
                vtUdkInit(&s.udk);
                const VtUdkMode mode = vtUdkMode(header);
                Finding f = part(t, FindingPart::kBegin, event.offset);
                f.clearsAll = mode.clearAll;
                f.locks = mode.lock;
                hand(t, f);
            } else {
                startShown(s, false, "DCS", "Device control string");
            }
            return;
        }
        case VtStringKind::kApc:
            startShown(s, false, "APC", "Application program command");
            return;
        case VtStringKind::kPm:
            startShown(s, false, "PM", "Privacy message");
            return;
        case VtStringKind::kSos:
            startShown(s, false, "SOS", "Start of string");
            return;
    }
}

// Ends the streamed string in hand: what the other readings found up to its
// end goes first, then what its decoders still hold, then its end.
void endStreamed(Terminals& t, StringEnd ending, uint64_t offset) {
    StringInHand& s = t.string;
    t.handler.placeBefore(t.handler.context, offset + 1);
    Decoded decoded{&t, offset};
    Finding f = part(t, FindingPart::kEnd, offset);
    f.ending = ending;
    if (s.report == StringReport::kClipboardWrite) {
        vtBase64Finish(&s.base64, VtBytesHandler{onDecodedBytes, &decoded});
        f.skipped = s.base64.skipped;
    } else {
        vtUdkFinish(&s.udk, VtUdkHandler{onUdkEvent, &decoded});
    }
    hand(t, f);
}

void onStringEnd(Terminals& t, const VtEvent& event) {
    StringInHand& s = t.string;
    // An OSC that ends before its ";": its number is all it has.
    if (s.report == StringReport::kPending) {
        int32_t number = -1;
        s.number = vtHeadNumber(s.head, &number) ? number : -1;
        decideOsc(s);
    }
    if (s.report == StringReport::kSelection) startClipboard(t, nullptr, 0, event.offset);
    const StringEnd ending = stringEndOf(event.end);
    switch (s.report) {
        case StringReport::kPending:
        case StringReport::kSelection:
            break;
        case StringReport::kShown: {
            decideByText(s);
            // A title counts once the terminal takes it, at its proper end.
            if (event.end == VtStringEnd::kSt || event.end == VtStringEnd::kBel) {
                if (s.setsTitle) t.windowTitle = s.newTitle;
                if (s.setsIcon) t.iconLabel = s.newTitle;
            }
            Finding f = finding(FindingKind::kString, FindingPart::kWhole, s.harmful, s.mnemonic, s.name, s.form,
                                s.startOffset, event.offset);
            f.ending = ending;
            f.label = s.label;
            f.textTotal = s.textLength;
            if (s.kind == VtStringKind::kOsc && s.number == 52) {
                f.selection = s.selection;
                f.selectionLength = s.selectionLength;
            } else if (s.setsTitle || s.setsIcon) {
                f.text = s.newTitle.text;
                f.textLength = s.newTitle.length;
            } else {
                f.text = s.first;
                f.textLength = s.firstLength;
            }
            hand(t, f);
            break;
        }
        case StringReport::kClipboardWrite:
        case StringReport::kUserKeys:
            endStreamed(t, ending, event.offset);
            break;
    }
    s = StringInHand{};
}

}  // namespace

void terminalsStart(Terminals& terminals, FindingHandler handler) {
    terminals.handler = handler;
    terminals.string = StringInHand{};
    terminals.windowTitle = KeptTitle{};
    terminals.iconLabel = KeptTitle{};
}

void terminalsEvent(Terminals& t, const VtEvent& event) {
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
        case VtEventKind::kText:
            // Delivered only while groundText is set, which nothing here sets yet.
            return;
    }
}

void terminalsConsole(Terminals& t, const ConsoleSequence& sequence) {
    // One the end of the input cut short is a reassignment only by its last
    // byte, as in the classic reading.
    if (sequence.collectedLength == 0 || sequence.text[sequence.collectedLength - 1] != 'p') return;
    Reassignment& r = t.keys.reassignment;
    parseReassignment(r, sequence.text, sequence.collectedLength, sequence.realLength);
    Finding f{};
    f.reading = Reading::kConsole;
    f.kind = FindingKind::kReassignment;
    f.part = FindingPart::kWhole;
    f.severity = Severity::kHarmful;
    f.form = sequence.form;
    f.startOffset = sequence.startOffset;
    f.endOffset = sequence.endOffset;
    f.mnemonic = "!!!";
    f.name = "Keyboard Key Reassignment";
    f.reassignment = &r;
    hand(t, f);
}

void terminalsReadError(Terminals& t, uint64_t offset) {
    const StringReport report = t.string.report;
    if (report == StringReport::kClipboardWrite || report == StringReport::kUserKeys) {
        endStreamed(t, StringEnd::kReadError, offset);
    }
    t.string = StringInHand{};
}

VtFinals terminalsCsiFinals() {
    VtFinals finals = {{0, 0, 0, 0}};
    for (const CsiRequest& request : kCsiRequests) {
        finals.bits[request.finalByte >> 6] |= uint64_t{1} << (request.finalByte & 63);
    }
    return finals;
}
