// The drawn copy (/V): the file drawn through the console grid of the HTML
// page (grid.h), at the same width and in the same characters, and written
// as text rows for today's terminals and pagers: each row the UTF-8
// characters of its cells with SGR colours where the look changes, its
// blank end dropped, and a reset and a line end after it; the rows that
// scroll off the grid come out in order, then the rows left. Nothing else
// is written: no cursor move, no other sequence, so the copy looks right on
// any terminal as wide as the art, in less -R, and can be grepped and
// diffed. The bytes it is fed are drawn as they come, except that a copier
// that is to find the width and characters itself (the library's) holds
// the first kViewHold bytes, then always the last kSauceTail, until it
// knows. Fixed memory, no allocation.
#ifndef SEQWARD2_VIEW_H
#define SEQWARD2_VIEW_H

#include <cstddef>
#include <cstdint>

#include "art.h"
#include "grid.h"
#include "sink.h"

/// Bytes a copier that finds the width and characters itself holds before it draws: a file up to this long is
/// drawn as the command draws it, SAUCE width and font included; a longer one at 80 columns, in the characters its
/// start tells (its SAUCE record still not drawn).
constexpr size_t kViewHold = kCharsetHead + kSauceTail;

/// The longest SGR the copy writes: a reset, underline, blink and two 24-bit colours.
constexpr size_t kViewSgrMax = 48;

/// Everything one drawn copy owns.
struct DrawCopy {
    Grid grid;
    ReportSink* out;
    uint64_t offset;        // bytes fed
    uint64_t drawEnd;       // bytes from this offset on are not drawn
    bool stopAtEndOfFile;   // a stream: drawing stops at its first 0x1A
    bool charsetDecided;    // the grid's characters are known; else the first piece with a byte 0x80-0xFF tells
    uint64_t rows;          // rows written
    bool holding;           // the width and characters are still to be found: bytes wait in hold
    bool drawing;           // a holding copier has started drawing (the file was longer than kViewHold)
    size_t held;
    unsigned char hold[kViewHold];
};

/// Readies a copy drawn as the page draws (sauce may be nullptr: 80 columns, all of it; for a stream, drawing stops
/// at its first 0x1A), written into out.
void viewStart(DrawCopy& copy, const ArtSauce* sauce, bool stream, ReportSink& out);

/// Readies a copy that finds the SAUCE record and the characters in the bytes it is fed, as the command does in a
/// file, written into out.
void viewStartHolding(DrawCopy& copy, ReportSink& out);

/// Draws the next length bytes (any length, 0 included).
void viewFeed(DrawCopy& copy, const unsigned char* data, size_t length);

/// Ends the input: writes the rows left; the sink is not flushed.
void viewFinish(DrawCopy& copy);

/// Writes one row of cells as the copy writes it at out (room for width * (kViewSgrMax + kGridCharacterMax) + 8 bytes); gives
/// the end.
char* viewPutRow(char* out, const GridCell* cells, int width);

/// Whether the drawing knows how the input's bytes 0x80-0xFF are drawn (UTF-8 or code page 437).
inline bool viewCharsetDecided(const DrawCopy& copy) { return copy.charsetDecided; }

#endif
