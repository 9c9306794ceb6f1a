#include "grid.h"

#include <cstring>

#include "params.h"
#include "text.h"

namespace {

// Code page 437: the glyphs of the classic console's font, the C0 bytes' too
// (the console draws those it does not act on).
constexpr uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uint32_t kReplacement = 0xFFFD;

// The ring index of row r (0 the top).
int ringRow(const Grid& g, int r) { return (g.top + r) % kGridRows; }

GridCell* rowCells(Grid& g, int r) { return g.cells[ringRow(g, r)]; }

GridCell blankCell(const Grid& g) {
    GridCell cell{};
    cell.character = ' ';
    cell.background = g.background;
    return cell;
}

// Erases cells: a mark stays where its finding stood.
void clearCells(Grid& g, int r, int from, int to) {
    GridCell* const cells = rowCells(g, r);
    const GridCell blank = blankCell(g);
    for (int c = from; c < to; ++c) {
        const uint32_t mark = cells[c].mark;
        const uint8_t kind = cells[c].markKind;
        cells[c] = blank;
        cells[c].mark = mark;
        cells[c].markKind = kind;
    }
}

// Empties a row, marks and all (a new row).
void emptyRow(Grid& g, int r) {
    GridCell* const cells = rowCells(g, r);
    const GridCell blank = blankCell(g);
    for (int c = 0; c < kGridMaxColumns; ++c) cells[c] = blank;
}

// A line feed: the cursor goes to the next row, and at the bottom the top row
// leaves the grid.
void lineFeed(Grid& g) {
    if (g.row + 1 < kGridRows) {
        ++g.row;
        return;
    }
    g.writer.write(g.writer.context, rowCells(g, 0), g.width);
    ++g.rowsOut;
    g.top = (g.top + 1) % kGridRows;
    emptyRow(g, kGridRows - 1);
}

void put(Grid& g, uint32_t character) {
    GridCell& cell = rowCells(g, g.row)[g.column];
    cell.character = character;
    cell.foreground = g.foreground;
    cell.background = g.background;
    cell.attributes = g.attributes;
    // The classic console wraps as soon as the last column is written.
    if (++g.column == g.width) {
        g.column = 0;
        lineFeed(g);
    }
}

// The values the classic console takes from a sequence's text: split as the report splits them (params.h), each
// its low 16 bits, signed.
struct Values {
    int count;
    int16_t of[kMaxParameters];
};

// Value i as a count or a place: 1 when it is missing or 0; a value below 0 counts as it reads (a move up by -3
// moves down 3, as the report's "Move up -3 lines" says).
int64_t param(const Values& v, int i) { return i < v.count && v.of[i] != 0 ? v.of[i] : 1; }

// Value i as the kind of an erase: 0 when it is missing.
int16_t eraseKind(const Values& v) { return v.count > 0 ? v.of[0] : int16_t{0}; }

int clampTo(int64_t value, int low, int high) {
    return value < low ? low : value > high ? high : static_cast<int>(value);
}

// A colour part: the low 8 bits of a value.
uint32_t colourPart(int16_t value) { return static_cast<uint32_t>(static_cast<uint16_t>(value)) & 255; }

// An extended colour at values i ("5;N" or "2;R;G;B" after 38 or 48); moves i past it.
bool extendedColour(const Values& v, int& i, uint32_t& colour) {
    if (i + 1 >= v.count) return false;
    if (v.of[i + 1] == 5 && i + 2 < v.count) {
        colour = kGridPalette | colourPart(v.of[i + 2]);
        i += 2;
        return true;
    }
    if (v.of[i + 1] == 2 && i + 4 < v.count) {
        colour = kGridRgb | (colourPart(v.of[i + 2]) << 16) | (colourPart(v.of[i + 3]) << 8) | colourPart(v.of[i + 4]);
        i += 4;
        return true;
    }
    return false;
}

void selectRendition(Grid& g, Values& v) {
    if (v.count == 0) v.of[v.count++] = 0;
    for (int i = 0; i < v.count; ++i) {
        const int p = v.of[i];
        uint32_t colour = 0;
        if (p == 0) {
            g.foreground = kGridDefaultColour;
            g.background = kGridDefaultColour;
            g.attributes = 0;
        } else if (p == 1) {
            g.attributes |= kGridBold;
        } else if (p == 2 || p == 22) {
            g.attributes &= static_cast<uint8_t>(~kGridBold);
        } else if (p == 4) {
            g.attributes |= kGridUnderline;
        } else if (p == 24) {
            g.attributes &= static_cast<uint8_t>(~kGridUnderline);
        } else if (p == 5 || p == 6) {
            g.attributes |= kGridBlink;
        } else if (p == 25) {
            g.attributes &= static_cast<uint8_t>(~kGridBlink);
        } else if (p == 7) {
            g.attributes |= kGridReverse;
        } else if (p == 27) {
            g.attributes &= static_cast<uint8_t>(~kGridReverse);
        } else if (p == 8) {
            g.attributes |= kGridInvisible;
        } else if (p == 28) {
            g.attributes &= static_cast<uint8_t>(~kGridInvisible);
        } else if (p >= 30 && p <= 37) {
            g.foreground = kGridPalette | static_cast<uint32_t>(p - 30);
        } else if (p == 38) {
            if (extendedColour(v, i, colour)) g.foreground = colour;
        } else if (p == 39) {
            g.foreground = kGridDefaultColour;
        } else if (p >= 40 && p <= 47) {
            g.background = kGridPalette | static_cast<uint32_t>(p - 40);
        } else if (p == 48) {
            if (extendedColour(v, i, colour)) g.background = colour;
        } else if (p == 49) {
            g.background = kGridDefaultColour;
        } else if (p >= 90 && p <= 97) {
            g.foreground = kGridPalette | static_cast<uint32_t>(p - 90 + 8);
        } else if (p >= 100 && p <= 107) {
            g.background = kGridPalette | static_cast<uint32_t>(p - 100 + 8);
        }
    }
}

void eraseInDisplay(Grid& g, int16_t how) {
    if (how == 0) {
        clearCells(g, g.row, g.column, g.width);
        for (int r = g.row + 1; r < kGridRows; ++r) clearCells(g, r, 0, g.width);
    } else if (how == 1) {
        for (int r = 0; r < g.row; ++r) clearCells(g, r, 0, g.width);
        clearCells(g, g.row, 0, g.column + 1);
    } else if (how == 2) {
        for (int r = 0; r < kGridRows; ++r) clearCells(g, r, 0, g.width);
        // The classic console homes the cursor when it clears the screen.
        g.row = 0;
        g.column = 0;
    }
}

void eraseInLine(Grid& g, int16_t how) {
    if (how == 0) clearCells(g, g.row, g.column, g.width);
    if (how == 1) clearCells(g, g.row, 0, g.column + 1);
    if (how == 2) clearCells(g, g.row, 0, g.width);
}

// The sequence in hand has ended: its final letter (the last byte kept) says what it does, with the values the
// classic console takes from its text.
void controlSequence(Grid& g) {
    const unsigned char final = static_cast<unsigned char>(g.text[g.textLength - 1]);
    int64_t split[kMaxParameters];
    bool cut = false;
    Values v;
    v.count = splitParameters(g.text, g.textLength, split, &cut);
    for (int i = 0; i < v.count; ++i) v.of[i] = classicValue(split[i]);
    const int64_t count = param(v, 0);
    switch (final) {
        case 'A': g.row = clampTo(g.row - count, 0, kGridRows - 1); break;
        case 'B': g.row = clampTo(g.row + count, 0, kGridRows - 1); break;
        case 'C': g.column = clampTo(g.column + count, 0, g.width - 1); break;
        case 'D': g.column = clampTo(g.column - count, 0, g.width - 1); break;
        case 'H':
        case 'f':
            g.row = clampTo(param(v, 0) - 1, 0, kGridRows - 1);
            g.column = clampTo(param(v, 1) - 1, 0, g.width - 1);
            break;
        case 'J': eraseInDisplay(g, eraseKind(v)); break;
        case 'K': eraseInLine(g, eraseKind(v)); break;
        case 'm': selectRendition(g, v); break;
        case 's':
            g.savedRow = g.row;
            g.savedColumn = g.column;
            break;
        case 'u':
            g.row = g.savedRow;
            g.column = g.savedColumn;
            break;
        default: break;  // what the classic console does not draw with
    }
}

// A C0 byte in the ground state: acted on, drawn (code page 437) or dropped.
void control(Grid& g, unsigned char b) {
    switch (b) {
        case '\r': g.column = 0; return;
        case '\n':
            g.column = 0;
            lineFeed(g);
            return;
        case '\t': g.column = clampTo(int64_t{g.column / 8 + 1} * 8, 0, g.width - 1); return;
        case '\b':
            if (g.column > 0) --g.column;
            return;
        case 0x1B: g.state = GridState::kEscape; return;
        case 0x00:
            // The console draws character 0 as a blank cell and moves on.
            put(g, ' ');
            return;
        case 0x07:
        case 0x1A:  // DOS's end of file
            return;
        default:
            if (g.charset == GridCharset::kCp437) put(g, kCp437[b]);
            return;
    }
}

void utf8Character(Grid& g) {
    const uint32_t code = g.utf8Code;
    if (code < 0xA0) return;  // the 8-bit controls' own forms: never drawn
    if (g.utf8Length == 3 && safeFormatCharacter(g.utf8Bytes) != 0) {
        // A character that reorders or hides text is shown as what it is not:
        // one that makes the text show other than its bytes say keeps its cell,
        // which the page names ("<U+202E>"); the others are U+FFFD.
        put(g, formatShowsOtherwise(code) ? code : kReplacement);
        return;
    }
    put(g, code);
}

void ground(Grid& g, unsigned char b) {
    if (b < 0x20) {
        control(g, b);
        return;
    }
    if (b < 0x7F) {
        put(g, b);
        return;
    }
    switch (g.charset) {
        case GridCharset::kCp437: put(g, kCp437[b]); return;
        case GridCharset::kLatin1:
            if (b >= 0xA0) put(g, b);
            return;
        case GridCharset::kUtf8: break;
    }
    if (b == 0x7F) return;
    const Utf8Form form = utf8Form(b);
    if (form.length == 0) {
        put(g, kReplacement);
        return;
    }
    g.utf8Need = static_cast<uint8_t>(form.length - 1);
    g.utf8Low = form.low;
    g.utf8High = form.high;
    g.utf8Code = b & (form.length == 2 ? 0x1F : form.length == 3 ? 0x0F : 0x07);
    g.utf8Bytes[0] = b;
    g.utf8Length = 1;
}

void beginSequence(Grid& g) {
    g.textLength = 0;
    g.insideQuotes = false;
}

// Takes the bytes of the sequence in hand from p on, up to end or its final letter, as the classic scanner takes
// them (text.h's rule, the same room): p moves past what was taken. Gives whether the final letter was taken.
bool collectSequence(Grid& g, const unsigned char*& p, const unsigned char* end) {
    const size_t room = kKeptText - g.textLength;
    const unsigned char* const stop = static_cast<size_t>(end - p) < room ? end : p + room;
    char* out = g.text + g.textLength;
    bool complete = collectText<false>(p, stop, out, g.insideQuotes) == TextStop::kComplete;
    g.textLength = static_cast<uint16_t>(out - g.text);
    // Once the text is full, each further byte takes the last place, so that the final letter is the last kept.
    if (!complete && p < end) {
        uint64_t beyond = 0;
        complete = collectPastRoom<false>(p, end, g.text + kKeptText - 1, beyond, g.insideQuotes) == TextStop::kComplete;
    }
    return complete;
}

}  // namespace

