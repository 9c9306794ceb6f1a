// The safe copy (/S): the input written again so that it is safe to show on
// every reading the program knows (the classic console, the VT500 parser, the
// console that restarts at every ESC), its text, colours and layout kept.
//
// The three readings read the same bytes side by side. The VT500 reading
// accounts for every byte (text runs, sequences, strings, controls and void
// spans) and drives the copy; the classic and restarting readings, fed each
// piece first, tell where their own sequences lie. A sequence is kept only
// when all three readings take exactly the same bytes for it and it is one of
// the kept kinds (SGR; CUU, CUD, CUF, CUB, CUP, HVP; ED, EL; CSI s and u; the
// classic wrap mode); it is then written again from the values the VT500
// reading parsed, in one canonical form (ED 3, which erases the scrollback,
// is not kept), the TAB, LF, CR and BS inside it written before it, where a
// terminal runs them. Everything else that is not text is dropped as far as
// the reading that takes it longest takes it, but a classic or restarting
// sequence only up to a line end that it would read past inside a quote or
// after the VT500 one has ended (the reading starts afresh there). Text keeps
// printable ASCII, TAB, LF, CR, BS and well-formed UTF-8 from U+00A0 up;
// other C0 controls and DEL go, and any other byte from 0x80 up (a lone one,
// or one of a character cut short) becomes U+FFFD.
//
// Streamed in fixed memory; the copy is the same whatever the sizes of the
// pieces it is given.
#ifndef SEQWARD2_COPY_H
#define SEQWARD2_COPY_H

#include <cstddef>
#include <cstdint>

#include "cache.h"
#include "console.h"
#include "scan.h"
#include "sink.h"
#include "vt.h"

/// Bytes the three readings read at a time; the span lists hold what one piece can give.
constexpr size_t kCopyPiece = 4096;
/// Spans a list holds: a classic or console sequence is at least two bytes long, and a few wait from the piece before.
constexpr size_t kCopySpans = kCopyPiece / 2 + 16;

/// The bytes one sequence of the classic or the restarting reading takes, first to last (input offsets).
struct CopySpan {
    uint64_t start;
    uint64_t end;
};

/// The sequences one reading found that the VT500 reading has not reached yet, in order.
struct CopySpans {
    CopySpan spans[kCopySpans];
    size_t head;   // the first not yet taken
    size_t count;  // spans held
};

/// What a safe copy counts.
struct CopyCounts {
    uint64_t kept;        // sequences written again in canonical form
    uint64_t removed;     // stretches of sequences dropped (one for bytes that several overlapping sequences take)
    uint64_t cut;         // line ends at which a classic or restarting sequence was cut (the VT500 one had ended)
    uint64_t replaced;    // bytes that are no part of a well-formed character, each written as U+FFFD, and the characters that show other than they are, written as "<U+202E>"
    uint64_t bytes;       // bytes read
};

/// The most TAB, LF, CR and BS bytes a kept control sequence may hold (terminals run them where they stand); one with more is dropped.
constexpr size_t kCopyControls = 16;

/// The short CSIs a copy reads at rest anew before it keeps what it writes for them (readying the table takes longer
/// than the copy of a short input).
constexpr uint32_t kCopyReadBeforeKept = 64;

/// Everything one safe copy owns.
struct SafeCopy {
    VtReader vt;
    ConsoleReader console;
    Scanner classic;
    ClassicTarget target;     // the classic scan holds each sequence for the copy
    CopySpans classicSpans;
    CopySpans consoleSpans;
    uint64_t dropNext;        // the first offset after the stretch being dropped (0: none yet)
    unsigned char pending[4]; // the first bytes of a character not yet complete
    uint8_t pendingLength;
    uint64_t pendingEnd;      // offset after its last byte
    VtUtf8 utf8;              // the character in hand
    CopyCounts counts;
    VtSequence plain;         // a CSI the copy reads itself where every reading is at rest
    const unsigned char* piece;  // the bytes the VT500 reading is being fed
    uint64_t pieceStart;      // the offset of their first
    unsigned char controls[kCopyControls];  // TAB, LF, CR and BS of the VT500 CSI in hand, in pieces before this one
    uint64_t controlCount;    // how many it held there (more than kept: too many to keep the CSI)
    uint64_t controlsOf;      // where that CSI began (UINT64_MAX: none)
    bool textOnly;            // the plain text (/T): kept sequences are dropped too, and BS
    bool inTitle;             // the text of a title after ESC k is being dropped
    bool wide;                // the quiet text is found with the 32-byte unit
    ReportSink* out;
    uint32_t untilKept;       // short CSIs read at rest before the table below is readied and used (0: in use)
    // What the copy wrote for a short CSI it read itself where every reading
    // is at rest (its canonical form, or nothing when it is dropped), kept
    // for the next time the same text comes: files repeat a few colours.
    // The table is the owner's (nullptr: nothing is kept), readied by the
    // copy when it first uses it.
    ReportCache* canonical;
};

/// Readies a copy of a new input, written into out; textOnly: the plain text (/T), no sequence kept, no BS; forms: where the canonical forms of short sequences are kept (nullptr: nowhere).
void copyStart(SafeCopy& copy, ReportSink& out, bool textOnly = false, ReportCache* forms = nullptr);

/// Copies the next length bytes of the input (any length, 0 included).
void copyFeed(SafeCopy& copy, const unsigned char* data, size_t length);

/// Ends the input: what the readings still hold is dropped, a character cut short replaced; the sink is not flushed.
void copyFinish(SafeCopy& copy);

/// Whether a control sequence, as the VT500 reading parsed it, is of a kind the copy keeps.
bool copyKeeps(const VtSequence& sequence);

/// Writes a kept control sequence in its canonical form at out (room for kCopyCanonicalMax bytes); gives the end.
char* copyCanonical(const VtSequence& sequence, char* out);

/// The longest canonical form: ESC "[", a marker, every parameter of 10 digits and its separator, the final byte.
constexpr size_t kCopyCanonicalMax = 3 + kVtParamCapacity * 11 + 1;

#endif
