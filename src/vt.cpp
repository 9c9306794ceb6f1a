#include "vt.h"

#include <cstring>

#include "speed.h"
#include "text.h"

// The 16-byte tests of a whole short sequence (SEQWARD2_NO_VT_SHORTCUTS
// builds them out: the state machines then read every byte).
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_VT_SHORTCUTS)
#define SEQWARD2_VT_SHORTCUTS 1
#endif

namespace {

using Byte = unsigned char;

// A private marker, 0x3C-0x3F: in front of a CSI's parameters, it makes the sequence another one.
inline bool isMarker(Byte b) { return (b & 0xFC) == 0x3C; }

constexpr Byte kEnq = 0x05;
constexpr Byte kBel = 0x07;
constexpr Byte kCan = 0x18;
constexpr Byte kSub = 0x1A;
constexpr Byte kEsc = 0x1B;
constexpr Byte kDel = 0x7F;
constexpr Byte kDcs8 = 0x90;
constexpr Byte kSos8 = 0x98;
constexpr Byte kCsi8 = 0x9B;
constexpr Byte kSt8 = 0x9C;
constexpr Byte kOsc8 = 0x9D;
constexpr Byte kPm8 = 0x9E;
constexpr Byte kApc8 = 0x9F;
constexpr Byte kUtf8C1Lead = 0xC2;

inline bool isC1(Byte b) { return (b & 0xE0) == 0x80; }

// ---------------------------------------------------------------------------
// UTF-8: is a byte 0x80-0x9F a C1 control or the middle of a character?

constexpr VtUtf8 kUtf8Fresh = kVtUtf8Fresh;

inline VtUtf8 utf8Step(VtUtf8 s, Byte b) { return vtUtf8Next(s, b); }

// The decoding state just before q, within a chunk that starts at data in
// state carried. A character has at most three bytes before its last, so a
// decoder started afresh three bytes back is in step again by q: the bytes
// before the window cannot change the answer.
inline VtUtf8 utf8At(const Byte* data, VtUtf8 carried, const Byte* q) {
    const Byte* from = q - data > 3 ? q - 3 : data;
    VtUtf8 s = from == data ? carried : kUtf8Fresh;
    for (const Byte* p = from; p < q; ++p) s = utf8Step(s, *p);
    return s;
}

// What a byte 0x80-0x9F at q is: text inside a character, a C1 control
// (raw, or the second byte of its UTF-8 form C2 80-9F), or not known yet.
enum class HighByte : uint8_t { kText, kC1, kC1Utf8, kUndecided };

// The bytes a reader may look at past the byte in hand: the rest of its
// chunk, then the bytes after the chunk when it knows them (the chunk is
// bytes held back from the last call), and whether the input ends there.
struct Ahead {
    const Byte* end;        // the chunk's end
    const Byte* next;       // the bytes after it, nullptr for none known
    const Byte* nextEnd;
    bool inputEnds;         // no byte follows what is known: a character open there is cut short
};

// A byte that continues the character begun before it belongs to the
// character only when the character is completed: once a byte that is no
// continuation (or the end of the input) cuts it short, each of its bytes
// 0x80-0x9F is the C1 control it is, as a terminal that takes 8-bit controls
// runs it. Telling needs at most the two bytes after q; when they are not
// there yet the answer waits (kUndecided).
inline HighByte classifyHigh(const Byte* data, VtUtf8 carried, const Byte* q, const Ahead& ahead) {
    const VtUtf8 s = utf8At(data, carried, q);
    if (s.need == 0 || *q < s.low || *q > s.high) return HighByte::kC1;
    if (s.afterC2) return HighByte::kC1Utf8;
    const Byte* p = q + 1;
    const Byte* end = ahead.end;
    const Byte* next = ahead.next;
    for (uint8_t more = static_cast<uint8_t>(s.need - 1); more > 0; --more) {
        if (p == end && next != nullptr) {
            p = next;
            end = ahead.nextEnd;
            next = nullptr;
        }
        if (p == end) return ahead.inputEnds ? HighByte::kC1 : HighByte::kUndecided;
        if ((*p & 0xC0) != 0x80) return HighByte::kC1;
        ++p;
    }
    return HighByte::kText;
}

// ---------------------------------------------------------------------------
// Bulk searches: the first byte at or after p that needs a look, or end.

// The stop sets. Ground: ESC, ENQ and 0x80-0x9F (a C1 control, or the middle
// of a character, told apart once found). Strings: every C0 and C1 byte and
// DEL (OSC, SOS, PM, APC), or ESC, CAN, SUB, DEL and C1 (DCS, whose other C0
// bytes are data). The console: ESC and 0x9B.
enum class StopSet : uint8_t { kGround, kString, kDcs, kConsole };

template <StopSet set>
inline bool isStop(Byte b) {
    switch (set) {
        case StopSet::kGround: return b == kEsc || b == kEnq || isC1(b);
        case StopSet::kString: return b < 0x20 || b == kDel || isC1(b);
        case StopSet::kDcs: return b == kEsc || b == kCan || b == kSub || b == kDel || isC1(b);
        case StopSet::kConsole: return b == kEsc || b == kCsi8;
    }
    return true;
}

#ifdef SEQWARD2_SSE2
template <StopSet set>
inline __m128i stopMask(__m128i v) {
    // 0x80-0x9F: below 0xA0 as signed bytes.
    const __m128i c1 = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xA0)));
    const __m128i esc = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kEsc)));
    switch (set) {
        case StopSet::kGround:
            return _mm_or_si128(_mm_or_si128(esc, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kEnq)))), c1);
        case StopSet::kString: {
            const __m128i c0 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                              _mm_setzero_si128());
            return _mm_or_si128(_mm_or_si128(c0, c1), _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kDel))));
        }
        case StopSet::kDcs: {
            const __m128i can = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCan)));
            const __m128i sub = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kSub)));
            const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kDel)));
            return _mm_or_si128(_mm_or_si128(esc, c1), _mm_or_si128(_mm_or_si128(can, sub), del));
        }
        case StopSet::kConsole:
            return _mm_or_si128(esc, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCsi8))));
    }
    return _mm_set1_epi8(-1);
}
#endif

// The stops among the 16 bytes at p, a bit each (p has 16 readable bytes).
template <StopSet set>
inline unsigned stopsWithin16(const Byte* p) {
#ifdef SEQWARD2_SSE2
    return static_cast<unsigned>(_mm_movemask_epi8(stopMask<set>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))));
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i) mask |= isStop<set>(p[i]) ? 1u << i : 0u;
    return mask;
#endif
}

template <StopSet set>
const Byte* findStop(const Byte* p, const Byte* end) {
#ifdef SEQWARD2_SSE2
    // The next 16 bytes first (sequences are often close together), then 64
    // bytes a round while none is found, then the 16 that hold it.
    if (end - p >= 16) {
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(stopMask<set>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))));
        if (mask != 0) return p + lowestBit(mask);
        p += 16;
    }
    while (end - p >= 64) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        if (set == StopSet::kGround) {
            // Text mostly of ASCII first: ESC, ENQ and any byte from 0x80 up
            // (its own top bit) with two tests a load; where that finds one,
            // the exact test.
            const __m128i escs = _mm_set1_epi8(static_cast<char>(kEsc));
            const __m128i enqs = _mm_set1_epi8(static_cast<char>(kEnq));
            const __m128i a = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v0, escs), _mm_cmpeq_epi8(v0, enqs)), v0);
            const __m128i b = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v1, escs), _mm_cmpeq_epi8(v1, enqs)), v1);
            const __m128i c = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v2, escs), _mm_cmpeq_epi8(v2, enqs)), v2);
            const __m128i d = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v3, escs), _mm_cmpeq_epi8(v3, enqs)), v3);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
                p += 64;
                continue;
            }
        }
        const __m128i a = stopMask<set>(v0);
        const __m128i b = stopMask<set>(v1);
        const __m128i c = stopMask<set>(v2);
        const __m128i d = stopMask<set>(v3);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
        p += 64;
    }
    while (end - p >= 16) {
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(stopMask<set>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))));
        if (mask != 0) return p + lowestBit(mask);
        p += 16;
    }
#endif
    while (p < end && !isStop<set>(*p)) ++p;
    return p;
}

// ---------------------------------------------------------------------------
// The VT500 parser.

inline bool inString(uint8_t state) {
    return state == kVtDcsPassthrough || state == kVtDcsIgnore || state == kVtOscString || state == kVtSosPmApcString ||
           state == kVtStringEscape;
}

inline bool inCsiHeader(uint8_t state) {
    return state == kVtCsiEntry || state == kVtCsiParam || state == kVtCsiIntermediate;
}

inline bool inDcsHeader(uint8_t state) {
    return state == kVtDcsEntry || state == kVtDcsParam || state == kVtDcsIntermediate;
}

// A C2 held back at a chunk's end that turns out to begin no C1 control is
// string data, or (when every byte is accounted for) text of the ground state.
inline VtEventKind heldKind(const VtReader& reader) {
    return inString(reader.state) ? VtEventKind::kStringData : VtEventKind::kText;
}

// One chunk being read: where it lies, what may be looked at past it, the
// handler, and where a byte whose meaning the chunk cannot tell yet stopped
// the reading (nullptr while none did).
struct Feed {
    VtReader* reader;
    const Byte* data;
    const VtHandler* handler;
    Ahead ahead;
    mutable const Byte* stop;
};

// What the C1-range byte at q is, as far as the chunk and what follows it tell.
HighByte highByte(const Feed& feed, const Byte* q) {
    return classifyHigh(feed.data, feed.reader->utf8, q, feed.ahead);
}

// The input offset of a byte of the chunk.
uint64_t offsetOf(const Feed& feed, const Byte* p) {
    return feed.reader->position + static_cast<uint64_t>(p - feed.data);
}

VtEvent makeEvent(const VtReader& reader, VtEventKind kind, uint64_t offset) {
    VtEvent event = {};
    event.kind = kind;
    event.form = reader.form;
    event.stringKind = reader.stringKind;
    event.end = VtStringEnd::kSt;
    event.malformed = reader.malformed;
    event.startOffset = reader.startOffset;
    event.offset = offset;
    if (kind == VtEventKind::kCsi || kind == VtEventKind::kEsc ||
        (reader.stringKind == VtStringKind::kDcs && kind != VtEventKind::kControl)) {
        event.sequence = &reader.sequence;
    }
    return event;
}

void emit(const Feed& feed, const VtEvent& event) { feed.handler->onEvent(feed.handler->context, event); }

// Hands over length bytes at data (string data or ground text), the last of
// them at the input offset lastOffset.
void emitBytes(const Feed& feed, VtEventKind kind, const Byte* data, size_t length, uint64_t lastOffset) {
    VtEvent event = makeEvent(*feed.reader, kind, lastOffset);
    event.data = data;
    event.length = length;
    emit(feed, event);
}

// Bytes from start to end read to no effect, told only when every byte is
// to be accounted for.
void voidSpan(const Feed& feed, uint64_t start, uint64_t end) {
    if (!feed.reader->everyByte) return;
    VtEvent event = makeEvent(*feed.reader, VtEventKind::kVoid, end);
    event.startOffset = start;
    event.sequence = nullptr;
    emit(feed, event);
}

