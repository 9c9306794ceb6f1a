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

void handRestBefore(Terminals& t, uint64_t offset);

// Keeps length bytes of a finding's text in the list's own room, so that
// they stay as they were until the merge takes them (a decoder's buffer, or
// a string's first bytes, may change again in the same call).
const char* keepText(TerminalsOut& out, const char* text, size_t length) {
    if (text == nullptr || length == 0 || length > kTerminalsTextRoom - out.textUsed) return text;
    char* const kept = out.text + out.textUsed;
    std::memcpy(kept, text, length);
    out.textUsed += length;
    return kept;
}

// Puts a finding into the list of what the call gives.
void give(Terminals& t, const Finding& f) {
    TerminalsOut& out = t.out;
    if (out.count == kTerminalsItems) return;  // more than a call can give (see kTerminalsItems)
    TerminalsItem& item = out.items[out.count++];
    item.place = false;
    item.finding = f;
    item.finding.text = keepText(out, f.text, f.textLength);
    item.finding.selection = keepText(out, f.selection, f.selectionLength);
}

// Hands a finding over; the rest of a string that UTF-8 terminals read on
// and that ended before it goes first.
void hand(Terminals& t, const Finding& f) {
    handRestBefore(t, f.endOffset);
    give(t, f);
}

// What the other readings found that ends before offset goes out now (and a
// string's rest that ended before it, first).
void placeUpTo(Terminals& t, uint64_t offset) {
    handRestBefore(t, offset);
    TerminalsOut& out = t.out;
    if (out.count == kTerminalsItems) return;
    TerminalsItem& item = out.items[out.count++];
    item.place = true;
    item.offset = offset;
}

StringFamily familyOf(VtStringKind kind) {
    switch (kind) {
        case VtStringKind::kOsc: return StringFamily::kOsc;
        case VtStringKind::kDcs: return StringFamily::kDcs;
        case VtStringKind::kApc: return StringFamily::kApc;
        case VtStringKind::kPm:
        case VtStringKind::kSos: return StringFamily::kOther;
    }
    return StringFamily::kOther;
}

// The heading of a string of kind that is nothing more than its kind.
const char* kindMnemonic(VtStringKind kind) {
    switch (kind) {
        case VtStringKind::kOsc: return "OSC";
        case VtStringKind::kDcs: return "DCS";
        case VtStringKind::kApc: return "APC";
        case VtStringKind::kPm: return "PM";
        case VtStringKind::kSos: return "SOS";
    }
    return "OSC";
}

// A part of the streamed string in hand.
Finding part(const Terminals& t, FindingPart which, uint64_t endOffset) {
    const StringInHand& s = t.string;
    const FindingKind kind = s.report == StringReport::kUserKeys ? FindingKind::kUserKeys : FindingKind::kClipboardWrite;
    Finding f = finding(kind, which, true, s.mnemonic, s.name, s.form, s.startOffset, endOffset);
    f.family = familyOf(s.kind);
    return f;
}

// A part of the copied text in hand (OSC 1337 CopyToClipboard up to EndCopy).
Finding copyPart(const Terminals& t, FindingPart which, uint64_t endOffset) {
    const TextCapture& c = t.capture;
    Finding f = finding(FindingKind::kCopiedText, which, true, c.mnemonic, c.name, c.form, c.startOffset, endOffset);
    f.family = StringFamily::kOsc;
    return f;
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
    {'y', 0, '*', false, kAnyValue, "CRA",
     "Screen checksum request, DECRQCRA (the terminal answers with a checksum of what it shows)"},
    {'t', 0, 0, true, 20, "!!!", "Icon label report request (the terminal types back the icon label)"},
    {'t', 0, 0, true, 21, "!!!", "Window title report request (the terminal types back the title)"},
};

// The final bytes of the table's rows, made when the program is built.
constexpr VtFinals makeCsiFinals() {
    VtFinals finals = {{0, 0, 0, 0}};
    for (const CsiRequest& request : kCsiRequests) finals = vtFinalsWith(finals, request.finalByte);
    return finals;
}
constexpr VtFinals kCsiFinals = makeCsiFinals();

// Those of the rows with neither private marker nor intermediate.
constexpr VtFinals makeCsiPlainFinals() {
    VtFinals finals = {{0, 0, 0, 0}};
    for (const CsiRequest& request : kCsiRequests) {
        if (request.marker == 0 && request.intermediate == 0) finals = vtFinalsWith(finals, request.finalByte);
    }
    return finals;
}
constexpr VtFinals kCsiPlainFinals = makeCsiPlainFinals();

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

// A control sequence's parameter values, as the finding carries them.
void setParams(Finding& f, const VtSequence& sequence) {
    f.params = sequence.params;
    f.paramCount = sequence.paramCount;
    f.paramsCut = sequence.paramOverflow;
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
        setParams(f, sequence);
        // Past what the reading keeps of its parts, the rest is left out:
        // the real length tells how much.
        f.textTotal = sequence.textLength > f.textLength ? sequence.textLength : f.textLength;
        hand(t, f);
        return;
    }
    Finding f = finding(FindingKind::kRequest, FindingPart::kWhole, request->harmful, request->mnemonic, request->name,
                        event.form, event.startOffset, event.offset);
    setParams(f, sequence);
    if (sequence.finalByte == 't' && request->harmful) {
        const bool window = sequence.params[0] == 21;
        f.typedBack = window ? &t.windowTitle : &t.iconLabel;
        f.typedBackWhat = window ? "window title" : "icon label";
    }
    hand(t, f);
}

