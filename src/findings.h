// What the readings find, handed over as values. Every reading of the input
// (the classic console's, the VT500 parser's, the console that restarts at
// every ESC) gives what it finds to one consumer, in the order of the
// findings' last bytes, and one tally (tally.h) counts them. The reports (the
// text report, and any other) consume the same values.
#ifndef SEQWARD2_FINDINGS_H
#define SEQWARD2_FINDINGS_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "keys.h"
#include "run.h"
#include "vt.h"

/// Which reading found it.
enum class Reading : uint8_t {
    kClassic,  // the classic ANSI console: ESC "[" up to the first letter outside double quotes
    kVt500,    // the DEC VT500-series parser of today's terminals
    kConsole,  // a console that reads key reassignments as the classic one does, but restarts at every ESC
};

/// How serious it is: the exit status it implies on its own.
enum class Severity : uint8_t {
    kSequence = 3,  // the terminal acts on it (moves, colours, answers)
    kHarmful = 4,   // it can have a command of the file's choosing typed or run
};

/// One sequence of the classic reading, as the scanner hands it over. The
/// kept text is the bytes after ESC "[" up to the final byte (the first
/// kKeptText - 1 and the final byte of a longer text); when it is at most
/// kShortText bytes long, kShortText bytes are readable from bytes.
struct ClassicSequence {
    const char* bytes;
    uint16_t keptLength;
    uint64_t length;     // the text's real length
    uint64_t endOffset;  // input offset of its last byte
};

/// The input offset of the ESC that begins a classic sequence.
inline uint64_t classicStart(const ClassicSequence& s) { return s.endOffset - s.length - 1; }

/// Whether a classic sequence is a key reassignment: its last kept byte is "p".
inline bool classicReassignment(const ClassicSequence& s) {
    return s.keptLength != 0 && s.bytes[s.keptLength - 1] == 'p';
}

/// The part of a finding a value carries: most come whole; a long string streams, in parts, as it is read.
enum class FindingPart : uint8_t {
    kWhole,   // the whole finding
    kBegin,   // a streamed finding begins (its heading and what its first bytes tell)
    kKey,     // user-defined keys: a key's definition begins (key, keyName)
    kParameters,  // a clipboard or file text: the parameters before its data (text, textLength, textTotal)
    kText,    // the next bytes of its text (decoded), in text and textLength
    kKeyEnd,  // user-defined keys: the key's definition ended (skipped bytes in skipped)
    kStop,    // user-defined keys: what follows is no key definition; terminals stop reading it
    kEnd,     // a streamed finding ends (ending, skipped)
};

/// What kind of thing the readings of today's terminals found.
enum class FindingKind : uint8_t {
    kRequest,          // a control sequence, ESC sequence or control the terminal answers or acts on
    kControlSequence,  // a CSI in its 8-bit form: its text
    kString,           // an OSC, DCS, APC, PM or SOS string, whole at its end: its text's first bytes, or its selection
    kClipboardWrite,   // OSC 52 with data: the selection, then the decoded text as it comes
    kUserKeys,         // DECUDK: how keys are cleared and locked, then each key and what it types
    kReassignment,     // a key reassignment, as the restarting console reads it
    kCopiedText,       // OSC 1337 CopyToClipboard: the request, then the text the file shows up to EndCopy as it comes
    kReadOn,           // the rest of an OSC that UTF-8 terminals read on past a raw 8-bit byte, whole at its end
    kShownText,        // a format character in the text that makes it show other than its bytes say: its bytes in text
    kClassic,          // a sequence of the classic reading: its text, values and lines, as the classic console reads it
};

/// What kind of string a string finding is: terminals differ, by kind, in what they do with one that does not end
/// as it should.
enum class StringFamily : uint8_t {
    kOsc,
    kDcs,
    kApc,
    kOther,        // PM and SOS
    kScreenTitle,  // ESC k ... ESC \, a window title
};

/// Whether UTF-8 terminals read a string on past the byte that ended it: a raw 0x80-0x9F byte is a control only to
/// terminals that take 8-bit controls; to UTF-8 ones it is an invalid byte, text of the string.
enum class ReadOnPast : uint8_t {
    kNo,
    kRawSt,       // ended by a raw 0x9C
    kRawControl,  // cut short by another raw 8-bit control
};

