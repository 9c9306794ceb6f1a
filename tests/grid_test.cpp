// The console grid: moves, wrap, erase, strings, code pages and colours, each
// case the rows the grid hands out for a few bytes.
#include "grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Drawn {
    std::vector<std::string> rows;     // each row's characters as UTF-8, trailing blanks dropped
    std::vector<std::vector<GridCell>> cells;
};

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void keepRow(void* context, const GridCell* cells, int width) {
    Drawn& drawn = *static_cast<Drawn*>(context);
    std::string row;
    for (int c = 0; c < width; ++c) appendUtf8(row, cells[c].character);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    drawn.rows.push_back(row);
    drawn.cells.emplace_back(cells, cells + width);
}

Grid grid;

Drawn draw(const std::string& bytes, int width = 80, GridCharset charset = GridCharset::kCp437) {
    Drawn drawn;
    gridStart(grid, width, charset, GridRowWriter{keepRow, &drawn});
    gridFeed(grid, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    gridFinish(grid);
    return drawn;
}

using Rows = std::vector<std::string>;

TEST(Grid, MovesWrapEraseAndStrings) {
    struct Case {
        const char* what;
        int width;
        std::string bytes;
        Rows rows;
    };
    const Case cases[] = {
        {"CR LF and LF alone begin a new line", 80, "ab\r\ncd\nef", {"ab", "cd", "ef"}},
        {"CR goes back and overwrites", 80, "abcd\rXY", {"XYcd"}},
        {"TAB to the next multiple of 8, BS one back", 80, "a\tb\bc", {"a       c"}},
        {"writing the last column wraps at once", 5, "abcdefg", {"abcde", "fg"}},
        {"a full row and CR LF: the wrap came first, so a blank row", 5, "abcde\r\nf", {"abcde", "", "f"}},
        {"CUP and HVP are 1-based, clamped", 10, "\x1b[2;3Hx\x1b[1;99fy\x1b[Hz", {"z        y", "  x"}},
        {"CUU CUD CUF CUB by counts, 0 as 1, clamped (d in the last column wraps)", 10,
         "\x1b[3Ba\x1b[2Ab\x1b[0Cc\x1b[99Cd\x1b[3De\x1b[9Af", {" f", " b c     d", "e", "a"}},
        {"ED 2 clears and homes", 10, "abc\r\ndef\x1b[2Jx", {"x"}},
        {"ED 0 to the end, ED 1 to the cursor", 10, "abcdef\r\nghij\x1b[1;3H\x1b[0Jk\x1b[1;2H\x1b[1J",
         {"  k"}},
        {"EL 0, 1 and 2", 10, "abcdef\x1b[1;3H\x1b[K\r\nghij\x1b[2;2H\x1b[1K\r\nklm\x1b[2K",
         {"ab", "  ij", ""}},
        {"save and restore, CSI s/u and ESC 7/8", 10, "ab\x1b[s\r\ncd\x1b[uX\x1b" "7\r\n\r\nY\x1b" "8Z",
         {"abXZ", "cd", "Y"}},
        {"strings are read and not drawn (OSC 8 link: its text only)", 80,
         "a\x1b]8;;http://x/\x1b\\link\x1b]8;;\x07" "b\x1bPq#0\x1b\\c", {"alinkbc"}},
        {"a key reassignment's quoted text is not drawn", 80, "\x1b[0;68;\"dir\";13pX", {"X"}},
        {"a mode with a private marker draws nothing", 80, "a\x1b[?25lb\x1b[?1049hc", {"abc"}},
        {"code page 437 for 0x80-0xFF and the C0 glyphs", 80, "\xdb\xb0\xc4\xbf\x01\x16", {"█░─┐☺▬"}},
        {"NUL is a blank cell the cursor moves past; BEL and the DOS end of file draw nothing", 80,
         std::string("a\0b\x07" "c\x1a" "d", 8), {"a bcd"}},
        {"NUL in the last column wraps as a character does", 3, std::string("ab\0c", 4), {"ab", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draw(c.bytes, c.width).rows, c.rows) << c.what;
    }
}

// Draws bytes fed one at a time: a sequence read on across feeds.
Drawn drawByteByByte(const std::string& bytes, int width = 80) {
    Drawn drawn;
    gridStart(grid, width, GridCharset::kCp437, GridRowWriter{keepRow, &drawn});
    for (const char c : bytes) gridFeed(grid, reinterpret_cast<const unsigned char*>(&c), 1);
    gridFinish(grid);
    return drawn;
}

// Where an ESC "[" sequence ends and what it does are the classic console's: it ends at the first letter outside
// double quotes (an ESC, CAN, SUB or "~" inside is text), and its values are those the report splits from its text.
TEST(Grid, SequencesEndAndReadAsTheClassicConsoleReadsThem) {
    struct Case {
        const char* what;
        std::string bytes;
        Rows rows;
    };
    const std::string longText = "\x1b[2;" + std::string(1500, ';') + "~Bc";
    const std::string longQuoted = "\x1b[2;\"" + std::string(1500, 'x') + "\"Bc";
    const std::string quotedPast = "\x1b[2;" + std::string(1500, ';') + "\"B\"Bc";
    const Case cases[] = {
        {"a letter final still ends it: CUB", "ab\x1b[2Dc", {"cb"}},
        {"a letter final after several values: CUP", "\x1b[2;3Hx", {"", "  x"}},
        {"~ ends nothing: 1~B is CUD 1, B not drawn", "A\x1b[1~BC", {"A", " C"}},
        {"the values are the classic console's: 3~B moves down 3", "A\x1b[3~BC", {"A", "", "", " C"}},
        {"other non-letter finals ESC [ takes as text: @ and `", "a\x1b[1@`Cb", {"a b"}},
        {"an ESC inside is text: 5 ESC [2J reads 5, an ED that clears nothing", "X\x1b[5\x1b[2JY", {"XY"}},
        {"its bytes are not drawn when it reads as nothing at all", "X\x1b[5\x1b[2;2Y", {"X"}},
        {"the final letter after an ESC inside acts: 2 ESC [C is CUF 2", "a\x1b[2\x1b[Cb", {"a  b"}},
        {"CAN, SUB and 0x9B inside are text too", "a\x1b[1\x18\x1a\x9b" "Bc", {"a", " c"}},
        {"a letter inside quotes ends nothing: 1~\"B\"C is CUF 1", "a\x1b[1~\"B\"Cx", {"a x"}},
        {"a ~ and an ESC inside quotes end nothing", "a\x1b[\"x~\x1b[2J\"mb", {"ab"}},
        {"a private marker in front is skipped, as the report skips it: ?2C is CUF 2", "a\x1b[?2Cb", {"a  b"}},
        {"values are 16 bits: 65538 is 2", "a\x1b[65538Cb", {"a  b"}},
        {"0 is 1, a value below 0 counts as it reads: CUU -2 moves down 2", "\x1b[2;1Hx\x1b[0Ay\x1b[-2Az",
         {" y", "x", "  z"}},
        {"colons do not split values: 2:3H is CUP 2", "\x1b[2:3Hx", {"", "x"}},
        {"a sequence cut by the end of the input draws nothing", "ab\x1b[12;", {"ab"}},
        {"nor one cut inside quotes", "ab\x1b[\"cd", {"ab"}},
        {"nor an ESC cut after its [", "ab\x1b[", {"ab"}},
        {"past the room kept, the final letter still ends it with the first values", longText,
         {"", "", "c"}},
        {"and quotes are still told past the room", longQuoted, {"", "", "c"}},
        {"and a quote opened past the room", quotedPast, {"", "", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draw(c.bytes).rows, c.rows) << c.what;
        EXPECT_EQ(drawByteByByte(c.bytes).rows, c.rows) << c.what << " (a byte a feed)";
    }
    // The cursor after the sequence stands where its move left it.
    Drawn drawn;
    gridStart(grid, 80, GridCharset::kCp437, GridRowWriter{keepRow, &drawn});
    const std::string moved = "A\x1b[1~B";
    gridFeed(grid, reinterpret_cast<const unsigned char*>(moved.data()), moved.size());
    EXPECT_EQ(gridCursor(grid).row, 1u);
    EXPECT_EQ(gridCursor(grid).column, 1);
    // A mark placed while the sequence is open stands where it began: its bytes move nothing.
    const std::string open = "\x1b[5\x1b[2";
    gridFeed(grid, reinterpret_cast<const unsigned char*>(open.data()), open.size());
    EXPECT_EQ(gridCursor(grid).row, 1u);
    EXPECT_EQ(gridCursor(grid).column, 1);
    gridFinish(grid);
}

TEST(Grid, Utf8FilesAndCharactersThatAreNeverDrawn) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string row;
    };
    const Case cases[] = {
        {"well-formed characters as they are", "caf\xc3\xa9 \xe2\x94\x80", "café ─"},
        {"C0 bytes the console does not act on draw nothing", "a\x01\x16" "b", "ab"},
        {"NUL is a blank cell in a UTF-8 file too", std::string("A\0B", 3), "A B"},
        {"an 8-bit control's own form draws nothing", "a\xc2\x9b" "b", "ab"},
        {"a format character that reorders text keeps its cell (the page names it)", "a\xe2\x80\xae" "b",
         "a\xe2\x80\xae" "b"},
        {"one that hides text is shown as U+FFFD", "a\xe2\x80\x8b" "b", "a\xef\xbf\xbd" "b"},
        {"a byte that is no character, and one cut short", "a\xff" "b\xe2\x94" "c", "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draw(c.bytes, 80, GridCharset::kUtf8).rows, Rows{c.row}) << c.what;
    }
    EXPECT_EQ(draw("\xe9\x9b", 80, GridCharset::kLatin1).rows, Rows{"é"}) << "ISO 8859-1, its C1 range not drawn";
}

TEST(Grid, ScrollsRowsOutInOrderAndKeepsFixedRows) {
    std::string bytes;
    for (int i = 0; i < 60; ++i) bytes += "line " + std::to_string(i) + "\r\n";
    const Drawn drawn = draw(bytes);
    ASSERT_EQ(drawn.rows.size(), 61u);  // the cursor's empty row last
    for (int i = 0; i < 60; ++i) EXPECT_EQ(drawn.rows[i], "line " + std::to_string(i));
    EXPECT_EQ(drawn.rows[60], "");
    // CUP addresses the screen, not the rows gone: row 1 is the 36th line now.
    const Drawn moved = draw(bytes + "\x1b[1;1HX");
    EXPECT_EQ(moved.rows[36], "Xine 36");
}

TEST(Grid, Colours) {
    const Drawn drawn = draw("\x1b[1;31mA\x1b[38;5;200mB\x1b[48;2;1;2;3mC\x1b[7;5mD\x1b[0;8mE\x1b[28;94;103mF\x1b[39;49mG");
    ASSERT_EQ(drawn.cells.size(), 1u);
    const std::vector<GridCell>& row = drawn.cells[0];
    struct Expected {
        uint32_t foreground;
        uint32_t background;
        uint8_t attributes;
    };
    const Expected expected[] = {
        {kGridPalette | 1, kGridDefaultColour, kGridBold},
        {kGridPalette | 200, kGridDefaultColour, kGridBold},
        {kGridPalette | 200, kGridRgb | 0x010203, kGridBold},
        {kGridPalette | 200, kGridRgb | 0x010203, kGridBold | kGridReverse | kGridBlink},
        {kGridDefaultColour, kGridDefaultColour, kGridInvisible},
        {kGridPalette | 12, kGridPalette | 11, 0},
        {kGridDefaultColour, kGridDefaultColour, 0},
    };
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(row[i].character, static_cast<uint32_t>('A' + i));
        EXPECT_EQ(row[i].foreground, expected[i].foreground) << i;
        EXPECT_EQ(row[i].background, expected[i].background) << i;
        EXPECT_EQ(row[i].attributes, expected[i].attributes) << i;
    }
    // The values are those the classic console splits: a colon does not split them (38 alone sets nothing), and a
    // quoted text reads as 0 (a reset).
    const Drawn split = draw("\x1b[31mA\x1b[38:5:200mB\x1b[38;5;200mC\x1b[\"x~\";1mD");
    EXPECT_EQ(split.cells[0][1].foreground, kGridPalette | 1);
    EXPECT_EQ(split.cells[0][2].foreground, kGridPalette | 200);
    EXPECT_EQ(split.cells[0][3].foreground, kGridDefaultColour);
    EXPECT_EQ(split.cells[0][3].attributes, kGridBold);
    // An erase fills with the pen's background.
    const Drawn erased = draw("\x1b[44m\x1b[K");
    EXPECT_EQ(erased.cells[0][79].background, kGridPalette | 4);
}

TEST(Grid, MarksStandAtTheCursorWhileTheirRowIsOnTheGrid) {
    Drawn drawn;
    gridStart(grid, 10, GridCharset::kCp437, GridRowWriter{keepRow, &drawn});
    gridFeed(grid, reinterpret_cast<const unsigned char*>("abc"), 3);
    const GridPlace at = gridCursor(grid);
    EXPECT_EQ(at.row, 0u);
    EXPECT_EQ(at.column, 3);
    EXPECT_EQ(gridMark(grid, at, 1, kGridMarkSequence), 1u);
    EXPECT_EQ(gridMark(grid, at, 2, kGridMarkHarmful), 1u) << "the first mark stays, the worse kind wins";
    gridFeed(grid, reinterpret_cast<const unsigned char*>("\x1b[2J"), 4);
    EXPECT_EQ(gridMark(grid, at, 3, kGridMarkSequence), 1u) << "an erase leaves the mark where it stood";
    std::string lines(30, '\n');
    gridFeed(grid, reinterpret_cast<const unsigned char*>(lines.data()), lines.size());
    EXPECT_EQ(gridMark(grid, at, 3, kGridMarkSequence), 0u) << "its row has left the grid";
    gridFinish(grid);
    EXPECT_EQ(drawn.cells[0][3].mark, 1u);
    EXPECT_EQ(drawn.cells[0][3].markKind, kGridMarkHarmful);
}

}  // namespace
