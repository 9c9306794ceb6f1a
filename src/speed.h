// The speed tricks: what each gains is measured side by side with a build
// that leaves it out (bench/README.md has the figures), and each has a
// switch that builds it out, set with -DSEQWARD2_BUILD_OUT="NAME;NAME" at
// configure time (CI builds and tests them all out, and the build without
// the vector unit). Every trick gives the same results as the plain code it
// stands for. The switches:
//
//   SEQWARD2_NO_SSE2          no vector unit: every search takes its byte loop (as a build without SSE2 does)
//   SEQWARD2_NO_WORD_SEARCH   the classic scan finds a short sequence's final byte byte by byte, not 8 at a time
//   SEQWARD2_NO_INLINE_SEARCH the classic scan leaves the search for the next ESC to memchr
//   SEQWARD2_NO_BLOCK_COUNT   /R counts the sequences one by one, not 64 bytes at a time
//   SEQWARD2_NO_HAND_OVER     a short sequence's text is always copied, never handed over where it stands
//   SEQWARD2_NO_KEPT_REPORTS  no report is kept for replay, nor the merge's description of a short sequence
//   SEQWARD2_NO_BLOCK_COPIES  lines and kept reports are copied at their own length, not in whole blocks
//   SEQWARD2_NO_DIGIT_SPLIT   texts of digits and semicolons are split the general way
//   SEQWARD2_NO_DIGIT_MASKS   such texts of 16 to 49 bytes are split byte by byte, not classed 16 bytes at a time
//   SEQWARD2_NO_SMALL_NUMBERS numbers are written digit by digit, never from the table of 0 to 999
//   SEQWARD2_NO_QUIET_SPANS   with /A the readings of today's terminals read every byte, never only move on
//   SEQWARD2_NO_QUIET_WINDOWS with /A the quiet spans are found a sequence at a time, not from the bit masks of 64 bytes
//   SEQWARD2_NO_AVX2          the quiet windows, /R's block count and /S's quiet text take the 16-byte unit only, never the 32-byte one where the processor has it
//   SEQWARD2_NO_VT_SHORTCUTS  the VT500 and console readers read every sequence byte by byte (no 16-byte tests)
//   SEQWARD2_NO_ASCII_TAIL    the VT500 and console readers find their UTF-8 state at a byte after an ASCII byte by stepping through the three before, never know it fresh at once (/A on the dense file: 0.98 of the wall time, 0.95 of the instructions)
//   SEQWARD2_NO_SAME_TEXT     with /A a console reassignment with the text of the classic one on the same byte is taken apart before it is dropped, never dropped at once (/A on the dense file: 0.96 of the wall time, 0.96 of the instructions)
//   SEQWARD2_NO_SHORT_REQUESTS with /A a short CSI a reader hands over (a request, a reassignment) is read through both readers' byte loops, never taken whole where the quiet span ends at it (/A on the dense file: 0.96 of the wall time, 0.94 of the instructions)
//   SEQWARD2_NO_WORD_STRINGS  /J writes every byte of a JSON string by itself, never 8 plain bytes at once
//   SEQWARD2_NO_COPY_SPANS    /S reads every byte with all its readings, in pieces of 4 KiB, never only writes quiet text on
//   SEQWARD2_NO_KEPT_CANONICAL /S reads every short CSI it reads itself anew, never writes again what it wrote for the same text
//   SEQWARD2_NO_TEXT_CHUNKS   /S writes its text a run or a byte at a time, never in chunks of 256 bytes written into room taken once
//   SEQWARD2_NO_WIDE_NUMBERS  /J writes a number two digits at a time from the right, a division for each, never four digits from two pairs (/J wall with it against without, 64 MiB+ corpora: log 0.97, dense 0.94, art 0.99)
//   SEQWARD2_NO_WIDE_WALKS    positions are counted 8 bytes of ASCII at a time (or 1), never 32 bytes that are characters of their own at once with the vector unit (/J: log 0.92, dense 0.88, art 0.83)
//   SEQWARD2_NO_KEPT_HEADS    /J writes the head of each finding's object whole, never copies the parts of the last one's that stay (offset but its last four digits, line) (/J: log 0.99, dense 0.98, art 0.98)
//   SEQWARD2_NO_COUNT_ON      /J counts the lines of each whole block at its end, never only on from where its findings' positions reached (/J: log 0.97, dense 0.99, art 0.99)
//   SEQWARD2_NO_OBJECT_FIRST  /J's merge describes every classic sequence before the report replays the kept rest of a short one's object, never asks the report first (/J wall against the build without, 64 MiB+ corpora, 5 runs alternating: log 0.80, dense 0.87, art 0.83, pictures 1.00)
//   SEQWARD2_NO_WIDE_STRINGS  /J copies a JSON string's plain bytes 8 at a time at most, never 16 with the vector unit (/J: dense 0.97; log and art alike)
//   SEQWARD2_NO_WHOLE_TEXT    /S's VT500 reading gives the bytes 0x80-0x9F inside characters as text events of their own, never with the text around them (VtReader::wholeText) (/S on the pictures: 0.91 of the instructions, 0.90 of the wall time; the log, the art and the dense file within 0.2 %)
#ifndef SEQWARD2_SPEED_H
#define SEQWARD2_SPEED_H

