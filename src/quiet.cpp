#include "quiet.h"

#include <cstring>

#include "speed.h"
#include "text.h"
#include "vtbytes.h"

using namespace vt_bytes;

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
                   size_t length, size_t* shortCsi) {
    if (shortCsi != nullptr) *shortCsi = 0;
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
            if (vtInFinals(isMarker(p[2]) ? either : eitherPlain, p[2 + last])) {
                if (shortCsi != nullptr) *shortCsi = size_t{3} + static_cast<size_t>(last);
                break;
            }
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
