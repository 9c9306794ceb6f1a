// The reading of a file as today's VT-style terminals read it, beside the
// classic one: the DEC VT500-series parser state machine (VtReader), and the
// pieces the other readings of that kind share (how a control was written,
// sets of final bytes, the UTF-8 state between two bytes). The console
// reading that restarts a sequence at every ESC is console.h's, the quiet
// spans both readers pass over quiet.h's, and the small streaming decoders
// for the strings terminals act on decoders.h's.
//
// Both readers (VtReader, and console.h's ConsoleReader) take the input in
// chunks of any size, in one pass, and give the same results wherever the
// chunks are cut. They hold all their state in structs the caller owns, use
// fixed memory whatever the input (a string of gigabytes included), allocate
// nothing and never throw.
//
// The VT500 reader hands over its events when asked (vtNext): a call reads on
// to the byte that completes the next event and gives it as a value, or says
// that none came of the bytes given. Where one step completes several (a
// string's end and what the same byte begins) they wait in a small queue in
// the reader and come one a call; the caller may change what the reader hands
// over (groundText, everyByte) between two calls.
//
// UTF-8 and the 8-bit controls. A byte 0x80-0x9F is a C1 control (an
// introducer such as 0x9B CSI, or another C1 control) unless it continues a
// well-formed UTF-8 character: in E2 9B 84 the 0x9B is the middle of a
// character, not a CSI, or every such character in a UTF-8 file would be
// taken for one. A character that a byte which is no continuation (or the end
// of the input) cuts short is no character: its bytes 0x80-0x9F are the
// controls they are, as a terminal that takes 8-bit controls runs them
// (E2 9D "52;c;..." is an OSC 52). Telling needs at most two bytes after the
// byte in question; a reader keeps the last bytes of a chunk until the next
// one tells (kVtHeldCapacity, fixed memory), so the reading is the same
// whatever the chunks. The UTF-8 form of a C1 control, C2 followed by
// 0x80-0x9F (U+0080-U+009F), counts as that control too. Both forms are
// flagged as 8-bit (VtForm).
#ifndef SEQWARD2_VT_H
#define SEQWARD2_VT_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"
#include "text.h"

// ---------------------------------------------------------------------------
// Shared pieces.

/// How an introducer, a C1 control or a string terminator was written.
enum class VtForm : uint8_t {
    kSevenBit,      ///< ESC and a 7-bit byte (ESC [, ESC ], ESC \ ...), or a C0 control
    kEightBit,      ///< one raw byte 0x80-0x9F
    kEightBitUtf8,  ///< its UTF-8 form, C2 followed by 0x80-0x9F
};

/// A set of final bytes: which sequences a reader hands over (all by default).
struct VtFinals {
    uint64_t bits[4];  ///< bit b set: final byte b is in the set
};

/// Every final byte.
constexpr VtFinals vtAllFinals() { return VtFinals{{~0ull, ~0ull, ~0ull, ~0ull}}; }

/// The set with final byte b added.
constexpr VtFinals vtFinalsWith(VtFinals set, unsigned char b) {
    set.bits[b >> 6] |= uint64_t{1} << (b & 63);
    return set;
}

/// The final bytes listed in finals (a NUL-terminated string).
constexpr VtFinals vtFinalsOf(const char* finals) {
    VtFinals set = {{0, 0, 0, 0}};
    for (const char* p = finals; *p != '\0'; ++p) set = vtFinalsWith(set, static_cast<unsigned char>(*p));
    return set;
}

/// The UTF-8 decoding state between two bytes: what the next byte may continue.
struct VtUtf8 {
    uint8_t need;  ///< continuation bytes still expected by the character in hand (0: none)
    uint8_t low;   ///< lowest byte the next continuation may be
    uint8_t high;  ///< highest byte the next continuation may be
    bool afterC2;  ///< the character in hand began with C2 (so 0x80-0x9F next is a C1 control)
};

/// The state in which no character is open.
constexpr VtUtf8 kVtUtf8Fresh = {0, 0x80, 0xBF, false};