#include <bitset>
#include <cstdint>

#if (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)) && !defined(SEQWARD2_NO_SSE2)
#include <emmintrin.h>
/// The vector unit every x86-64 processor has.
#define SEQWARD2_SSE2 1
#endif

// The 32-byte vector unit: code for it is built beside the 16-byte code (its
// functions marked SEQWARD2_WIDE) and taken where the processor has it
// (wideUnit()). The compilers that build such code for one function are GCC
// and Clang.
#if defined(SEQWARD2_SSE2) && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(SEQWARD2_NO_AVX2)
#include <immintrin.h>
/// Code for the 32-byte unit is built.
#define SEQWARD2_AVX2 1
/// Marks a function built for the 32-byte unit.
#define SEQWARD2_WIDE __attribute__((target("avx2")))
/// Marks a function built for the 32-byte unit, with everything it calls built into it for that unit.
#define SEQWARD2_WIDE_FLAT __attribute__((target("avx2"), flatten))

/// True when the processor (and the system, which saves its registers) has the 32-byte unit.
inline bool wideUnit() { return __builtin_cpu_supports("avx2") != 0; }
#else
/// True when the processor (and the system, which saves its registers) has the 32-byte unit.
inline bool wideUnit() { return false; }
#endif

#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_M_X64) || defined(_M_IX86)
/// Words are read with their first byte lowest.
#define SEQWARD2_LITTLE_ENDIAN 1
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

/// The index of the lowest bit set (bits must not be 0).
inline int lowestBit(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(bits);
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long index;
    _BitScanForward64(&index, bits);
    return static_cast<int>(index);
#else
    int index = 0;
    while ((bits & 1u) == 0) {
        bits >>= 1;
        ++index;
    }
    return index;
#endif
}

/// The index of the highest bit set (bits must not be 0).
inline int highestBit(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
    return 63 - __builtin_clzll(bits);
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long index;
    _BitScanReverse64(&index, bits);
    return static_cast<int>(index);
#else
    int index = 63;
    while ((bits >> index) == 0) --index;
    return index;
#endif
}

/// The number of bits set.
inline uint64_t bitCount(uint64_t bits) {
#if defined(__POPCNT__) || (defined(_MSC_VER) && defined(__AVX__))
    return std::bitset<64>(bits).count();  // one instruction where the target has it
#else
    // Without the instruction the compiler's count is a call into its runtime
    // (about a tenth of /R's time on a log); the sum of bit fields stays inline.
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (bits * 0x0101010101010101u) >> 56;
#endif
}

#endif
