#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "params.h"
#include "test_support.h"

using namespace testing_support;


// ---------------------------------------------------------------------------
// Parameter splitting.

TEST(SplitParameters, Cases) {
    struct Case {
        std::string text;
        std::vector<int64_t> values;
    };
    const Case cases[] = {
        {"5;10H", {5, 10}},
        {"H", {}},
        {";5H", {0, 5}},
        {";H", {0}},
        {";;H", {0, 0}},
        {"5;H", {5}},
        {"=7h", {7}},
        {"?7l", {7}},
        {"=1;7h", {1, 7}},
        {"1;=7h", {1, 7}},
        {"==7h", {0}},
        {"=h", {0}},
        {" 12 ; 4 H", {12, 4}},
        {"-3A", {-3}},
        {"70000A", {70000}},  // the classic console takes its low 16 bits, 4464
        {"4294967297;-2H", {4294967297, -2}},
        {"1;2;3m", {1, 2, 3}},
        {"\"a;b\"m", {0, 0}},
        {std::string("5\0A", 3), {}},
        {std::string("\0" "5A", 3), {}},
        {"5", {}},
        // Texts of 16 bytes and more before the final byte, as pictures colour
        // their cells: at the edges of the lengths taken 16 bytes at a time,
        // pieces of 18 digits, a byte that is no digit at the very end.
        {"38;2;22;10;68;4m", {38, 2, 22, 10, 68, 4}},
        {"38;2;22;10;68;48m", {38, 2, 22, 10, 68, 48}},
        {"38;2;22;10;68;48;2;22;10;68m", {38, 2, 22, 10, 68, 48, 2, 22, 10, 68}},
        {"1;999999999999999999;2;3;4;5;6m", {1, 999999999999999999, 2, 3, 4, 5, 6}},
        {"999999999999999999;1234567890123m", {999999999999999999, 1234567890123}},
        {";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;m", std::vector<int64_t>(48, 0)},
        {"1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25H",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {"1;2;3;4;5;6;7;8;9;10;11;12 H", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"=1;2;3;4;5;6;7;8;9;10;11;12h", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        int64_t values[kMaxParameters + 1];
        for (int64_t& value : values) value = 999;
        std::string text = c.text;
        bool cut = true;
        const int count = splitParameters(text.data(), text.size(), values, &cut);
        EXPECT_EQ(std::vector<int64_t>(values, values + count), c.values) << c.text;
        EXPECT_FALSE(cut) << c.text;
        EXPECT_EQ(values[count], 999) << c.text;  // nothing behind the values written
        EXPECT_EQ(text, c.text);                   // the caller's text is unchanged
    }
}

// Texts of digits and semicolons, the ones most sequences have: pieces of 0
// to 12 digits, leading zeros, values past 16 bits, empty pieces, lists past
// kMaxParameters, a final byte that may itself be a digit or a semicolon.
// Each split is set against the plain rule: each ";" ends a piece, its value
// the number (0 when empty); an empty last piece gives none; at most
// kMaxParameters values, and the cut told when there were more.
TEST(SplitParameters, AValuePast64BitsIsToldAsCut) {
    // Past 64 signed bits a value wraps (its low 16 bits stay the classic
    // value): the split says a value was lost. Leading zeros or blanks that
    // make a long piece of a small number do not.
    struct Case {
        std::string text;
        bool cut;
    };
    const Case cases[] = {
        {"9223372036854775807m", false},
        {"9223372036854775808m", true},
        {"-9223372036854775808m", false},
        {"-9223372036854775809m", true},
        {"1;99999999999999999999;5H", true},
        {"18446744073709551616m", true},
        {"00000000000000000000000007m", false},
        {"   =                    7h", false},
        {"1;2;123456789012345678901234567890m", true},
    };
    for (const Case& c : cases) {
        int64_t values[kMaxParameters];
        bool cut = !c.cut;
        splitParameters(c.text.data(), c.text.size(), values, &cut);
        EXPECT_EQ(cut, c.cut) << c.text;
    }
}

// A full list of kMaxParameters values with more bytes behind it is told as
// cut, and one with nothing more is not, in both ways of splitting (digits and
// semicolons only, or a text with another byte); a piece of 19 digits in a
// text too long for the 16-byte masks goes the general way, which tells the
// value past 64 signed bits from one that fits. The values are written out.
TEST(SplitParameters, CutAtTheListsEndAndAtNineteenDigits) {
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        int count;
        int64_t first;
        int64_t last;  // the last value kept
        bool cut;
    };
    const Case cases[] = {
        {"digits: a full list and one more value", repeat("7;", 50) + "8m", 50, 7, 7, true},
        {"digits: a full list and nothing more", repeat("7;", 49) + "8m", 50, 7, 8, false},
        {"with a blank: a full list and one more value", repeat(" 7;", 50) + "8m", 50, 7, 7, true},
        {"with a blank: a full list and nothing more", repeat(" 7;", 49) + "8m", 50, 7, 8, false},
        {"nineteen digits past 64 bits in a long text", "9223372036854775808;" + repeat("1;", 20) + "2m", 22,
         INT64_MIN, 2, true},
        {"nineteen digits that fit in a long text", "9223372036854775807;" + repeat("1;", 20) + "2m", 22, INT64_MAX,
         2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t values[kMaxParameters];
        bool cut = !c.cut;
        const int count = splitParameters(c.text.data(), c.text.size(), values, &cut);
        ASSERT_EQ(count, c.count);
        EXPECT_EQ(values[0], c.first);
        EXPECT_EQ(values[count - 1], c.last);
        EXPECT_EQ(cut, c.cut);
    }
}

TEST(SplitParameters, DigitTextsAgreeWithThePlainRule) {
    const auto plainRule = [](const std::string& text, bool* cut) {
        std::vector<int64_t> values;
        uint64_t value = 0;
        bool inPiece = false;
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == ';') {
                values.push_back(static_cast<int64_t>(value));
                value = 0;
                inPiece = false;
            } else {
                value = value * 10u + static_cast<uint64_t>(text[i] - '0');
                inPiece = true;
            }
        }
        if (inPiece) values.push_back(static_cast<int64_t>(value));
        *cut = values.size() > size_t{kMaxParameters};
        if (*cut) values.resize(kMaxParameters);
        return values;
    };
    const char finals[] = "mH;0975A";
    TestRandom random{20261222};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const uint32_t pieces = random.next() % (round % 10 == 0 ? 60 : 6);
        for (uint32_t piece = 0; piece < pieces; ++piece) {
            if (piece > 0) text += ';';
            const uint32_t width = random.next() % 13;
            for (uint32_t d = 0; d < width; ++d) text += static_cast<char>('0' + random.next() % (d < 2 ? 3 : 10));
        }
        text += finals[random.next() % (sizeof finals - 1)];
        int64_t values[kMaxParameters + 1];
        for (int64_t& value : values) value = 999;
        bool cut = false;
        bool expectedCut = false;
        const int count = splitParameters(text.data(), text.size(), values, &cut);
        ASSERT_EQ(std::vector<int64_t>(values, values + count), plainRule(text, &expectedCut)) << text;
        ASSERT_EQ(cut, expectedCut) << text;
        ASSERT_EQ(values[count], 999) << text;
    }
}

