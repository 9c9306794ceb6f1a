#include "view.h"

#include <cstring>

namespace {

// A colour's SGR parameters after ";": 30-37 and 90-97 for the sixteen (40-47 and 100-107 behind), 38;5;N for
// the rest of the palette, 38;2;R;G;B for 24-bit; nothing for the terminal's own.
char* putColour(char* out, uint32_t colour, bool background) {
    if (colour == kGridDefaultColour) return out;
    *out++ = ';';
    if ((colour & kGridRgb) != 0) {
        out = putLiteral(out, background ? "48;2;" : "38;2;");
        out = putDecimal(out, static_cast<int64_t>((colour >> 16) & 255));
        *out++ = ';';
        out = putDecimal(out, static_cast<int64_t>((colour >> 8) & 255));
        *out++ = ';';
        return putDecimal(out, static_cast<int64_t>(colour & 255));
    }
    const uint32_t index = colour & 255;
    if (index < 8) return putDecimal(out, int64_t{background ? 40 : 30} + int64_t{index});
    if (index < 16) return putDecimal(out, int64_t{background ? 100 : 90} + int64_t{index} - 8);
    out = putLiteral(out, background ? "48;5;" : "38;5;");
    return putDecimal(out, static_cast<int64_t>(index));
}

// The SGR that sets a look from any other: a reset, then what the look has.
char* putSgr(char* out, const GridLook& look) {
    out = putLiteral(out, "\x1b[0");
    if (look.underline) out = putLiteral(out, ";4");
    if (look.blink) out = putLiteral(out, ";5");
    out = putColour(out, look.foreground, false);
    out = putColour(out, look.background, true);
    *out++ = 'm';
    return out;
}

// A blank shows its background alone: its foreground and blink show nothing.
bool blankOn(const GridCell& cell, const GridLook& look, uint32_t background) {
    return cell.character == ' ' && !look.underline && look.background == background;
}

void writeRow(void* context, const GridCell* cells, int width) {
    DrawCopy& v = *static_cast<DrawCopy*>(context);
    char* const start = sinkReserve(*v.out, static_cast<size_t>(width) * (kViewSgrMax + kGridCharacterMax) + 8);
    sinkCommit(*v.out, viewPutRow(start, cells, width));
    ++v.rows;
}

// Draws bytes at the copy's offset: up to where drawing stops, the characters told by the first piece that can.
void draw(DrawCopy& v, const unsigned char* data, size_t length) {
    if (!v.charsetDecided) v.charsetDecided = artCharsetOf(data, length, v.grid.charset);
    size_t take = 0;
    if (v.offset < v.drawEnd) take = v.drawEnd - v.offset < length ? static_cast<size_t>(v.drawEnd - v.offset) : length;
    if (v.stopAtEndOfFile && take > 0) {
        const void* const eof = std::memchr(data, 0x1A, take);
        if (eof != nullptr) {
            take = static_cast<size_t>(static_cast<const unsigned char*>(eof) - data);
            v.drawEnd = v.offset + take;
        }
    }
    gridFeed(v.grid, data, take);
    v.offset += length;
}

void begin(DrawCopy& v, const ArtSauce* sauce, bool stream, ReportSink& out) {
    v.out = &out;
    v.offset = 0;
    v.rows = 0;
    v.holding = false;
    v.drawing = false;
    v.held = 0;
    const bool hasSauce = sauce != nullptr && sauce->present;
    v.drawEnd = hasSauce && !stream ? sauce->drawEnd : UINT64_MAX;
    v.stopAtEndOfFile = stream;
    v.charsetDecided = sauce != nullptr && sauce->charsetKnown;
    gridStart(v.grid, hasSauce ? sauce->width : kGridDefaultColumns,
              v.charsetDecided ? sauce->charset : GridCharset::kUtf8, GridRowWriter{writeRow, &v});
}

// A holding copier whose hold is full draws at 80 columns, in the characters the file's start tells, all but the
// last kSauceTail bytes, which may be its SAUCE record.
void drawHeld(DrawCopy& v) {
    if (!v.drawing) {
        ArtSauce none{};
        none.charsetKnown = artCharsetOf(v.hold, kCharsetHead, none.charset);
        ReportSink* const out = v.out;
        begin(v, &none, false, *out);
        v.holding = true;
        v.drawing = true;
        v.held = kViewHold;
    }
    const size_t drawn = v.held - kSauceTail;
    draw(v, v.hold, drawn);
    std::memmove(v.hold, v.hold + drawn, kSauceTail);
    v.held = kSauceTail;
}

}  // namespace

char* viewPutRow(char* out, const GridCell* cells, int width) {
    // The blanks at the row's end on the terminal's own background are dropped.
    int last = width;
    while (last > 0 && blankOn(cells[last - 1], gridLook(cells[last - 1]), kGridDefaultColour)) --last;
    GridLook current{kGridDefaultColour, kGridDefaultColour, false, false};
    for (int c = 0; c < last; ++c) {
        const GridLook look = gridLook(cells[c]);
        // A blank on the background in hand needs no new colours (unless an underline would show on it).
        const bool same = gridSameLook(look, current) ||
                          (!current.underline && blankOn(cells[c], look, current.background));
        if (!same) {
            out = putSgr(out, look);
            current = look;
        }
        out = gridPutCharacter(out, cells[c].character);
    }
    return putLiteral(out, "\x1b[0m\n");
}

void viewStart(DrawCopy& v, const ArtSauce* sauce, bool stream, ReportSink& out) { begin(v, sauce, stream, out); }

void viewStartHolding(DrawCopy& v, ReportSink& out) {
    begin(v, nullptr, false, out);
    v.holding = true;
}

void viewFeed(DrawCopy& v, const unsigned char* data, size_t length) {
    if (!v.holding) {
        draw(v, data, length);
        return;
    }
    while (length > 0) {
        const size_t take = kViewHold - v.held < length ? kViewHold - v.held : length;
        std::memcpy(v.hold + v.held, data, take);
        v.held += take;
        data += take;
        length -= take;
        if (v.held == kViewHold) drawHeld(v);
    }
}

void viewFinish(DrawCopy& v) {
    if (v.holding) {
        // The whole file, or its last bytes, are in hand: its SAUCE record is read as the command reads a file's.
        const uint64_t fileLength = v.offset + v.held;
        const size_t tail = v.held < kSauceTail ? v.held : kSauceTail;
        ArtSauce sauce;
        artReadSauce(v.hold + v.held - tail, tail, fileLength, sauce);
        if (!v.drawing) {
            if (!sauce.charsetKnown) {
                sauce.charsetKnown = artCharsetOf(v.hold, v.held < kCharsetHead ? v.held : kCharsetHead,
                                                   sauce.charset);
            }
            ReportSink* const out = v.out;
            const size_t held = v.held;
            begin(v, &sauce, false, *out);
            v.held = held;
        } else if (sauce.present) {
            v.drawEnd = sauce.drawEnd;
        }
        v.holding = false;
        draw(v, v.hold, v.held);
        v.held = 0;
    }
    // An empty input draws no row, not even the cursor's.
    if (v.offset != 0) gridFinish(v.grid);
}