// A format character that makes text show other than its bytes say (text.h's
// formatShowsOtherwise, all written E2 80 or E2 81 and a last byte) in ground
// text, told at its second byte q, text, which stops the search as any byte
// 0x80-0x9F does. An E2 is always a lead, so one just before q leads q's
// character (it is read in the chunk before when q is the chunk's first);
// its last byte is there, since q was found to be text, which needs the
// character complete.
void formatCharacter(const Feed& feed, const Byte* q) {
    const VtReader& reader = *feed.reader;
    const Byte lead = q > feed.data ? q[-1] : reader.before[1];
    if (lead != 0xE2 || (*q != 0x80 && *q != 0x81)) return;
    const Byte last = q + 1 < feed.ahead.end ? q[1] : *feed.ahead.next;
    // All of them end in 0xA6-0xAE: most punctuation so written is passed here.
    if (last < 0xA6 || last > 0xAE) return;
    const uint32_t code = 0x2000u + (static_cast<uint32_t>(*q & 0x3F) << 6) + (last & 0x3Fu);
    if (!formatShowsOtherwise(code)) return;
    const uint64_t offset = offsetOf(feed, q);
    VtEvent event = makeEvent(reader, VtEventKind::kFormat, offset + 1);
    event.startOffset = offset - 1;
    event.sequence = nullptr;
    event.codePoint = code;
    emit(feed, event);
}

void clearSequence(VtSequence* sequence) {
    sequence->markerCount = 0;
    sequence->markerOverflow = false;
    sequence->intermediateCount = 0;
    sequence->intermediateOverflow = false;
    sequence->paramByteCount = 0;
    sequence->paramByteOverflow = false;
    sequence->params[0] = kVtParamDefault;
    sequence->paramCount = 0;
    sequence->paramOverflow = false;
    sequence->subParamMask = 0;
    sequence->finalByte = 0;
    sequence->textLength = 0;
}

// A sequence begins: its introducer started at startOffset.
void begin(VtReader* reader, uint8_t state, VtForm form, uint64_t startOffset) {
    clearSequence(&reader->sequence);
    reader->state = state;
    reader->form = form;
    reader->startOffset = startOffset;
    reader->malformed = false;
    reader->pendingC2 = false;
    if (state == kVtCsiEntry || state == kVtDcsEntry) reader->sequence.paramCount = 1;
}

void addMarker(VtSequence* sequence, Byte b) {
    ++sequence->textLength;
    if (sequence->markerCount < kVtMarkerCapacity) {
        sequence->markers[sequence->markerCount++] = b;
    } else {
        sequence->markerOverflow = true;
    }
}

void addIntermediate(VtSequence* sequence, Byte b) {
    ++sequence->textLength;
    if (sequence->intermediateCount < kVtIntermediateCapacity) {
        sequence->intermediates[sequence->intermediateCount++] = b;
    } else {
        sequence->intermediateOverflow = true;
    }
}

// A digit, ';' or ':'. Parameters are split as libvterm splits them: every
// separator begins a new one, ':' marks the one before as having
// sub-parameters, and an empty one is kVtParamDefault.
void addParamByte(VtSequence* sequence, Byte b) {
    ++sequence->textLength;
    if (sequence->paramByteCount < kVtParamByteCapacity) {
        sequence->paramBytes[sequence->paramByteCount++] = static_cast<char>(b);
    } else {
        sequence->paramByteOverflow = true;
    }
    if (b >= '0' && b <= '9') {
        if (sequence->paramOverflow) return;
        int32_t& value = sequence->params[sequence->paramCount - 1];
        const int64_t next = (value == kVtParamDefault ? 0 : int64_t{value} * 10) + (b - '0');
        value = next > kVtParamLimit ? kVtParamLimit : static_cast<int32_t>(next);
        return;
    }
    if (sequence->paramOverflow) return;
    if (b == ':') sequence->subParamMask |= 1u << (sequence->paramCount - 1);
    if (sequence->paramCount < kVtParamCapacity) {
        sequence->params[sequence->paramCount++] = kVtParamDefault;
    } else {
        sequence->paramOverflow = true;
    }
}

void endString(const Feed& feed, VtStringEnd end, VtForm form, uint64_t offset) {
    VtReader* reader = feed.reader;
    VtEvent event = makeEvent(*reader, VtEventKind::kStringEnd, offset);
    event.end = end;
    event.form = form;
    reader->state = kVtGround;
    emit(feed, event);
}

void startString(const Feed& feed, VtStringKind kind, uint8_t state, uint64_t offset) {
    VtReader* reader = feed.reader;
    reader->stringKind = kind;
    reader->state = state;
    emit(feed, makeEvent(*reader, VtEventKind::kStringStart, offset));
}

// A DCS header broke the rules: the string is reported, marked, and its data
// is ignored, as terminals ignore it.
void malformedDcs(const Feed& feed, uint64_t offset) {
    feed.reader->malformed = true;
    startString(feed, VtStringKind::kDcs, kVtDcsIgnore, offset);
}

void control(const Feed& feed, Byte code, VtForm form, uint64_t offset) {
    VtEvent event = makeEvent(*feed.reader, VtEventKind::kControl, offset);
    event.control = code;
    event.form = form;
    event.sequence = nullptr;
    event.startOffset = form == VtForm::kEightBitUtf8 ? offset - 1 : offset;
    emit(feed, event);
}

// A C1 control (raw, or the UTF-8 form whose second byte is at q) acts in
// any state: ST ends a string, the introducers begin their sequence, the
// others abort what is in hand and act.
void c1Control(const Feed& feed, Byte code, VtForm form, const Byte* q) {
    VtReader* reader = feed.reader;
    const uint64_t offset = offsetOf(feed, q);
    const uint64_t start = form == VtForm::kEightBitUtf8 ? offset - 1 : offset;
    reader->pendingC2 = false;
    if (inString(reader->state)) {
        if (code == kSt8) {
            endString(feed, VtStringEnd::kSt, form, offset);
            return;
        }
        endString(feed, VtStringEnd::kC1, form, offset);
    } else if (reader->state != kVtGround && start > reader->startOffset) {
        // The sequence in hand is cut short.
        voidSpan(feed, reader->startOffset, start - 1);
    }
    reader->state = kVtGround;
    switch (code) {
        case kCsi8: begin(reader, kVtCsiEntry, form, start); return;
        case kDcs8: begin(reader, kVtDcsEntry, form, start); return;
        case kOsc8:
            begin(reader, kVtOscString, form, start);
            startString(feed, VtStringKind::kOsc, kVtOscString, offset);
            return;
        case kSos8:
        case kPm8:
        case kApc8:
            begin(reader, kVtSosPmApcString, form, start);
            startString(feed, code == kSos8 ? VtStringKind::kSos : code == kPm8 ? VtStringKind::kPm : VtStringKind::kApc,
                        kVtSosPmApcString, offset);
            return;
        default: control(feed, code, form, offset); return;
    }
}

// What a byte that is neither ASCII nor a C1 control does in a sequence: a
// CSI or DCS header it breaks; elsewhere it is ignored.
void nonAscii(const Feed& feed, uint64_t offset) {
    VtReader* reader = feed.reader;
    if (inCsiHeader(reader->state)) {
        reader->state = kVtCsiIgnore;
    } else if (inDcsHeader(reader->state)) {
        malformedDcs(feed, offset);
    }
}

inline bool inSequence(uint8_t state) { return state >= kVtEscape && state <= kVtDcsIntermediate; }

// The bytes of the ESC, CSI and DCS header states, ESC and the C1 bytes
// included, as long as the reader stays in one of them (a sequence is read
// in one loop). Returns the byte after the ones taken.
const Byte* stepSequence(const Feed& feed, const Byte* q, const Byte* end) {
    VtReader* reader = feed.reader;
    VtSequence* sequence = &reader->sequence;
    while (q < end && inSequence(reader->state)) {
        const Byte* const at = q++;
        const Byte b = *at;
        const uint64_t offset = offsetOf(feed, at);
        const uint8_t state = reader->state;

        if (b >= 0x80) {
            if (isC1(b)) {
                const HighByte high = highByte(feed, at);
                if (high == HighByte::kUndecided) {
                    feed.stop = at;
                    return at;
                }
                if (high != HighByte::kText) {
                    c1Control(feed, b, high == HighByte::kC1 ? VtForm::kEightBit : VtForm::kEightBitUtf8, at);
                    continue;
                }
            } else if (b == kUtf8C1Lead && (inCsiHeader(state) || inDcsHeader(state))) {
                // C2 may begin a C1 control: the next byte tells.
                if (at + 1 == end) {
                    reader->pendingC2 = true;
                    continue;
                }
                if (isC1(at[1])) continue;
            }
            nonAscii(feed, offset);
            continue;
        }
        if (b == kCan || b == kSub) {
            voidSpan(feed, reader->startOffset, offset);
            reader->state = kVtGround;
            continue;
        }
        if (b == kEsc) {
            voidSpan(feed, reader->startOffset, offset - 1);
            begin(reader, kVtEscape, VtForm::kSevenBit, offset);
            continue;
        }
        if (b == kDel) continue;
        if (b < 0x20) {
            // C0 controls act inside CSI and ESC sequences; a DCS header ignores them.
            if (b == kEnq && !inDcsHeader(state)) control(feed, b, VtForm::kSevenBit, offset);
            continue;
        }

        switch (state) {
            case kVtEscape:
                if (b <= 0x2F) {
                    addIntermediate(sequence, b);
                    reader->state = kVtEscapeIntermediate;
                    break;
                }
                switch (b) {
                    case '[': begin(reader, kVtCsiEntry, VtForm::kSevenBit, reader->startOffset); break;
                    case 'P': begin(reader, kVtDcsEntry, VtForm::kSevenBit, reader->startOffset); break;
                    case ']': startString(feed, VtStringKind::kOsc, kVtOscString, offset); break;
                    case 'X': startString(feed, VtStringKind::kSos, kVtSosPmApcString, offset); break;
                    case '^': startString(feed, VtStringKind::kPm, kVtSosPmApcString, offset); break;
                    case '_': startString(feed, VtStringKind::kApc, kVtSosPmApcString, offset); break;
                    default:
                        sequence->finalByte = b;
                        reader->state = kVtGround;
                        emit(feed, makeEvent(*reader, VtEventKind::kEsc, offset));
                        break;
                }
                break;
            case kVtEscapeIntermediate:
                if (b <= 0x2F) {
                    addIntermediate(sequence, b);
                } else {
                    sequence->finalByte = b;
                    reader->state = kVtGround;
                    emit(feed, makeEvent(*reader, VtEventKind::kEsc, offset));
                }
                break;
            case kVtCsiEntry:
            case kVtCsiParam:
            case kVtCsiIntermediate:
            case kVtDcsEntry:
            case kVtDcsParam:
            case kVtDcsIntermediate: {
                const bool csi = inCsiHeader(state);
                const uint8_t entry = csi ? kVtCsiEntry : kVtDcsEntry;
                const uint8_t param = csi ? kVtCsiParam : kVtDcsParam;
                const uint8_t intermediate = csi ? kVtCsiIntermediate : kVtDcsIntermediate;
                if (b >= 0x40) {
                    sequence->finalByte = b;
                    ++sequence->textLength;
                    if (csi) {
                        reader->state = kVtGround;
                        // A CSI in its 8-bit form is reported whatever its final
                        // byte: the classic reading never sees it.
                        const bool plain = sequence->markerCount == 0 && !sequence->markerOverflow &&
                                           sequence->intermediateCount == 0 && !sequence->intermediateOverflow;
                        if (reader->form != VtForm::kSevenBit ||
                            (vtInFinals(reader->csiFinals, b) && (!plain || vtInFinals(reader->csiPlainFinals, b)))) {
                            emit(feed, makeEvent(*reader, VtEventKind::kCsi, offset));
                        } else {
                            voidSpan(feed, reader->startOffset, offset);
                        }
                    } else {
                        startString(feed, VtStringKind::kDcs, kVtDcsPassthrough, offset);
                    }
                } else if (b <= 0x2F) {
                    addIntermediate(sequence, b);
                    reader->state = intermediate;
                } else if (state == intermediate) {
                    // A parameter or marker after an intermediate.
                    if (csi) {
                        reader->state = kVtCsiIgnore;
                    } else {
                        malformedDcs(feed, offset);
                    }
                } else if (b >= 0x3C) {
                    // Private markers stand before every parameter byte.
                    if (state == entry) {
                        addMarker(sequence, b);
                    } else if (csi) {
                        reader->state = kVtCsiIgnore;
                    } else {
                        malformedDcs(feed, offset);
                    }
                } else {
                    addParamByte(sequence, b);
                    reader->state = param;
                }
                break;
            }
            case kVtCsiIgnore:
                if (b >= 0x40) {
                    reader->state = kVtGround;
                    voidSpan(feed, reader->startOffset, offset);
                }
                break;
            default: break;
        }
    }
    return q;
}