TEST(SplitParameters, KeepsFiftyValuesAndWritesNoFurther) {
    // Fifty values and an empty last piece are all there is; one more byte
    // is one more value, which is cut (in both ways of splitting).
    for (const char* tail : {"m", "1m", ";m", " m"}) {
        std::string text;
        for (int i = 1; i <= 50; ++i) text += std::to_string(i) + ";";
        text += tail;
        int64_t values[kMaxParameters + 1];
        values[kMaxParameters] = 999;
        bool cut = false;
        EXPECT_EQ(splitParameters(text.data(), text.size(), values, &cut), kMaxParameters) << tail;
        EXPECT_EQ(cut, std::string(tail) != "m") << tail;
        EXPECT_EQ(values[0], 1);
        EXPECT_EQ(values[49], 50);
        EXPECT_EQ(values[kMaxParameters], 999);
    }
}

// The text holds 61 values, sixty closed by semicolons and one by the "m", and the report stops
// after the fiftieth without any remark.
TEST(SplitParameters, SixtyRenditionsPrintFiftyLines) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "1;";
    text += "1m";
    std::string expected = "SGR - Set Graphics Rendition\n";
    for (int i = 0; i < 50; ++i) expected += "      Bold On (high intensity)\n";
    EXPECT_EQ(reportFor(text), expected);
}