/// The UTF-8 decoding state after byte b from state s: only well-formed UTF-8 (text.h's table of forms) continues a
/// character; need 0 once a character is complete or b began none; afterC2 while a C2 lead waits for its second byte.
inline VtUtf8 vtUtf8Next(VtUtf8 s, unsigned char b) {
    if (s.need != 0 && b >= s.low && b <= s.high) {
        s.need = static_cast<uint8_t>(s.need - 1);
        s.low = 0x80;
        s.high = 0xBF;
        if (s.need == 0) s.afterC2 = false;
        return s;
    }
    VtUtf8 next = kVtUtf8Fresh;
    const Utf8Form form = utf8Form(b);
    if (form.length == 0) return next;
    next.need = static_cast<uint8_t>(form.length - 1);
    next.low = form.low;
    next.high = form.high;
    next.afterC2 = b == 0xC2;
    return next;
}

/// True when the final byte b is in the set.
inline bool vtInFinals(const VtFinals& finals, unsigned char b) { return ((finals.bits[b >> 6] >> (b & 63)) & 1) != 0; }

// ---------------------------------------------------------------------------
// The VT500-series parser.

/// The value of a parameter left empty (default), distinct from an explicit 0.
constexpr int32_t kVtParamDefault = -1;
/// The largest parameter value; longer numbers stay at it.
constexpr int32_t kVtParamLimit = 2147483647;

/// The parts of a CSI, of an ESC sequence or of a DCS header, as read.
struct VtSequence {
    unsigned char markers[kVtMarkerCapacity];              ///< private markers, in order
    uint8_t markerCount;                                   ///< markers kept
    bool markerOverflow;                                   ///< more markers came than were kept
    unsigned char intermediates[kVtIntermediateCapacity];  ///< intermediate bytes, in order
    uint8_t intermediateCount;                             ///< intermediates kept
    bool intermediateOverflow;                             ///< more intermediates came than were kept
    char paramBytes[kVtParamByteCapacity];                 ///< the parameter bytes as they stand (no NUL)
    uint16_t paramByteCount;                               ///< parameter bytes kept
    bool paramByteOverflow;                                ///< more parameter bytes came than were kept
    int32_t params[kVtParamCapacity];                      ///< values, kVtParamDefault where empty
    uint8_t paramCount;                                    ///< 0 for an ESC sequence; otherwise separators + 1
    bool paramOverflow;                                    ///< more parameters came than were kept
    uint32_t subParamMask;                                 ///< bit i set: params[i] is followed by ':'
    unsigned char finalByte;                               ///< the final byte (0x30-0x7E)
    uint64_t textLength;                                   ///< markers, parameter bytes, intermediates and final byte read (more than kept on an overflow)
};

/// What a VtEvent reports.
enum class VtEventKind : uint8_t {
    kCsi,          ///< a complete control sequence; sequence holds it
    kEsc,          ///< a complete ESC sequence (ESC c, ESC # 8, ESC ( B, ESC D ...); sequence holds it
    kControl,      ///< a control that acts: ENQ, or a C1 control that is no introducer (0x9C ST outside a string included)
    kStringStart,  ///< an OSC, DCS, SOS, PM or APC string begins (a DCS once its header is read)
    kStringData,   ///< bytes of the string in hand, in order
    kStringEnd,    ///< the string in hand ended; end tells how
    kText,         ///< bytes of text read in the ground state, in order, while VtReader::groundText is set
    kFormat,       ///< a format character in the ground state's text that makes it show other than its bytes say (text.h's formatShowsOtherwise), startOffset its first byte, offset its last, codePoint which; not while VtReader::everyByte is set
    kVoid,         ///< bytes read to no effect, startOffset to offset: a sequence cancelled (CAN, SUB) or cut short (ESC, a C1 control, the end of the input), a CSI not reported or broken; only while VtReader::everyByte is set
};

/// The kinds of control string.
enum class VtStringKind : uint8_t {
    kOsc,  ///< operating system command, ESC ] or 0x9D
    kDcs,  ///< device control string, ESC P or 0x90
    kSos,  ///< start of string, ESC X or 0x98
    kPm,   ///< privacy message, ESC ^ or 0x9E
    kApc,  ///< application program command, ESC _ or 0x9F
};

/// How a string ended.
enum class VtStringEnd : uint8_t {
    kSt,          ///< by ST: ESC \ (form kSevenBit), 0x9C (kEightBit) or C2 9C (kEightBitUtf8)
    kBel,         ///< by BEL (an OSC only)
    kCan,         ///< aborted by CAN
    kSub,         ///< aborted by SUB
    kEsc,         ///< aborted by ESC and a byte other than '\', which begins what follows
    kC1,          ///< aborted by a C1 control other than ST (form tells which form), which acts next
    kEndOfInput,  ///< still open when the input ended (vtFinishNext): unterminated
};