uint32_t gridCp437(unsigned char byte) { return kCp437[byte]; }

char* gridPutCharacter(char* out, uint32_t code) {
    // A control's code is never written: it would act where the text is shown.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) code = kReplacement;
    if (formatShowsOtherwise(code)) {
        // Nor is a character that would show the text other than its bytes say: it is named as the safe
        // rendering names it.
        const char bytes[3] = {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (code & 0x3F))};
        return out + renderSafe(bytes, sizeof bytes, out);
    }
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}


void gridStart(Grid& g, int width, GridCharset charset, GridRowWriter writer) {
    g.width = width < 1 ? 1 : width > kGridMaxColumns ? kGridMaxColumns : width;
    g.charset = charset;
    g.writer = writer;
    g.top = 0;
    g.rowsOut = 0;
    g.row = 0;
    g.column = 0;
    g.savedRow = 0;
    g.savedColumn = 0;
    g.foreground = kGridDefaultColour;
    g.background = kGridDefaultColour;
    g.attributes = 0;
    g.state = GridState::kGround;
    beginSequence(g);
    g.utf8Need = 0;
    for (int r = 0; r < kGridRows; ++r) emptyRow(g, r);
}

void gridFeed(Grid& g, const unsigned char* bytes, size_t length) {
    const unsigned char* p = bytes;
    const unsigned char* const end = bytes + length;
    while (p < end) {
        if (g.state == GridState::kCsi) {
            // An ESC "[" sequence's bytes are its text, none drawn (no UTF-8 character is open in it: an ESC cuts
            // one short).
            if (collectSequence(g, p, end)) {
                g.state = GridState::kGround;
                controlSequence(g);
            }
            continue;
        }
        const unsigned char b = *p++;
        if (g.utf8Need != 0) {
            if (b >= g.utf8Low && b <= g.utf8High) {
                g.utf8Code = (g.utf8Code << 6) | (b & 0x3F);
                g.utf8Bytes[g.utf8Length++] = b;
                g.utf8Low = 0x80;
                g.utf8High = 0xBF;
                if (--g.utf8Need == 0) utf8Character(g);
                continue;
            }
            // A character cut short: shown as such, and the byte read afresh.
            g.utf8Need = 0;
            put(g, kReplacement);
        }
        switch (g.state) {
            case GridState::kGround: ground(g, b); break;
            case GridState::kEscape:
                g.state = GridState::kGround;
                if (b == '[') {
                    beginSequence(g);
                    g.state = GridState::kCsi;
                } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
                    g.state = GridState::kString;
                } else if (b == '7') {
                    g.savedRow = g.row;
                    g.savedColumn = g.column;
                } else if (b == '8') {
                    g.row = g.savedRow;
                    g.column = g.savedColumn;
                } else if (b == 0x1B) {
                    g.state = GridState::kEscape;
                }
                break;
            case GridState::kCsi: break;  // taken above
            case GridState::kString:
                // A string is read to its end (BEL, ST, or what cancels it) and never drawn.
                if (b == 0x07 || b == 0x18 || b == 0x1A) g.state = GridState::kGround;
                if (b == 0x1B) g.state = GridState::kStringEscape;
                break;
            case GridState::kStringEscape:
                if (b == '\\') {
                    g.state = GridState::kGround;
                } else if (b != 0x1B) {
                    g.state = GridState::kString;
                }
                break;
        }
    }
}