// ESC sequences and single controls that terminals answer or act on: an
// ESC sequence by its final byte (no intermediate), a control by its code
// (ENQ, or a C1 control in either 8-bit form, whose 7-bit form is ESC and
// the code less 0x40).
struct ControlKind {
    unsigned char code;  // the ESC sequence's final byte, or the control's code
    bool esc;            // an ESC sequence, not a single control
    const char* mnemonic;
    const char* name;
};

constexpr ControlKind kControlKinds[] = {
    {'c', true, "RIS", "Full reset (the terminal clears all it holds)"},
    {'Z', true, "DA", "Terminal identification request, DECID (the old form of DA: the terminal answers)"},
    {0x9A, false, "DA", "Terminal identification request, DECID (the old form of DA: the terminal answers)"},
    {0x05, false, "ENQ", "Answerback request (the terminal answers)"},
};

void controlFinding(Terminals& t, unsigned char code, bool esc, const VtEvent& event) {
    for (const ControlKind& kind : kControlKinds) {
        if (kind.code != code || kind.esc != esc) continue;
        hand(t, finding(FindingKind::kRequest, FindingPart::kWhole, false, kind.mnemonic, kind.name, event.form,
                        event.startOffset, event.offset));
        return;
    }
}

void startScreenTitle(Terminals& t, const VtEvent& event);

void onEsc(Terminals& t, const VtEvent& event) {
    const VtSequence& sequence = *event.sequence;
    if (sequence.intermediateCount != 0) return;
    if (sequence.finalByte == 'k') {
        startScreenTitle(t, event);
        return;
    }
    controlFinding(t, sequence.finalByte, true, event);
}

void onControl(Terminals& t, const VtEvent& event) { controlFinding(t, event.control, false, event); }

// ---------------------------------------------------------------------------
// Text that shows other than its bytes say.

struct FormatKind {
    uint32_t code;
    const char* mnemonic;
    const char* name;
};

// The format characters that reorder a line or break it where its bytes do
// not (text.h's formatShowsOtherwise), by the abbreviations Unicode gives them.
constexpr FormatKind kFormatKinds[] = {
    {0x2028, "LS", "Line separator (viewers that break lines on it show a line the bytes do not hold)"},
    {0x2029, "PS", "Paragraph separator (viewers that break lines on it show a line the bytes do not hold)"},
    {0x202A, "LRE", "Left-to-right embedding (the text shows in another order than its bytes)"},
    {0x202B, "RLE", "Right-to-left embedding (the text shows in another order than its bytes)"},
    {0x202C, "PDF", "Pop directional formatting (the text shows in another order than its bytes)"},
    {0x202D, "LRO", "Left-to-right override (the text shows in another order than its bytes)"},
    {0x202E, "RLO", "Right-to-left override (the text shows in another order than its bytes)"},
    {0x2066, "LRI", "Left-to-right isolate (the text shows in another order than its bytes)"},
    {0x2067, "RLI", "Right-to-left isolate (the text shows in another order than its bytes)"},
    {0x2068, "FSI", "First strong isolate (the text shows in another order than its bytes)"},
    {0x2069, "PDI", "Pop directional isolate (the text shows in another order than its bytes)"},
};