/// One event of the VT500 reading, as a value; it and what it points to stay as they are until the next call on its reader.
struct VtEvent {
    VtEventKind kind;              ///< what happened
    VtForm form;                   ///< how the introducer, the control or (kStringEnd) the terminator was written
    VtStringKind stringKind;       ///< string events: the string's kind
    VtStringEnd end;               ///< kStringEnd: how the string ended
    bool malformed;                ///< string events of a DCS whose header broke the rules: terminals ignore it, no data comes
    unsigned char control;         ///< kControl: 0x05 (ENQ) or the C1 control 0x80-0x9F
    const VtSequence* sequence;    ///< kCsi, kEsc, and a DCS's string events (its header); nullptr otherwise
    const unsigned char* data;     ///< kStringData, kText: the bytes, within the chunk fed (or bytes the reader held back from the chunk before)
    size_t length;                 ///< kStringData, kText: how many
    uint32_t codePoint;            ///< kFormat: the character
    uint64_t startOffset;          ///< input offset of the first byte of the sequence's (or the string's) introducer
    uint64_t offset;               ///< input offset of the byte that completes the event (kEndOfInput: the input's length)
};

/// The states of the VT500 parser (those of the DEC diagram, and one for ESC inside a string).
enum VtState : uint8_t {
    kVtGround,              ///< text
    kVtEscape,              ///< after ESC
    kVtEscapeIntermediate,  ///< after ESC and an intermediate byte
    kVtCsiEntry,            ///< after a CSI introducer
    kVtCsiParam,            ///< in a CSI's parameters
    kVtCsiIntermediate,     ///< in a CSI's intermediate bytes
    kVtCsiIgnore,           ///< in a CSI that broke the rules, up to its final byte
    kVtDcsEntry,            ///< after a DCS introducer
    kVtDcsParam,            ///< in a DCS header's parameters
    kVtDcsIntermediate,     ///< in a DCS header's intermediate bytes
    kVtDcsPassthrough,      ///< in a DCS's data
    kVtDcsIgnore,           ///< in a DCS whose header broke the rules
    kVtOscString,           ///< in an OSC string
    kVtSosPmApcString,      ///< in an SOS, PM or APC string
    kVtStringEscape,        ///< after ESC inside a string (ST if a backslash follows)
};

/// The VT500 parser's whole state; set up with vtInit, then changed only by the calls below.
struct VtReader {
    uint8_t state;              ///< the parser state, a VtState
    VtSequence sequence;        ///< the sequence or DCS header in hand
    VtStringKind stringKind;    ///< the string in hand, in the string states
    bool malformed;             ///< the DCS in hand has a broken header
    VtForm form;                ///< how the introducer in hand was written
    bool pendingC2;             ///< a C2 byte inside a sequence waits for the byte that tells what it is
    bool heldC2;                ///< a C2 byte of string data at the end of the last chunk is held back
    unsigned char heldByte;     ///< the byte held back (handed over from here)
    unsigned char held[kVtHeldCapacity];  ///< the last bytes fed, not read yet: a 0x80-0x9F byte inside an unfinished character and what follows it
    uint8_t heldCount;          ///< how many
    VtUtf8 utf8;                ///< the UTF-8 state at the start of the next chunk
    uint64_t position;          ///< bytes fed so far
    unsigned char before[2];    ///< the two bytes read last (before[1] the very last): the first bytes of a character that a byte of the next chunk goes on with
    uint64_t startOffset;       ///< offset where the introducer in hand began
    uint64_t escOffset;         ///< kVtStringEscape: offset of the ESC read inside the string (controls and DEL may follow it)
    VtFinals csiFinals;         ///< CSIs with these final bytes are reported (all after vtInit), and every CSI in its 8-bit form; others are read alike, unreported
    VtFinals csiPlainFinals;    ///< of the CSIs in their 7-bit form with neither private marker nor intermediate, only those with these final bytes too (all after vtInit)
    bool groundText;            ///< the text of the ground state is handed over (kText) while set; the caller sets and clears it between two events (a title ESC k begins, a copy of shown text), and it holds from the next byte read
    bool everyByte;             ///< with groundText set: every byte is in one event (kText, kVoid, or the span of another event), a C2 that begins a C1 control's UTF-8 form in the control's, not the text's; kept by vtFinishNext
    bool wholeText;             ///< with everyByte: bytes 0x80-0x9F inside characters go on with the text around them, one kText event for all, as for a caller that changes neither groundText nor everyByte at a kText event (false after vtInit; kept by vtFinishNext)
    VtEvent queue[kVtQueueCapacity];  ///< the events the last step read completed, handed over in order from queueNext
    uint8_t queueCount;         ///< events in the queue
    uint8_t queueNext;          ///< the next one to hand over (queueCount: none waits)
    VtSequence dcsHeader;       ///< the header of the DCS in hand (or the last), which its string events point to
    unsigned char replay[kVtHeldCapacity];  ///< the held bytes being read, with the next chunk to look at (events point into it)
    bool finishing;             ///< vtFinishNext has handed over the end of a string still open: the reader is set up afresh next
};