GridPlace gridCursor(const Grid& g) { return GridPlace{g.rowsOut + static_cast<uint64_t>(g.row), g.column}; }

uint32_t gridMark(Grid& g, const GridPlace& place, uint32_t mark, GridMarkKind kind) {
    if (place.row < g.rowsOut || place.row >= g.rowsOut + kGridRows) return 0;
    GridCell& cell = rowCells(g, static_cast<int>(place.row - g.rowsOut))[place.column];
    if (cell.mark == 0) cell.mark = mark;
    if (kind > cell.markKind) cell.markKind = kind;
    return cell.mark;
}

void gridFinish(Grid& g) {
    int last = g.row;
    for (int r = kGridRows - 1; r > last; --r) {
        const GridCell* const cells = rowCells(g, r);
        bool drawn = false;
        for (int c = 0; c < g.width && !drawn; ++c) {
            drawn = cells[c].character != ' ' || cells[c].background != kGridDefaultColour || cells[c].mark != 0;
        }
        if (drawn) last = r;
    }
    for (int r = 0; r <= last; ++r) g.writer.write(g.writer.context, rowCells(g, r), g.width);
    g.rowsOut += static_cast<uint64_t>(last + 1);
    g.top = 0;
    g.row = 0;
    for (int r = 0; r < kGridRows; ++r) emptyRow(g, r);
}

