// The console grid: a file drawn as a classic ANSI console draws it, cell by
// cell, for the HTML page (/H). A grid of kGridRows rows of up to
// kGridMaxColumns cells, each a character with its colours and attributes;
// CR, LF (a new line: the column goes back too), TAB, BS, NUL (a blank cell), the cursor moves,
// ED, EL, save and restore; SGR colours (16, 256, 24-bit), bold, blink,
// underline, reverse, invisible. An ESC "[" sequence is read as the classic
// console reads it (text.h's rule: up to the first letter outside double
// quotes, an ESC inside it being text like any other byte), and what it does
// is its final letter's with the values the classic console takes from its
// text (params.h's split); none of its bytes is drawn. Writing the last
// column wraps at once, as the classic console does. When a line feed leaves
// the bottom row the grid scrolls: the top row is handed to the row writer
// and is gone. Strings (OSC, DCS, APC, PM, SOS) are read and not drawn.
// Fixed memory, no allocation.
#ifndef SEQWARD2_GRID_H
#define SEQWARD2_GRID_H

#include <cstddef>
#include <cstdint>

#include "capacities.h"

/// Rows of the grid: the classic console's screen.
constexpr int kGridRows = 25;
/// The widest grid (a SAUCE record may ask for up to this many columns).
constexpr int kGridMaxColumns = 256;
/// The classic console's width.
constexpr int kGridDefaultColumns = 80;

/// A colour: kGridDefaultColour, a palette index (kGridPalette | 0..255) or 24-bit (kGridRgb | 0xRRGGBB).
constexpr uint32_t kGridDefaultColour = 0;
constexpr uint32_t kGridPalette = 1u << 24;
constexpr uint32_t kGridRgb = 2u << 24;

/// Cell attributes.
enum GridAttribute : uint8_t {
    kGridBold = 1,
    kGridBlink = 2,
    kGridReverse = 4,
    kGridInvisible = 8,
    kGridUnderline = 16,
};

/// How a mark on a cell is coloured: the worst finding marked there (a sequence that only draws is the mildest).
enum GridMarkKind : uint8_t { kGridNoMark = 0, kGridMarkDrawing = 1, kGridMarkSequence = 2, kGridMarkHarmful = 3 };

/// One cell: a Unicode code point with its colours, attributes and mark (the first finding marked there, 1-based).
struct GridCell {
    uint32_t character;
    uint32_t foreground;
    uint32_t background;
    uint8_t attributes;
    uint8_t markKind;
    uint32_t mark;
};

/// How bytes 0x80-0xFF (and the C0 bytes the console draws) become characters.
enum class GridCharset : uint8_t {
    kCp437,   // code page 437, as the classic console's font draws them
    kLatin1,  // another font a SAUCE record names: ISO 8859-1
    kUtf8,    // a UTF-8 file: well-formed characters as they are
};

/// Where finished rows go: each row that leaves the grid, and at the end the rows left, in order.
struct GridRowWriter {
    void (*write)(void* context, const GridCell* cells, int width);
    void* context;
};

/// A cell's place: its row counted from the first row of the drawing, and its column (0-based).
struct GridPlace {
    uint64_t row;
    int column;
};

/// The grid's parser state.
enum class GridState : uint8_t { kGround, kEscape, kCsi, kString, kStringEscape };

/// The whole console: its cells, cursor, pen and parser.
struct Grid {
    int width;
    GridCharset charset;
    GridRowWriter writer;
    GridCell cells[kGridRows][kGridMaxColumns];
    int top;              // the ring index of the top row
    uint64_t rowsOut;     // rows handed to the writer
    int row;              // the cursor, 0-based
    int column;
    int savedRow;
    int savedColumn;
    uint32_t foreground;  // the pen
    uint32_t background;
    uint8_t attributes;
    GridState state;
    char text[kSequenceCapacity];  // the ESC "[" sequence in hand, kept as the classic scanner keeps it: its first
                                   // kKeptText - 1 bytes and its last byte in the last place
    uint16_t textLength;
    bool insideQuotes;             // the sequence in hand is inside double quotes
    uint32_t utf8Code;     // a UTF-8 character in hand
    uint8_t utf8Need;      // its continuation bytes still to come
    uint8_t utf8Low;       // the range of its next byte
    uint8_t utf8High;
    unsigned char utf8Bytes[4];
    uint8_t utf8Length;
};

/// Readies an empty grid of width columns (1 to kGridMaxColumns) drawing with charset, rows going to writer.
void gridStart(Grid& grid, int width, GridCharset charset, GridRowWriter writer);

/// Draws the next bytes of the file.
void gridFeed(Grid& grid, const unsigned char* bytes, size_t length);

/// Where the cursor stands (a cursor past the last column stands on it).
GridPlace gridCursor(const Grid& grid);

/// Marks the cell at place with a finding (kind the worse of its own and the cell's); gives the first mark the cell
/// holds, or 0 when the row has left the grid.
uint32_t gridMark(Grid& grid, const GridPlace& place, uint32_t mark, GridMarkKind kind);

/// Hands the rows left to the writer: up to the cursor's row, or the last row drawn on below it.
void gridFinish(Grid& grid);

/// A cell's colours and attributes as the console shows them: bold brightens the eight first colours, reverse
/// swaps the two, invisible draws the text in the background's colour; the console's own white on black is
/// kGridDefaultColour.
struct GridLook {
    uint32_t foreground;  // kGridPalette | 0..255, kGridRgb | RGB, or kGridDefaultColour
    uint32_t background;
    bool blink;
    bool underline;
};

/// How a cell looks.
GridLook gridLook(const GridCell& cell);

/// Whether two cells look alike.
bool gridSameLook(const GridLook& a, const GridLook& b);

/// Whether a look is the console's plain white on black.
bool gridPlainLook(const GridLook& look);

/// The room gridPutCharacter asks for one cell: a character that shows other than its bytes, named by the safe
/// rendering (which asks for kSafeByteMax a byte of its three).
constexpr size_t kGridCharacterMax = 3 * kSafeByteMax;

/// Writes a cell's character as UTF-8 at out (room for kGridCharacterMax bytes; a control's code as U+FFFD, a
/// character that shows other than its bytes as the safe rendering names it, "<U+202E>"); gives the end.
char* gridPutCharacter(char* out, uint32_t code);

/// The character a byte 0x00-0xFF stands for in code page 437 (the classic console's glyphs for C0 bytes too).
uint32_t gridCp437(unsigned char byte);

#endif