/// How a string ended: as the VT500 reading ended it, or by a read error.
enum class StringEnd : uint8_t {
    kSt,          // by ST
    kBel,         // by BEL (an OSC only)
    kCan,         // cancelled by CAN
    kSub,         // cancelled by SUB
    kEsc,         // cut short by ESC and a byte other than "\"
    kC1,          // cut short by another C1 control
    kEndOfInput,  // still open at the end of the input
    kReadError,   // cut short by a read error
};

/// The ending of a finding for the way the VT500 reading ended its string.
inline StringEnd stringEndOf(VtStringEnd end) { return static_cast<StringEnd>(end); }
static_assert(static_cast<int>(StringEnd::kEndOfInput) == static_cast<int>(VtStringEnd::kEndOfInput),
              "the VT500 reading's endings keep their order");

// How a string that did not end as it should ended, what the terminals named
// do then (the line the reports show), and whether any of them still acts on
// it: a string none acts on is no more harmful than text.
// - xterm and VTE follow the DEC diagram: CAN and SUB cancel a string, ESC
//   and a byte other than "\\" cut it short, and either way it is dropped.
// - tmux acts on an OSC and on an APC (its title) however the string ends:
//   a clipboard write cancelled by CAN still writes its paste buffer. Being
//   7-bit only, it takes 0x80-0x9F as text and reads on.
// - mlterm reads a DCS on to its ST past CAN and SUB, and answers a DECRQSS
//   cancelled so.
// - screen and st drop a title ESC k that does not end with ESC \; tmux
//   takes it as it stands.
// A string that one of these still acts on stays as harmful as it was; one
// that every terminal drops is harmful to none.
/// A way a string can end badly: the report's line for it, and whether some terminal still acts on the string.
struct StringEnding {
    bool anyFamily;  // the row for every family the rows before leave out
    bool actedOn;    // some terminal named still acts on the string so ended
    StringFamily family;
    StringEnd end;
    const char* line;
};

constexpr StringEnding kStringEndings[] = {
    {false, true, StringFamily::kOsc, StringEnd::kCan,
     "+      (cancelled by CAN: xterm and VTE drop it, but tmux acts on it as it stands)\n"},
    {false, true, StringFamily::kOsc, StringEnd::kSub,
     "+      (cancelled by SUB: xterm and VTE drop it, but tmux acts on it as it stands)\n"},
    {false, true, StringFamily::kOsc, StringEnd::kEsc,
     "+      (cut short by ESC: xterm and VTE drop it, but tmux acts on it as it stands)\n"},
    {false, true, StringFamily::kOsc, StringEnd::kC1,
     "+      (cut short by an 8-bit control: terminals that take it drop the string; tmux takes the byte as text and "
     "reads on)\n"},
    {false, true, StringFamily::kApc, StringEnd::kCan,
     "+      (cancelled by CAN: xterm and VTE drop it, but tmux takes it as a title as it stands)\n"},
    {false, true, StringFamily::kApc, StringEnd::kSub,
     "+      (cancelled by SUB: xterm and VTE drop it, but tmux takes it as a title as it stands)\n"},
    {false, true, StringFamily::kApc, StringEnd::kEsc,
     "+      (cut short by ESC: xterm and VTE drop it, but tmux takes it as a title as it stands)\n"},
    {false, true, StringFamily::kDcs, StringEnd::kCan,
     "+      (cancelled by CAN: xterm and VTE drop it, but mlterm reads on to the next ST and acts on it)\n"},
    {false, true, StringFamily::kDcs, StringEnd::kSub,
     "+      (cancelled by SUB: xterm and VTE drop it, but mlterm reads on to the next ST and acts on it)\n"},
    {false, true, StringFamily::kScreenTitle, StringEnd::kCan,
     "+      (cancelled by CAN: screen and st drop it, but tmux takes it as it stands)\n"},
    {false, true, StringFamily::kScreenTitle, StringEnd::kSub,
     "+      (cancelled by SUB: screen and st drop it, but tmux takes it as it stands)\n"},
    {false, true, StringFamily::kScreenTitle, StringEnd::kEsc,
     "+      (cut short by another control: screen and st drop it, but tmux takes it as it stands)\n"},
    {true, false, StringFamily::kOther, StringEnd::kCan, "+      (cancelled by CAN: terminals drop it)\n"},
    {true, false, StringFamily::kOther, StringEnd::kSub, "+      (cancelled by SUB: terminals drop it)\n"},
    {true, false, StringFamily::kOther, StringEnd::kEsc, "+      (cut short by another control: terminals drop it)\n"},
    {true, false, StringFamily::kOther, StringEnd::kC1, "+      (cut short by another control: terminals drop it)\n"},
    {true, true, StringFamily::kOther, StringEnd::kEndOfInput, "+      (unterminated: still open at the end of the file)\n"},
};