// A CSI as most are written, ESC [ then parameter bytes 0x30-0x3F (private
// markers only in front) and a final byte, within the 16 bytes at p: the
// offset of its final byte, or -1 when the bytes are anything else (the
// state machine then reads them). Every test is made on all 16 bytes at
// once.
inline int plainCsiFinal(const Byte* p) {
#ifdef SEQWARD2_VT_SHORTCUTS
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i param = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))), _mm_set1_epi8(0x30));
    const __m128i marker = _mm_and_si128(param, _mm_cmpgt_epi8(v, _mm_set1_epi8(0x3B)));
    const __m128i final = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x3F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    const unsigned params = static_cast<unsigned>(_mm_movemask_epi8(param));
    const unsigned others = ~params & 0xFFFFu;
    if (others == 0) return -1;
    const int last = lowestBit(others);
    if (((static_cast<unsigned>(_mm_movemask_epi8(final)) >> last) & 1u) == 0) return -1;
    // The markers: a run from the first byte, if any.
    const unsigned markers = static_cast<unsigned>(_mm_movemask_epi8(marker)) & ((1u << last) - 1);
    if ((markers & (markers + 1)) != 0) return -1;
    return last;
#else
    (void)p;
    return -1;
#endif
}

// The string states: data runs go out as they stand in the chunk. Returns
// the byte after the ones taken.
template <StopSet set>
const Byte* stepString(const Feed& feed, const Byte* q, const Byte* end, bool deliver) {
    VtReader* reader = feed.reader;
    const Byte* run = q;
    for (;;) {
        q = findStop<set>(q, end);
        if (q == end) {
            if (deliver && q > run) {
                // A C2 at the very end may begin an 8-bit ST: it waits for
                // the next chunk.
                const VtUtf8 tail = utf8At(feed.data, reader->utf8, end);
                const Byte* runEnd = end;
                if (tail.afterC2 && tail.need == 1) {
                    --runEnd;
                    reader->heldC2 = true;
                    reader->heldByte = kUtf8C1Lead;
                }
                if (runEnd > run) {
                    emitBytes(feed, VtEventKind::kStringData, run, static_cast<size_t>(runEnd - run),
                              offsetOf(feed, runEnd - 1));
                }
            }
            return end;
        }
        const Byte b = *q;
        HighByte high = HighByte::kText;
        if (isC1(b)) {
            high = highByte(feed, q);
            if (high == HighByte::kText) {
                ++q;
                continue;
            }
        }
        if (high == HighByte::kUndecided) {
            // The bytes before it are data whatever it turns out to be.
            if (deliver && q > run) {
                emitBytes(feed, VtEventKind::kStringData, run, static_cast<size_t>(q - run), offsetOf(feed, q - 1));
            }
            feed.stop = q;
            return q;
        }
        if (deliver) {
            const Byte* runEnd = high == HighByte::kC1Utf8 && q > feed.data ? q - 1 : q;
            if (runEnd > run) {
                emitBytes(feed, VtEventKind::kStringData, run, static_cast<size_t>(runEnd - run),
                          offsetOf(feed, runEnd - 1));
            }
        }
        const uint64_t offset = offsetOf(feed, q);
        if (high != HighByte::kText) {
            c1Control(feed, b, high == HighByte::kC1 ? VtForm::kEightBit : VtForm::kEightBitUtf8, q);
            return q + 1;
        }
        switch (b) {
            case kEsc:
                reader->state = kVtStringEscape;
                reader->escOffset = offset;
                return q + 1;
            case kCan: endString(feed, VtStringEnd::kCan, VtForm::kSevenBit, offset); return q + 1;
            case kSub: endString(feed, VtStringEnd::kSub, VtForm::kSevenBit, offset); return q + 1;
            case kBel:
                if (reader->state == kVtOscString) {
                    endString(feed, VtStringEnd::kBel, VtForm::kSevenBit, offset);
                    return q + 1;
                }
                break;
            default: break;
        }
        // An ignored byte (DEL, or a C0 control in an OSC, SOS, PM or APC):
        // a new run begins after it.
        ++q;
        run = q;
    }
}

// The byte after an ESC inside a string.
const Byte* stepStringEscape(const Feed& feed, const Byte* q) {
    VtReader* reader = feed.reader;
    const Byte b = *q;
    const uint64_t offset = offsetOf(feed, q);
    if (b == '\\') {
        endString(feed, VtStringEnd::kSt, VtForm::kSevenBit, offset);
        return q + 1;
    }
    if (b == kCan || b == kSub) {
        endString(feed, b == kCan ? VtStringEnd::kCan : VtStringEnd::kSub, VtForm::kSevenBit, offset);
        return q + 1;
    }
    if (b < 0x20 && b != kEsc) {
        // Controls act between the ESC and its byte, as in any ESC sequence.
        if (b == kEnq) control(feed, b, VtForm::kSevenBit, offset);
        return q + 1;
    }
    if (b == kDel) return q + 1;
    // Any other byte: the ESC aborted the string and begins what follows. A
    // C1 control here acts after the ESC (so ESC 0x9C is no ST of the string).
    // (Controls and DEL between the two do not move where the ESC stood.)
    const uint64_t escOffset = reader->escOffset;
    endString(feed, VtStringEnd::kEsc, VtForm::kSevenBit, offset);
    begin(reader, kVtEscape, VtForm::kSevenBit, escOffset);
    return stepSequence(feed, q, q + 1);
}

}  // namespace

void vtInit(VtReader* reader) {
    std::memset(reader, 0, sizeof *reader);
    reader->state = kVtGround;
    reader->utf8 = kUtf8Fresh;
    reader->csiFinals = vtAllFinals();
    reader->csiPlainFinals = vtAllFinals();
    clearSequence(&reader->sequence);
}

namespace {

// The last two bytes read, data up to read being the bytes just read.
inline void keepLastBytes(VtReader* reader, const Byte* data, const Byte* read) {
    if (read - data >= 2) {
        reader->before[0] = read[-2];
        reader->before[1] = read[-1];
    } else if (read > data) {
        reader->before[0] = reader->before[1];
        reader->before[1] = read[-1];
    }
}

// Reads one chunk; ahead tells what may be looked at past it. A byte whose
// meaning needs bytes the chunk does not hold yet is kept, with the bytes
// after it, for the next call (at most kVtHeldCapacity of them).
void feedChunk(VtReader* reader, const Byte* data, size_t length, const Ahead& ahead, const VtHandler& handler) {
    const Feed feed = {reader, data, &handler, ahead, nullptr};
    const Byte* q = data;
    const Byte* const end = data + length;

    // A byte left waiting at the end of the chunk before.
    if (reader->heldC2) {
        reader->heldC2 = false;
        if (!isC1(*q)) {
            emitBytes(feed, heldKind(*reader), &reader->heldByte, 1, reader->position - 1);
        }
    }
    if (reader->pendingC2) {
        reader->pendingC2 = false;
        if (!isC1(*q)) nonAscii(feed, reader->position - 1);
    }

    while (q < end && feed.stop == nullptr) {
        switch (reader->state) {
            case kVtGround: {
                // In a file dense with sequences the next one often starts
                // right here.
                const Byte* const textStart = q;
                if (*q != kEsc) q = findStop<StopSet::kGround>(q, end);
                if (reader->groundText && q > textStart) {
                    const Byte* textEnd = q;
                    if (reader->everyByte && q[-1] == kUtf8C1Lead && (q == end || isC1(*q))) {
                        // A C2 that the next byte may make a C1 control's
                        // UTF-8 form belongs to that control, not the text: at
                        // the chunk's end it waits for the next byte.
                        --textEnd;
                        if (q == end) {
                            reader->heldC2 = true;
                            reader->heldByte = kUtf8C1Lead;
                        }
                    }
                    if (textEnd > textStart) {
                        emitBytes(feed, VtEventKind::kText, textStart, static_cast<size_t>(textEnd - textStart),
                                  offsetOf(feed, textEnd - 1));
                    }
                }
                if (q == end) break;
                const Byte b = *q;
                if (b == kEsc && end - q >= 18 && q[1] == '[') {
                    // A plain CSI not to be reported is passed over whole.
                    const int last = plainCsiFinal(q + 2);
                    if (last >= 0 && !vtInFinals(reader->csiFinals, q[2 + last])) {
                        voidSpan(feed, offsetOf(feed, q), offsetOf(feed, q + 2 + last));
                        q += 3 + last;
                        break;
                    }
                }
                if (b == kEsc) {
                    begin(reader, kVtEscape, VtForm::kSevenBit, offsetOf(feed, q));
                    ++q;
                } else if (b == kEnq) {
                    control(feed, b, VtForm::kSevenBit, offsetOf(feed, q));
                    ++q;
                } else {
                    const HighByte high = highByte(feed, q);
                    if (high == HighByte::kUndecided) {
                        feed.stop = q;
                        break;
                    }
                    if (high != HighByte::kText) {
                        c1Control(feed, b, high == HighByte::kC1 ? VtForm::kEightBit : VtForm::kEightBitUtf8, q);
                    } else {
                        if (reader->groundText) emitBytes(feed, VtEventKind::kText, q, 1, offsetOf(feed, q));
                        if (!reader->everyByte) formatCharacter(feed, q);
                    }
                    ++q;
                }
                break;
            }
            case kVtOscString:
            case kVtSosPmApcString: q = stepString<StopSet::kString>(feed, q, end, true); break;
            case kVtDcsPassthrough: q = stepString<StopSet::kDcs>(feed, q, end, true); break;
            case kVtDcsIgnore: q = stepString<StopSet::kDcs>(feed, q, end, false); break;
            case kVtStringEscape: q = stepStringEscape(feed, q); break;
            default: q = stepSequence(feed, q, end); break;
        }
    }
    const Byte* const read = feed.stop != nullptr ? feed.stop : end;
    reader->utf8 = utf8At(data, reader->utf8, read);
    reader->position += static_cast<uint64_t>(read - data);
    keepLastBytes(reader, data, read);
    for (const Byte* p = read; p < end; ++p) reader->held[reader->heldCount++] = *p;
}

}  // namespace

