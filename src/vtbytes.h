// The byte classes and helpers that the readings of today's terminals share
// (the VT500 parser of vt.cpp, the console of console.cpp, the quiet spans of
// quiet.cpp and the decoders of decoders.cpp): the control bytes, whether a
// byte 0x80-0x9F is a C1 control or the middle of a character, the bulk
// searches for the next byte that needs a look, and the 16-byte tests of a
// whole short CSI. Each rule is written here once; all are inline, so that
// every reader's loop has them in line.
#ifndef SEQWARD2_VTBYTES_H
#define SEQWARD2_VTBYTES_H

#include <cstddef>
#include <cstdint>

#include "speed.h"
#include "vt.h"

#if defined(SEQWARD2_SSE2) && !defined(SEQWARD2_NO_VT_SHORTCUTS)
/// The 16-byte tests of a whole short sequence are built (SEQWARD2_NO_VT_SHORTCUTS builds them out: the state machines then read every byte).
#define SEQWARD2_VT_SHORTCUTS 1
#endif

namespace vt_bytes {

/// A byte of the input.
using Byte = unsigned char;

/// A private marker, 0x3C-0x3F: in front of a CSI's parameters, it makes the sequence another one.
inline bool isMarker(Byte b) { return (b & 0xFC) == 0x3C; }

constexpr Byte kEnq = 0x05;         ///< ENQ
constexpr Byte kBel = 0x07;         ///< BEL
constexpr Byte kCan = 0x18;         ///< CAN
constexpr Byte kSub = 0x1A;         ///< SUB
constexpr Byte kEsc = 0x1B;         ///< ESC
constexpr Byte kDel = 0x7F;         ///< DEL
constexpr Byte kDcs8 = 0x90;        ///< DCS, 8-bit
constexpr Byte kSos8 = 0x98;        ///< SOS, 8-bit
constexpr Byte kCsi8 = 0x9B;        ///< CSI, 8-bit
constexpr Byte kSt8 = 0x9C;         ///< ST, 8-bit
constexpr Byte kOsc8 = 0x9D;        ///< OSC, 8-bit
constexpr Byte kPm8 = 0x9E;         ///< PM, 8-bit
constexpr Byte kApc8 = 0x9F;        ///< APC, 8-bit
constexpr Byte kUtf8C1Lead = 0xC2;  ///< the lead of a C1 control's UTF-8 form (C2 80-9F)

/// True for a byte 0x80-0x9F: a C1 control, or the middle of a character.
inline bool isC1(Byte b) { return (b & 0xE0) == 0x80; }

// ---------------------------------------------------------------------------
// UTF-8: is a byte 0x80-0x9F a C1 control or the middle of a character?

/// The UTF-8 state in which no character is open.
constexpr VtUtf8 kUtf8Fresh = kVtUtf8Fresh;

/// The UTF-8 state after byte b from state s (vtUtf8Next).
inline VtUtf8 utf8Step(VtUtf8 s, Byte b) { return vtUtf8Next(s, b); }

// A character has at most three bytes before its last, so a decoder started
// afresh three bytes back is in step again by q: the bytes before the window
// cannot change the answer.

/// The decoding state just before q, within a chunk that starts at data in state carried.
inline VtUtf8 utf8At(const Byte* data, VtUtf8 carried, const Byte* q) {
#if !defined(SEQWARD2_NO_ASCII_TAIL)
    // After an ASCII byte no character is open, whatever came before
    // (utf8Step gives the fresh state for every byte below 0x80).
    if (q > data && q[-1] < 0x80) return kUtf8Fresh;
#endif
    const Byte* from = q - data > 3 ? q - 3 : data;
    VtUtf8 s = from == data ? carried : kUtf8Fresh;
    for (const Byte* p = from; p < q; ++p) s = utf8Step(s, *p);
    return s;
}

/// What a byte 0x80-0x9F at q is: text inside a character, a C1 control
/// (raw, or the second byte of its UTF-8 form C2 80-9F), or not known yet.
enum class HighByte : uint8_t { kText, kC1, kC1Utf8, kUndecided };

/// The bytes a reader may look at past the byte in hand: the rest of its
/// chunk, then the bytes after the chunk when it knows them (the chunk is
/// bytes held back from the last call), and whether the input ends there.
struct Ahead {
    const Byte* end;        ///< the chunk's end
    const Byte* next;       ///< the bytes after it, nullptr for none known
    const Byte* afterEnd;   ///< their end
    bool inputEnds;         ///< no byte follows what is known: a character open there is cut short
};

// A byte that continues the character begun before it belongs to the
// character only when the character is completed: once a byte that is no
// continuation (or the end of the input) cuts it short, each of its bytes
// 0x80-0x9F is the C1 control it is, as a terminal that takes 8-bit controls
// runs it. Telling needs at most the two bytes after q; when they are not
// there yet the answer waits (kUndecided).

/// What the byte 0x80-0x9F at q is, within a chunk that starts at data in UTF-8 state carried, ahead what may be looked at past it.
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
            end = ahead.afterEnd;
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

/// The set of bytes a search stops at.
enum class StopSet : uint8_t { kGround, kString, kDcs, kConsole };

/// True when b is in the stop set.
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
/// The bytes of v in the stop set, 0xFF each.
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

/// The stops among the 16 bytes at p, a bit each (p has 16 readable bytes).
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

/// The first byte of the stop set at or after p, or end.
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
// The 16-byte tests of a whole short CSI: the VT500 parser's and the
// console's, which the quiet spans make too.

/// A CSI as most are written, ESC [ then parameter bytes 0x30-0x3F (private
/// markers only in front) and a final byte, within the 16 bytes at p: the
/// offset of its final byte, or -1 when the bytes are anything else (the
/// state machine then reads them). Every test is made on all 16 bytes at
/// once.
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

/// The offset of the final byte of a sequence text at p when it is among the
/// 16 bytes there, with no double quote, ESC or byte from 0x80 up before it;
/// -1 otherwise (the console's byte loop then reads it). All 16 bytes are
/// tested at once.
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

}  // namespace vt_bytes

#endif