void onFormat(Terminals& t, const VtEvent& event) {
    if (!formatShowsOtherwise(event.codePoint)) return;
    for (const FormatKind& kind : kFormatKinds) {
        if (kind.code != event.codePoint) continue;
        // Its bytes, for the report's line that names it: E2, then two of six bits.
        const char bytes[3] = {static_cast<char>(0xE2), static_cast<char>(0x80 | ((kind.code >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (kind.code & 0x3F))};
        Finding f = finding(FindingKind::kShownText, FindingPart::kWhole, false, kind.mnemonic, kind.name,
                            VtForm::kSevenBit, event.startOffset, event.offset);
        f.text = bytes;
        f.textLength = sizeof bytes;
        f.textTotal = sizeof bytes;
        hand(t, f);
        return;
    }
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

// The kinds of OSC 50, 1337 and 5522 that their text's first bytes tell
// apart: OSC 1337's file transfers (File=, MultipartFile= with its FilePart=
// parts) and clipboard writes (Copy=, CopyToClipboard up to EndCopy), OSC
// 5522's clipboard (type=read, type=write, then type=wdata with the data),
// and the font query of OSC 50.
enum class Channel : uint8_t {
    kShown,        // decided at its end, its first bytes shown
    kBase64,       // its text after the separator is base64, decoded and handed over whole as it comes
    kCopyFollows,  // what the file shows after it, up to OSC 1337 EndCopy, goes on the clipboard
};

struct TextKind {
    const char* prefix;
    const char* mnemonic;
    const char* name;
    const char* label;
    int32_t number;
    Channel channel;
    char separator;  // kBase64: the byte after which the base64 text begins
    bool harmful;
};

constexpr TextKind kTextKinds[] = {
    {"?", "!!!", "Font query (OSC 50: the terminal types back the font name)", "query", 50, Channel::kShown, 0, true},
    {"File=", "!!!", "File transfer (OSC 1337 File=: the terminal writes a file or shows its content)", "request", 1337,
     Channel::kShown, 0, true},
    {"MultipartFile=", "!!!",
     "File transfer (OSC 1337 MultipartFile=: the terminal writes a file from the FilePart= parts that follow)",
     "request", 1337, Channel::kShown, 0, true},
    {"FilePart=", "!!!", "File transfer part (OSC 1337 FilePart=: the terminal writes these bytes to the file)", "text",
     1337, Channel::kBase64, '=', true},
    {"FileEnd", "OSC", "File transfer end (OSC 1337 FileEnd)", "text", 1337, Channel::kShown, 0, false},
    {"Copy=", "!!!", "Clipboard write (OSC 1337 Copy=: the file chooses what a paste types)", "text", 1337,
     Channel::kBase64, ':', true},
    {"CopyToClipboard", "!!!",
     "Clipboard write (OSC 1337 CopyToClipboard: what the file shows up to EndCopy goes on the clipboard)", "request",
     1337, Channel::kCopyFollows, 0, true},
    {"EndCopy", "OSC", "End of a clipboard copy (OSC 1337 EndCopy)", "text", 1337, Channel::kShown, 0, false},
    {"type=read", "!!!", "Clipboard read request (OSC 5522 type=read: the terminal types back the clipboard)",
     "request", 5522, Channel::kShown, 0, true},
    {"type=write", "!!!", "Clipboard write begins (OSC 5522 type=write: the data follows in type=wdata)", "metadata",
     5522, Channel::kShown, 0, true},
    {"type=wdata", "!!!", "Clipboard write (OSC 5522 type=wdata: the file chooses what a paste types)", "text", 5522,
     Channel::kBase64, ';', true},
};

// The longest prefix of the text kinds ("CopyToClipboard").
constexpr size_t kLongestPrefix = 15;

constexpr int8_t kEndCopyRow = 7;
static_assert(kTextKinds[kEndCopyRow].channel == Channel::kShown && kTextKinds[kEndCopyRow].prefix[0] == 'E',
              "the row of EndCopy");

// The row whose prefix the first bytes kept begin with, or -1.
int8_t textKindOf(const StringInHand& s) {
    for (size_t row = 0; row < sizeof kTextKinds / sizeof kTextKinds[0]; ++row) {
        const TextKind& kind = kTextKinds[row];
        const size_t length = std::strlen(kind.prefix);
        if (kind.number == s.number && s.firstLength >= length && std::memcmp(s.first, kind.prefix, length) == 0) {
            return static_cast<int8_t>(row);
        }
    }
    return -1;
}

// The first bytes of a text, kept to be shown.
void keepBytes(char* kept, uint8_t& keptLength, const unsigned char* bytes, size_t length) {
    if (keptLength >= kShownStringBytes) return;
    const size_t room = kShownStringBytes - keptLength;
    const size_t take = length < room ? length : room;
    std::memcpy(kept + keptLength, bytes, take);
    keptLength = static_cast<uint8_t>(keptLength + take);
}

// The first bytes of the string's text, kept to be shown; every byte is counted.
void keepFirst(StringInHand& s, const unsigned char* bytes, size_t length) {
    keepBytes(s.first, s.firstLength, bytes, length);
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

// The parameters of a clipboard or file text (its bytes up to the separator),
// and whether its data follows.
void handParameters(Terminals& t, bool textFollows, uint64_t endOffset) {
    StringInHand& s = t.string;
    Finding f = part(t, FindingPart::kParameters, endOffset);
    f.label = "parameters";
    f.text = s.first;
    f.textLength = s.firstLength;
    f.textTotal = s.parametersLength;
    f.textFollows = textFollows;
    s.awaitSeparator = false;
    hand(t, f);
}

// The next bytes of the streamed string in hand, the last of them at endOffset.
void decodeString(Terminals& t, const unsigned char* bytes, size_t length, uint64_t endOffset) {
    StringInHand& s = t.string;
    s.textLength += length;
    if (s.report == StringReport::kClipboardWrite && s.awaitSeparator) {
        const char separator = kTextKinds[s.textKind].separator;
        const auto* found = static_cast<const unsigned char*>(std::memchr(bytes, separator, length));
        const size_t before = found == nullptr ? length : static_cast<size_t>(found - bytes) + 1;
        keepBytes(s.first, s.firstLength, bytes, before);
        s.parametersLength += before;
        if (found == nullptr) return;
        handParameters(t, true, endOffset + 1 - length + before - 1);
        bytes += before;
        length -= before;
    }
    Decoded decoded{&t, endOffset};
    if (s.report == StringReport::kClipboardWrite) {
        vtBase64Feed(&s.base64, bytes, length, VtBytesHandler{onDecodedBytes, &decoded});
    } else {
        vtUdkFeed(&s.udk, bytes, length, VtUdkHandler{onUdkEvent, &decoded});
    }
}

// What the decoders of the string in hand hold decoded goes out: another
// reading's lines come next, and the text decoded before them stands before
// them.
void flushString(Terminals& t, uint64_t endOffset) {
    StringInHand& s = t.string;
    Decoded decoded{&t, endOffset};
    if (s.report == StringReport::kClipboardWrite) {
        vtBase64Flush(&s.base64, VtBytesHandler{onDecodedBytes, &decoded});
    } else if (s.report == StringReport::kUserKeys) {
        vtUdkFlush(&s.udk, VtUdkHandler{onUdkEvent, &decoded});
    }
}

// The next bytes of the copied text, the last of them at endOffset.
void copyBytes(Terminals& t, const unsigned char* bytes, size_t length, uint64_t endOffset) {
    Finding f = copyPart(t, FindingPart::kText, endOffset);
    f.text = reinterpret_cast<const char*>(bytes);
    f.textLength = length;
    hand(t, f);
}

void flushNothing(Terminals&, uint64_t) {}

}  // namespace

// How the bytes of a streamed text are taken, and what they hold decoded is handed over.
struct StreamTaker {
    void (*take)(Terminals& t, const unsigned char* bytes, size_t length, uint64_t endOffset);
    void (*flush)(Terminals& t, uint64_t endOffset);
};

namespace {

// Where the next finding of another reading ends (otherEnd), or a string's
// rest that UTF-8 terminals read on and that has ended: what must go out
// between the bytes of a streamed text.
uint64_t nextBoundary(const Terminals& t, uint64_t otherEnd) {
    const ReadOn& r = t.readOn;
    return r.active && r.ended && r.endOffset < otherEnd ? r.endOffset : otherEnd;
}

// The next bytes of a streamed text, whose last byte is at endOffset. What
// the other readings found that ends among them is placed after the bytes up
// to its last byte (what those decode to handed over first), and before the
// rest: where it goes depends on the bytes alone, never on where a read
// ended. Taking them needs to know where the other readings' next finding
// ends, which changes with every point placed: the call stops here, and
// terminalsGoOn takes them, a step at a time.
void feedStreamed(Terminals& t, const StreamTaker& taker, const unsigned char* bytes, size_t length,
                  uint64_t endOffset) {
    t.stream = StreamStep{true, false, &taker, bytes, length, endOffset};
}

// One step of the streamed text in hand, the other readings' next finding
// ending at otherEnd; true when there is more to take.
bool streamStep(Terminals& t, uint64_t otherEnd) {
    StreamStep& s = t.stream;
    const StreamTaker& taker = *s.taker;
    const uint64_t start = s.endOffset + 1 - s.length;
    const uint64_t next = nextBoundary(t, otherEnd);
    if (next < start && !s.begun) {
        // Only before its first byte can one end ahead of it.
        taker.flush(t, start - 1);
        s.begun = true;
        placeUpTo(t, start);
        return true;
    }
    s.begun = true;
    if (s.length == 0) return false;
    if (next >= start && next <= s.endOffset) {
        const size_t through = static_cast<size_t>(next - start + 1);
        taker.take(t, s.bytes, through, next);
        s.bytes += through;
        s.length -= through;
        taker.flush(t, next);
        placeUpTo(t, next + 1);
        return true;
    }
    // A step at a time, so that what a step gives fits the list.
    const size_t step = s.length < kStreamStep ? s.length : kStreamStep;
    taker.take(t, s.bytes, step, start + step - 1);
    s.bytes += step;
    s.length -= step;
    return s.length != 0;
}

constexpr StreamTaker kStringTaker{decodeString, flushString};
constexpr StreamTaker kCopyTaker{copyBytes, flushNothing};

void startChannel(Terminals& t, int8_t row, uint64_t offset);

// The bytes of the string in hand that come after its number (and, for OSC
// 52, its selection).
void stringText(Terminals& t, const unsigned char* bytes, size_t length, uint64_t endOffset) {
    StringInHand& s = t.string;
    switch (s.report) {
        case StringReport::kPending:
        case StringReport::kSelection:
            return;
        case StringReport::kShown:
            if (s.channels && s.textKind < 0 && s.firstLength < kLongestPrefix) {
                // A byte at a time until the first bytes tell a kind whose
                // text is decoded as it comes.
                for (size_t i = 0; i < length; ++i) {
                    keepFirst(s, bytes + i, 1);
                    const int8_t row = textKindOf(s);
                    if (row >= 0 && kTextKinds[row].channel == Channel::kBase64) {
                        startChannel(t, row, endOffset + 1 - length + i);
                        if (i + 1 < length) feedStreamed(t, kStringTaker, bytes + i + 1, length - i - 1, endOffset);
                        return;
                    }
                    if (s.firstLength >= kLongestPrefix) {
                        keepFirst(s, bytes + i + 1, length - i - 1);
                        return;
                    }
                }
                return;
            }
            if (s.hexNames) {
                // Decoded a piece at a time; the length shown is the decoded one.
                unsigned char decoded[256];
                for (size_t done = 0; done < length;) {
                    const size_t take = length - done < sizeof decoded ? length - done : sizeof decoded;
                    keepFirst(s, decoded, vtHexFeed(&s.hex, bytes + done, take, decoded));
                    done += take;
                }
                return;
            }
            keepFirst(s, bytes, length);
            if (s.setsTitle || s.setsIcon) keepTitle(s.newTitle, bytes, length);
            return;
        case StringReport::kClipboardWrite:
        case StringReport::kUserKeys:
            if (length != 0) feedStreamed(t, kStringTaker, bytes, length, endOffset);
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

// A text decoded from base64 as it comes, told by its first bytes (the byte
// at offset completes them): it is handed over from there.
void startChannel(Terminals& t, int8_t row, uint64_t offset) {
    StringInHand& s = t.string;
    const TextKind& kind = kTextKinds[row];
    s.report = StringReport::kClipboardWrite;
    s.harmful = true;
    s.textKind = row;
    s.mnemonic = kind.mnemonic;
    s.name = kind.name;
    s.parametersLength = s.firstLength;
    vtBase64Init(&s.base64);
    // The separator ends the prefix itself (FilePart=), or follows
    // parameters that come first.
    s.awaitSeparator = kind.prefix[std::strlen(kind.prefix) - 1] != kind.separator;
    Finding f = part(t, FindingPart::kBegin, offset);
    f.parametersFirst = s.awaitSeparator;
    hand(t, f);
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
        s.channels = true;
        startShown(s, false, "OSC", "Font set", "font");
    } else if (number == 1337) {
        s.channels = true;
        startShown(s, false, "OSC", "Operating system command 1337");
    } else if (number == 5522) {
        s.channels = true;
        startShown(s, false, "OSC", "Operating system command 5522");
    } else {
        startShown(s, false, "OSC", "Operating system command");
    }
}

// OSC 50, 1337 and 5522 are what their text's first bytes say (the text
// kinds); DCS @ is a terminal's remote control when its text begins
// "kitty-cmd".
void decideByText(StringInHand& s) {
    if (s.atSign && s.firstLength >= 9 && std::memcmp(s.first, "kitty-cmd", 9) == 0) {
        s.mnemonic = "RC";
        s.name = "Terminal remote control (DCS @kitty-cmd: kitty runs the command where remote control is allowed)";
        s.label = "command";
    }
    if (!s.channels) return;
    const int8_t row = textKindOf(s);
    if (row < 0) return;
    s.harmful = kTextKinds[row].harmful;
    s.mnemonic = kTextKinds[row].mnemonic;
    s.name = kTextKinds[row].name;
    s.label = kTextKinds[row].label;
    s.textKind = row;
}

// The selection of OSC 52 as the head kept it.
void keepSelection(StringInHand& s) {
    s.selectionLength = s.head.kept < sizeof s.selection ? s.head.kept : static_cast<uint8_t>(sizeof s.selection);
    std::memcpy(s.selection, s.head.bytes, s.selectionLength);
}

// OSC 52's selection is read: a "?" asks for the clipboard, anything else
// writes it, its text handed over whole as it is decoded. The write begins at
// the byte that tells it from a read.
void startClipboard(Terminals& t, const unsigned char* rest, size_t length, uint64_t offset) {
    StringInHand& s = t.string;
    keepSelection(s);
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
    f.selectionTotal = s.head.length;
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
    // While a copied text is in hand, the lines of what the other readings
    // find among a string's bytes come as those are read, whatever the
    // reads: the copied text, which ends where an EndCopy begins, then ends
    // after them.
    const StringReport report = s.report;
    if (t.capture.kind == Capture::kCopy && report != StringReport::kClipboardWrite &&
        report != StringReport::kUserKeys) {
        placeUpTo(t, endOffset + 1);
    }
}

void onStringStart(Terminals& t, const VtEvent& event) {
    StringInHand& s = t.string;
    s = StringInHand{};
    s.kind = event.stringKind;
    s.form = event.form;
    s.number = -1;
    s.textKind = -1;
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
            } else if (vtIsXtgettcap(header)) {
                startShown(s, false, "XTG",
                           "Terminal capability request, XTGETTCAP (the terminal answers with their values)", "names");
                s.hexNames = true;
                vtHexInit(&s.hex);
            } else if (vtIsAtSign(header)) {
                startShown(s, false, "DCS", "Device control string");
                s.atSign = true;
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
            // tmux takes an APC's text as the pane title.
            startShown(s, false, "APC", "Application program command (tmux takes its text as the pane title)");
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
void endStreamed(Terminals& t, StringEnd ending, ReadOnPast readOn, uint64_t offset) {
    StringInHand& s = t.string;
    placeUpTo(t, offset + 1);
    Decoded decoded{&t, offset};
    if (s.report == StringReport::kClipboardWrite) {
        vtBase64Finish(&s.base64, VtBytesHandler{onDecodedBytes, &decoded});
        // No data follows its parameters (OSC 5522 type=wdata ends a write so).
        if (s.awaitSeparator) handParameters(t, false, offset);
    } else {
        vtUdkFinish(&s.udk, VtUdkHandler{onUdkEvent, &decoded});
    }
    Finding f = part(t, FindingPart::kEnd, offset);
    f.ending = ending;
    f.readOn = readOn;
    if (s.report == StringReport::kClipboardWrite) f.skipped = s.base64.skipped;
    hand(t, f);
}

// ---------------------------------------------------------------------------
// Text of the ground state taken as a clipboard's text (OSC 1337
// CopyToClipboard up to EndCopy) or as a title (ESC k).

// The copied text in hand ends at offset, as ending says: what the other
// readings found up to there goes first.
void endCopy(Terminals& t, StringEnd ending, uint64_t offset) {
    placeUpTo(t, offset + 1);
    Finding f = copyPart(t, FindingPart::kEnd, offset);
    f.ending = ending;
    t.capture.kind = Capture::kNone;
    t.vt->groundText = false;
    hand(t, f);
}

// OSC 1337 CopyToClipboard ended as terminals take it: what the file shows
// next is the clipboard's text, handed over whole as it comes.
void startCopy(Terminals& t, const VtEvent& event) {
    const StringInHand& s = t.string;
    if (t.capture.kind == Capture::kCopy) endCopy(t, StringEnd::kSt, event.startOffset - 1);
    TextCapture& c = t.capture;
    c = TextCapture{};
    c.kind = Capture::kCopy;
    c.form = s.form;
    c.startOffset = s.startOffset;
    c.mnemonic = s.mnemonic;
    c.name = s.name;
    t.vt->groundText = true;
    Finding f = copyPart(t, FindingPart::kBegin, event.offset);
    f.label = s.label;
    f.text = s.first;
    f.textLength = s.firstLength;
    f.textTotal = s.textLength;
    hand(t, f);
}

// screen, tmux and st take the text after ESC k, up to ESC \, as the
// window's title (tmux: its window name, where allow-rename is on; screen
// types it back for CSI 21 t). tmux ends it at any ESC, CAN or SUB too, and
// takes it as it stands then.
void endScreenTitle(Terminals& t, StringEnd ending, uint64_t offset) {
    TextCapture& c = t.capture;
    c.kind = Capture::kNone;
    t.vt->groundText = false;
    t.vt->everyByte = false;
    if (ending == StringEnd::kSt) t.windowTitle = c.title;
    Finding f = finding(FindingKind::kString, FindingPart::kWhole, false, "TTL",
                        "Window title set (ESC k: screen and st take the text up to ESC \\ as the title, tmux where "
                        "allow-rename is on)",
                        c.form, c.startOffset, offset);
    f.ending = ending;
    f.family = StringFamily::kScreenTitle;
    f.label = "title";
    f.text = c.title.text;
    f.textLength = c.title.length;
    f.textTotal = c.length;
    hand(t, f);
}

void startScreenTitle(Terminals& t, const VtEvent& event) {
    // A copied text in hand ends where the title begins.
    if (t.capture.kind == Capture::kCopy) endCopy(t, StringEnd::kSt, event.startOffset - 1);
    TextCapture& c = t.capture;
    c = TextCapture{};
    c.kind = Capture::kScreenTitle;
    c.form = event.form;
    c.startOffset = event.startOffset;
    c.title = KeptTitle{true, false, 0, {}};
    // Every byte is told while the title is read: a sequence the reading
    // otherwise passes over in silence (a colour) ends it too, as tmux ends
    // it at any ESC and screen and st drop it.
    t.vt->groundText = true;
    t.vt->everyByte = true;
}

// The bytes of text the ground state hands over.
void onText(Terminals& t, const VtEvent& event) {
    TextCapture& c = t.capture;
    const uint64_t first = event.offset + 1 - event.length;
    if (c.kind == Capture::kScreenTitle) {
        for (size_t i = 0; i < event.length; ++i) {
            const unsigned char b = event.data[i];
            if (b == 0x18 || b == 0x1A) {
                endScreenTitle(t, b == 0x18 ? StringEnd::kCan : StringEnd::kSub, first + i);
                return;
            }
            // Other C0 controls and DEL are no part of it (tmux passes them over).
            if (b < 0x20 || b == 0x7F) continue;
            ++c.length;
            keepTitle(c.title, event.data + i, 1);
        }
        return;
    }
    if (c.kind == Capture::kCopy) feedStreamed(t, kCopyTaker, event.data, event.length, event.offset);
}

// ---------------------------------------------------------------------------
// Strings that UTF-8 terminals read on where others stop.

void keepRest(ReadOn& r, const unsigned char* bytes, size_t length) {
    keepBytes(r.first, r.firstLength, bytes, length);
    r.length += length;
}

void onRestDecoded(void* context, const unsigned char* bytes, size_t length) {
    keepRest(static_cast<Terminals*>(context)->readOn, bytes, length);
}

void onRestBytes(void* context, const unsigned char* bytes, size_t length) {
    Terminals& t = *static_cast<Terminals*>(context);
    if (t.readOn.decode) {
        vtBase64Feed(&t.readOn.base64, bytes, length, VtBytesHandler{onRestDecoded, &t});
    } else {
        keepRest(t.readOn, bytes, length);
    }
}

// Reads the rest on in length bytes at the input offset offset.
void readRest(Terminals& t, const unsigned char* bytes, size_t length, uint64_t offset) {
    ReadOn& r = t.readOn;
    if (!r.active || r.ended || length == 0) return;
    const size_t taken = vtUtf8RestFeed(&r.rest, bytes, length, VtBytesHandler{onRestBytes, &t});
    if (vtUtf8RestEnded(r.rest)) {
        r.ended = true;
        r.endOffset = offset + taken - 1;
    }
}

// Hands over the rest, once it ended (or the input did, at inputLength): what
// UTF-8 terminals take, or where they drop it.
void handRest(Terminals& t, bool inputEnded, uint64_t inputLength) {
    ReadOn& r = t.readOn;
    if (!r.active || (!r.ended && !inputEnded)) return;
    r.active = false;
    if (r.decode) vtBase64Finish(&r.base64, VtBytesHandler{onRestDecoded, &t});
    Finding f = finding(FindingKind::kReadOn, FindingPart::kWhole, r.harmful, r.mnemonic, r.name, r.form,
                        r.startOffset, r.ended ? r.endOffset : inputLength);
    f.ending = r.ended ? stringEndOf(r.rest.end) : StringEnd::kEndOfInput;
    f.family = StringFamily::kOsc;
    f.label = r.label;
    f.text = r.first;
    f.textLength = r.firstLength;
    f.textTotal = r.length;
    give(t, f);
}

void handRestBefore(Terminals& t, uint64_t offset) {
    const ReadOn& r = t.readOn;
    if (r.active && r.ended && r.endOffset < offset) handRest(t, false, 0);
}

// A raw 8-bit control ended or cut short the OSC in hand (at offset): the
// rest is read on from that byte, which is text to UTF-8 terminals, with the
// bytes known now (those a reader held from before the block, the rest of
// the block), then block by block.
void startReadOn(Terminals& t, const VtBase64& base64, uint64_t offset) {
    const StringInHand& s = t.string;
    ReadOn& r = t.readOn;
    r = ReadOn{};
    r.active = true;
    vtUtf8RestInit(&r.rest);
    r.startOffset = offset;
    r.decode = s.report == StringReport::kClipboardWrite && !s.awaitSeparator;
    r.base64 = base64;
    r.harmful = s.harmful;
    r.form = s.form;
    r.mnemonic = s.mnemonic;
    r.name = s.name;
    r.label = s.report == StringReport::kClipboardWrite ? "text" : s.label;
    if (offset < t.blockOffset) {
        const uint64_t back = t.blockOffset - offset;
        if (back <= t.tailLength) {
            readRest(t, t.tail + t.tailLength - back, static_cast<size_t>(back), offset);
        }
        offset = t.blockOffset;
    }
    if (t.block != nullptr && offset < t.blockOffset + t.blockLength) {
        const size_t at = static_cast<size_t>(offset - t.blockOffset);
        readRest(t, t.block + at, t.blockLength - at, offset);
    }
}

void onStringEnd(Terminals& t, const VtEvent& event) {
    StringInHand& s = t.string;
    // An OSC that ends before its ";": its number is all it has.
    if (s.report == StringReport::kPending) {
        int32_t number = -1;
        s.number = vtHeadNumber(s.head, &number) ? number : -1;
        decideOsc(s);
    }
    bool noDataField = false;
    if (s.report == StringReport::kSelection) {
        if (s.head.complete) {
            startClipboard(t, nullptr, 0, event.offset);
        } else {
            // No ";" after the selection: no data field. xterm acts on OSC 52
            // only when a ";" follows the selection, and tmux leaves its
            // buffers as they are: nothing is written, nothing typed back.
            keepSelection(s);
            startShown(s, false, "OSC",
                       "Clipboard sequence without data (OSC 52 with no data field: xterm and tmux ignore it)");
            noDataField = true;
        }
    }
    const StringEnd ending = stringEndOf(event.end);
    const bool properEnd = event.end == VtStringEnd::kSt || event.end == VtStringEnd::kBel;
    // A raw 0x9C or other raw 8-bit control ends an OSC only where 8-bit
    // controls are taken; UTF-8 terminals read on. (Begun by a raw 0x9D, the
    // string is none to UTF-8 terminals at all.)
    const bool readsOn = s.kind == VtStringKind::kOsc && event.form == VtForm::kEightBit &&
                         s.form != VtForm::kEightBit && (event.end == VtStringEnd::kSt || event.end == VtStringEnd::kC1) &&
                         (s.report == StringReport::kShown || s.report == StringReport::kClipboardWrite);
    const ReadOnPast readOn =
        !readsOn ? ReadOnPast::kNo : event.end == VtStringEnd::kSt ? ReadOnPast::kRawSt : ReadOnPast::kRawControl;
    // The decoder as it stands, but for the bytes it still holds, which the
    // string's own text shows.
    VtBase64 base64 = s.base64;
    base64.outCount = 0;
    switch (s.report) {
        case StringReport::kPending:
        case StringReport::kSelection:
            break;
        case StringReport::kShown: {
            decideByText(s);
            // OSC 1337 EndCopy ends the copied text, which ends where it begins.
            if (t.capture.kind == Capture::kCopy && s.textKind == kEndCopyRow && properEnd) {
                endCopy(t, StringEnd::kSt, event.startOffset - 1);
            }
            if (s.textKind >= 0 && kTextKinds[s.textKind].channel == Channel::kCopyFollows && properEnd) {
                startCopy(t, event);
                break;
            }
            // A title counts once the terminal takes it, at its proper end.
            if (properEnd) {
                if (s.setsTitle) t.windowTitle = s.newTitle;
                if (s.setsIcon) t.iconLabel = s.newTitle;
            }
            // A harmful string that every terminal drops, as it ended, is
            // harmful to none: its heading is its kind's.
            const bool harmful = s.harmful && stringActedOn(familyOf(s.kind), ending);
            Finding f = finding(FindingKind::kString, FindingPart::kWhole, harmful,
                                harmful || !s.harmful ? s.mnemonic : kindMnemonic(s.kind), s.name, s.form,
                                s.startOffset, event.offset);
            f.ending = ending;
            f.family = familyOf(s.kind);
            f.readOn = readOn;
            f.label = s.label;
            f.textTotal = s.textLength;
            if (s.kind == VtStringKind::kOsc && s.number == 52) {
                f.selection = s.selection;
                f.selectionLength = s.selectionLength;
                f.selectionTotal = s.head.length;
                f.noDataField = noDataField;
            } else if (s.setsTitle || s.setsIcon) {
                f.text = s.newTitle.text;
                f.textLength = s.newTitle.length;
            } else {
                f.text = s.first;
                f.textLength = s.firstLength;
            }
            if (s.hexNames) f.skipped = s.hex.skipped + (s.hex.highNibble ? 1 : 0);
            hand(t, f);
            break;
        }
        case StringReport::kClipboardWrite:
        case StringReport::kUserKeys:
            endStreamed(t, ending, readOn, event.offset);
            break;
    }
    if (readsOn) startReadOn(t, base64, event.offset);
    s = StringInHand{};
}

}  // namespace

void terminalsStart(Terminals& terminals, VtReader& vt) {
    terminalsTaken(terminals);
    terminals.stream = StreamStep{};
    terminals.vt = &vt;
    terminals.string = StringInHand{};
    terminals.capture = TextCapture{};
    terminals.readOn = ReadOn{};
    terminals.block = nullptr;
    terminals.blockLength = 0;
    terminals.blockOffset = 0;
    terminals.tailLength = 0;
    terminals.windowTitle = KeptTitle{};
    terminals.iconLabel = KeptTitle{};
}

namespace {

void takeEvent(Terminals& t, const VtEvent& event) {
    // A title ESC k ends at the next ESC \, or as another event cuts it short.
    if (t.capture.kind == Capture::kScreenTitle && event.kind != VtEventKind::kText &&
        event.kind != VtEventKind::kFormat) {
        const bool st = event.kind == VtEventKind::kEsc && event.sequence->finalByte == '\\' &&
                        event.sequence->intermediateCount == 0;
        endScreenTitle(t, st ? StringEnd::kSt : StringEnd::kEsc, event.offset);
        if (st) return;
    }
    switch (event.kind) {
        case VtEventKind::kText:
            onText(t, event);
            return;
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
        case VtEventKind::kFormat:
            onFormat(t, event);
            return;
        case VtEventKind::kVoid:  // only a reader that accounts for every byte tells these
            return;
    }
}

}  // namespace

bool terminalsEvent(Terminals& t, const VtEvent& event) {
    t.stream.active = false;
    takeEvent(t, event);
    return t.stream.active;
}

bool terminalsGoOn(Terminals& t, uint64_t otherEnd) {
    if (!t.stream.active) return false;
    t.stream.active = streamStep(t, otherEnd);
    return t.stream.active;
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

void terminalsBlock(Terminals& t, const unsigned char* data, size_t length, uint64_t offset) {
    t.block = data;
    t.blockLength = length;
    t.blockOffset = offset;
    readRest(t, data, length, offset);
}

void terminalsBlockEnd(Terminals& t) {
    // Every byte the VT500 reading has read is behind: a rest that ended
    // among them goes out before what the other readings found after it.
    handRestBefore(t, t.vt->position);
    // The last bytes, which a reader may hold into the next block (they may
    // come from more than one short block).
    unsigned char joined[2 * kVtHeldCapacity];
    std::memcpy(joined, t.tail, t.tailLength);
    const size_t take = t.blockLength < kVtHeldCapacity ? t.blockLength : kVtHeldCapacity;
    std::memcpy(joined + t.tailLength, t.block + t.blockLength - take, take);
    const size_t joinedLength = t.tailLength + take;
    const size_t keep = joinedLength < kVtHeldCapacity ? joinedLength : kVtHeldCapacity;
    std::memcpy(t.tail, joined + joinedLength - keep, keep);
    t.tailLength = static_cast<uint8_t>(keep);
    t.blockOffset += t.blockLength;
    t.block = nullptr;
    t.blockLength = 0;
}

void terminalsFinish(Terminals& t, uint64_t length) {
    // A text still open ends on the input's last byte (one was read: it began).
    if (t.capture.kind == Capture::kScreenTitle) endScreenTitle(t, StringEnd::kEndOfInput, length - 1);
    handRest(t, true, length);
    if (t.capture.kind == Capture::kCopy) endCopy(t, StringEnd::kEndOfInput, length - 1);
}

void terminalsReadError(Terminals& t, uint64_t offset) {
    // What a read error cuts short ends on the last byte read before it.
    t.readOn.active = false;
    const StringReport report = t.string.report;
    if (report == StringReport::kClipboardWrite || report == StringReport::kUserKeys) {
        endStreamed(t, StringEnd::kReadError, ReadOnPast::kNo, offset - 1);
    }
    t.string = StringInHand{};
    if (t.capture.kind == Capture::kCopy) endCopy(t, StringEnd::kReadError, offset - 1);
}

uint64_t terminalsReadOnFrom(const Terminals& t) { return t.readOn.active ? t.readOn.startOffset : kNoOffset; }

uint64_t terminalsCaptureFrom(const Terminals& t) {
    return t.capture.kind != Capture::kNone ? t.capture.startOffset : kNoOffset;
}

VtFinals terminalsCsiFinals() { return kCsiFinals; }

VtFinals terminalsCsiPlainFinals() { return kCsiPlainFinals; }

TerminalsRow terminalsCsiRequestRow(size_t index) {
    if (index >= sizeof kCsiRequests / sizeof kCsiRequests[0]) return TerminalsRow{};
    const CsiRequest& r = kCsiRequests[index];
    return TerminalsRow{r.finalByte, r.marker, r.intermediate, r.first, r.harmful, r.mnemonic, r.name};
}

TerminalsRow terminalsOscRow(size_t index) {
    if (index >= sizeof kOscKinds / sizeof kOscKinds[0]) return TerminalsRow{};
    const OscKind& k = kOscKinds[index];
    return TerminalsRow{0, 0, 0, k.number, k.harmful, k.mnemonic, k.name};
}

bool terminalsColourNumber(int32_t number) { return colourNumber(number); }