void vtFeed(VtReader* reader, const unsigned char* data, size_t length, const VtHandler& handler) {
    if (length == 0) return;
    if (reader->heldCount > 0) {
        // The bytes kept from the last call first, with this chunk to look at.
        Byte held[kVtHeldCapacity];
        const size_t count = reader->heldCount;
        std::memcpy(held, reader->held, count);
        reader->heldCount = 0;
        feedChunk(reader, held, count, Ahead{held + count, data, data + length, false}, handler);
        if (reader->heldCount > 0) {
            // Still not told: this chunk is too short, and waits with them.
            for (size_t i = 0; i < length; ++i) reader->held[reader->heldCount++] = data[i];
            return;
        }
    }
    feedChunk(reader, data, length, Ahead{data + length, nullptr, nullptr, false}, handler);
}

bool vtReadPlainCsi(const unsigned char* text, size_t length, VtSequence* sequence) {
    clearSequence(sequence);
    sequence->paramCount = 1;
    if (length == 0) return false;
    const Byte last = text[length - 1];
    if (last < 0x40 || last > 0x7E) return false;
    size_t i = 0;
    for (; i + 1 < length && text[i] >= 0x3C && text[i] <= 0x3F; ++i) addMarker(sequence, text[i]);
    for (; i + 1 < length; ++i) {
        if (text[i] < 0x30 || text[i] > 0x3B) return false;
        addParamByte(sequence, text[i]);
    }
    sequence->finalByte = last;
    ++sequence->textLength;
    return true;
}

uint64_t vtFormatOpenFrom(const VtReader& reader) {
    if (reader.state != kVtGround || reader.everyByte) return kVtNoCharacter;
    const bool second = reader.heldCount > 0 ? reader.held[0] == 0x80 || reader.held[0] == 0x81
                                              : reader.before[1] == 0x80 || reader.before[1] == 0x81;
    if (reader.heldCount > 0) return second && reader.before[1] == 0xE2 ? reader.position - 1 : kVtNoCharacter;
    if (reader.before[1] == 0xE2) return reader.position - 1;
    return second && reader.before[0] == 0xE2 && reader.position >= 2 ? reader.position - 2 : kVtNoCharacter;
}

bool vtAtRest(const VtReader& reader, unsigned char next) {
    return reader.state == kVtGround && !reader.heldC2 && !reader.pendingC2 && reader.heldCount == 0 &&
           (reader.utf8.need == 0 || next < 0x80);
}


bool vtIdle(const VtReader& reader) {
    return reader.state == kVtGround && !reader.heldC2 && !reader.pendingC2 && reader.heldCount == 0 &&
           reader.utf8.need == 0 && !reader.groundText;
}

void vtSkip(VtReader* reader, const unsigned char* data, size_t length) {
    reader->utf8 = utf8At(data, reader->utf8, data + length);
    reader->position += length;
    keepLastBytes(reader, data, data + length);
}

void vtFinish(VtReader* reader, const VtHandler& handler) {
    if (reader->heldCount > 0) {
        // The input ends inside the character: its bytes are what they are alone.
        Byte held[kVtHeldCapacity];
        const size_t count = reader->heldCount;
        std::memcpy(held, reader->held, count);
        reader->heldCount = 0;
        feedChunk(reader, held, count, Ahead{held + count, nullptr, nullptr, true}, handler);
    }
    const Feed feed = {reader, nullptr, &handler, Ahead{nullptr, nullptr, nullptr, true}, nullptr};
    if (reader->heldC2) {
        emitBytes(feed, heldKind(*reader), &reader->heldByte, 1, reader->position - 1);
    }
    if (inString(reader->state)) {
        // A string still open ends on the input's last byte.
        endString(feed, VtStringEnd::kEndOfInput, VtForm::kSevenBit, reader->position - 1);
    } else if (reader->state != kVtGround && reader->position > reader->startOffset) {
        voidSpan(feed, reader->startOffset, reader->position - 1);
    }
    const VtFinals finals = reader->csiFinals;
    const VtFinals plainFinals = reader->csiPlainFinals;
    const bool everyByte = reader->everyByte;
    const bool groundText = reader->groundText && everyByte;
    vtInit(reader);
    reader->csiFinals = finals;
    reader->csiPlainFinals = plainFinals;
    reader->everyByte = everyByte;
    reader->groundText = groundText;
}

// ---------------------------------------------------------------------------
// The console that restarts at every ESC.

namespace {

enum ConsoleState : uint8_t { kLooking, kAfterEsc, kCollecting };


// The offset of the final byte of a sequence text at p when it is among the
// 16 bytes there, with no double quote, ESC or byte from 0x80 up before it;
// -1 otherwise (the byte loop then reads it). All 16 bytes are tested at once.
inline int consoleShortFinal(const Byte* p) {
#ifdef SEQWARD2_VT_SHORTCUTS
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    // Signed compares: bytes from 0x80 up are below every letter.
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kEsc)))),
                                       _mm_cmplt_epi8(v, _mm_setzero_si128()));
    const unsigned letters = static_cast<unsigned>(_mm_movemask_epi8(letter));
    const unsigned stops = letters | static_cast<unsigned>(_mm_movemask_epi8(other));
    if (stops == 0) return -1;
    const int last = lowestBit(stops);
    return (letters >> last) & 1u ? last : -1;
#else
    (void)p;
    return -1;
#endif
}

void consoleBegin(ConsoleReader* reader, VtForm form, uint64_t startOffset) {
    reader->state = kCollecting;
    reader->form = form;
    reader->startOffset = startOffset;
    reader->collected = 0;
    reader->realLength = 0;
    reader->insideQuotes = false;
}

void consoleDeliver(ConsoleReader* reader, bool complete, uint64_t endOffset, const ConsoleHandler& handler) {
    reader->text[reader->collected] = '\0';
    ConsoleSequence sequence = {};
    sequence.text = reader->text;
    sequence.collectedLength = reader->collected;
    sequence.complete = complete;
    sequence.realLength = reader->realLength;
    sequence.startOffset = reader->startOffset;
    sequence.endOffset = endOffset;
    sequence.form = reader->form;
    reader->state = kLooking;
    handler.onSequence(handler.context, sequence);
}

}  // namespace

void consoleInit(ConsoleReader* reader) {
    std::memset(reader, 0, sizeof *reader);
    reader->state = kLooking;
    reader->utf8 = kUtf8Fresh;
    reader->finals = vtAllFinals();
}

namespace {

// Reads one chunk of the console reading (see feedChunk for ahead and the
// bytes kept); gives the bytes taken.
size_t consoleChunk(ConsoleReader* reader, const Byte* data, size_t length, const Ahead& ahead,
                    const ConsoleHandler& handler) {
    const Byte* q = data;
    const Byte* const end = data + length;
    const Byte* undecided = nullptr;
    const auto offsetOf = [&](const Byte* p) { return reader->position + static_cast<uint64_t>(p - data); };
    // A 0x9B at q that is a CSI begins a sequence; one inside a character is
    // a plain byte; one that the chunk cannot tell yet stops the chunk.
    const auto beginsAt = [&](const Byte* p) {
        const HighByte high = classifyHigh(data, reader->utf8, p, ahead);
        if (high == HighByte::kUndecided) {
            undecided = p;
            return true;
        }
        if (high == HighByte::kText) return false;
        const uint64_t offset = offsetOf(p);
        if (high == HighByte::kC1) {
            consoleBegin(reader, VtForm::kEightBit, offset);
        } else {
            consoleBegin(reader, VtForm::kEightBitUtf8, offset - 1);
        }
        return true;
    };

    while (q < end) {
        if (reader->state == kLooking) {
            if (*q != kEsc) q = findStop<StopSet::kConsole>(q, end);
            if (q == end) break;
            if (*q == kEsc) {
                if (end - q >= 18 && q[1] == '[') {
                    // A short sequence not to be delivered is passed over whole.
                    const int last = consoleShortFinal(q + 2);
                    if (last >= 0 && !vtInFinals(reader->finals, q[2 + last])) {
                        q += 3 + last;
                        continue;
                    }
                }
                reader->state = kAfterEsc;
                reader->startOffset = offsetOf(q);
            } else {
                beginsAt(q);
                if (undecided != nullptr) break;
            }
            ++q;
            continue;
        }
        if (reader->state == kAfterEsc) {
            // The byte after an ESC is consumed, unless it is "[" or begins
            // anew itself. (Right after an ESC no character is open: a 0x9B
            // there is always told at once.)
            const Byte b = *q;
            if (b == '[') {
                consoleBegin(reader, VtForm::kSevenBit, reader->startOffset);
            } else if (b == kEsc) {
                reader->startOffset = offsetOf(q);
            } else if (!(b == kCsi8 && beginsAt(q))) {
                reader->state = kLooking;
            }
            ++q;
            continue;
        }

        // Collecting: while the text has room, bytes are stored without a
        // capacity test each.
        const size_t room = kConsoleTextCapacity - 1 - reader->collected;
        const Byte* const stop = static_cast<size_t>(end - q) < room ? end : q + room;
        char* out = reader->text + reader->collected;
        char* const firstOut = out;
        bool insideQuotes = reader->insideQuotes;
        const Byte* p = q;
        TextStop how = collectText<true>(p, stop, out, insideQuotes);
        reader->collected = static_cast<uint16_t>(out - reader->text);
        // Once the text is full, each further byte takes the last place, so
        // the final byte is always the last one kept.
        if (how == TextStop::kMore && p < end && p >= stop) {
            how = collectPastRoom<true>(p, end, reader->text + kConsoleTextCapacity - 2, reader->realLength, insideQuotes);
        }
        const bool complete = how == TextStop::kComplete;
        const bool restart = how == TextStop::kRestart;
        reader->realLength += static_cast<uint64_t>(out - firstOut);
        reader->insideQuotes = insideQuotes;
        q = p;
        if (complete) {
            if (vtInFinals(reader->finals, q[-1])) {
                consoleDeliver(reader, true, offsetOf(q - 1), handler);
                if (reader->stopAtSequence) {
                    // The caller takes the sequence before the reading goes on.
                    reader->utf8 = utf8At(data, reader->utf8, q);
                    const size_t taken = static_cast<size_t>(q - data);
                    reader->position += taken;
                    return taken;
                }
            } else {
                reader->state = kLooking;
            }
        } else if (restart) {
            const Byte b = *q;
            if (reader->everyByte) {
                // The sequence cut short is delivered too, once the byte that
                // cuts it is told to begin a sequence.
                const HighByte high = b == kEsc ? HighByte::kC1 : classifyHigh(data, reader->utf8, q, ahead);
                if (high == HighByte::kUndecided) {
                    undecided = q;
                    break;
                }
                if (high != HighByte::kText) consoleDeliver(reader, false, offsetOf(q) - 1, handler);
            }
            if (b == kEsc) {
                reader->state = kAfterEsc;
                reader->startOffset = offsetOf(q);
            } else if (beginsAt(q)) {
                if (undecided != nullptr) break;
            } else {
                // A 0x9B inside a character is text like any other byte.
                if (reader->collected < kConsoleTextCapacity - 1) {
                    reader->text[reader->collected++] = static_cast<char>(b);
                } else {
                    reader->text[kConsoleTextCapacity - 2] = static_cast<char>(b);
                }
                ++reader->realLength;
            }
            ++q;
        }
    }
    const Byte* const read = undecided != nullptr ? undecided : end;
    reader->utf8 = utf8At(data, reader->utf8, read);
    reader->position += static_cast<uint64_t>(read - data);
    for (const Byte* p = read; p < end; ++p) reader->held[reader->heldCount++] = *p;
    return length;
}

}  // namespace