/// The row for a string of family that ended so, or nullptr for a proper end (or a read error).
inline const StringEnding* stringEndingOf(StringFamily family, StringEnd end) {
    for (const StringEnding& row : kStringEndings) {
        if (row.end == end && (row.anyFamily || row.family == family)) return &row;
    }
    return nullptr;
}

/// Whether some terminal still acts on a string of family that ended so (a proper end included).
inline bool stringActedOn(StringFamily family, StringEnd end) {
    const StringEnding* const row = stringEndingOf(family, end);
    return row == nullptr || row->actedOn;
}

/// A text the file set that a later request would have the terminal type back.
struct KeptTitle {
    bool set;
    bool cut;
    uint16_t length;
    char text[kTitleCapacity];
};


/// One finding of the readings of today's terminals (or a part of one); valid for the call that hands it over.
struct Finding {
    Reading reading;
    FindingKind kind;
    FindingPart part;
    Severity severity;
    VtForm form;             // how its introducer was written
    StringEnd ending;        // kString, kEnd and kReadOn: how the string (or its rest) ended
    StringFamily family;     // kString and kEnd: what kind of string it is
    ReadOnPast readOn;       // kString and kEnd: UTF-8 terminals read it on (a kReadOn finding follows)
    uint64_t startOffset;    // input offset of its first byte
    uint64_t endOffset;      // input offset of its last byte (of the part, for a part)
    const char* mnemonic;    // "DA", "OSC", "!!!" ...
    const char* name;        // what it is, in the report's words
    const char* label;       // kString, kReadOn, kCopiedText's kBegin: what its text is ("title", "text" ...)
    const char* text;        // kString, kReadOn: the first bytes of its text (or the title); kControlSequence: its text; kText: decoded bytes; kParameters: the parameters; kClassic: its kept text (kShortText bytes readable when it is at most that long)
    size_t textLength;
    uint64_t textTotal;      // kString, kReadOn, kParameters: the text's real length; kControlSequence: the sequence's
    const char* selection;   // OSC 52: the first bytes of the selection, as the file gives it
    uint8_t selectionLength;
    uint64_t selectionTotal; // OSC 52: the selection's real length
    bool noDataField;        // OSC 52 with no ";" after its selection, and so no data
    bool parametersFirst;    // a clipboard or file write's kBegin: parameters come before its text (kParameters)
    bool textFollows;        // kParameters: the data follows them
    const KeptTitle* typedBack;  // a title report: the title the file set last (set false: none)
    const char* typedBackWhat;   // "window title" or "icon label"
    bool clearsAll;          // kUserKeys, kBegin: every key is cleared first
    bool locks;              // kUserKeys, kBegin: the keys are locked against later changes
    int32_t key;             // kUserKeys, kKey: the key number (kVtParamLimit when too long)
    const char* keyName;     // kUserKeys, kKey: its name ("F6"), nullptr for a number with none
    uint64_t skipped;        // kKeyEnd, XTGETTCAP's kString: bytes that are no pair of hex digits; kEnd of a clipboard write: bytes that are no base64
    const Reassignment* reassignment;  // kReassignment
    const int32_t* params;   // a control sequence's parameter values (kVtParamDefault where empty), else nullptr
    uint8_t paramCount;
    bool paramsCut;          // more values followed than were kept
    const int64_t* values;   // kClassic: the parameter values as its row reads them
    int valueCount;
    bool valuesCut;          // kClassic: more values followed than were kept, or one was past 64 signed bits
    const char* lines;       // kClassic: its report lines (the mnemonic line, then the detail lines, six blanks in front)
    size_t linesLength;
};


/// Whether the rest of a string that UTF-8 terminals read on ended so that they act on it (by BEL or ST).
inline bool readOnTaken(const Finding& finding) {
    return finding.ending == StringEnd::kSt || finding.ending == StringEnd::kBel;
}


/// Whether a finding is shown when only the harmful are asked for (/R): its severity decides.
inline bool harmfulOnlyShows(const Finding& finding) { return finding.severity == Severity::kHarmful; }

#endif