GridLook gridLook(const GridCell& cell) {
    uint32_t fg = cell.foreground == kGridDefaultColour ? (kGridPalette | 7) : cell.foreground;
    uint32_t bg = cell.background == kGridDefaultColour ? (kGridPalette | 0) : cell.background;
    if ((cell.attributes & kGridBold) != 0 && (fg & kGridPalette) != 0 && (fg & 0xFF) < 8 && (fg & kGridRgb) == 0) {
        fg += 8;
    }
    if ((cell.attributes & kGridReverse) != 0) {
        const uint32_t swapped = fg;
        fg = bg;
        bg = swapped;
    }
    if ((cell.attributes & kGridInvisible) != 0) fg = bg;
    // The console's own colours are the screen's: no colour of their own.
    if (fg == (kGridPalette | 7)) fg = kGridDefaultColour;
    if (bg == (kGridPalette | 0)) bg = kGridDefaultColour;
    return GridLook{fg, bg, (cell.attributes & kGridBlink) != 0, (cell.attributes & kGridUnderline) != 0};
}

bool gridSameLook(const GridLook& a, const GridLook& b) {
    return a.foreground == b.foreground && a.background == b.background && a.blink == b.blink &&
           a.underline == b.underline;
}

bool gridPlainLook(const GridLook& look) {
    return look.foreground == kGridDefaultColour && look.background == kGridDefaultColour && !look.blink &&
           !look.underline;
}