size_t consoleFeed(ConsoleReader* reader, const unsigned char* data, size_t length, const ConsoleHandler& handler) {
    if (length == 0) return 0;
    if (reader->heldCount > 0) {
        // The bytes kept from the last call first, with this chunk to look at;
        // they end no sequence (none of them is a letter).
        Byte held[kVtHeldCapacity];
        const size_t count = reader->heldCount;
        std::memcpy(held, reader->held, count);
        reader->heldCount = 0;
        consoleChunk(reader, held, count, Ahead{held + count, data, data + length, false}, handler);
        if (reader->heldCount > 0) {
            for (size_t i = 0; i < length; ++i) reader->held[reader->heldCount++] = data[i];
            return length;
        }
    }
    return consoleChunk(reader, data, length, Ahead{data + length, nullptr, nullptr, false}, handler);
}

bool consoleAtRest(const ConsoleReader& reader, unsigned char next) {
    return reader.state == kLooking && reader.heldCount == 0 && (reader.utf8.need == 0 || next < 0x80);
}

bool consoleIdle(const ConsoleReader& reader) {
    return reader.state == kLooking && reader.heldCount == 0 && reader.utf8.need == 0;
}

void consoleSkip(ConsoleReader* reader, const unsigned char* data, size_t length) {
    reader->utf8 = utf8At(data, reader->utf8, data + length);
    reader->position += length;
}

// The commonest CSI of all, parameter bytes 0x30-0x3F (private markers only
// in front) and then a letter, within the 16 bytes at p: the VT500 reader ends
// it at that letter (a final byte) and so does the console (the first letter,
// with no quote, ESC or byte from 0x80 up before it), so one test serves both.
// The offset of the letter, or -1 when the bytes are anything else; p has
// chunks (1 to 4) times 16 readable bytes, and the letter may be among all.
inline int plainCsiLetter(const Byte* p, size_t chunks) {
#ifdef SEQWARD2_VT_SHORTCUTS
    const __m128i low = _mm_set1_epi8(0x30);
    const __m128i high = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i markerFrom = _mm_set1_epi8(0x3B);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i param = _mm_cmpeq_epi8(_mm_and_si128(v, high), low);
    unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(param)) & 0xFFFFu;
    unsigned markers = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(param, _mm_cmpgt_epi8(v, markerFrom))));
    int at = 0;
    // Colours of 24 bits run past 16 bytes: the next 16 then, and so on;
    // a private marker there is not in front (the state machine reads it).
    while (others == 0) {
        at += 16;
        if (static_cast<size_t>(at) >= chunks * 16) return -1;
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i more = _mm_cmpeq_epi8(_mm_and_si128(w, high), low);
        others = ~static_cast<unsigned>(_mm_movemask_epi8(more)) & 0xFFFFu;
        if (_mm_movemask_epi8(_mm_and_si128(more, _mm_cmpgt_epi8(w, markerFrom))) != 0) return -1;
        markers = 0;
    }
    const int last = at + lowestBit(others);
    if (static_cast<unsigned>((p[last] | 0x20) - 'a') >= 26u) return -1;
    markers &= (1u << (last - at)) - 1;
    if ((markers & (markers + 1)) != 0) return -1;
    return last;
#else
    (void)p;
    (void)chunks;
    return -1;
#endif
}

// Quiet windows (SEQWARD2_NO_QUIET_WINDOWS builds them out): the 64 bytes
// from an ESC are classed at once, as bit masks of the ground stops (ESC,
// ENQ, 0x80-0x9F), of the parameter bytes 0x30-0x3F and of the private
// markers 0x3C-0x3F, and every CSI of the window is tested from the masks
// side by side, where the step below tests each sequence's bytes anew. The
// window accepts only what the step accepts: text without a stop (a byte
// 0x80-0x9F inside one of the commonest forms of a whole character is none),
// and CSIs of parameter bytes (markers only in front) ended by a letter that
// neither reader acts on. A window with anything else is left to the step.
#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_QUIET_WINDOWS)
#define SEQWARD2_QUIET_WINDOWS 1
#ifdef SEQWARD2_AVX2
#define SEQWARD2_WIDE_WINDOWS 1
#endif

/// Bytes a quiet window needs readable from its start: the window, and what the step's 16-byte tests may read past a sequence that begins in it.
constexpr size_t kQuietWindowNeed = 64 + 18;

// The bytes of the 64 at p that are the second or third of a well-formed
// character from U+00A0 up ending within them: a bit each. Only the commonest
// forms are told (two bytes led by C3-DF, three led by E1-EC or EE-EF, whose
// second byte may be any 0x80-0xBF); the others are left to the step.
inline uint64_t insideCharacters(const Byte* p) {
    const __m128i top2 = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i top4 = _mm_set1_epi8(static_cast<char>(0xF0));
    const __m128i contBits = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i threeBits = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m128i evenBits = _mm_set1_epi8(static_cast<char>(0xFE));
    uint64_t cont = 0;   // 0x80-0xBF
    uint64_t lead2 = 0;  // C3-DF
    uint64_t lead3 = 0;  // E1-EC, EE-EF
    uint64_t low = 0;    // 0x80, 0x81
    for (size_t chunk = 0; chunk < 4; ++chunk) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
        const __m128i isCont = _mm_cmpeq_epi8(_mm_and_si128(v, top2), contBits);
        // Signed, C3-DF lie above C2 and below E0.
        const __m128i isLead2 = _mm_and_si128(_mm_cmpgt_epi8(v, c2), _mm_cmplt_epi8(v, threeBits));
        const __m128i isLead3 = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, threeBits), _mm_cmpeq_epi8(v, ed)),
                                                 _mm_cmpeq_epi8(_mm_and_si128(v, top4), threeBits));
        const size_t shift = 16 * chunk;
        cont |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isCont))) << shift;
        lead2 |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isLead2))) << shift;
        lead3 |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isLead3))) << shift;
        low |= static_cast<uint64_t>(static_cast<unsigned>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, evenBits), contBits))))
               << shift;
    }
    // A second byte needs the third after it, which bit 63 cannot show.
    uint64_t second = (lead3 << 1) & cont & (cont >> 1);
    const uint64_t third = (lead3 << 2) & (cont << 1) & cont;
    // A second byte 0x80 or 0x81 may be that of a format character the
    // VT500 reading tells (U+2028-202E, U+2066-2069: E2, then 0x80 or 0x81,
    // then 0xA6-0xAE): the step reads those. Where the window has such a
    // second byte at all (punctuation, mostly), the lead and the last byte
    // are told too, and the few left are looked at one by one.
    uint64_t suspects = second & low;
    if (suspects != 0) {
        const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
        // Signed, 0xA6-0xAE lie above 0xA5 and below 0xAF.
        const __m128i belowA6 = _mm_set1_epi8(static_cast<char>(0xA5));
        const __m128i aboveAE = _mm_set1_epi8(static_cast<char>(0xAF));
        uint64_t leadE2 = 0;
        uint64_t last = 0;  // 0xA6-0xAE
        for (size_t chunk = 0; chunk < 4; ++chunk) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * chunk));
            const size_t shift = 16 * chunk;
            leadE2 |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, e2)))) << shift;
            last |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                        _mm_and_si128(_mm_cmpgt_epi8(v, belowA6), _mm_cmplt_epi8(v, aboveAE)))))
                    << shift;
        }
        for (suspects &= (leadE2 << 1) & (last >> 1); suspects != 0; suspects &= suspects - 1) {
            const unsigned at = static_cast<unsigned>(lowestBit(suspects));
            if (formatShowsOtherwise(safeFormatCharacter(p + at - 1))) second &= ~(uint64_t{1} << at);
        }
    }
    return second | third | ((lead2 << 1) & cont);
}

// The 64 bytes at p, a bit each: the 16-byte masks of four loads side by side.
#define SEQWARD2_WINDOW_MASK(expression)                                                                  \
    (static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(expression(v0)))) |                     \
     static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(expression(v1)))) << 16 |               \
     static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(expression(v2)))) << 32 |               \
     static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(expression(v3)))) << 48)

inline __m128i escBytes(__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kEsc))); }
inline __m128i enqBytes(__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kEnq))); }
// 0x80-0x9F: below 0xA0 as signed bytes.
inline __m128i c1Bytes(__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xA0))); }
inline __m128i paramBytes(__m128i v) {
    return _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))), _mm_set1_epi8(0x30));
}
inline __m128i markerBytes(__m128i v) {
    return _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFC))), _mm_set1_epi8(0x3C));
}

// The bytes of a window, a bit each, as the step between windows needs them.
struct WindowMasks {
    uint64_t esc;      // ESC
    uint64_t param;    // parameter bytes 0x30-0x3F
    uint64_t other;    // the stops the step reads: ENQ, and 0x80-0x9F but inside a character
    uint64_t marker;   // private markers 0x3C-0x3F (0 when the window holds none)
    // Told only by the 32-byte unit (quietWindowsWide), which tests every CSI
    // of the window at once from them:
    uint64_t bracket;     // "["
    uint64_t loudPlain;   // not a letter that ends a CSI without a marker quietly
    uint64_t loudMarked;  // not a letter that ends one with a marker in front quietly
};

// The masks of the 64 bytes at p with the 16-byte unit.
inline WindowMasks narrowMasks(const Byte* p) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    WindowMasks m{};
    m.esc = SEQWARD2_WINDOW_MASK(escBytes);
    m.param = SEQWARD2_WINDOW_MASK(paramBytes);
    uint64_t c1 = SEQWARD2_WINDOW_MASK(c1Bytes);
    // A byte 0x80-0x9F inside a well-formed character from U+00A0 up that
    // ends in the window is text to both readers, as the step finds it
    // (the block characters of pictures, U+2580 up, are E2 96 80 to E2 96 9F).
    if (c1 != 0) c1 &= ~insideCharacters(p);
    m.other = SEQWARD2_WINDOW_MASK(enqBytes) | c1;
    const __m128i anyMarker = _mm_or_si128(_mm_or_si128(markerBytes(v0), markerBytes(v1)),
                                           _mm_or_si128(markerBytes(v2), markerBytes(v3)));
    if (_mm_movemask_epi8(anyMarker) != 0) m.marker = SEQWARD2_WINDOW_MASK(markerBytes);
    return m;
}