// ---------------------------------------------------------------------------
// Mode and rendition descriptions.

TEST(Describe, ModeTablesAtTheirEdges) {
    struct Case {
        int16_t value;
        const char* setLine;
        const char* resetLine;
    };
    // Modes 0 to 6 read the same whether set or reset; only 7 has two wordings. 8 and -1 lie just
    // outside the table on either side, and the negative one must not be used as an index.
    const Case cases[] = {
        {0, "      40x25 black and white\n", "      40x25 black and white\n"},
        {1, "      40x25 color\n", "      40x25 color\n"},
        {2, "      80x25 black and white\n", "      80x25 black and white\n"},
        {3, "      80x25 color\n", "      80x25 color\n"},
        {4, "      320x200 color\n", "      320x200 color\n"},
        {5, "      320x200 black and white\n", "      320x200 black and white\n"},
        {6, "      640x200 black and white\n", "      640x200 black and white\n"},
        {7, "      wrap at end of line (continue on new line)\n",
         "      no wrap at end of line (discard chars at eol)\n"},
        {8, "      *** Unknown SM parameter\n", "      *** Unknown RM parameter\n"},
        {-1, "      *** Unknown SM parameter\n", "      *** Unknown RM parameter\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(setModeLine(c.value)), c.setLine) << c.value;
        EXPECT_EQ(textOf(resetModeLine(c.value)), c.resetLine) << c.value;
    }
    // Only the first value is described, however many follow.
    EXPECT_EQ(reportFor("7;3;1h"), "SM  - Set Mode\n      wrap at end of line (continue on new line)\n");
}

TEST(Describe, RenditionTable) {
    // Paired by index with the lines below. The colour ranges are tried at both ends and just
    // outside, with 29, 38, 39 and 48 unknown, and 1 stands twice to show that an earlier lookup
    // does not change a later one.
    const int16_t values[] = {1, 5, 44, 2, 38, 48, 0, 1, -1, 30, 37, 40, 47, 3, 6, 9, 29, 39, 8, 4, 7};
    const char* const lines[] = {
        "      Bold On (high intensity)\n",
        "      Blink On\n",
        "      Blue background\n",
        "      *** Unknown SGR parameter\n",
        "      *** Unknown SGR parameter\n",
        "      *** Unknown SGR parameter\n",
        "      All attributes off (normal white on black)\n",
        "      Bold On (high intensity)\n",
        "      *** Unknown SGR parameter\n",
        "      Black foreground\n",
        "      White foreground\n",
        "      Black background\n",
        "      White background\n",
        "      *** Unknown SGR parameter\n",
        "      *** Unknown SGR parameter\n",
        "      *** Unknown SGR parameter\n",
        "      *** Unknown SGR parameter\n",
        "      *** Unknown SGR parameter\n",
        "      Cancelled On (invisible)\n",
        "      Underscore On (IBM Monochrome Display only)\n",
        "      Reverse video On\n",
    };
    // Adding a value without its line stops the build, where the loop would otherwise read past
    // the end of lines.
    static_assert(sizeof values / sizeof values[0] == sizeof lines / sizeof lines[0], "a line per value");
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        EXPECT_EQ(textOf(renditionLine(values[i])), lines[i]) << values[i];
    }
    // One line per value, in order, repeated values again.
    EXPECT_EQ(reportFor("1;5;44;1m"),
              "SGR - Set Graphics Rendition\n      Bold On (high intensity)\n      Blink On\n"
              "      Blue background\n      Bold On (high intensity)\n");
}

// The last digit picks the colour in both ranges, so 31 is a red foreground and 44 a blue
// background. This is the ANSI order, with red at 1 and blue at 4, not that of the PC's attribute
// byte, where the two are swapped.
TEST(Describe, ColourOrder) {
    const char* const colours[] = {"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White"};
    for (int16_t i = 0; i < 8; ++i) {
        // The sum is an int, so it is cast back to the 16-bit type that the values have.
        EXPECT_EQ(textOf(renditionLine(static_cast<int16_t>(30 + i))), std::string("      ") + colours[i] + " foreground\n");
        EXPECT_EQ(textOf(renditionLine(static_cast<int16_t>(40 + i))), std::string("      ") + colours[i] + " background\n");
    }
}
