// What a file of character art says of itself, as the page (/H) and the
// drawn copy (/V) draw it: the SAUCE record at its end (title, author,
// width, font, and where drawing stops), and whether its bytes 0x80-0xFF are
// UTF-8 or code page 437.
#ifndef SEQWARD2_ART_H
#define SEQWARD2_ART_H

#include <cstddef>
#include <cstdint>

#include "grid.h"

/// The bytes at a file's end that can hold a SAUCE record with its comments.
constexpr size_t kSauceTail = 128 + 5 + 64 * 255;

/// What a SAUCE record says (its fields as the file gives them, padding dropped).
struct ArtSauce {
    bool present;
    char title[36];
    char author[21];
    char group[21];
    char date[9];
    int width;            // the width to draw at: its own for character art, else kGridDefaultColumns
    GridCharset charset;  // code page 437, or ISO 8859-1 for a font that is not an IBM PC one
    uint64_t drawEnd;     // where drawing stops: the 0x1A before the record (and its comments)
    bool charsetKnown;    // charset holds: the record's font, or what the file's first bytes tell
};

/// Bytes of a file's start that tell whether it is UTF-8 or code page 437.
constexpr size_t kCharsetHead = size_t{1} << 17;

/// Tells from the length bytes at a file's start how its bytes 0x80-0xFF are drawn: UTF-8 when every one of them is
/// in a well-formed character (one cut by the end counts as one), else code page 437; false, charset unchanged,
/// when there is none.
bool artCharsetOf(const unsigned char* bytes, size_t length, GridCharset& charset);

/// Reads a SAUCE record from the last length bytes (at most kSauceTail) of a file of fileLength bytes.
void artReadSauce(const unsigned char* tail, size_t length, uint64_t fileLength, ArtSauce& sauce);

#endif