// The CSIs of the window at p whose ESCs are starts (before cut), each in
// turn with its final in ends: "[" after the ESC, the final before the cut
// and a letter neither reader acts on (Markers: the window holds private
// markers, and a CSI's own tells its letters). Gives the ESC of the first
// without; else p + 64, or p + 65 where the last runs on into the next window.
template <bool Markers>
inline const Byte* windowSequences(const Byte* p, uint64_t starts, uint64_t ends, unsigned cut, uint64_t carryOut,
                                   const VtQuiet& quiet) {
    while (starts != 0) {
        const unsigned at = static_cast<unsigned>(lowestBit(starts));
        if (p[at + 1] != '[') return p + at;
        if (ends == 0) {
            // Its parameter bytes run to the window's end: on into the next.
            if (carryOut == 0 || cut != 64 || (starts & (starts - 1)) != 0) return p + at;
            return p + 65;
        }
        const unsigned last = static_cast<unsigned>(lowestBit(ends));
        const VtFinals& finals = Markers && isMarker(p[at + 2]) ? quiet.quietMarked : quiet.quietPlain;
        if (last >= cut || !vtInFinals(finals, p[last])) return p + at;
        starts &= starts - 1;
        ends &= ends - 1;
    }
    return p + 64;
}

// The same as windowSequences, every CSI at once from the masks: each ESC of
// starts has one end in ends (the first byte after its parameter bytes, at
// the latest the next ESC), so the first CSI that fails is the first ESC
// without "[" or the one before the first end that is no quiet letter (as its
// marker, carried to its end the way its parameters are, tells) or lies past
// the cut. early holds every ESC of the window that begins one, firsts the
// byte two past each.
inline const Byte* windowSequencesAtOnce(const Byte* p, uint64_t starts, uint64_t ends, unsigned cut,
                                         uint64_t carryOut, uint64_t early, uint64_t firsts, const WindowMasks& m) {
    if (starts == 0) return p + 64;
    const uint64_t below = cut == 64 ? ~uint64_t{0} : (uint64_t{1} << cut) - 1;
    // The ends of these CSIs: up to the first ESC at or past the cut (the
    // end of the one before it, at the latest).
    const uint64_t later = early & ~below;
    if (later != 0) {
        const unsigned next = static_cast<unsigned>(lowestBit(later));
        if (next != 63) ends &= (uint64_t{2} << next) - 1;
    }
    const uint64_t markedEnds = m.marker != 0 ? ((firsts & m.marker) + m.param) & ~m.param : 0;
    const uint64_t loud = (markedEnds & m.loudMarked) | (~markedEnds & m.loudPlain) | ~below;
    uint64_t failed = starts & ~(m.bracket >> 1);
    const uint64_t loudEnds = ends & loud;
    if (loudEnds != 0) {
        const uint64_t owners = starts & ((uint64_t{1} << lowestBit(loudEnds)) - 1);
        failed |= owners != 0 ? uint64_t{1} << highestBit(owners) : starts;
    }
    if (failed != 0) return p + lowestBit(failed);
    // The last ESC with no end after it: its parameter bytes run on.
    const unsigned last = static_cast<unsigned>(highestBit(starts));
    if (((ends >> last) >> 1) != 0) return p + 64;
    if (carryOut == 0 || cut != 64) return p + last;
    return p + 65;
}

// Where a window from p must stop, or nullptr when all of it passes. A CSI
// may run on into the next window: its parameter bytes carry through there
// (carry, the sum's carry out; open, its ESC), and it is passed when its final
// is. AtOnce: the masks tell the letters and brackets, and every CSI is tested
// at once.
template <bool AtOnce>
inline const Byte* windowStop(const Byte* p, const WindowMasks& m, uint64_t& carry, const Byte*& open,
                              const VtQuiet& quiet) {
    // Each CSI's parameter bytes start two past its ESC; adding that bit to
    // the parameter mask carries through them to the byte after, its final.
    // An ESC in the last two bytes is left to the next window.
    const uint64_t late = m.esc >> 62;
    const uint64_t early = late != 0 ? m.esc & ((uint64_t{1} << (late & 1 ? 62 : 63)) - 1) : m.esc;
    const uint64_t firsts = early << 2;
    const uint64_t sum = firsts + m.param;
    const uint64_t carried = sum + carry;
    const uint64_t carryOut = (sum < firsts || carried < sum) ? 1 : 0;
    uint64_t ends = carried & ~m.param;
    // The window ends before its first stop, or at an ESC of its last two
    // bytes.
    unsigned cut = m.other != 0 ? static_cast<unsigned>(lowestBit(m.other)) : 64;
    if (late != 0 && 62 + static_cast<unsigned>(late & 1 ? 0 : 1) < cut) cut = 62 + (late & 1 ? 0 : 1);
    // The CSI that runs on from the window before: its final within 64
    // bytes of its parameters, a letter neither reader acts on, no private
    // marker here, else the windows end at its ESC.
    if (carry != 0) {
        if (ends == 0) return open;
        const unsigned last = static_cast<unsigned>(lowestBit(ends));
        const VtFinals& finals = isMarker(open[2]) ? quiet.quietMarked : quiet.quietPlain;
        if (last >= cut || p + last - (open + 2) > 63 || !vtInFinals(finals, p[last])) return open;
        if ((m.marker & ((uint64_t{1} << last) - 1)) != 0) return open;
        ends &= ends - 1;
    }
    // Markers not in front: those the same carry through the markers alone
    // leaves, among a CSI's parameter bytes. The windows end at the ESC of
    // the first such CSI.
    if (m.marker != 0) {
        const uint64_t marker = m.marker & m.param & ~carried;
        const uint64_t misplaced = marker & (firsts + marker);
        if (misplaced != 0) {
            const uint64_t owners = early & ((uint64_t{1} << lowestBit(misplaced)) - 1);
            // A marker has its CSI's ESC before it, or it is the one run on.
            if (owners == 0) return open;
            const unsigned owner = static_cast<unsigned>(highestBit(owners));
            if (owner < cut) cut = owner;
        }
    }
    // Each ESC before the cut with its final: "[" after it, the final before
    // the cut and a letter neither reader acts on; the windows end at the
    // first ESC without. The last may run on.
    const uint64_t starts = early & (cut == 64 ? ~uint64_t{0} : (uint64_t{1} << cut) - 1);
    const Byte* stop;
    if (AtOnce) {
        stop = windowSequencesAtOnce(p, starts, ends, cut, carryOut, early, firsts, m);
    } else {
        stop = m.marker != 0 ? windowSequences<true>(p, starts, ends, cut, carryOut, quiet)
                             : windowSequences<false>(p, starts, ends, cut, carryOut, quiet);
    }
    if (stop < p + 64) return stop;
    if (cut != 64) return p + cut;
    carry = stop == p + 64 ? 0 : 1;
    if (carry != 0) open = p + highestBit(starts);
    return nullptr;
}

// A window starts at a stop; at a byte 0x80-0x9F, with the character it may
// be part of, but never before floor, where the windows began: the step
// before them may have passed that character, and a window begun before the
// bytes passed could end there again, the step passing them again, for ever.
inline const Byte* windowStart(const Byte* p, const Byte* floor) {
    if (*p != kEsc && *p != kEnq) {
        for (int back = 0; back < 2 && p > floor && (p[-1] & 0xC0) == 0x80; ++back) --p;
        if (p > floor && p[-1] >= 0xC2) --p;
    }
    return p;
}

// How far the windows of 64 bytes from the ground position p pass over
// quietly, one after another while each has readable the bytes the step's
// tests need (up to limit): to the first stop the step must read (ENQ, a byte
// 0x80-0x9F outside a whole character), or to the ESC of the first CSI the
// windows cannot pass. Text between them is searched for its next stop.
// What is passed is a ground position again.
inline const Byte* quietWindows(const Byte* p, const Byte* limit, const Byte* floor, const VtQuiet& quiet) {
    uint64_t carry = 0;          // 1: a CSI's parameter bytes run on from the window before
    const Byte* open = nullptr;  // that CSI's ESC
    for (; p <= limit; p += 64) {
        if (carry == 0) {
            p = findStop<StopSet::kGround>(p, limit + 64);
            if (p > limit) return p;
            p = windowStart(p, floor);
        }
        const Byte* const stop = windowStop<false>(p, narrowMasks(p), carry, open, quiet);
        if (stop != nullptr) return stop;
    }
    return carry != 0 ? open : p;
}

#ifdef SEQWARD2_WIDE_WINDOWS
// The same with the 32-byte unit, where the processor has it (VtQuiet::wide):
// half the loads and masks, the letters that end a CSI quietly told from two
// table lookups a byte (its low and its high four bits), and the text between
// searched 64 bytes a round.

SEQWARD2_WIDE inline uint64_t wideMask(__m256i low, __m256i high) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

SEQWARD2_WIDE inline __m256i wideGroundStops(__m256i v) {
    const __m256i esc = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kEsc)));
    const __m256i enq = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kEnq)));
    // 0x80-0x9F: below 0xA0 as signed bytes.
    const __m256i c1 = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xA0)), v);
    return _mm256_or_si256(_mm256_or_si256(esc, enq), c1);
}

// The first ground stop (ESC, ENQ, 0x80-0x9F) at or after p, or end.
SEQWARD2_WIDE const Byte* wideGroundStop(const Byte* p, const Byte* end) {
    if (end - p >= 32) {
        const unsigned near = static_cast<unsigned>(
            _mm256_movemask_epi8(wideGroundStops(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))));
        if (near != 0) return p + lowestBit(near);
        p += 32;
    }
    const __m256i escs = _mm256_set1_epi8(static_cast<char>(kEsc));
    const __m256i enqs = _mm256_set1_epi8(static_cast<char>(kEnq));
    while (end - p >= 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        // Text mostly of ASCII first: ESC, ENQ and any byte from 0x80 up (its
        // own top bit); where that finds one, the exact test.
        const __m256i x = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, escs), _mm256_cmpeq_epi8(a, enqs)), a);
        const __m256i y = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, escs), _mm256_cmpeq_epi8(b, enqs)), b);
        if (_mm256_movemask_epi8(_mm256_or_si256(x, y)) != 0) {
            const uint64_t stops = wideMask(wideGroundStops(a), wideGroundStops(b));
            if (stops != 0) return p + lowestBit(stops);
        }
        p += 64;
    }
    return findStop<StopSet::kGround>(p, end);
}