/// Sets up reader for a new input: ground state, offset 0, every CSI reported.
void vtInit(VtReader* reader);

/// vtNext's work once no event waits in the queue: reads on from data, fills the queue with the events of the step
/// that completes one, and hands over the first.
const VtEvent* vtRead(VtReader* reader, const unsigned char* data, size_t length, size_t* taken);

/// Reads the input on from the length bytes at data up to the byte that completes the next event, and hands it over,
/// *taken the bytes of data read for it (0 for an event that waited its turn, one step having completed several, or
/// that bytes held back from the chunk before complete); nullptr, all length bytes read (*taken = length), when no
/// event comes of them (the last may be held back and read with the next chunk). Call it again from data + *taken
/// until nullptr comes, then go on to the next chunk. The event, and what it points to (bytes of data, or held by the
/// reader; the sequence), stay as they are until the next call on reader.
inline const VtEvent* vtNext(VtReader* reader, const unsigned char* data, size_t length, size_t* taken) {
    if (reader->queueNext < reader->queueCount) {
        *taken = 0;
        return &reader->queue[reader->queueNext++];
    }
    return vtRead(reader, data, length, taken);
}

/// True when the reader is in its ground state with nothing held back, half read or waiting to be handed over, and hands over no text: what comes next starts afresh.
bool vtIdle(const VtReader& reader);

/// Where a character that may be a format character (E2 80 or E2 81, then its last byte) began, when its first bytes
/// are the last the reader read or holds back and it reads the ground state; kVtNoCharacter for none.
uint64_t vtFormatOpenFrom(const VtReader& reader);

/// No character is open.
constexpr uint64_t kVtNoCharacter = kNoOffset;

/// Where the sequence or string in hand began, or kNoOffset in the ground state.
inline uint64_t vtOpenFrom(const VtReader& reader) {
    return reader.state != kVtGround ? reader.startOffset : kNoOffset;
}

/// Where the bytes held back begin (the last ones fed, read with the next chunk: they follow the bytes read), or
/// kNoOffset for none.
inline uint64_t vtHeldFrom(const VtReader& reader) { return reader.heldCount != 0 ? reader.position : kNoOffset; }

/// After an ESC inside a string (controls and DEL may have come since): where that ESC is, or kNoOffset.
inline uint64_t vtStringEscapeFrom(const VtReader& reader) {
    return reader.state == kVtStringEscape ? reader.escOffset : kNoOffset;
}

/// Reads a CSI as most are written, the bytes after ESC "[": private markers (0x3C-0x3F) only in front, parameter
/// bytes 0x30-0x3B, a final byte 0x40-0x7E, into sequence as the reader reads it; false for any other bytes.
bool vtReadPlainCsi(const unsigned char* text, size_t length, VtSequence* sequence);

/// Reads the length bytes at data, one whole CSI as vtReadPlainCsi takes it after its ESC "[" (vtIdle holds), as vtNext would read them: its event if the reader reports it (valid until the next call on reader), else nullptr.
const VtEvent* vtPlainCsiWhole(VtReader* reader, const unsigned char* data, size_t length);

/// True when the reader is in its ground state with nothing held back or half read that the byte next would go on
/// with (a character open ends at a byte below 0x80), whether it hands over text or not.
bool vtAtRest(const VtReader& reader, unsigned char next);


/// Passes over the length bytes at data that an idle reader reads without an event (vtQuietSpan tells how many).
void vtSkip(VtReader* reader, const unsigned char* data, size_t length);

/// Ends the input, an event a call: what bytes held back complete, then a string still open ends as kEndOfInput (a
/// sequence cut short reports nothing); nullptr once all are handed over, the reader then set up as vtInit sets it,
/// csiFinals, csiPlainFinals, everyByte and wholeText kept (groundText too where everyByte is set). Each event stays valid until the next call on reader.
const VtEvent* vtFinishNext(VtReader* reader);

#endif
