// Quiet spans: the bytes that a VT500 reader (vt.h) and a console reader
// (console.h), both idle, would read without an event or a sequence
// delivered, staying idle, so that the caller passes them over with vtSkip
// and consoleSkip rather than feeding them to both. A span is found a
// sequence at a time with the 16-byte tests of a short CSI, and 64 bytes at a
// time from bit masks where the build has the quiet windows (with the 32-byte
// unit where the processor has it); src/speed.h's switches build these out.
#ifndef SEQWARD2_QUIET_H
#define SEQWARD2_QUIET_H

#include <cstddef>

#include "console.h"
#include "vt.h"

/// What a quiet span of a VT500 reader and a console reader is told by, made once from their final-byte sets.
struct VtQuiet {
    VtFinals either;                ///< the finals either reader acts on, of a CSI with a private marker in front
    VtFinals eitherPlain;           ///< the same, of one without
    VtFinals quietMarked;           ///< the letters neither acts on, of a CSI with a private marker in front
    VtFinals quietPlain;            ///< the same, of one without
    unsigned char lowNibbles[32];   ///< at b & 15: bit (b >> 4) - 4 set when b is in quietPlain, bit b >> 4 in quietMarked (twice)
    unsigned char highNibbles[32];  ///< at h: bits h - 4 and h for h 4-7, else 0 (twice)
    bool wide;                      ///< the processor has the 32-byte vector unit, and the build has code for it
};

/// The quiet-span tables for these readers as their final-byte sets stand.
VtQuiet vtQuietOf(const VtReader& vt, const ConsoleReader& console);

/// How many of the length bytes at data both readers, when idle, would read without an event or a sequence
/// delivered and stay idle after: text without ESC, ENQ or a byte 0x80-0x9F, and short CSIs of parameter bytes
/// whose final byte neither reader hands over (as each ends it); 0 when either is not idle. quiet: vtQuietOf them.
/// Where the span ends at such a CSI ended by a letter that one of them hands over (the bytes vtReadPlainCsi takes
/// after ESC "[", within 66 bytes), *shortCsi (when given) is its length, else 0.
size_t vtQuietSpan(const VtQuiet& quiet, const VtReader& vt, const ConsoleReader& console, const unsigned char* data,
                   size_t length, size_t* shortCsi = nullptr);

#endif