// The masks of the 64 bytes at p with the 32-byte unit.
SEQWARD2_WIDE inline WindowMasks wideMasks(const Byte* p, const VtQuiet& quiet) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i esc = _mm256_set1_epi8(static_cast<char>(kEsc));
    const __m256i highFour = _mm256_set1_epi8(static_cast<char>(0xF0));
    const __m256i params = _mm256_set1_epi8(0x30);
    const __m256i markerBits = _mm256_set1_epi8(static_cast<char>(0xFC));
    const __m256i markers = _mm256_set1_epi8(0x3C);
    WindowMasks m{};
    m.esc = wideMask(_mm256_cmpeq_epi8(a, esc), _mm256_cmpeq_epi8(b, esc));
    m.param = wideMask(_mm256_cmpeq_epi8(_mm256_and_si256(a, highFour), params),
                       _mm256_cmpeq_epi8(_mm256_and_si256(b, highFour), params));
    const __m256i c1Top = _mm256_set1_epi8(static_cast<char>(0xA0));
    uint64_t c1 = wideMask(_mm256_cmpgt_epi8(c1Top, a), _mm256_cmpgt_epi8(c1Top, b));
    if (c1 != 0) c1 &= ~insideCharacters(p);
    const __m256i enq = _mm256_set1_epi8(static_cast<char>(kEnq));
    m.other = wideMask(_mm256_cmpeq_epi8(a, enq), _mm256_cmpeq_epi8(b, enq)) | c1;
    const __m256i markerA = _mm256_cmpeq_epi8(_mm256_and_si256(a, markerBits), markers);
    const __m256i markerB = _mm256_cmpeq_epi8(_mm256_and_si256(b, markerBits), markers);
    const __m256i anyMarker = _mm256_or_si256(markerA, markerB);
    if (!_mm256_testz_si256(anyMarker, anyMarker)) m.marker = wideMask(markerA, markerB);
    const __m256i bracket = _mm256_set1_epi8('[');
    m.bracket = wideMask(_mm256_cmpeq_epi8(a, bracket), _mm256_cmpeq_epi8(b, bracket));
    // A byte is a quiet letter where the bits its low four bits look up meet
    // those its high four look up (bits 0-3 for a CSI without a marker, 4-7
    // for one with).
    const __m256i lowTable = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quiet.lowNibbles));
    const __m256i highTable = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quiet.highNibbles));
    const __m256i four = _mm256_set1_epi8(0x0F);
    const __m256i plainBits = _mm256_set1_epi8(0x0F);
    const __m256i markedBits = _mm256_set1_epi8(static_cast<char>(0xF0));
    const __m256i ta = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, _mm256_and_si256(a, four)),
                                        _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(a, 4), four)));
    const __m256i tb = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, _mm256_and_si256(b, four)),
                                        _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(b, 4), four)));
    m.loudPlain = wideMask(_mm256_cmpeq_epi8(_mm256_and_si256(ta, plainBits), zero),
                           _mm256_cmpeq_epi8(_mm256_and_si256(tb, plainBits), zero));
    m.loudMarked = wideMask(_mm256_cmpeq_epi8(_mm256_and_si256(ta, markedBits), zero),
                            _mm256_cmpeq_epi8(_mm256_and_si256(tb, markedBits), zero));
    return m;
}

SEQWARD2_WIDE const Byte* quietWindowsWide(const Byte* p, const Byte* limit, const Byte* floor, const VtQuiet& quiet) {
    uint64_t carry = 0;
    const Byte* open = nullptr;
    for (; p <= limit; p += 64) {
        if (carry == 0) {
            p = wideGroundStop(p, limit + 64);
            if (p > limit) return p;
            p = windowStart(p, floor);
        }
        const Byte* const stop = windowStop<true>(p, wideMasks(p, quiet), carry, open, quiet);
        if (stop != nullptr) return stop;
    }
    return carry != 0 ? open : p;
}
#endif
#undef SEQWARD2_WINDOW_MASK
#endif

VtQuiet vtQuietOf(const VtReader& vt, const ConsoleReader& console) {
    VtQuiet quiet{};
    for (size_t i = 0; i < sizeof quiet.either.bits / sizeof quiet.either.bits[0]; ++i) {
        quiet.either.bits[i] = vt.csiFinals.bits[i] | console.finals.bits[i];
        quiet.eitherPlain.bits[i] = (vt.csiFinals.bits[i] & vt.csiPlainFinals.bits[i]) | console.finals.bits[i];
    }
    // The letters A-Z and a-z (bits 0x41-0x5A and 0x61-0x7A) outside them.
    constexpr uint64_t kLetters = 0x07FFFFFE07FFFFFEull;
    quiet.quietMarked.bits[1] = kLetters & ~quiet.either.bits[1];
    quiet.quietPlain.bits[1] = kLetters & ~quiet.eitherPlain.bits[1];
    for (unsigned b = 0x40; b < 0x80; ++b) {
        const unsigned high = b >> 4;
        const unsigned low = b & 0x0F;
        if (vtInFinals(quiet.quietPlain, static_cast<Byte>(b))) quiet.lowNibbles[low] |= static_cast<Byte>(1u << (high - 4));
        if (vtInFinals(quiet.quietMarked, static_cast<Byte>(b))) quiet.lowNibbles[low] |= static_cast<Byte>(1u << high);
    }
    for (unsigned high = 4; high < 8; ++high) quiet.highNibbles[high] = static_cast<Byte>((1u << (high - 4)) | (1u << high));
    // The 32-byte unit looks up in each 16-byte half alike.
    std::memcpy(quiet.lowNibbles + 16, quiet.lowNibbles, 16);
    std::memcpy(quiet.highNibbles + 16, quiet.highNibbles, 16);
#ifdef SEQWARD2_WIDE_WINDOWS
    quiet.wide = wideUnit();
#endif
    return quiet;
}

size_t vtQuietSpan(const VtQuiet& quiet, const VtReader& vt, const ConsoleReader& console, const unsigned char* data,
                   size_t length) {
    if (!vtIdle(vt) || !consoleIdle(console)) return 0;
    const VtFinals& either = quiet.either;
    const VtFinals& eitherPlain = quiet.eitherPlain;
    const Byte* p = data;
    const Byte* const end = data + length;
    for (;;) {
#ifdef SEQWARD2_QUIET_WINDOWS
        // Windows of 64 bytes while they pass; the step reads what stops them.
        if (static_cast<size_t>(end - p) >= kQuietWindowNeed) {
#ifdef SEQWARD2_WIDE_WINDOWS
            if (quiet.wide) {
                p = quietWindowsWide(p, end - kQuietWindowNeed, p, quiet);
            } else
#endif
            {
                p = quietWindows(p, end - kQuietWindowNeed, p, quiet);
            }
        }
#endif
        // Text between sequences is mostly short: its first 16 bytes are
        // tested in line, the rest searched.
        if (p < end && *p == kEsc) {
            // In a file dense with sequences the next one often starts right here.
        } else if (end - p >= 16) {
            const unsigned mask = stopsWithin16<StopSet::kGround>(p);
            p = mask != 0 ? p + lowestBit(mask) : findStop<StopSet::kGround>(p + 16, end);
        } else {
            p = findStop<StopSet::kGround>(p, end);
        }
        if (p == end) break;
        if (*p != kEsc) {
            // A byte 0x80-0x9F in the middle of a well-formed character (from
            // U+00A0 up) that ends within the span is text to both readers;
            // any other, like ENQ, is the readers' to read.
            if (!isC1(*p)) break;
            size_t back = 1;
            const size_t before = static_cast<size_t>(p - data);
            while (back < 3 && back < before && (p[-static_cast<ptrdiff_t>(back)] & 0xC0) == 0x80) ++back;
            if (back > before) break;
            const Byte* const lead = p - back;
            const size_t character = *lead >= 0xC2 ? safeCharacterLength(lead, static_cast<size_t>(end - lead)) : 0;
            if (character <= back) break;
            // A format character the VT500 reading tells is the readers' to read.
            if (*lead == 0xE2 && lead[1] <= 0x81 && formatShowsOtherwise(safeFormatCharacter(lead))) break;
            p = lead + character;
            continue;
        }
        if (end - p < 18 || p[1] != '[') break;
        const size_t room = static_cast<size_t>(end - p - 2) / 16;
        const int last = plainCsiLetter(p + 2, room < 4 ? room : 4);
        if (last >= 0) {
            if (vtInFinals(isMarker(p[2]) ? either : eitherPlain, p[2 + last])) break;
            p += 3 + last;
            continue;
        }
        const int vtLast = plainCsiFinal(p + 2);
        if (vtLast < 0 || vtInFinals(vt.csiFinals, p[2 + vtLast])) break;
        const int consoleLast = consoleShortFinal(p + 2);
        if (consoleLast < 0 || vtInFinals(console.finals, p[2 + consoleLast])) break;
        // The console ends it at a letter, the VT500 reader at the first
        // final byte, which may come before: the bytes between are text to
        // that reader, where an ENQ would act.
        if (consoleLast != vtLast && std::memchr(p + 3 + vtLast, kEnq, static_cast<size_t>(consoleLast - vtLast)) != nullptr) {
            break;
        }
        p += 3 + consoleLast;
    }
    return static_cast<size_t>(p - data);
}

void consoleFinish(ConsoleReader* reader, const ConsoleHandler& handler) {
    if (reader->heldCount > 0) {
        Byte held[kVtHeldCapacity];
        const size_t count = reader->heldCount;
        std::memcpy(held, reader->held, count);
        reader->heldCount = 0;
        consoleChunk(reader, held, count, Ahead{held + count, nullptr, nullptr, true}, handler);
    }
    if (reader->state == kCollecting) consoleDeliver(reader, false, reader->position - 1, handler);
    const VtFinals finals = reader->finals;
    const bool stopAtSequence = reader->stopAtSequence;
    const bool everyByte = reader->everyByte;
    consoleInit(reader);
    reader->finals = finals;
    reader->stopAtSequence = stopAtSequence;
    reader->everyByte = everyByte;
}

// ---------------------------------------------------------------------------
// Decoders.

namespace {

constexpr uint8_t kNotBase64 = 0xFF;
constexpr uint8_t kPadding = 0xFE;

struct Base64Values {
    uint8_t of[256];
};

constexpr Base64Values makeBase64Values() {
    Base64Values values = {};
    for (uint8_t& value : values.of) value = kNotBase64;
    for (int i = 0; i < 26; ++i) {
        values.of['A' + i] = static_cast<uint8_t>(i);
        values.of['a' + i] = static_cast<uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) values.of['0' + i] = static_cast<uint8_t>(52 + i);
    values.of[static_cast<Byte>('+')] = 62;
    values.of[static_cast<Byte>('/')] = 63;
    values.of[static_cast<Byte>('=')] = kPadding;
    return values;
}
constexpr Base64Values kBase64Values = makeBase64Values();

int hexValue(Byte b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

}  // namespace

void vtBase64Init(VtBase64* decoder) { std::memset(decoder, 0, sizeof *decoder); }

void vtBase64Feed(VtBase64* decoder, const unsigned char* data, size_t length, const VtBytesHandler& handler) {
    uint32_t bits = decoder->bits;
    uint8_t bitCount = decoder->bitCount;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t value = kBase64Values.of[data[i]];
        if (value == kPadding) {
            bits = 0;
            bitCount = 0;
            continue;
        }
        if (value == kNotBase64) {
            ++decoder->skipped;
            continue;
        }
        bits = (bits << 6) | value;
        bitCount = static_cast<uint8_t>(bitCount + 6);
        if (bitCount < 8) continue;
        bitCount = static_cast<uint8_t>(bitCount - 8);
        decoder->out[decoder->outCount++] = static_cast<Byte>(bits >> bitCount);
        bits &= (1u << bitCount) - 1;
        ++decoder->decoded;
        if (decoder->outCount == sizeof decoder->out) {
            handler.onBytes(handler.context, decoder->out, decoder->outCount);
            decoder->outCount = 0;
        }
    }
    decoder->bits = bits;
    decoder->bitCount = bitCount;
}

void vtBase64Flush(VtBase64* decoder, const VtBytesHandler& handler) {
    if (decoder->outCount > 0) handler.onBytes(handler.context, decoder->out, decoder->outCount);
    decoder->outCount = 0;
}

void vtBase64Finish(VtBase64* decoder, const VtBytesHandler& handler) {
    if (decoder->outCount > 0) handler.onBytes(handler.context, decoder->out, decoder->outCount);
    decoder->outCount = 0;
    decoder->bits = 0;
    decoder->bitCount = 0;
}

namespace {

enum Utf8RestState : uint8_t { kRestText, kRestAfterEsc, kRestAfterC2, kRestEnded };

}  // namespace

void vtUtf8RestInit(VtUtf8Rest* rest) {
    rest->state = kRestText;
    rest->end = VtStringEnd::kEndOfInput;
}

bool vtUtf8RestEnded(const VtUtf8Rest& rest) { return rest.state == kRestEnded; }

size_t vtUtf8RestFeed(VtUtf8Rest* rest, const unsigned char* data, size_t length, const VtBytesHandler& handler) {
    static const Byte kLead[1] = {kUtf8C1Lead};
    const Byte* run = data;
    const auto flush = [&](const Byte* upTo) {
        if (upTo > run) handler.onBytes(handler.context, run, static_cast<size_t>(upTo - run));
    };
    const auto finish = [&](VtStringEnd end, size_t taken) {
        rest->state = kRestEnded;
        rest->end = end;
        return taken;
    };
    for (size_t i = 0; i < length; ++i) {
        const Byte b = data[i];
        if (rest->state == kRestEnded) return i;
        if (rest->state == kRestAfterC2) {
            rest->state = kRestText;
            run = data + i;
            if (isC1(b)) return finish(b == kSt8 ? VtStringEnd::kSt : VtStringEnd::kC1, i + 1);
            handler.onBytes(handler.context, kLead, 1);
        }
        if (rest->state == kRestAfterEsc) {
            if (b == '\\') return finish(VtStringEnd::kSt, i + 1);
            if (b == kCan || b == kSub) return finish(b == kCan ? VtStringEnd::kCan : VtStringEnd::kSub, i + 1);
            if (b < 0x20 || b == kDel) continue;
            return finish(VtStringEnd::kEsc, i + 1);
        }
        if (b >= 0x20 && b != kDel && b != kUtf8C1Lead) continue;
        flush(data + i);
        run = data + i + 1;
        switch (b) {
            case kBel: return finish(VtStringEnd::kBel, i + 1);
            case kCan: return finish(VtStringEnd::kCan, i + 1);
            case kSub: return finish(VtStringEnd::kSub, i + 1);
            case kEsc: rest->state = kRestAfterEsc; break;
            case kUtf8C1Lead: rest->state = kRestAfterC2; break;
            default: break;  // another C0 control or DEL: no part of the string
        }
    }
    if (rest->state == kRestText) flush(data + length);
    return length;
}

void vtHeadInit(VtHead* head) { std::memset(head, 0, sizeof *head); }

const unsigned char* vtHeadFeed(VtHead* head, const unsigned char* data, size_t length) {
    if (head->complete) return data;
    const auto* separator = static_cast<const Byte*>(std::memchr(data, ';', length));
    const Byte* const headEnd = separator != nullptr ? separator : data + length;
    head->length += static_cast<uint64_t>(headEnd - data);
    for (const Byte* p = data; p < headEnd; ++p) {
        if (head->kept < sizeof head->bytes) {
            head->bytes[head->kept++] = static_cast<char>(*p);
        } else {
            head->overflow = true;
            break;
        }
    }
    if (separator == nullptr) return data + length;
    head->complete = true;
    return separator + 1;
}

bool vtHeadNumber(const VtHead& head, int32_t* value) {
    if (head.kept == 0 || head.kept > 9 || head.overflow) return false;
    int32_t number = 0;
    for (uint8_t i = 0; i < head.kept; ++i) {
        const char c = head.bytes[i];
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    return true;
}

bool vtIsDecrqss(const VtSequence& header) {
    return header.finalByte == 'q' && header.markerCount == 0 && header.paramByteCount == 0 &&
           header.intermediateCount == 1 && header.intermediates[0] == '$' && !header.intermediateOverflow;
}

bool vtIsDecudk(const VtSequence& header) {
    return header.finalByte == '|' && header.markerCount == 0 && header.intermediateCount == 0;
}

bool vtIsXtgettcap(const VtSequence& header) {
    return header.finalByte == 'q' && header.markerCount == 0 && header.paramByteCount == 0 &&
           header.intermediateCount == 1 && header.intermediates[0] == '+' && !header.intermediateOverflow;
}

bool vtIsAtSign(const VtSequence& header) {
    return header.finalByte == '@' && header.markerCount == 0 && header.paramByteCount == 0 &&
           header.intermediateCount == 0;
}

void vtHexInit(VtHexText* decoder) { std::memset(decoder, 0, sizeof *decoder); }

// As xterm reads XTGETTCAP's names: each is hex, two digits a byte; a ';'
// ends one name and begins the next.
size_t vtHexFeed(VtHexText* decoder, const unsigned char* data, size_t length, unsigned char* out) {
    unsigned char* const start = out;
    for (size_t i = 0; i < length; ++i) {
        const Byte b = data[i];
        if (b == ';') {
            if (decoder->highNibble) ++decoder->skipped;
            decoder->highNibble = false;
            *out++ = b;
            continue;
        }
        const int value = hexValue(b);
        if (value < 0) {
            ++decoder->skipped;
        } else if (!decoder->highNibble) {
            decoder->nibble = static_cast<Byte>(value);
            decoder->highNibble = true;
        } else {
            decoder->highNibble = false;
            *out++ = static_cast<Byte>((decoder->nibble << 4) | value);
        }
    }
    return static_cast<size_t>(out - start);
}

VtUdkMode vtUdkMode(const VtSequence& header) {
    const int32_t clear = header.paramCount > 0 ? header.params[0] : kVtParamDefault;
    const int32_t lock = header.paramCount > 1 ? header.params[1] : kVtParamDefault;
    return {clear != 1, lock != 1};
}

const char* vtUdkKeyName(int32_t key) {
    struct KeyName {
        int32_t key;
        const char* name;
    };
    static const KeyName kNames[] = {
        {17, "F6"},  {18, "F7"},  {19, "F8"},  {20, "F9"},  {21, "F10"}, {23, "F11"}, {24, "F12"}, {25, "F13"},
        {26, "F14"}, {28, "F15"}, {29, "F16"}, {31, "F17"}, {32, "F18"}, {33, "F19"}, {34, "F20"},
    };
    for (const KeyName& entry : kNames) {
        if (entry.key == key) return entry.name;
    }
    return nullptr;
}

namespace {

enum UdkPhase : uint8_t { kKeyPhase, kHexPhase, kStopped };

void udkEmit(const VtUdkHandler& handler, const VtUdkEvent& event) { handler.onEvent(handler.context, event); }

void udkFlush(VtUdkDecoder* decoder, const VtUdkHandler& handler) {
    if (decoder->outCount == 0) return;
    VtUdkEvent event = {};
    event.kind = VtUdkEventKind::kBytes;
    event.key = decoder->key;
    event.bytes = decoder->out;
    event.length = decoder->outCount;
    decoder->outCount = 0;
    udkEmit(handler, event);
}

void udkEndKey(VtUdkDecoder* decoder, const VtUdkHandler& handler) {
    udkFlush(decoder, handler);
    VtUdkEvent event = {};
    event.kind = VtUdkEventKind::kEnd;
    event.key = decoder->key;
    event.decodedLength = decoder->decodedLength;
    event.skipped = decoder->skipped;
    event.oddDigit = decoder->highNibble;
    decoder->phase = kKeyPhase;
    decoder->key = 0;
    decoder->highNibble = false;
    udkEmit(handler, event);
}

}  // namespace

void vtUdkInit(VtUdkDecoder* decoder) {
    std::memset(decoder, 0, sizeof *decoder);
    decoder->phase = kKeyPhase;
}

// Each item is a key number, '/', and the definition in hex, items apart by
// ';'. As xterm reads them: bytes that are no hex digits are skipped within a
// definition, a last digit without its pair is dropped, an item without '/'
// defines nothing, and an item whose key part holds anything but digits
// stops the decoding of the rest.
void vtUdkFeed(VtUdkDecoder* decoder, const unsigned char* data, size_t length, const VtUdkHandler& handler) {
    for (size_t i = 0; i < length; ++i) {
        const Byte b = data[i];
        switch (decoder->phase) {
            case kKeyPhase:
                if (b >= '0' && b <= '9') {
                    const int32_t digit = b - '0';
                    decoder->key = decoder->key > (kVtParamLimit - digit) / 10 ? kVtParamLimit
                                                                               : decoder->key * 10 + digit;
                } else if (b == '/') {
                    decoder->phase = kHexPhase;
                    decoder->decodedLength = 0;
                    decoder->skipped = 0;
                    decoder->highNibble = false;
                    VtUdkEvent event = {};
                    event.kind = VtUdkEventKind::kKey;
                    event.key = decoder->key;
                    udkEmit(handler, event);
                } else if (b == ';') {
                    decoder->key = 0;
                } else {
                    decoder->phase = kStopped;
                    VtUdkEvent event = {};
                    event.kind = VtUdkEventKind::kStop;
                    event.key = decoder->key;
                    udkEmit(handler, event);
                }
                break;
            case kHexPhase: {
                if (b == ';') {
                    udkEndKey(decoder, handler);
                    break;
                }
                const int value = hexValue(b);
                if (value < 0) {
                    ++decoder->skipped;
                    break;
                }
                if (!decoder->highNibble) {
                    decoder->nibble = static_cast<Byte>(value);
                    decoder->highNibble = true;
                    break;
                }
                decoder->highNibble = false;
                decoder->out[decoder->outCount++] = static_cast<Byte>((decoder->nibble << 4) | value);
                ++decoder->decodedLength;
                if (decoder->outCount == sizeof decoder->out) udkFlush(decoder, handler);
                break;
            }
            default: return;
        }
    }
}

void vtUdkFlush(VtUdkDecoder* decoder, const VtUdkHandler& handler) { udkFlush(decoder, handler); }

void vtUdkFinish(VtUdkDecoder* decoder, const VtUdkHandler& handler) {
    if (decoder->phase == kHexPhase) udkEndKey(decoder, handler);
    vtUdkInit(decoder);
}


bool consoleCollecting(const ConsoleReader& reader) { return reader.state == kCollecting; }
